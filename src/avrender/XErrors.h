// X errors on the library's own display connections are recorded instead of
// ending the process; errors on other connections go to the handler that
// was installed before.
#pragma once

#include <X11/Xlib.h>

namespace avrender {

void WatchDisplay(Display* dpy);
void UnwatchDisplay(Display* dpy);
// The last error code recorded for the connection since the previous call; 0 for none.
int TakeXError(Display* dpy);

}  // namespace avrender
