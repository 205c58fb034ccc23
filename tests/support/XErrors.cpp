/*
 * Replaces Xlib's process-wide error handler with one that ignores errors.
 */
#include "XErrors.h"

#include <X11/Xlib.h>

void ignoreXErrorsLikeAHost()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
