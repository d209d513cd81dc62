// The desktop window end to end, on a virtual X display inside a session
// bus of its own, with a temporary home and data folder (run_e2e.sh sets
// these up, with a stand-in browser and file manager that write down what
// they were asked to open).
//
// One window is opened for the whole run, as calvero-desktop opens it, on
// the sample workspace; the tests then look at it in turn. The run also
// prints how long the frame took to appear and how much memory the shell
// and its web processes hold (reported, not judged).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/base/text.h"
#include "shell/desktop/desktop_app.h"
#include "shell/desktop/desktop_shell.h"
#include "shell/desktop/e2e_x11.h"

namespace calvero::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Set first thing in main; sinceStart() counts from it.
Clock::time_point g_started;
double g_started_epoch_ms = 0;  // the same moment, as the page's clock counts
// The one window shared by every test, opened in main before RUN_ALL_TESTS and destroyed after, so
// tests see each other's effects in run order.
std::unique_ptr<DesktopShell> g_shell;
// All three stay -1 until measured; the page-loaded time is set only by the first finished load.
double g_first_paint_ms = -1;
double g_window_open_ms = -1;
double g_page_loaded_ms = -1;

// Milliseconds on the steady clock since main began.
double sinceStart() { return std::chrono::duration<double, std::milli>(Clock::now() - g_started).count(); }

// Expected paths such as Documents/... and opened.txt are resolved under this HOME.
fs::path home() { return fs::path(g_getenv("HOME")); }

// Screenshots go where CALVERO_E2E_OUT points, else to the system temp folder.
fs::path outputDir() {
  const char* dir = g_getenv("CALVERO_E2E_OUT");
  return dir ? fs::path(dir) : fs::temp_directory_path();
}

// A missing file reads as "", which the link and export tests treat as "nothing opened yet".
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the main loop until `done` holds or `timeout_ms` passes.
bool waitUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  // The deadline is checked between main-loop iterations, so events keep flowing while the
  // condition is polled.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);  // a 5 ms timer keeps this from blocking
  }
  return true;
}

// Keeps the main loop running for `ms` so GTK and WebKit handle resizes and timers; the extra
// second of timeout lets the wait end on its own condition.
void spinFor(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  waitUntil([&] { return Clock::now() > end; }, ms + 1000);
}

// Runs `body` as the body of an async function in the page and returns the
// JSON text of what it returns ("!error" and the message when it threw).
std::string runJs(const std::string& body, int timeout_ms = 30000) {
  struct Call {
    bool done = false;
    std::string result;
  } call;
  // Wrapping in an async arrow lets `body` use await and return; a result that stringifies to
  // undefined reaches C++ as a non-string and is reported as "null".
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      g_shell->webView(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        // A thrown script error comes back as "!error" plus its message, which jsJson will fail to
        // parse.
        if (!value) {
          c->result = std::string("!error ") + (error ? error->message : "");
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          c->result = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        }
        c->done = true;
      },
      &call);
  // On timeout the caller gets "!error timed out" instead of a result.
  if (!waitUntil([&] { return call.done; }, timeout_ms)) return "!error timed out";
  return call.result;
}

Json jsJson(const std::string& body) {
  const std::string text = runJs(body);
  // Parses without throwing; the EXPECT records the offending text, and the discarded value is
  // returned so the test's own checks fail too.
  Json value = Json::parse(text, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << text;
  return value;
}

// The frame counts as shown once the header exists and the rail holds at least one button, link or
// item.
bool frameShown() {
  return runJs("return !!document.querySelector('header.header') && "
               "document.querySelectorAll('nav.rail button, nav.rail a, nav.rail li').length > 0;") == "true";
}

// ---- resident memory of the shell and everything it started ----

std::map<int, int> parentsOfAll() {
  // Maps every numeric /proc entry's pid to its parent pid, read from its stat file.
  std::map<int, int> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readAll(entry.path() / "stat");
    // The parent pid is read after the last ')', since a command name can itself contain spaces or
    // parentheses; a process that vanished gives an empty file and is skipped.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    // Skips the space and the one-letter state, then reads the parent pid.
    if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1) parents[std::stoi(name)] = ppid;
  }
  return parents;
}

