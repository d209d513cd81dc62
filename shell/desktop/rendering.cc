#include "shell/desktop/rendering.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

namespace calvero::shell {

bool hasRenderNode() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool prepareRendering() {
  if (hasRenderNode()) return false;
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  // Nor does GDK set up OpenGL for the window: there it is Mesa's software
  // rasteriser, which costs about a tenth of a second at start and several
  // megabytes, and draws nothing here. WebKit, finding no OpenGL, then paints
  // into shared memory. GTK 4.16 moved the switch from GDK_DEBUG to
  // GDK_DISABLE (which also covers Vulkan, software there too); a value the
  // user has set stays as it is.
  if (gtk_get_minor_version() >= 16) {
    g_setenv("GDK_DISABLE", "gl,vulkan", FALSE);
  } else {
    g_setenv("GDK_DEBUG", "gl-disable", FALSE);
  }
  return true;
}

}  // namespace calvero::shell
