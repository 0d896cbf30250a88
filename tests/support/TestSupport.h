/*
    Shared by the tests and benchmarks: a temporary HOME (so that no
    test touches the real user's settings) and the terms settings file inside
    it; saved state blocks; timing; and, through TestSignals.h, the test
    signals.
*/
#pragma once

#include "TestSignals.h"
#include "WinePaths.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#if JUCE_WINDOWS
 #include <cstdio>
#endif

namespace taluvero::test
{

#if JUCE_WINDOWS
// On Windows the terms record lives in the user's application-data folder, which a process
// cannot move elsewhere. The tests rewrite that record, so they run only under Wine, in a
// prefix made for the test run (cmake/wine-run), and refuse to start on a real Windows.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (! isRunningUnderWine())
        {
            std::fputs ("These tests rewrite the user's application-data folder; run them under Wine "
                        "through cmake/wine-run, which gives them a prefix of their own.\n", stderr);
            std::abort();
        }
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;
};

// Where the terms record lives: the user's application-data folder, in the vendor's folder.
inline juce::File termsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Taluvero");
}

// A file of the build tree, which CMake names by its Linux path.
inline juce::File builtFile (const char* path)
{
    return juce::File (juce::String::fromUTF8 (toWinePath (path).c_str()));
}
#else
// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the life of the
// object. Create it in main, before anything asks JUCE for a user folder.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "taluvero-test-XXXXXX").string();
        root = mkdtemp (pattern.data());
        const auto config = root / ".config";
        std::filesystem::create_directories (config);
        setenv ("HOME", root.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    }

    ~TemporaryHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    std::filesystem::path root;
};

// Where the terms record lives under the current HOME.
inline juce::File termsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config").getChildFile ("Taluvero");
}

inline juce::File builtFile (const char* path)
{
    return juce::File (path);
}
#endif

inline juce::File termsFile()
{
    return termsFolder().getChildFile ("Taluvero Voice.settings");
}

inline void forgetTerms()
{
    termsFolder().deleteRecursively();
    if (termsFolder().existsAsFile())
        termsFolder().deleteFile();
}

// A regular file where the terms folder must go, so the record cannot be written (the
// tests run as root, where file permissions would not stop a write).
inline bool blockTermsFolder()
{
    forgetTerms();
    return termsFolder().getParentDirectory().createDirectory() && termsFolder().replaceWithText ("not a folder");
}

// A saved state block with the given magic and length field, and the text after them.
inline juce::MemoryBlock rawStateBlock (const char* magic, std::int32_t length, const std::string& text)
{
    juce::MemoryBlock block;
    block.append (magic, 4);
    const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<std::uint32_t> (length));
    block.append (&le, 4);
    block.append (text.data(), text.size());
    return block;
}

// The block as copyXmlToBinary lays it out: the magic, the length, the text and a zero byte.
inline juce::MemoryBlock stateBlockOf (const std::string& text)
{
    auto block = rawStateBlock ("VC2!", static_cast<std::int32_t> (text.size()), text);
    block.append ("", 1);
    return block;
}

// Seconds the operation takes, once.
inline double secondsOf (const std::function<void()>& operation)
{
    const auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

} // namespace taluvero::test
