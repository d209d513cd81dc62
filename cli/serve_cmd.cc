// calvero serve: browser mode. Serves the interface and the command table on
// 127.0.0.1, prints the address with this run's token and, where a display
// is available and --no-open is not given, opens it in the default browser.
// Runs until interrupted (Ctrl+C) or terminated.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "assets/asset_table.h"
#include "cli/command.h"
#include "server/browser_server.h"

extern char** environ;

namespace calvero::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: calvero serve [--port N] [--data-dir DIR] [--store URL] [--no-open]";

bool hasDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

std::optional<int> parsePort(const std::string& text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
  return port;
}

// The browser is opened on a small page in a private folder that forwards to
// the address: a token on the browser's command line would be readable by
// every user of the computer, a file of mode 0600 is not.
std::optional<fs::path> writeLauncher(const std::string& address) {
  std::string folder_template = (fs::temp_directory_path() / "calvero-XXXXXX").string();
  if (mkdtemp(folder_template.data()) == nullptr) return std::nullopt;
  const fs::path page = fs::path(folder_template) / "open.html";
  const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::nullopt;
  const std::string html = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                           address + "\"><title>Calvero</title>\n";
  const bool written = ::write(fd, html.data(), html.size()) == static_cast<ssize_t>(html.size());
  ::close(fd);
  if (!written) return std::nullopt;
  return fs::path(folder_template);
}

// Starts xdg-open on the page without waiting for it; the child is reaped by
// a detached thread. A missing opener is no error: the address is printed.
void openInBrowser(const fs::path& page) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const std::string url = "file://" + page.string();
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv.data(), environ) == 0) {
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

int runServe(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, {.values = {"port", "data-dir", "store"}, .flags = {"no-open"}}, &error);
  if (!args) return usageError(error);
  if (!args->positional().empty()) return usageError(kUsage);
  int port = 0;
  if (const auto text = args->option("port")) {
    const auto parsed = parsePort(*text);
    if (!parsed) return usageError("--port takes a number from 0 to 65535");
    port = *parsed;
  }
  std::optional<fs::path> data_dir;
  if (const auto dir = args->option("data-dir")) data_dir = fs::path(*dir);

  auto app_options = systemAppOptions(data_dir, args->option("store"));
  if (!app_options) return fail(app_options.error().message);
  App app(std::move(*app_options));
  const auto token = server::randomToken();
  if (!token) return fail(token.error().message);

  server::GatewayOptions options;
  options.invoke = [&app](std::string_view command, const CommandInput& input) { return app.invoke(command, input); };
  for (const std::string& name : App::commandNames()) options.command_names.insert(name);
  options.token = *token;
  options.assets = assets::embeddedAssets();
  server::BrowserServer server(std::move(options));
  const auto bound = server.bind(port);
  if (!bound) return fail(bound.error().message);

  // Ctrl+C and termination stop the server cleanly: the signals are blocked
  // in every thread and taken by one that waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::thread waiter([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
  });

  std::cout << "Calvero is serving at " << server.address() << "\n"
            << "Open that address in a browser on this computer; press Ctrl+C to stop." << std::endl;
  std::optional<fs::path> launcher;
  if (!args->flag("no-open") && hasDisplay()) {
    launcher = writeLauncher(server.address());
    if (launcher) openInBrowser(*launcher / "open.html");
  }

  const Status served = server.run();
  pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter if no signal came
  waiter.join();
  if (launcher) {
    std::error_code ignored;
    fs::remove_all(*launcher, ignored);
  }
  if (!served) return fail(served.error().message);
  return 0;
}

}  // namespace

CALVERO_COMMAND(Command{
    "serve",
    "  calvero serve [--port N] [--data-dir DIR] [--store URL] [--no-open]\n"
    "                                      the interface in a browser, on 127.0.0.1\n",
    5, runServe});

}  // namespace calvero::cli
