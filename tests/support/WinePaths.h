/*
    For the Windows tests, which run under Wine: whether a program runs there, and the path
    under which it sees a file of the Linux file system. CMake hands the Windows tree's tests the built files' paths as Linux paths; in a
    Wine prefix drive Z: is the Linux root, so "/a/b c.dll" is "Z:\a\b c.dll".
*/
#pragma once

#include <string>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

namespace taluvero::test
{

// A relative path keeps its form (Wine resolves it against the working folder, as Linux
// would); only its separators change.
inline std::string toWinePath (std::string linuxPath)
{
    for (auto& c : linuxPath)
        if (c == '/')
            c = '\\';

    if (! linuxPath.empty() && linuxPath.front() == '\\')
        return "Z:" + linuxPath;

    return linuxPath;
}

#ifdef _WIN32
// Whether this Windows program runs under Wine, whose ntdll has an export of its own for its
// version. Tests that rewrite the user's application-data folder run only there, in a prefix
// made for the test run.
inline bool isRunningUnderWine()
{
    return GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "wine_get_version") != nullptr;
}
#endif

} // namespace taluvero::test
