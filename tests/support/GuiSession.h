/*
    What a test or benchmark that paints real windows needs around it: a temporary
    HOME, X errors ignored (Xvfb has no window manager), and the framework's GUI side
    on this thread.
*/
#pragma once

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taluvero::test
{

// Replaces Xlib's default error handler, which would end the process on the first
// error: without a window manager some of the atoms the framework sets on a new
// window do not exist.
void ignoreXErrors();

// Sends a native window of this process the window system's notice that it has the
// keyboard focus, which makes the process the active application, without moving
// the display's real focus, which the test processes running alongside share.
void sendFocusNotice (juce::Component& window);

// Members in order: the home folder exists, and X errors are handled, before the
// framework starts.
class GuiSession
{
    struct XErrorsIgnored
    {
        XErrorsIgnored() { ignoreXErrors(); }
    };

    TemporaryHome home;
    XErrorsIgnored xErrors;
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace taluvero::test
