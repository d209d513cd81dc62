// How the window is painted, chosen before GTK starts. Kept apart from the
// shell so that calvero-bare-window, the yardstick that measure.sh compares
// the shell with, makes the very same choice.
//
// Call before gtk_init(); not thread-safe (it sets environment variables).
#pragma once

namespace calvero::shell {

// True when the computer has a graphics device (a DRM render node).
bool hasRenderNode();

// Without a graphics device (no DRM render node, as in a virtual machine or
// on a virtual display) GTK draws with cairo and sets up no OpenGL, unless
// GSK_RENDERER or GDK_DEBUG (GDK_DISABLE from GTK 4.16) say otherwise, and
// the page is painted on the processor. True when there is no such device.
bool prepareRendering();

}  // namespace calvero::shell