// Returns the number after the first line that starts with `key` (these /proc files count in kB),
// or 0 when the key or the process is gone.
long kilobytesOf(int pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}

void reportMemory() {
  const auto parents = parentsOfAll();
  // Breadth-first walk from this process: the list grows while it is read, so children,
  // grandchildren and further descendants such as the web processes are all included.
  std::vector<int> tree = {getpid()};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parents) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  // Resident sizes double-count pages shared between processes; the proportional sizes split each
  // shared page among its users, so their sum is the fairer total.
  long rss = 0, pss = 0;
  std::string parts;
  for (int pid : tree) {
    const long process_rss = kilobytesOf(pid, "status", "VmRSS:");
    rss += process_rss;
    pss += kilobytesOf(pid, "smaps_rollup", "Pss:");
    std::string comm = readAll("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    char part[96];
    // Each process adds ", name MB" to the listing; a very long name is cut at the buffer's 96
    // bytes.
    std::snprintf(part, sizeof part, ", %s %.0f", comm.c_str(), process_rss / 1024.0);
    parts += part;
  }
  std::printf("[ benchmark ] memory with the sample workspace shown: %.1f MB resident (%.1f MB proportional) in %zu "
              "processes (MB each%s)\n",
              rss / 1024.0, pss / 1024.0, tree.size(), parts.c_str());
}

// Notes the moment the frame (header and matter list) has been painted:
// two animation frames after it appeared in the document.
const char* const kPaintMarker = R"js(
(() => {
  const shown = () => document.querySelector('header.header') && document.querySelector('nav.rail li, nav.rail button');
  const observer = new MutationObserver(() => {
    if (!shown()) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.calveroFramePainted = performance.timeOrigin + performance.now();
    }));
  });
  observer.observe(document, { subtree: true, childList: true });
})();
)js";

// ---- the tests ----

TEST(DesktopTest, PageRendersTheFrameFromTheEmbeddedAssets) {
  // The first test runs once main has already waited for the frame, so this mostly confirms it
  // before reading the page's state.
  EXPECT_TRUE(frameShown());
  const Json page = jsJson(R"(
    const mark = document.querySelector('header.header img');
    return {
      url: location.href,
      title: document.title,
      mark: mark ? mark.getAttribute('src') : null,
      markLoaded: mark ? mark.complete && mark.naturalWidth > 0 : false,
      native: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.calvero),
    };)");
  // The page is served from the application's own scheme, opened on the sample workspace by the
  // start address main sets.
  EXPECT_EQ(page["url"], "calvero://localhost/#sample");
  EXPECT_EQ(page["title"], "Calvero");
  EXPECT_EQ(page["mark"], "/brand/calvero-mark-transparent.svg");
  EXPECT_EQ(page["markLoaded"], true);
  EXPECT_EQ(page["native"], true);

  // Any path the table lacks answers with the entry page; the favicon is
  // the 32-pixel icon.
  const Json assets = jsJson(R"(
    const text = async (p) => (await fetch(p)).text();
    const bytes = async (p) => new Uint8Array(await (await fetch(p)).arrayBuffer()).join(',');
    const index = await text('/index.html');
    return {
      root: (await text('/')) === index,
      unknown: (await text('/no/such/page')) === index,
      favicon: (await bytes('/favicon.png')) === (await bytes('/icon-32.png')),
      policy: (await fetch('/')).headers.get('Content-Security-Policy'),
    };)");
  EXPECT_EQ(assets["root"], true);
  EXPECT_EQ(assets["unknown"], true);
  EXPECT_EQ(assets["favicon"], true);
  // The policy must confine the page's connections to its own origin.
  EXPECT_NE(assets["policy"].get<std::string>().find("connect-src 'self'"), std::string::npos);

  const fs::path shot = outputDir() / "desktop-e2e-frame.png";
  EXPECT_TRUE(e2e::saveScreen(g_shell->window(), shot.c_str()));
  std::printf("[ screenshot ] %s\n", shot.c_str());
}

