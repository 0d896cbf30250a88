/*
    Entry point of the editor tests: a scratch home folder so no user setting is
    read or written, and the framework's GUI side running on this thread.
*/
#include "GuiSession.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Listing the tests (as test discovery does at build time) needs no display.
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    const taluvero::test::GuiSession session;
    return RUN_ALL_TESTS();
}
