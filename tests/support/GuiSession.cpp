/*
    The X calls of GuiSession (the error handler, the focus notice), apart so that
    Xlib's macros stay out of the files that include the header.
*/
#include "GuiSession.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace taluvero::test
{

void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

void sendFocusNotice (juce::Component& window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    XEvent event {};
    event.xfocus.type = FocusIn;
    event.xfocus.display = display;
    event.xfocus.window = static_cast<Window> (reinterpret_cast<std::uintptr_t> (window.getWindowHandle()));
    event.xfocus.mode = NotifyNormal;
    event.xfocus.detail = NotifyNonlinear;

    XSendEvent (display, event.xfocus.window, False, FocusChangeMask, &event);
    XCloseDisplay (display);
}

} // namespace taluvero::test
