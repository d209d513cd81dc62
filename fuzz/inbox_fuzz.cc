// The inbox reply reader: pullInbox with a transport that answers every
// request with the input as a 200 reply, against a fresh workspace store.
// A reply is taken in whole or not at all: a failed pull leaves the store
// as it was, a good one stores its new matters and moves the cursor, and
// the same reply pulled again adds nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/records/json.h"
#include "core/store/matter_store.h"
#include "core/store/sqlite_store.h"
#include "fuzz/fuzz_support.h"
#include "net/http_client.h"
#include "net/inbox.h"

namespace {

using namespace calvero;

class ReplyWith final : public HttpClient {
 public:
  explicit ReplyWith(std::string body) : body_(std::move(body)) {}
  Result<HttpResponse> get(const std::string&, const HttpHeaders&) override {
    return HttpResponse{200, body_};
  }

 private:
  std::string body_;
};

constexpr int64_t kNowMs = 1781269500000;  // 2026-06-12T13:05:00.000Z

Firm connectedFirm() {
  Firm firm;
  firm.id = "firm";
  firm.name = "Harbor & Vale, PLLC";
  firm.state = "FL";
  firm.areas = {"personal-injury", "family", "criminal", "immigration"};
  firm.serviceStates = {"FL"};
  firm.timezone = "America/New_York";
  firm.intakeLine = IntakeLineSettings{"harbor-vale", "line secret"};
  return firm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const fs::path dir = fuzz::scratchFolder() / "inbox";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const SqliteMatterStore store(dir);
  const Firm firm = connectedFirm();
  ReplyWith http{std::string(fuzz::asText(data, size))};
  const PullContext context{"https://line.veltrix.example", &http, [] { return kNowMs; },
                            [](int64_t) { return 2026; }};

  const PullResult first = pullInbox(store, kFirmWorkspace, firm, context);
  FUZZ_CHECK(first.sent);
  const auto matters = store.matters(kFirmWorkspace);
  FUZZ_CHECK(matters.has_value());
  const auto cursor = store.getMeta(kFirmWorkspace, kMetaInboxSince);
  FUZZ_CHECK(cursor.has_value());
  if (first.notice) {
    FUZZ_CHECK(first.cause.has_value());
    FUZZ_CHECK(first.newIds.empty());
    FUZZ_CHECK(matters->empty());
    FUZZ_CHECK(!cursor->has_value());
    return 0;
  }
  FUZZ_CHECK(cursor->has_value() && (*cursor)->is_string());
  FUZZ_CHECK(matters->size() == first.newIds.size());
  std::set<std::string> stored_ids;
  std::set<std::string> call_ids;
  for (const Matter& m : *matters) {
    stored_ids.insert(m.id);
    for (const Intake& i : m.intakes) FUZZ_CHECK(call_ids.insert(i.id).second);
  }
  for (const std::string& id : first.newIds) FUZZ_CHECK(stored_ids.count(id) == 1);

  const PullResult second = pullInbox(store, kFirmWorkspace, firm, context);
  FUZZ_CHECK(!second.notice);
  FUZZ_CHECK(second.newIds.empty());
  const auto after = store.matters(kFirmWorkspace);
  FUZZ_CHECK(after.has_value() && after->size() == matters->size());
  return 0;
}
