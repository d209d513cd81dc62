/*
 * Centres a window once: realize hooks the surface's layout signal, and the first layout moves the
 * window on X11. Each handler disconnects itself on its first call, so later resizes never move
 * the window again.
 */
#include "shell/desktop/window_placement.h"

#include <algorithm>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace calvero::shell {
namespace {

#ifdef GDK_WINDOWING_X11
void centreOnX11(GdkSurface* surface, int width, int height) {
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_surface_get_scale_factor(surface);
  // The monitor area and the layout size are logical pixels: a 1440 by 900 window on a 1920 by
  // 1080 monitor at 0,0 gets x 240 and y 90, and at scale 2 XMoveWindow receives 480, 180. A
  // window wider than the monitor starts at its left edge.
  const int x = area.x + std::max(0, (area.width - width) / 2);
  const int y = area.y + std::max(0, (area.height - height) / 2);
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
}
#endif

void onLayout(GdkSurface* surface, int width, int height, gpointer) {
  g_signal_handlers_disconnect_by_func(surface, reinterpret_cast<gpointer>(onLayout), nullptr);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SURFACE(surface)) centreOnX11(surface, width, height);
#else
  (void)surface;
  (void)width;
  (void)height;
#endif
}

void onRealize(GtkWidget* window, gpointer) {
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onRealize), nullptr);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface) g_signal_connect(surface, "layout", G_CALLBACK(onLayout), nullptr);
}

}  // namespace

void centreWhenLaidOut(GtkWindow* window) {
  g_signal_connect(window, "realize", G_CALLBACK(onRealize), nullptr);
}

}  // namespace calvero::shell
