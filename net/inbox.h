// The inbox pull: one signed request to the intake line for the calls that
// arrived since the workspace's cursor, a matter built from each call the
// workspace has not seen, all of them stored at once, then the cursor moved.
//
//   const auto http = makeCurlHttpClient();
//   PullContext context{serviceOrigin(), http.get(), now_ms, local_year};
//   PullResult pulled = pullInbox(store, "firm", firm, context);
//   if (pulled.notice) show(*pulled.notice);
//   if (pulled.sinceNotice) announce(*pulled.sinceNotice);
//
// What a pull promises:
//   - Without a firm key or a signing secret (and always in the sample
//     workspace) nothing happens at all: no request, no notice.
//   - A failed pull — no reply, 401 or another non-success status, a reply
//     above 32 MB, a body that is not the inbox's JSON, a call that cannot be
//     read or built, a store failure — reports one of the two failure notices
//     and leaves the workspace exactly as it was; the next pull asks for the
//     same calls again.
//   - Calls whose id a stored matter already holds are skipped, and so is a
//     call listed twice in one reply. New calls become matters one after
//     another, each checked for conflicts against the matters before it
//     (those of this reply included) and numbered in the year of the call's
//     start on this computer's clock. They are stored in one transaction, and
//     only then does the cursor become the reply's "now".
//
//   - Only one computer pulls a workspace's inbox at a time (the store's
//     inbox hold). While another computer or process pulls, a pull asks
//     nothing and says so ("elsewhere"); that pull's calls reach every
//     computer through the store.
//
// Thread behaviour: pulls of the same workspace of one store never overlap
// in this process: a second pull waits for the first and then finds the
// first one's matters already known. Pulls of different workspaces run side
// by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

class HttpClient;
class MatterStore;
class StoreTransaction;

inline constexpr std::string_view kRefusedNotice =
    "The intake line refused this firm key or secret.";
inline constexpr std::string_view kUnreachableNotice = "Couldn't reach the intake line just now.";

// The cursor of a workspace that was never pulled.
inline constexpr std::string_view kFirstCursor = "1970-01-01T00:00:00.000Z";

// The largest inbox reply taken in.
inline constexpr size_t kMaxInboxBytes = size_t{32} * 1024 * 1024;

// The intake line's base address: CALVERO_SERVICE_ORIGIN when that is set and
// not empty (tests point it at a fake line), else the build setting.
std::string serviceOrigin();

// The origin with any trailing "/" removed, when it is "https://{host}[:port]"
// or, for a line on this computer, "http://" with the host 127.0.0.1,
// localhost or [::1]. Anything else (another scheme, plain http to another
// host, a path, a query, user information, white space) is refused: the
// signed request must never travel in clear across a network.
Result<std::string> checkServiceOrigin(std::string_view origin);

struct PullContext {
  std::string origin;              // the service origin, checked by the pull
  HttpClient* http = nullptr;      // the transport; not owned
  std::function<int64_t()> now_ms;       // the current instant, ms since 1970
  std::function<int(int64_t)> local_year;  // calendar year of an instant on this computer
  // Held while the pull reads the workspace's matters, builds and stores —
  // never during the request — so that a caller's other writers (adding a
  // call) cannot take a matter number the pull is about to use. Optional.
  std::mutex* store_lock = nullptr;
  // The heads of the stored matters, brought up to date inside the pull's
  // write transaction (App::matterHeads keeps them between commands);
  // every head is read again when absent.
  std::function<Result<const std::vector<Matter>*>(StoreTransaction&)> heads = nullptr;
};

struct PullResult {
  bool sent = false;                     // a request went out
  bool elsewhere = false;                // another pull of the workspace was under way
  std::vector<Matter> newMatters;        // as stored, in the reply's order
  std::vector<std::string> newIds;       // their ids, in the same order
  std::optional<std::string> sinceNotice;  // "Since you last looked: …"
  std::optional<std::string> notice;       // one of the two failure notices
  // What went wrong, in plain words the user can act on ("The intake line
  // answered with an error (HTTP 503)."), beside a failure notice; never
  // holds the secret.
  std::optional<std::string> cause;
  std::optional<std::string> selectedId;   // the last new matter
};

// One pull of `workspace` for `firm` (the profile with its secret read back
// from the credential store).
PullResult pullInbox(const MatterStore& store, std::string_view workspace, const Firm& firm,
                     const PullContext& context);

}  // namespace calvero
