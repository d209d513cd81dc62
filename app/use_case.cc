#include "app/use_case.h"

#include "app/args.h"
#include "app/sample_workspace.h"
#include "core/intake/conversation_check.h"
#include "core/rules/matter_build.h"
#include "core/store/credentials.h"
#include "core/store/firm_profile.h"
#include "core/store/matter_store.h"

namespace calvero::cases {

Error invalid(std::string message) { return makeError(ErrorCode::kInvalidArgument, std::move(message)); }

Json firmForPage(const Firm& firm) {
  Json j = toJson(firm);
  j["hasSecret"] = firm.intakeLine.has_value() && !firm.intakeLine->secret.empty();
  return j;
}

Json summaryJson(const MatterSummary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["no"] = s.no;
  j["title"] = s.title;
  j["createdAt"] = s.createdAt;
  j["status"] = s.status;
  j["area"] = s.area;
  if (s.firstCallAt) j["firstCallAt"] = *s.firstCallAt;
  j["openConflicts"] = s.openConflicts;
  j["urgent"] = s.urgent;
  if (s.synthetic) j["synthetic"] = true;
  return j;
}

// What the matter view needs besides the record: the summary with its cites
// (derived for stored matters without parts), the items missing before
// intake can be completed, the list entry, and the warning for a call whose
// transcript reads as no conversation. The warning is worked out from the
// lines each time rather than stored, so it also marks the calls the inbox
// pull builds without asking and those built before the check existed.
Json matterView(const Matter& matter) {
  Json j = Json::object();
  j["matter"] = toJson(matter);
  j["summaryParts"] = toJson(summaryPartsOf(matter));
  j["missingItems"] = missingItems(matter);
  j["summary"] = summaryJson(summarizeMatter(matter));
  if (!matter.intakes.empty()) {
    if (auto warning = conversationWarning(matter.intakes.front().lines)) {
      j["conversationWarning"] = std::move(*warning);
    }
  }
  return j;
}

Result<Firm> currentFirm(const Context& c) {
  auto firm = loadFirm(c.store, *c.app.options().credentials, c.ws);
  if (!firm) return firm.error();
  if (*firm) return std::move(**firm);
  Firm fresh = c.ws == kSampleWorkspace ? sampleFirm() : defaultFirm();
  if (Status s = saveFirm(c.store, *c.app.options().credentials, c.ws, fresh); !s) return s.error();
  return fresh;
}

Error noMatter(const std::string& id) {
  return makeError(ErrorCode::kNotFound, "no matter \"" + id + "\" in this workspace");
}

Result<Matter> loadMatter(const Context& c, const Json& args) {
  auto id = textArg(args, "id");
  if (!id) return id.error();
  auto matter = c.store.getMatter(c.ws, *id);
  if (!matter) return matter.error();
  if (!*matter) return noMatter(*id);
  return std::move(**matter);
}

Result<CommandOutput> changeMatter(const Context& c, const Json& args, const MatterChange& change) {
  auto id = textArg(args, "id");
  if (!id) return id.error();
  Matter changed;
  Status s = c.store.write(c.ws, [&](StoreTransaction& txn) -> Status {
    auto matter = txn.getMatter(*id);
    if (!matter) return matter.error();
    if (!*matter) return noMatter(*id);
    changed = std::move(**matter);
    if (Status done = change(changed, txn); !done) return done;
    changed.updatedAt = c.now();
    return txn.updateMatter(changed);
  });
  if (!s) return s.error();
  return CommandOutput{matterView(changed), std::nullopt, "", ""};
}

}  // namespace calvero::cases
