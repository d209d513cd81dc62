// The desktop window: one GTK 4 window labelled "main" holding a WebKitGTK
// web view, the application's own URI scheme that serves the embedded
// interface and carries the byte-sized command calls, the page's script
// message handler for the rest, and the rules that keep the view on the
// application's own pages.
//
// The window is "Calvero", 1440 by 900 logical pixels inside its frame, at
// least 1024 by 680 (the web view asks for that much, so no window manager
// can make the content smaller), resizable, never full screen, centred on
// its monitor. GTK 4 has no call to place a window: on X11 the shell moves
// the window to the centre once its surface has its first size; on Wayland
// the compositor places every new window itself and the shell cannot, so
// there the window goes wherever the compositor puts it.
//
// Thread behaviour: everything here belongs to the GTK main thread. Command
// calls run on worker threads and answer on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "core/base/result.h"
#include "shell/native_commands.h"

namespace calvero::shell {

// The scheme of the application's pages: the entry page is
// "calvero://localhost/".
inline constexpr std::string_view kAppScheme = "calvero";
inline constexpr std::string_view kAppOrigin = "calvero://localhost";

inline constexpr int kInitialWidth = 1440;
inline constexpr int kInitialHeight = 900;
inline constexpr int kMinimumWidth = 1024;
inline constexpr int kMinimumHeight = 680;

struct DesktopOptions {
  std::span<const assets::AssetEntry> assets;
  std::shared_ptr<const CommandRouter> router;
  std::shared_ptr<Launcher> launcher;
  std::filesystem::path web_data_dir;   // the web view's own storage
  std::filesystem::path web_cache_dir;
  std::filesystem::path app_cache_dir;  // assets opened outside the window land here
  std::string start_address;            // "" for the entry page; tests add "#sample"
  // Paint the page on the processor: where there is no graphics device, the
  // GL stack is itself a software renderer and only costs memory and time.
  bool cpu_rendering = false;
  // Run once on a worker thread as the window opens, while the web process
  // starts: work that the page's first commands would otherwise wait for.
  std::function<void()> warm_up;
  // Called when the window cannot go on (the web process cannot start).
  std::function<void(const std::string&)> on_fatal;
  // For measuring start-up: when set, told of each milestone with its wall
  // clock time in milliseconds since 1970: "window-built" (the window and
  // its web view exist and the entry page is asked for), "page-loaded" (the
  // entry page finished loading) and "frame-painted" (the frame, header and
  // matter list, has been painted: two animation frames after it appeared in
  // the document, as the page's clock tells). Unset, nothing is watched.
  std::function<void(std::string_view milestone, double epoch_ms)> on_milestone;
};

class DesktopShell {
 public:
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // Builds the window and its web view (inside `application` when one is
  // given) and starts loading the entry page; the window is shown.
  static Result<std::unique_ptr<DesktopShell>> open(GtkApplication* application, DesktopOptions options);

  GtkWindow* window() const { return window_; }
  WebKitWebView* webView() const { return web_view_; }

  struct Private;

 private:
  DesktopShell() = default;

  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::unique_ptr<Private> private_;
};

// The page script of the opener service: a primary-button click on a link
// that opens a new window (target "_blank", or Control or Shift held) to an
// http, https, mailto or tel address is not followed; the address goes to
// "plugin:opener|open_url" instead.
extern const char* const kLinkClickScript;

}  // namespace calvero::shell