// Centred means the spare space is split evenly: on a 1920 by 1080 screen, x = (1920 - 1440) / 2 =
// 240 and y = (1080 - 900) / 2 = 90.
TEST(DesktopTest, WindowOpensCentredAt1440By900) {
  GtkWindow* window = g_shell->window();
  EXPECT_STREQ(gtk_window_get_title(window), "Calvero");
  EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(window)), "main");
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_decorated(window));
  EXPECT_TRUE(gtk_window_get_deletable(window));
  EXPECT_FALSE(gtk_window_is_fullscreen(window));
  EXPECT_FALSE(gtk_window_is_maximized(window));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(g_shell->webView())), 1440);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(g_shell->webView())), 900);

  const auto geometry = e2e::windowGeometry(window);
  // Geometry and minimum sizes are read from X11, so the rest of this test needs an X11 window.
  ASSERT_TRUE(geometry) << "the window is not on X11";
  EXPECT_EQ(geometry->width, 1440);
  EXPECT_EQ(geometry->height, 900);
  EXPECT_EQ(geometry->x, (geometry->screen_width - 1440) / 2);
  EXPECT_EQ(geometry->y, (geometry->screen_height - 900) / 2);
}

TEST(DesktopTest, WindowCannotBeMadeSmallerThan1024By680) {
  GtkWindow* window = g_shell->window();
  GtkWidget* view = GTK_WIDGET(g_shell->webView());
  const auto geometry = e2e::windowGeometry(window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->min_width, 1024);
  EXPECT_EQ(geometry->min_height, 680);

  // Asking for less than the minimum must leave the view at least 1024 by 680.
  gtk_window_set_default_size(window, 800, 500);
  spinFor(400);
  EXPECT_GE(gtk_widget_get_width(view), 1024);
  EXPECT_GE(gtk_widget_get_height(view), 680);
  const auto shrunk = e2e::windowGeometry(window);
  EXPECT_GE(shrunk->width, 1024);
  EXPECT_GE(shrunk->height, 680);

  // The size is put back and awaited, since resizing is asynchronous and later tests expect the
  // full window.
  gtk_window_set_default_size(window, 1440, 900);
  EXPECT_TRUE(waitUntil([&] { return gtk_widget_get_width(view) == 1440 && gtk_widget_get_height(view) == 900; }));
}

