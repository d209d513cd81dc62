/*
 * Builds the desktop shell's options and runs its GTK application. systemDesktopOptions loads the
 * application's settings, creates the App that runs commands, and wraps it with user folders,
 * credentials and a launcher in a CommandRouter for the web view; it also sets web data and cache
 * folders, and CPU rendering when hasRenderNode() is false. runDesktop opens the display, builds
 * these options and runs the application, whose activate handler opens one DesktopShell or
 * presents the open window. Failures are kept in a Running record shared with the handler and
 * returned as text after the loop ends.
 */
#include "shell/desktop/desktop_app.h"

#include <glib.h>

#include <cstdio>
#include <string_view>

#include "build_config.h"
#include "core/store/credentials.h"
#include "core/store/data_dir.h"
#include "shell/desktop/startup_report.h"
#include "shell/launcher.h"
#include "export/delivery.h"

namespace calvero::shell {
namespace {

// Lives on runDesktop's stack for the whole event loop; the activate handler and the on_fatal
// callback reach it by pointer.
struct Running {
  DesktopOptions options;
  std::unique_ptr<DesktopShell> shell;
  std::string failure;
  GtkApplication* application = nullptr;
};

// Keeps only the first reason, so a later failure while quitting does not hide the cause; quitting
// makes g_application_run return in runDesktop.
void fail(Running& running, std::string why) {
  if (running.failure.empty()) running.failure = std::move(why);
  g_application_quit(G_APPLICATION(running.application));
}

void onActivate(GtkApplication* application, gpointer data) {
  auto* running = static_cast<Running*>(data);
  // A later activation of the running application presents the existing window instead of opening
  // a second shell.
  if (running->shell) {
    gtk_window_present(running->shell->window());
    return;
  }
  // Set before open so a fatal error, during opening or afterwards, quits the application and is
  // returned by runDesktop.
  running->options.on_fatal = [running](const std::string& why) { fail(*running, why); };
  auto shell = DesktopShell::open(application, running->options);
  if (!shell) {
    fail(*running, shell.error().message);
    return;
  }
  running->shell = std::move(*shell);
}

}  // namespace

Result<DesktopOptions> systemDesktopOptions(std::optional<std::string> store) {
  auto app_options = systemAppOptions(std::nullopt, std::move(store));
  if (!app_options) return app_options.error();
  const std::filesystem::path data_dir = app_options->data_dir;
  auto launcher = makeDesktopLauncher();
  // An export asked to show itself is shown by the desktop's file manager.
  app_options->reveal_file = [launcher](const std::filesystem::path& file) { (void)launcher->revealItems({file}); };
  auto app = std::make_shared<App>(std::move(*app_options));

  NativeContext context;
  auto folders = userFolders();
  if (!folders) return folders.error();
  context.scope = FileScope::standard(*folders);
  // The folder is worked out from the user folders each time it is asked for, not once here.
  context.deliverables = [folders = *folders] { return deliverablesDir(folders); };
  context.credentials = app->options().credentials;
  context.launcher = launcher;
  context.app = [app](std::string_view command, const CommandInput& input) { return app->invoke(command, input); };
  context.app_commands = App::commandNames();

  DesktopOptions options;
  options.assets = assets::embeddedAssets();
  options.launcher = context.launcher;
  options.router = std::make_shared<const CommandRouter>(std::move(context));
  options.web_data_dir = data_dir / "webview";
  options.web_cache_dir = std::filesystem::path(g_get_user_cache_dir()) / build::kAppId / "webview";
  options.app_cache_dir = std::filesystem::path(g_get_user_cache_dir()) / build::kAppId;
  options.cpu_rendering = !hasRenderNode();
  // The first open of a workspace asks the keyring (for the intake line's
  // secret, or to clear a stale one); reaching it can take longer than
  // the rest of the command, the first time the Secret Service is started.
  options.warm_up = [credentials = app->options().credentials] {
    if (credentials) credentials->warmUp();
  };
  return options;
}

std::string runDesktop(const char* program, std::optional<std::string> store) {
  g_set_prgname(build::kAppId);
  g_set_application_name(std::string(kProductName).c_str());
  prepareRendering();
  // Names the display variable that was tried, Wayland's first, so the message says which display
  // could not be opened.
  if (!gtk_init_check()) {
    const char* display = g_getenv("WAYLAND_DISPLAY");
    if (!display) display = g_getenv("DISPLAY");
    return std::string("cannot open display") + (display ? std::string(" ") + display : std::string());
  }
  auto options = systemDesktopOptions(std::move(store));
  if (!options) return options.error().message;

  Running running;
  running.options = std::move(*options);
  // Any non-empty value turns on milestone printing; only "sample" also changes the start address.
  if (const char* report = g_getenv("CALVERO_STARTUP_REPORT"); report && *report) {
    running.options.on_milestone = printMilestone;
    if (std::string_view(report) == "sample") running.options.start_address = "#sample";
  }
  running.application = gtk_application_new(build::kAppId, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(running.application, "activate", G_CALLBACK(onActivate), &running);
  // Only the program name is passed, so the application sees no command-line options.
  char* args[] = {const_cast<char*>(program), nullptr};
  const int status = g_application_run(G_APPLICATION(running.application), 1, args);
  // The shell is destroyed while the application still exists, then the application is released.
  running.shell.reset();
  g_object_unref(running.application);
  // A recorded failure takes precedence over the loop's exit status.
  if (!running.failure.empty()) return running.failure;
  if (status != 0) return "the event loop ended with status " + std::to_string(status);
  return "";
}

}  // namespace calvero::shell
