// X11 look-ups for the desktop end-to-end test: where the window is, the
// size hints it gave the window manager, and a picture of the whole screen.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace calvero::shell::e2e {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;  // of the window's surface, on the root window
  int screen_width = 0, screen_height = 0;
  int min_width = 0, min_height = 0;        // 0 when the hints set none
};

// Nothing when the window is not on X11.
std::optional<WindowGeometry> windowGeometry(GtkWindow* window);

// Writes the whole screen to a PNG file; false when it cannot.
bool saveScreen(GtkWindow* window, const char* path);

}  // namespace calvero::shell::e2e
