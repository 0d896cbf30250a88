/*
    The standalone application: the framework's own, but for how its settings
    file is opened. The framework's wrapper reads that file (~/.config/Taluvero
    Voice.settings on Linux, %APPDATA%\Taluvero Voice\Taluvero Voice.settings on
    Windows) through PropertiesFile as it starts, and a damaged or hand-edited
    file can crash or stall it there, as it can with the terms record. So the
    file is checked by the terms record's rules first; one the framework must not
    read is not read at all: the application starts as with no settings, and
    when it quits, what it has set is written over that file, as the framework
    writes over a file it could not make sense of.
*/
#include "TermsStore.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace taluvero
{
namespace
{

class StandaloneApp : public juce::JUCEApplication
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
        // A settings object tied to no file reads nothing and starts empty.
        const auto file = options.getDefaultFile();
        settings = std::make_unique<juce::PropertiesFile> (isReadSafelyByFramework (file) ? file : juce::File(), options);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        saveSettings();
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
    void saveSettings()
    {
        if (settings->getFile() != juce::File())
        {
            settings->saveIfNeeded();
            return;
        }

        // Settings that were not read from their file are written by a file object of the
        // framework's beside it, which has nothing to read, and moved over it in one step.
        const auto file = options.getDefaultFile();

        if (! settings->needsToBeSaved() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
            return;

        juce::TemporaryFile temporary (file);

        {
            juce::PropertiesFile writer (temporary.getFile(), options);
            writer.addAllPropertiesFrom (*settings);

            if (! writer.save())
                return;
        }

        temporary.overwriteTargetFileWithTemporary();
    }

    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace
} // namespace taluvero

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new taluvero::StandaloneApp();
}
