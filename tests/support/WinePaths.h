/*
    The path under which a Windows program running under Wine sees a file of the Linux file
    system. CMake hands the Windows tree's tests the built files' paths as Linux paths; in a
    Wine prefix drive Z: is the Linux root, so "/a/b c.dll" is "Z:\a\b c.dll".
*/
#pragma once

#include <string>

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

} // namespace taluvero::test
