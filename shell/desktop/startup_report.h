// The start-up report that shell/desktop/measure.sh reads, shared by the
// shell and by calvero-bare-window so that both are timed the same way.
//
// Milestones are printed on standard output, one a line, as
// "calvero-startup <milestone> <milliseconds since 1970>": "window-built"
// (the window and its web view exist and the page is asked for),
// "page-loaded" (the page finished loading) and "frame-painted" (the frame,
// header and rail, has been painted: two animation frames after it appeared
// in the document, as the page's clock tells). kFramePaintedScript, injected
// at document start, posts that moment to the script message handler
// kStartupHandler.
//
// Main thread only.
#pragma once

#include <glib.h>

#include <cstdio>
#include <string_view>

namespace calvero::shell {

inline constexpr const char* kStartupHandler = "calveroStartup";

// Waits for a header.header and a list item or button in nav.rail, then two
// animation frames: the first is the frame in which they are laid out and
// painted, the second starts once that one has been presented.
inline constexpr const char* kFramePaintedScript = R"js(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.calveroStartup;
  if (!handler) return;
  const shown = () => document.querySelector('header.header') && document.querySelector('nav.rail li, nav.rail button');
  const observer = new MutationObserver(() => {
    if (!shown()) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      handler.postMessage(performance.timeOrigin + performance.now());
    }));
  });
  observer.observe(document, { subtree: true, childList: true });
})();
)js";

inline double nowEpochMs() { return static_cast<double>(g_get_real_time()) / 1000.0; }

inline void printMilestone(std::string_view milestone, double epoch_ms) {
  std::printf("calvero-startup %.*s %.1f\n", static_cast<int>(milestone.size()), milestone.data(), epoch_ms);
  std::fflush(stdout);
}

}  // namespace calvero::shell
