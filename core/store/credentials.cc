#include "core/store/credentials.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstring>

#include "build_config.h"
#include "core/store/computer_settings.h"

namespace calvero {
namespace {

constexpr std::string_view kUnavailablePrefix = "The system keyring is not available: ";

Error keyringError(GError* error) {
  // A GError from libsecret or D-Bus names the failure, never the secret.
  std::string message(kUnavailablePrefix);
  message += error != nullptr && error->message != nullptr ? error->message : "unknown failure";
  if (error != nullptr) g_error_free(error);
  return makeError(ErrorCode::kUnavailable, std::move(message));
}

const SecretSchema* intakeLineSchema() {
  static const std::string name = std::string(build::kAppId) + ".IntakeLine";
  static const SecretSchema schema = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "workspace";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = "store";
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Entries carry the data folder as well as the workspace, so that a second
// data folder on the same computer (a test run, a copy) never reads or
// clears the secret of the user's own workspaces.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string store) : store_(std::move(store)) {}

  Result<std::optional<std::string>> get(std::string_view workspace) override {
    std::string ws(workspace);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(intakeLineSchema(), nullptr, &error,
                                                "workspace", ws.c_str(), "store", store_.c_str(), nullptr);
    if (error != nullptr) return keyringError(error);
    if (secret == nullptr) return std::optional<std::string>();
    std::optional<std::string> out(secret);
    secret_password_free(secret);  // wipes the keyring's copy
    return out;
  }

  Status set(std::string_view workspace, std::string_view secret) override {
    if (secret.empty()) return clear(workspace);
    std::string ws(workspace);
    std::string value(secret);
    std::string label = ws == kSharedStorePasswordEntry ? std::string("Calvero shared workspace password")
                                                        : "Calvero intake line secret (" + ws + " workspace)";
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(intakeLineSchema(), SECRET_COLLECTION_DEFAULT,
                                                 label.c_str(), value.c_str(), nullptr, &error,
                                                 "workspace", ws.c_str(), "store", store_.c_str(),
                                                 nullptr);
    std::fill(value.begin(), value.end(), '\0');
    if (error != nullptr || !stored) return keyringError(error);
    return Ok{};
  }

  Status clear(std::string_view workspace) override {
    std::string ws(workspace);
    GError* error = nullptr;
    // FALSE without an error means there was no entry to remove.
    secret_password_clear_sync(intakeLineSchema(), nullptr, &error, "workspace", ws.c_str(),
                               "store", store_.c_str(), nullptr);
    if (error != nullptr) return keyringError(error);
    return Ok{};
  }

  // libsecret keeps the service it hands out for every later call of the
  // process, session included. The search, which neither unlocks an item
  // nor reads a secret, has the keyring load its collections: the first
  // search of a newly started keyring takes a tenth of a second.
  void warmUp() override {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service != nullptr) g_object_unref(service);
    if (error != nullptr) {
      g_error_free(error);
      return;
    }
    GList* items = secret_password_search_sync(intakeLineSchema(), SECRET_SEARCH_NONE, nullptr, &error, "store",
                                               store_.c_str(), nullptr);
    g_list_free_full(items, g_object_unref);
    if (error != nullptr) g_error_free(error);
  }

 private:
  std::string store_;
};

}  // namespace

std::unique_ptr<CredentialStore> makeSystemCredentialStore(std::string_view data_dir) {
  return std::make_unique<SecretServiceStore>(std::string(data_dir));
}

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view workspace) {
  std::lock_guard lock(mutex_);
  if (Status s = checkAvailable(); !s) return s.error();
  auto it = secrets_.find(workspace);
  if (it == secrets_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::set(std::string_view workspace, std::string_view secret) {
  if (secret.empty()) return clear(workspace);
  std::lock_guard lock(mutex_);
  if (Status s = checkAvailable(); !s) return s;
  secrets_.insert_or_assign(std::string(workspace), std::string(secret));
  return Ok{};
}

Status MemoryCredentialStore::clear(std::string_view workspace) {
  std::lock_guard lock(mutex_);
  if (Status s = checkAvailable(); !s) return s;
  if (auto it = secrets_.find(workspace); it != secrets_.end()) secrets_.erase(it);
  return Ok{};
}

void MemoryCredentialStore::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

Status MemoryCredentialStore::checkAvailable() const {
  if (available_) return Ok{};
  return makeError(ErrorCode::kUnavailable,
                   std::string(kUnavailablePrefix) + "no Secret Service in this session");
}

}  // namespace calvero
