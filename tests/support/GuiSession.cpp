/*
    The X error handler of GuiSession, apart so that Xlib's macros stay out of the
    files that include the header.
*/
#include "GuiSession.h"

#include <X11/Xlib.h>

namespace taluvero::test
{

void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace taluvero::test
