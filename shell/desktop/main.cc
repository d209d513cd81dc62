// calvero-desktop: the desktop shell. Opens the main window with the
// interface and runs until the window is closed. `calvero` with no arguments
// (or only --store URL) starts it when a display is present.
//
//   calvero-desktop [--store URL]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/desktop/desktop_app.h"

int main(int argc, char** argv) {
  try {
    std::optional<std::string> store;
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 3 && first == "--store") {
      store = argv[2];
    } else if (argc == 2 && first.rfind("--store=", 0) == 0) {
      store = std::string(first.substr(8));
    } else if (argc > 1) {
      std::fprintf(stderr, "usage: calvero-desktop [--store URL]\n");
      return 2;
    }
    const std::string failure =
        calvero::shell::runDesktop(argc > 0 ? argv[0] : "calvero-desktop", std::move(store));
    if (failure.empty()) return 0;
    std::fprintf(stderr, "error while running the Veltrix shell: %s\n", failure.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running the Veltrix shell: %s\n", e.what());
  }
  return 1;
}
