// The workspace: opening it (the default profile, the sample's matters,
// what is new since it was last opened), its matter list as it changes, and
// the files it stores.
#include "app/use_case.h"

#include "app/args.h"
#include "app/sample_workspace.h"
#include "app/summary_list_json.h"
#include "core/store/matter_store.h"

namespace calvero::cases {
namespace {

// Writes the sample matters into the sample workspace the first time it is
// opened. A matter already there (left by a version that wrote the sample in
// two steps) is kept as it is.
Status seedSample(StoreTransaction& txn) {
  auto seeded = txn.getMeta(kMetaSeeded);
  if (!seeded) return seeded.error();
  if (*seeded && **seeded == Json(true)) return Ok{};
  std::vector<Matter> missing;
  for (Matter& m : sampleMatters()) {
    auto stored = txn.getMatter(m.id);
    if (!stored) return stored.error();
    if (!*stored) missing.push_back(std::move(m));
  }
  if (Status s = txn.insertMatters(missing); !s) return s;
  return txn.setMeta(kMetaSeeded, true);
}

}  // namespace

Result<CommandOutput> openWorkspace(const Context& c, const CommandInput&) {
  auto firm = currentFirm(c);
  if (!firm) return firm.error();
  Json last_opened = nullptr;
  Status opened = c.store.write(c.ws, [&](StoreTransaction& txn) -> Status {
    if (c.ws == kSampleWorkspace) {
      if (Status s = seedSample(txn); !s) return s;
    }
    auto last = txn.getMeta(kMetaLastOpened);
    if (!last) return last.error();
    if (*last && (*last)->is_string()) last_opened = **last;
    return txn.setMeta(kMetaLastOpened, c.now());
  });
  if (!opened) return opened.error();
  // Read before the list: a change in between shows as a change to come.
  auto counter = c.store.changeCounter(c.ws);
  if (!counter) return counter.error();
  auto summaries = c.store.matterSummaries(c.ws);
  if (!summaries) return summaries.error();
  Json new_ids = Json::array();
  if (last_opened.is_string()) {
    const std::string since = last_opened.get<std::string>();
    for (const auto& s : *summaries) {
      if (s.createdAt > since) new_ids.push_back(s.id);
    }
  }
  // Written as text: the list may hold many thousands of matters.
  std::string out = "{\"workspace\":" + stringify(c.ws) + ",\"firm\":" + stringify(firmForPage(*firm)) +
                    ",\"matters\":";
  appendSummaryListJson(out, *summaries);
  out += ",\"newIds\":" + stringify(new_ids) + ",\"lastOpened\":" + stringify(last_opened) +
         ",\"changes\":" + std::to_string(*counter) + "}";
  return CommandOutput{Json(), std::nullopt, "", "", std::move(out)};
}

Result<CommandOutput> listMatters(const Context& c, const CommandInput&) {
  auto counter = c.store.changeCounter(c.ws);
  if (!counter) return counter.error();
  auto summaries = c.store.matterSummaries(c.ws);
  if (!summaries) return summaries.error();
  std::string out = "{\"matters\":";
  appendSummaryListJson(out, *summaries);
  out += ",\"changes\":" + std::to_string(*counter) + "}";
  return CommandOutput{Json(), std::nullopt, "", "", std::move(out)};
}

Result<CommandOutput> changes(const Context& c, const CommandInput&) {
  auto counter = c.store.changeCounter(c.ws);
  if (!counter) return counter.error();
  Json out = Json::object();
  out["changes"] = *counter;
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

Result<CommandOutput> getBlob(const Context& c, const CommandInput& in) {
  auto key = textArg(in.args, "key");
  if (!key) return key.error();
  auto blob = c.store.getBlob(c.ws, *key);
  if (!blob) return blob.error();
  if (!*blob) return makeError(ErrorCode::kNotFound, "no stored file under that key");
  return CommandOutput{Json::object(), std::move((*blob)->bytes), (*blob)->type, ""};
}

}  // namespace calvero::cases
