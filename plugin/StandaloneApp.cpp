/*
    The standalone application: the framework's own, but for its settings file
    (~/.config/Taluvero Voice.settings on Linux, %APPDATA%\Taluvero
    Voice\Taluvero Voice.settings on Windows). The framework's wrapper would
    read that file, and parse values from it again, with its own XML reader,
    which a damaged or hand-edited file can crash or stall. So the file is read
    here (StandaloneSettings.h), the wrapper gets a settings object tied to no
    file that holds what was read, and what it sets there is written back here
    3000 ms after a change and at quit, in one step, as its PropertiesFile
    would write it.
*/
#include "StandaloneSettings.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace taluvero
{
namespace
{

class StandaloneApp : public juce::JUCEApplication,
                      private juce::ChangeListener,
                      private juce::Timer
{
public:
    StandaloneApp()
    {
        // As the framework's standalone application names its settings file.
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #else
        options.folderName = "";
       #endif
    }

    const juce::String getApplicationName() override           { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override        { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                 { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settingsFile = options.getDefaultFile();
        read = readStandaloneSettings (settingsFile);

        // Tied to no file and never saving on its own: this class writes the file.
        auto inMemory = options;
        inMemory.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (juce::File(), inMemory);
        settings->getAllProperties() = read.handedOver;
        read.handedOver.clear();
        settings->addChangeListener (this);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        stopTimer();
        saveIfNeeded();
        settings->removeChangeListener (this);
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A modal window (a file chooser, the audio settings) is let go first.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    // A change restarts the wait, as the framework's PropertiesFile does.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { startTimer (saveDelayMs); }

    void timerCallback() override
    {
        stopTimer();
        saveIfNeeded();
    }

    void saveIfNeeded()
    {
        if (! settings->needsToBeSaved())
            return;

        // A folder at the path is left as it is, as the framework leaves it: nothing is saved.
        if (replaceFileWithText (settingsFile, standaloneSettingsText (read, settings->getAllProperties())))
            settings->setNeedsToBeSaved (false);
    }

    static constexpr int saveDelayMs = 3000;

    juce::PropertiesFile::Options options;
    juce::File settingsFile;
    StandaloneSettings read; // what the file held; what it handed over is in settings
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace
} // namespace taluvero

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new taluvero::StandaloneApp();
}