// Each bridge answer is an object with "ok" and either "value" or "error"; refused and unknown
// commands answer with an error code rather than throwing.
TEST(DesktopTest, CommandsGoThroughTheBridge) {
  const Json answers = jsJson(R"(
    const call = (command, args) => window.webkit.messageHandlers.calvero.postMessage({ command, args });
    return {
      folder: await call('deliverables_dir', {}),
      workspace: await call('open_workspace', { workspace: 'sample' }),
      search: await call('search_matters', { workspace: 'sample', query: 'Curtis Hale' }),
      lookUp: await call('check_name', { workspace: 'sample', name: 'Curtis Hale' }),
      refused: await call('plugin:fs|remove', { path: '/tmp' }),
      unknown: await call('plugin:shell|execute', { program: 'sh' }),
      missing: await call('plugin:fs|mkdir', {}),
      outside: await call('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
    };)");
  EXPECT_EQ(answers["folder"]["ok"], true);
  // Asking for the deliverables folder also creates it.
  EXPECT_EQ(answers["folder"]["value"], (home() / "Documents" / "Calvero").string());
  EXPECT_TRUE(fs::is_directory(home() / "Documents" / "Calvero"));
  EXPECT_EQ(answers["workspace"]["ok"], true);
  EXPECT_EQ(answers["workspace"]["value"]["matters"].size(), 5u);
  EXPECT_EQ(answers["search"]["value"]["hits"][0]["snippet"], "Curt Hale") << answers["search"];
  EXPECT_EQ(answers["lookUp"]["value"]["matches"][0]["matchedName"], "Curt Hale") << answers["lookUp"];
  EXPECT_EQ(answers["refused"]["ok"], false);
  EXPECT_EQ(answers["refused"]["error"]["code"], "refused");
  // The refused remove left its target in place.
  EXPECT_TRUE(fs::exists("/tmp"));
  EXPECT_EQ(answers["unknown"]["error"]["code"], "unknown-command");
  EXPECT_EQ(answers["missing"]["ok"], false);
  EXPECT_EQ(answers["outside"]["ok"], false);
}

TEST(DesktopTest, RawPayloadsTravelThroughTheScheme) {
  const fs::path inside = home() / "Documents" / "Calvero" / "payload.bin";
  // The pid in the name keeps runs apart; this path lies outside the permitted folders, so it must
  // never be created.
  const fs::path outside = fs::temp_directory_path() / ("calvero-e2e-refused-" + std::to_string(getpid()));
  const Json answers = jsJson(R"(
    const bytes = new Uint8Array(4 * 1024 * 1024);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7919) % 251;
    const write = (path) => fetch('/rpc/' + encodeURIComponent('plugin:fs|write_file'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream', path: encodeURIComponent(path) },
      body: bytes,
    });
    const started = performance.now();
    const inside = await write()" + Json(inside.string()).dump() + R"();
    const took = performance.now() - started;
    const outside = await write()" + Json(outside.string()).dump() + R"();
    return { inside: inside.status, took, outside: outside.status, why: (await outside.json()).error };)");
  EXPECT_EQ(answers["inside"], 200);
  std::string expected(4 * 1024 * 1024, '\0');
  // The same formula as the page's script, so every one of the 4 MiB is compared.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>((i * 7919) % 251);
  EXPECT_TRUE(readAll(inside) == expected) << "the file does not hold the payload's bytes";
  // The write outside the folders is refused with 400 and no file appears; the error text is shown
  // if one did.
  EXPECT_EQ(answers["outside"], 400);
  EXPECT_FALSE(fs::exists(outside)) << answers["why"];
  std::printf("[ benchmark ] 4 MB written through the scheme in %.0f ms\n", answers["took"].get<double>());
}

TEST(DesktopTest, ContentPolicyBlocksInlineScriptsAndUnlistedHosts) {
  const Json answers = jsJson(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    window.inlineRan = false;
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true;';
    document.body.appendChild(script);
    let fetched = 'no error';
    try {
      await fetch('https://unlisted.example.org/data');
    } catch (e) {
      fetched = String(e);
    }
    await new Promise((r) => setTimeout(r, 300));
    return { inlineRan: window.inlineRan, fetched, violations };)");
  // The injected inline script must not run, and the cross-host fetch must fail; the 300 ms wait
  // in the page gives the violation events time to arrive.
  EXPECT_EQ(answers["inlineRan"], false);
  EXPECT_NE(answers["fetched"], "no error");
  const std::string violations = answers["violations"].dump();
  EXPECT_NE(violations.find("script-src"), std::string::npos) << violations;
  EXPECT_NE(violations.find("connect-src"), std::string::npos) << violations;
}

TEST(DesktopTest, TheViewStaysOnTheApplicationsPages) {
  const fs::path opened = home() / "opened.txt";
  fs::remove(opened);
  // From a timer, so that no user gesture is behind it (a timer of more
  // than a second does not carry the gesture of the script that set it).
  runJs(R"(
    setTimeout(() => { location.href = 'https://attacker.example/'; }, 1200);
    setTimeout(() => { window.open('https://attacker.example/popup'); }, 1300);
    return true;)");
  // Long enough for both timers, at 1.2 s and 1.3 s, to fire and be handled.
  spinFor(2500);
  // Nothing was handed to the browser, and the view is still on its start page.
  EXPECT_EQ(readAll(opened), "") << "a page script sent an address to the browser";
  EXPECT_STREQ(webkit_web_view_get_uri(g_shell->webView()), "calvero://localhost/#sample");
  EXPECT_TRUE(frameShown());
}

