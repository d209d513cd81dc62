#include "core/store/firm_profile.h"

#include <string>

#include "core/records/json.h"
#include "core/store/credentials.h"
#include "core/store/matter_store.h"

namespace calvero {

Result<std::optional<Firm>> loadFirm(const MatterStore& store, CredentialStore& credentials,
                                     std::string_view workspace, std::optional<Error>* keyring_error) {
  if (keyring_error != nullptr) keyring_error->reset();
  auto stored = store.getMeta(workspace, kMetaFirm);
  if (!stored) return stored.error();
  if (!*stored) return std::optional<Firm>();
  auto firm = firmFromJson(**stored);
  if (!firm) {
    return makeError(ErrorCode::kDataLoss, "The firm profile of the \"" + std::string(workspace) +
                                               "\" workspace cannot be read: " +
                                               firm.error().message);
  }
  if (firm->intakeLine) {
    firm->intakeLine->secret.clear();
    auto secret = credentials.get(workspace);
    if (secret && *secret) firm->intakeLine->secret = **secret;
    if (!secret && keyring_error != nullptr) *keyring_error = secret.error();
  }
  return std::optional<Firm>(std::move(*firm));
}

Status saveFirm(const MatterStore& store, CredentialStore& credentials,
                std::string_view workspace, const Firm& firm) {
  Firm stored = firm;
  std::string secret;
  if (stored.intakeLine) std::swap(secret, stored.intakeLine->secret);
  if (!secret.empty()) {
    if (Status s = credentials.set(workspace, secret); !s) return s;
  } else if (Status s = credentials.clear(workspace); !s && stored.intakeLine) {
    // An old secret left in the keyring would come back with this intake
    // line on the next load. A profile without an intake line never reads
    // it, so such a profile still saves where no keyring exists.
    return s;
  }
  return saveFirmWithoutSecret(store, workspace, stored);
}

Status saveFirmWithoutSecret(const MatterStore& store, std::string_view workspace, const Firm& firm) {
  Firm stored = firm;
  if (stored.intakeLine) stored.intakeLine->secret.clear();
  return store.setMeta(workspace, kMetaFirm, toJson(stored));
}

}  // namespace calvero
