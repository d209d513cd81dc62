// The intake line's signing secret, one entry per workspace, kept in the
// system keyring (the Secret Service, through libsecret) and nowhere else:
// never in a workspace store, an export, a log or an error text.
//
// CredentialStore is the small interface the app uses; the system keyring
// and an in-memory stand-in for tests implement it. When no keyring can be
// reached, every call fails with kUnavailable and a message beginning "The
// system keyring is not available: ", and nothing is saved.
//
// Thread behaviour: both implementations may be called from any thread. A
// keyring call blocks until the Secret Service answers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace calvero {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The workspace's secret, or nothing when it has none.
  virtual Result<std::optional<std::string>> get(std::string_view workspace) = 0;
  // Saves the workspace's secret, replacing any earlier one. An empty secret
  // removes the entry: a workspace without a secret has no entry.
  virtual Status set(std::string_view workspace, std::string_view secret) = 0;
  // Removes the workspace's entry; removing an absent entry succeeds.
  virtual Status clear(std::string_view workspace) = 0;
  // Reaches the keyring ahead of the first call, so that the call does not
  // also wait for the Secret Service to be started and a session with it
  // opened. Blocks like a call; a keyring that cannot be reached is left for
  // the calls to report. The stand-in does nothing.
  virtual void warmUp() {}
};

// The Secret Service of the user's session: one item per workspace, with the
// schema "org.veltrix.calvero.IntakeLine" and the attribute "workspace", in
// the default collection.
// Entries also carry the attribute "store", the data folder they belong to.
std::unique_ptr<CredentialStore> makeSystemCredentialStore(std::string_view data_dir = "");

// Secrets held in memory, for tests. setAvailable(false) makes it behave as a
// session without a keyring.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view workspace) override;
  Status set(std::string_view workspace, std::string_view secret) override;
  Status clear(std::string_view workspace) override;

  void setAvailable(bool available);

 private:
  Status checkAvailable() const;

  mutable std::mutex mutex_;
  bool available_ = true;
  std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace calvero
