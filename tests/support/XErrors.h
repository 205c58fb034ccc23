// Programs that open plug-in windows install their own X error handler, as plug-in hosts
// do: without a window manager some of JUCE's window-type atoms do not exist, and Xlib's
// default handler would end the process over a property that only a window manager reads.
// Link XErrors.cpp (and X11) into the program.
#pragma once

void ignoreXErrorsLikeAHost();