TEST(DesktopTest, LinksThatOpenWindowsGoToTheBrowser) {
  const fs::path opened = home() / "opened.txt";
  fs::remove(opened);
  runJs(R"(
    const link = (href, target) => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = 'link';
      document.body.appendChild(a);
      return a;
    };
    const click = (a, init) => a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
    click(link('https://veltrix.example/blank', '_blank'));
    click(link('mailto:help@veltrix.example'), { ctrlKey: true });
    click(link('https://veltrix.example/cmd', '_blank'), { metaKey: true });
    click(link('https://veltrix.example/middle', '_blank'), { button: 1 });
    const cancelled = link('https://veltrix.example/cancelled', '_blank');
    cancelled.addEventListener('click', (e) => e.preventDefault());
    click(cancelled);
    click(link('/quick-start.pdf', '_blank'));
    return true;)");
  // The Ctrl-click on the mail link is the last click to be sent on, so the test waits for it,
  // then spins a little more for the others.
  EXPECT_TRUE(waitUntil([&] { return readAll(opened).find("mailto:") != std::string::npos; }, 10000));
  spinFor(500);
  // A click the page script leaves alone (Command held, the middle button)
  // is the web view's to handle: it would open a window, and the shell sends
  // its address to the browser instead. The click the page cancelled opens
  // nothing. The quick-start guide, asked for in a new window, opens in the
  // system's viewer from the application's cache folder.
  const fs::path guide = home() / ".cache" / "org.veltrix.calvero" / "quick-start.pdf";
  // The guide is written to the cache folder under the application's id and opened from there.
  EXPECT_TRUE(waitUntil([&] { return readAll(opened).find("quick-start.pdf") != std::string::npos; }, 10000));
  EXPECT_EQ(readAll(guide).substr(0, 5), "%PDF-");
  std::multiset<std::string> lines;
  const std::string recorded = readAll(opened);
  // Lines go into a multiset so their order does not matter but a duplicate would show; the
  // guide's line is left out because its full path varies.
  for (const auto line : text::split(recorded, '\n')) {
    if (!line.empty() && !line.ends_with("quick-start.pdf")) lines.emplace(line);
  }
  // The cancelled link's address is absent: a click the page prevented opens nothing.
  EXPECT_EQ(lines, (std::multiset<std::string>{"https://veltrix.example/blank", "https://veltrix.example/cmd",
                                                "https://veltrix.example/middle", "mailto:help@veltrix.example"}));
  EXPECT_STREQ(webkit_web_view_get_uri(g_shell->webView()), "calvero://localhost/#sample");
}

