// The firm profile of a workspace, kept in two places: the profile itself
// under the meta key "firm" of the workspace store, and its intake line
// secret in the credential store. The secret never reaches the workspace
// store.
//
// Thread behaviour: as thread-safe as the two stores handed in.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

class CredentialStore;
class MatterStore;

// The stored profile with its intake line secret read back from the
// credential store; nothing when the workspace has no profile yet. When the
// keyring cannot be reached the profile still loads, with an empty secret,
// so that a workspace always opens; the keyring's error then goes to
// `keyring_error` when given, so that the caller can say the secret could
// not be read rather than that there is none. A profile without an intake
// line reads no secret and never reports one.
Result<std::optional<Firm>> loadFirm(const MatterStore& store, CredentialStore& credentials,
                                     std::string_view workspace,
                                     std::optional<Error>* keyring_error = nullptr);

// Saves the secret to the credential store (or removes its entry when the
// profile has none), then the profile without its secret under "firm". When
// the secret cannot be saved, nothing is saved.
Status saveFirm(const MatterStore& store, CredentialStore& credentials,
                std::string_view workspace, const Firm& firm);

// Saves the profile without its secret under "firm" and leaves the credential
// store as it is: for a session without a keyring, where a new secret can be
// kept nowhere and an entry kept earlier can be neither read nor changed.
Status saveFirmWithoutSecret(const MatterStore& store, std::string_view workspace, const Firm& firm);

}  // namespace calvero
