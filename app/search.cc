#include "app/search.h"

#include <span>
#include <utility>

#include "app/args.h"
#include "app/use_case.h"
#include "core/base/text.h"
#include "core/rules/conflicts.h"
#include "core/store/matter_store.h"
#include "core/store/search_index.h"

namespace calvero {
namespace {

constexpr size_t kDefaultHits = 50;
constexpr size_t kMostHits = 200;
// Places shown of one matter: enough to see why it was found, few enough
// that one long call does not fill the list.
constexpr size_t kPlacesPerMatter = 3;
// The longest name, phone number or address a look-up takes.
constexpr size_t kMaxLookUpChars = 200;

Error invalid(std::string message) { return makeError(ErrorCode::kInvalidArgument, std::move(message)); }

// The search of a party named as typed, once as a person and once as a
// company, with every match rather than the conflict check's one per matter.
std::vector<SearchHit> nameHits(const ConflictIndex& names, const SearchQuery& query) {
  std::vector<SearchHit> hits;
  for (const char* kind : {"person", "company"}) {
    const Party party{std::nullopt, query.text, "client", kind, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt};
    // No stored matter has an empty id, so none is skipped as "the new one".
    for (const ConflictFlag& flag : names.matches("", std::span<const Party>(&party, 1))) {
      hits.push_back(nameHit(flag, query));
    }
  }
  // A surname alone, spelt a letter off ("Ortga"): the check weighs whole
  // names only.
  if (query.words.size() == 1) {
    const Party party{std::nullopt, query.text, "client", "person", std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt};
    for (const ConflictFlag& flag : names.surnameMatches(party)) hits.push_back(nameHit(flag, query));
  }
  return hits;
}

SearchHit textHit(TextHit found, const SearchQuery& query) {
  SearchHit hit;
  hit.exact = isExactMatch(query, found.field, found.text);
  // A phone number found by its digits has no word of the query in it.
  setMarkedSnippet(hit, found.snippet, kMarkStart, kMarkEnd, found.field == "phone");
  hit.matter_id = std::move(found.matter_id);
  hit.no = std::move(found.no);
  hit.title = std::move(found.title);
  hit.field = std::move(found.field);
  hit.line = found.line;
  hit.speaker = std::move(found.speaker);
  hit.score = found.relevance;
  return hit;
}

Json hitJson(const SearchHit& hit) {
  Json j = Json::object();
  j["matterId"] = hit.matter_id;
  j["no"] = hit.no;
  j["title"] = hit.title;
  j["field"] = hit.field;
  if (hit.line) j["line"] = *hit.line;
  if (hit.speaker) j["speaker"] = *hit.speaker;
  j["snippet"] = hit.snippet;
  Json marks = Json::array();
  for (const auto& [start, end] : hit.marks) marks.push_back(Json::array({start, end}));
  j["marks"] = std::move(marks);
  if (hit.exact) j["exact"] = true;
  if (hit.basis) j["basis"] = *hit.basis;
  return j;
}

Result<size_t> limitArg(const Json& args) {
  const auto it = args.find("limit");
  if (it == args.end() || it->is_null()) return kDefaultHits;
  if (!it->is_number_unsigned() || it->get<uint64_t>() == 0 || it->get<uint64_t>() > kMostHits) {
    return invalid("argument \"limit\" must be a whole number from 1 to " + std::to_string(kMostHits));
  }
  return static_cast<size_t>(it->get<uint64_t>());
}

// An optional text argument, trimmed; empty when absent.
Result<std::string> lookUpText(const Json& args, const char* key, const char* what) {
  auto given = optionalTextArg(args, key);
  if (!given) return given.error();
  std::string value(text::trim(text::sanitizeUtf8(given->value_or(""))));
  if (text::codePointCount(value) > kMaxLookUpChars) {
    return invalid(std::string("A ") + what + " to check can be at most " + std::to_string(kMaxLookUpChars) +
                   " characters long.");
  }
  return value;
}

// The party a look-up checks: the caller, as the prospective client, or
// someone on the other side of the caller's matter.
Result<Party> lookUpParty(const Json& args) {
  auto name = lookUpText(args, "name", "name");
  if (!name) return name.error();
  auto phone = lookUpText(args, "phone", "phone number");
  if (!phone) return phone.error();
  auto email = lookUpText(args, "email", "e-mail address");
  if (!email) return email.error();
  auto company = flagArg(args, "company", false);
  if (!company) return company.error();
  auto side = optionalTextArg(args, "side");
  if (!side) return side.error();
  const std::string which = side->value_or("client");
  if (which != "client" && which != "other") return invalid("argument \"side\" is \"client\" or \"other\"");
  if (name->empty() && phone->empty() && email->empty()) {
    return invalid("Enter a name, a phone number or an e-mail address to check.");
  }
  Party party;
  party.name = std::move(*name);
  party.role = which == "client" ? "client" : "opposing party";
  party.kind = *company ? "company" : "person";
  if (!phone->empty()) party.phone = std::move(*phone);
  if (!email->empty()) party.email = std::move(*email);
  return party;
}

Json matchJson(const ConflictFlag& flag) {
  Json j = Json::object();
  j["matterId"] = flag.matterId;
  j["no"] = flag.matterNo;
  j["title"] = flag.matterTitle;
  j["matchedName"] = flag.matchedName;
  j["role"] = flag.matchedRole;
  j["adverse"] = flag.adverse;
  j["basis"] = flag.basis;
  j["score"] = flag.score;
  j["reason"] = flag.reason;
  return j;
}

}  // namespace

Result<std::vector<SearchHit>> searchMatters(const MatterStore& store, std::string_view workspace,
                                             const SearchQuery& query, const ConflictIndex* names,
                                             size_t limit) {
  std::vector<SearchHit> by_name;
  if (names != nullptr && query.name_like) by_name = nameHits(*names, query);
  const TextQuery text{query.words, query.prefix_last, query.phone_key};
  TextSearchLimits limits;
  // Room for the places the name comparisons found as well.
  limits.limit = limit + by_name.size();
  limits.per_matter = kPlacesPerMatter;
  auto found = store.searchText(workspace, text, limits);
  if (!found) return found.error();
  std::vector<SearchHit> by_text;
  by_text.reserve(found->size());
  for (TextHit& hit : *found) by_text.push_back(textHit(std::move(hit), query));
  return rankHits(std::move(by_name), std::move(by_text), limit, kPlacesPerMatter);
}

namespace cases {

Result<CommandOutput> searchMatters(const Context& c, const CommandInput& input) {
  auto typed = textArg(input.args, "query");
  if (!typed) return typed.error();
  auto limit = limitArg(input.args);
  if (!limit) return limit.error();
  auto query = parseSearchQuery(*typed);
  if (!query) return query.error();
  Json out = Json::object();
  out["query"] = query->text;
  out["hits"] = Json::array();
  if (query->words.empty() && query->phone_key.empty()) {
    // Only white space or punctuation: there is no word to look for.
    out["nothingToSearch"] = true;
    return CommandOutput{std::move(out), std::nullopt, "", ""};
  }
  const ConflictIndex* names = nullptr;
  if (query->name_like) {
    auto index = c.app.conflictIndex(c.store, c.ws);
    if (!index) return index.error();
    names = *index;
  }
  auto hits = calvero::searchMatters(c.store, c.ws, *query, names, *limit);
  if (!hits) return hits.error();
  for (const SearchHit& hit : *hits) out["hits"].push_back(hitJson(hit));
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

Result<CommandOutput> checkName(const Context& c, const CommandInput& input) {
  auto party = lookUpParty(input.args);
  if (!party) return party.error();
  auto index = c.app.conflictIndex(c.store, c.ws);
  if (!index) return index.error();
  // The same check a new call's parties get, against every stored matter;
  // no stored matter has an empty id.
  const std::vector<ConflictFlag> flags = (*index)->check("", std::span<const Party>(&*party, 1));
  Json out = Json::object();
  Json checked_party = Json::object();
  checked_party["name"] = party->name;
  checked_party["role"] = party->role;
  checked_party["kind"] = party->kind;
  if (party->phone) checked_party["phone"] = *party->phone;
  if (party->email) checked_party["email"] = *party->email;
  out["party"] = std::move(checked_party);
  out["checked"] = (*index)->matterCount();
  out["matches"] = Json::array();
  for (const ConflictFlag& flag : flags) out["matches"].push_back(matchJson(flag));
  return CommandOutput{std::move(out), std::nullopt, "", ""};
}

}  // namespace cases
}  // namespace calvero
