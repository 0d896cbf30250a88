/*
    Entry point of the editor tests: a scratch home folder so no user setting is
    read or written, and the framework's GUI side running on this thread.
*/
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
    // Xvfb runs without a window manager, so some of the window-manager atoms that the
    // framework sets on a new window do not exist; Xlib's default handler would end the
    // process on the first such error.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Listing the tests (as test discovery does at build time) needs no display.
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    std::string scratch = (std::filesystem::temp_directory_path() / "taluvero-editor-XXXXXX").string();

    if (mkdtemp (scratch.data()) == nullptr)
        return 1;

    const auto config = std::filesystem::path (scratch) / ".config";
    std::filesystem::create_directories (config);
    setenv ("HOME", scratch.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);

    XSetErrorHandler (ignoreXError);
    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
    }

    std::filesystem::remove_all (scratch);
    return result;
}
