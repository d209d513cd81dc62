// calvero-desktop: the desktop shell. Opens the main window with the
// interface and runs until the window is closed. `calvero` with no arguments
// starts it when a display is present.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "shell/desktop/desktop_app.h"

int main(int argc, char** argv) {
  try {
    const std::string failure = calvero::shell::runDesktop(argc > 0 ? argv[0] : "calvero-desktop");
    if (failure.empty()) return 0;
    std::fprintf(stderr, "error while running the Veltrix shell: %s\n", failure.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running the Veltrix shell: %s\n", e.what());
  }
  return 1;
}
