/*
 * Reads, through Xlib, what the end-to-end test checks about the shell's window: its place and
 * size on the root window, the screen's size, the minimum size hinted to the window manager, and a
 * PNG of the whole screen. Both functions first get the window's GDK surface and stop at once,
 * with nullopt or false, when there is none or it is not an X11 surface, so on Wayland nothing is
 * measured.
 */
#include "shell/desktop/e2e_x11.h"

#include <gdk/x11/gdkx.h>

#include <vector>

namespace calvero::shell::e2e {

std::optional<WindowGeometry> windowGeometry(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Window xid = gdk_x11_surface_get_xid(surface);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xid, &attributes)) return std::nullopt;
  WindowGeometry g;
  Window child;
  // Maps the window's own origin (0, 0) into root-window coordinates, which gives its place on the
  // screen; the width and height below are the surface's own, without any frame the window manager
  // adds.
  XTranslateCoordinates(display, xid, attributes.root, 0, 0, &g.x, &g.y, &child);
  g.width = attributes.width;
  g.height = attributes.height;
  XWindowAttributes root;
  XGetWindowAttributes(display, attributes.root, &root);
  g.screen_width = root.width;
  g.screen_height = root.height;
  XSizeHints hints;
  long supplied = 0;
  // The minimum is taken only when the hints carry PMinSize; otherwise the fields keep 0.
  if (XGetWMNormalHints(display, xid, &hints, &supplied) && (hints.flags & PMinSize)) {
    g.min_width = hints.min_width;
    g.min_height = hints.min_height;
  }
  return g;
}

bool saveScreen(GtkWindow* window, const char* path) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  const int w = attributes.width, h = attributes.height;
  std::vector<guchar> pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Each pixel is read as 0xRRGGBB (bits 16 to 23 red) and written as opaque RGBA, so 0x336699
      // becomes 33 66 99 ff.
      const unsigned long p = XGetPixel(image, x, y);
      guchar* out = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      out[0] = static_cast<guchar>((p >> 16) & 0xff);
      out[1] = static_cast<guchar>((p >> 8) & 0xff);
      out[2] = static_cast<guchar>(p & 0xff);
      out[3] = 0xff;
    }
  }
  XDestroyImage(image);
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(w) * 4);
  g_bytes_unref(bytes);
  const bool saved = gdk_texture_save_to_png(texture, path);
  g_object_unref(texture);
  return saved;
}

}  // namespace calvero::shell::e2e
