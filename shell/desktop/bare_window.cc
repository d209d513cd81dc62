// calvero-bare-window: the yardstick for the desktop shell's start-up. A
// GTK 4 application with one window, of the shell's size, holding a WebKitGTK
// web view with the library's default settings, that loads a static page
// from disk and reports the same milestones as the shell (startup_report.h).
// What it costs to start and to keep is the floor that any application built
// on a web view pays; shell/desktop/measure.sh --bare measures it the way it
// measures calvero-desktop. Not installed.
//
//   calvero-bare-window PAGE
//     PAGE  the page's file, written at build time beside this program
//           (bare_page.cmake): as many bytes of HTML, script and style
//           sheet as the interface's entry page loads, inert but for the
//           script's last line, which puts a header and a rail into the
//           document as the interface does.
//
// It makes the shell's choice of painting (rendering.h) and nothing else.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "shell/desktop/rendering.h"
#include "shell/desktop/startup_report.h"

namespace {

using calvero::shell::kStartupHandler;
using calvero::shell::nowEpochMs;
using calvero::shell::printMilestone;

constexpr int kWidth = 1440;  // as the shell's window (desktop_shell.h)
constexpr int kHeight = 900;

struct Bare {
  std::string page_uri;
  bool loaded = false;
  bool painted = false;
};

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (event != WEBKIT_LOAD_FINISHED || bare->loaded) return;
  bare->loaded = true;
  printMilestone("page-loaded", nowEpochMs());
}

void onFramePainted(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (bare->painted || !jsc_value_is_number(value)) return;
  bare->painted = true;
  printMilestone("frame-painted", jsc_value_to_double(value));
}

void onActivate(GtkApplication* application, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);

  GtkWidget* view = webkit_web_view_new();
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  webkit_user_content_manager_register_script_message_handler(content, kStartupHandler, nullptr);
  const std::string signal = std::string("script-message-received::") + kStartupHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(onFramePainted), bare);
  WebKitUserScript* marker =
      webkit_user_script_new(calvero::shell::kFramePaintedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, marker);
  webkit_user_script_unref(marker);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), bare);

  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), bare->page_uri.c_str());
  gtk_window_present(GTK_WINDOW(window));
  printMilestone("window-built", nowEpochMs());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: calvero-bare-window PAGE\n");
    return 2;
  }
  Bare bare;
  GFile* page = g_file_new_for_commandline_arg(argv[1]);
  char* uri = g_file_get_uri(page);
  bare.page_uri = uri;
  g_free(uri);
  g_object_unref(page);

  calvero::shell::prepareRendering();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "calvero-bare-window: cannot open display\n");
    return 1;
  }
  GtkApplication* application = gtk_application_new("org.veltrix.calvero.BareWindow", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &bare);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, args);
  g_object_unref(application);
  return status;
}
