/*
 * Implements the Launcher with GIO. openUrl starts a named desktop application or the default
 * handler for a URI. revealItems hands a heap-owned list of file URIs to the default main context,
 * which calls the file manager's ShowItems over the session bus and opens each parent folder when
 * that fails. The list is freed by whichever step finishes the work: openFolders, or onShown after
 * a successful reply.
 */
#include "shell/launcher.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <string>

namespace calvero::shell {
namespace {

// Takes ownership of the GError and frees it; the message reads "what: reason", with "unknown
// failure" when no error was set.
Error fromGError(GError* error, const std::string& what) {
  std::string message = what + ": " + (error ? error->message : "unknown failure");
  if (error) g_error_free(error);
  return makeError(ErrorCode::kUnavailable, std::move(message));
}

// A desktop application by its id, with or without ".desktop".
GAppInfo* findApplication(std::string_view name) {
  std::string id(name);
  if (!id.ends_with(".desktop")) id += ".desktop";
  // g_desktop_app_info_new gives null for an unknown id, which openUrl reports as not found.
  return G_APP_INFO(g_desktop_app_info_new(id.c_str()));
}

class DesktopLauncher final : public Launcher {
 public:
  Status openUrl(std::string_view url, std::optional<std::string_view> with) override {
    const std::string address(url);
    GError* error = nullptr;
    if (with) {
      GAppInfo* app = findApplication(*with);
      if (!app) return makeError(ErrorCode::kNotFound, "no application named \"" + std::string(*with) + "\"");
      // A one-element list built on the stack that points into address, which outlives the
      // synchronous launch call.
      GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
      const bool launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
      g_object_unref(app);
      if (!launched) return fromGError(error, "failed to open " + address);
      return Ok{};
    }
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      return fromGError(error, "failed to open " + address);
    }
    return Ok{};
  }

  // Answers at once: the file manager is asked on the main loop, and when
  // none answers on the bus each item's folder is opened instead.
  Status revealItems(const std::vector<std::filesystem::path>& paths) override {
    auto* uris = new std::vector<std::string>();
    for (const auto& path : paths) uris->push_back(uriOf(path));
    // g_main_context_invoke runs askFileManager at once when the caller owns the default context
    // and queues it otherwise. Either way this returns Ok, so a failure to show is never reported.
    g_main_context_invoke(nullptr, askFileManager, uris);
    return Ok{};
  }

 private:
  static std::string uriOf(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri;
    g_free(uri);
    g_object_unref(file);
    return out;
  }

  static gboolean askFileManager(gpointer data) {
    auto* uris = static_cast<std::vector<std::string>*>(data);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : *uris) g_variant_builder_add(&list, "s", uri.c_str());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
      openFolders(uris);
      return G_SOURCE_REMOVE;
    }
    // The arguments are the URI array and an empty startup id. The reply is awaited for up to
    // 10000 ms, and onShown takes ownership of uris.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &list, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, onShown, uris);
    g_object_unref(bus);
    return G_SOURCE_REMOVE;
  }

  static void onShown(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* uris = static_cast<std::vector<std::string>*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (reply) {
      g_variant_unref(reply);
      delete uris;
      return;
    }
    openFolders(uris);
  }

  static void openFolders(std::vector<std::string>* uris) {
    for (const auto& uri : *uris) {
      GFile* file = g_file_new_for_uri(uri.c_str());
      // A root path has no parent and is skipped; launch failures are ignored.
      GFile* folder = g_file_get_parent(file);
      if (folder) {
        char* folder_uri = g_file_get_uri(folder);
        g_app_info_launch_default_for_uri(folder_uri, nullptr, nullptr);
        g_free(folder_uri);
        g_object_unref(folder);
      }
      g_object_unref(file);
    }
    delete uris;
  }
};

}  // namespace

std::shared_ptr<Launcher> makeDesktopLauncher() { return std::make_shared<DesktopLauncher>(); }

}  // namespace calvero::shell
