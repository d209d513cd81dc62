// Centres a window on its monitor where the windowing system lets an
// application place its own windows: on X11, once its surface has its first
// size. On Wayland the compositor places every window and nothing is done.
// (Kept apart because Xlib's headers define macros such as Status.)
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace calvero::shell {

// Centres `window` once, after its first layout.
void centreWhenLaidOut(GtkWindow* window);

}  // namespace calvero::shell