TEST(DesktopTest, ExportSavesIntoTheDeliverablesFolderAndShowsIt) {
  const fs::path opened = home() / "opened.txt";
  fs::remove(opened);
  const std::string clicked = runJs(R"(
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export matter bundle');
    if (!button) return false;
    button.click();
    return true;)");
  ASSERT_EQ(clicked, "true") << "no export button on the matter view";
  const fs::path folder = home() / "Documents" / "Calvero";
  fs::path bundle;
  EXPECT_TRUE(waitUntil(
      [&] {
        // The bundle is saved one folder below the deliverables folder, so the search is
        // recursive.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
          if (entry.path().string().ends_with("matter bundle.zip")) bundle = entry.path();
        }
        return !bundle.empty();
      },
      30000));
  ASSERT_FALSE(bundle.empty());
  EXPECT_EQ(readAll(bundle).substr(0, 2), "PK");
  // The bundle sits exactly one level below the deliverables folder.
  EXPECT_EQ(bundle.parent_path().parent_path(), folder);
  // The page reports the save before the folder is shown.
  EXPECT_TRUE(waitUntil([] { return runJs("return document.body.innerText.includes('Saved ');") == "true"; }));
  // No file manager answers on this bus, so the bundle's folder is opened.
  const std::string shown_folder = bundle.parent_path().string();
  EXPECT_TRUE(waitUntil([&] { return readAll(opened).find(shown_folder) != std::string::npos; }, 10000))
      << readAll(opened);
  const fs::path shot = outputDir() / "desktop-e2e-export.png";
  EXPECT_TRUE(e2e::saveScreen(g_shell->window(), shot.c_str()));
  std::printf("[ screenshot ] %s\n", shot.c_str());
}

}  // namespace
}  // namespace calvero::shell

int main(int argc, char** argv) {
  using namespace calvero::shell;
  // Two clocks: the steady one for durations here, the wall clock because the page's paint mark is
  // in milliseconds since 1970.
  g_started = Clock::now();
  g_started_epoch_ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  ::testing::InitGoogleTest(&argc, argv);
  prepareRendering();
  if (!gtk_init_check()) {
    std::printf("FAILED: no display to open the window on\n");
    return 1;
  }
  // A timer every 5 ms wakes the main loop, so each iteration in waitUntil returns promptly.
  g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto options = systemDesktopOptions();
  if (!options) {
    std::fprintf(stderr, "cannot start: %s\n", options.error().message.c_str());
    return 1;
  }
  // Starting on the sample workspace gives the tests five matters and the export button to work
  // with.
  options->start_address = "#sample";
  std::string fatal;
  // A fatal error is recorded rather than acted on; the wait below ends on it and main exits with
  // its message.
  options->on_fatal = [&fatal](const std::string& why) { fatal = why; };
  auto shell = DesktopShell::open(nullptr, std::move(*options));
  if (!shell) {
    std::fprintf(stderr, "cannot open the window: %s\n", shell.error().message.c_str());
    return 1;
  }
  g_shell = std::move(*shell);
  g_window_open_ms = sinceStart();
  // Records only the first finished load, so later navigations do not move the measurement.
  g_signal_connect(g_shell->webView(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED && g_page_loaded_ms < 0) g_page_loaded_ms = sinceStart();
                   }),
                   nullptr);
  // Injected at document start in the top frame, so the observer exists before the header is
  // added.
  WebKitUserScript* marker =
      webkit_user_script_new(kPaintMarker, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(g_shell->webView()), marker);
  webkit_user_script_unref(marker);
  // Up to a minute for the frame, ending early if the shell reports a fatal error.
  const bool shown = waitUntil([&] { return !fatal.empty() || frameShown(); }, 60000);
  if (!shown || !fatal.empty()) {
    std::fprintf(stderr, "the frame never appeared%s\n", fatal.empty() ? "" : (": " + fatal).c_str());
    return 1;
  }
  std::string painted;
  // Polls until the page has set its paint time, for at most ten seconds.
  waitUntil([&] { return (painted = runJs("return window.calveroFramePainted ?? null;")) != "null"; }, 10000);
  // The page's mark is epoch milliseconds, so subtracting the start in epoch milliseconds gives
  // the time from start to first paint.
  g_first_paint_ms = std::atof(painted.c_str()) - g_started_epoch_ms;
  std::printf("[ benchmark ] start to first paint of the frame: %.0f ms (window built after %.0f ms, entry page "
              "loaded after %.0f ms)\n",
              g_first_paint_ms, g_window_open_ms, g_page_loaded_ms);
  spinFor(1500);  // let the sample workspace settle before measuring
  reportMemory();
  const int status = RUN_ALL_TESTS();
  // The window and its web view are destroyed before main returns.
  g_shell.reset();
  return status;
}
