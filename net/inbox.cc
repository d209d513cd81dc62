#include "net/inbox.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "build_config.h"
#include "core/base/text.h"
#include "core/intake/calendar.h"
#include "core/records/json.h"
#include "core/rules/matter_build.h"
#include "core/store/matter_store.h"
#include "net/http_client.h"
#include "net/signing.h"

namespace calvero {
namespace {

Error invalidOrigin(std::string_view origin) {
  return makeError(ErrorCode::kInvalidArgument,
                   "the intake line's address \"" + std::string(origin) +
                       "\" is not an https origin");
}

bool isHostChar(unsigned char c) {
  return text::isAsciiLetter(c) || text::isAsciiDigit(c) || c == '-' || c == '.';
}

bool isIpv6Char(unsigned char c) {
  return text::isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// Splits "host[:port]" (the host possibly a bracketed IPv6 address) and
// checks both parts; returns the host, or nothing when it is malformed.
std::optional<std::string> hostOf(std::string_view authority) {
  std::string_view host;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    for (const char c : authority.substr(1, close - 1)) {
      if (!isIpv6Char(static_cast<unsigned char>(c))) return std::nullopt;
    }
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
      if (!isHostChar(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  if (!rest.empty()) {
    const std::string_view port = rest.substr(1);
    if (rest.front() != ':' || port.empty() || port.size() > 5) return std::nullopt;
    for (const char c : port) {
      if (!text::isAsciiDigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  return text::asciiLower(host);
}

// One lock per workspace of a store, for the life of the process: there are
// only ever a handful of workspaces, so the table never needs pruning.
std::mutex& pullMutex(const MatterStore& store, std::string_view workspace) {
  static std::mutex guard;
  static std::map<std::string, std::mutex> locks;
  std::lock_guard<std::mutex> hold(guard);
  return locks[store.location() + "\n" + std::string(workspace)];
}

struct InboxReply {
  std::vector<Intake> intakes;
  std::string now;
};

constexpr const char* kUnreadableCause =
    "The intake line's reply could not be read; nothing was stored.";

// The largest call id taken in: ids become part of matter ids and file names.
constexpr size_t kMaxCallIdBytes = 200;

Error unreadable(std::string message) {
  return makeError(ErrorCode::kDataLoss, "the inbox reply " + std::move(message));
}

// What every call must have before a matter is built from it.
Status checkCall(const Intake& intake) {
  const auto bad = [](std::string what) { return makeError(ErrorCode::kDataLoss, std::move(what)); };
  if (intake.id.empty()) return bad("has no id");
  if (intake.id.size() > kMaxCallIdBytes || !text::isValidUtf8(intake.id)) {
    return bad("has an id that is not a short text");
  }
  for (unsigned char c : intake.id) {
    if (c < 0x20 || c == 0x7f) return bad("has an id with control characters");
  }
  if (!parseInstant(intake.startedAt)) return bad("has no valid start \"startedAt\"");
  if (!intake.receivedAt.empty() && !parseInstant(intake.receivedAt)) {
    return bad("has an invalid \"receivedAt\"");
  }
  return Ok{};
}

// The reply must be whole and well-formed before anything is built from it:
// a call that cannot be read fails the pull instead of being dropped, so the
// cursor never moves past it.
Result<InboxReply> readInboxReply(std::string_view body) {
  auto parsed = parseJson(body);
  if (!parsed) return unreadable(parsed.error().message);
  const Json j = std::move(*parsed);
  if (!j.is_object()) return unreadable("is not a JSON object");
  const auto intakes = j.find("intakes");
  if (intakes == j.end() || !intakes->is_array()) return unreadable("has no \"intakes\" list");
  const auto now = j.find("now");
  if (now == j.end() || !now->is_string()) return unreadable("has no \"now\" text");
  // The reply's "now" becomes the cursor of every later pull: it must be an
  // instant, kept in the one form the records use.
  InboxReply reply;
  auto now_ms = parseInstant(now->get<std::string>());
  if (!now_ms) return unreadable("has a \"now\" that is not an instant");
  reply.now = formatInstant(*now_ms);
  reply.intakes.reserve(intakes->size());
  for (const Json& element : *intakes) {
    const auto intake = element.is_object() ? element.find("intake") : element.end();
    if (!element.is_object() || intake == element.end()) {
      return unreadable("lists an element without \"intake\"");
    }
    auto read = intakeFromJson(*intake);
    if (!read) return unreadable("holds a call that cannot be read: " + read.error().message);
    if (Status s = checkCall(*read); !s) return unreadable("holds a call that " + s.error().message);
    reply.intakes.push_back(std::move(*read));
  }
  return reply;
}

Result<std::string> readCursor(const MatterStore& store, std::string_view workspace) {
  auto value = store.getMeta(workspace, kMetaInboxSince);
  if (!value) return value.error();
  // A cursor that is not a text cannot have been written by a pull; asking
  // for the whole inbox again is safe, since known calls are skipped.
  if (!*value || !(*value)->is_string()) return std::string(kFirstCursor);
  return (*value)->get<std::string>();
}

struct NewMatters {
  std::vector<Matter> matters;
  std::vector<std::string> times;  // the 12-hour clock of each call in the firm's zone
};

Result<NewMatters> buildNewMatters(const std::vector<Intake>& intakes, const Firm& firm,
                                   std::vector<Matter> running, const std::string& now,
                                   const std::function<int(int64_t)>& local_year) {
  std::set<std::string, std::less<>> known;
  std::vector<std::string> numbers;
  for (const Matter& m : running) {
    numbers.push_back(m.no);
    for (const Intake& i : m.intakes) known.insert(i.id);
  }
  NewMatters out;
  for (Intake intake : intakes) {
    // Adding the id as it is built also skips a call listed twice.
    if (!known.insert(intake.id).second) continue;
    intake.firmId = firm.id;
    auto started = parseInstant(intake.startedAt);
    if (!started) return started.error();
    auto clock = localClock(intake.startedAt, firm.timezone);
    if (!clock) return clock.error();
    const std::string number = nextMatterNumber(numbers, local_year(*started));
    auto built = buildMatter(intake, firm, running, number, now);
    if (!built) return built.error();
    numbers.push_back(built->no);
    out.times.push_back(formatClock12(clock->hour, clock->minute));
    out.matters.push_back(*built);
    running.push_back(std::move(*built));
  }
  return out;
}

std::string sinceNoticeOf(const std::vector<std::string>& times) {
  const size_t count = times.size();
  return "Since you last looked: " + std::to_string(count) + " new matter" +
         (count > 1 ? "s" : "") + ", " + text::join(times, ", ");
}

PullResult failed(PullResult result, std::string_view notice, std::string cause = {}) {
  result.notice = std::string(notice);
  if (!cause.empty()) result.cause = std::move(cause);
  return result;
}

// The heads of every stored matter, sorted by id: the caller's, brought up
// to date, or all of them read now.
Result<std::vector<Matter>> storedHeads(StoreTransaction& txn, const PullContext& context) {
  if (context.heads) {
    auto kept = context.heads(txn);
    if (!kept) return kept.error();
    return **kept;
  }
  auto heads = txn.headsAfter(0);
  if (!heads) return heads.error();
  std::vector<Matter> matters;
  matters.reserve(heads->heads.size());
  for (auto& [row, head] : heads->heads) matters.push_back(std::move(head));
  std::sort(matters.begin(), matters.end(), [](const Matter& a, const Matter& b) { return a.id < b.id; });
  return matters;
}

// Reads, builds, stores and moves the cursor: the part of a pull that
// writes, as one transaction that keeps every other writer out, so that a
// call added by hand at the same moment can neither take a number the pull
// uses nor miss the pull's matters in its conflict check. The matters and
// the cursor are stored together or not at all.
PullResult takeIn(const MatterStore& store, std::string_view workspace, const Firm& firm,
                  const PullContext& context, const InboxReply& reply, PullResult result) {
  std::unique_lock<std::mutex> hold;
  if (context.store_lock) hold = std::unique_lock<std::mutex>(*context.store_lock);
  NewMatters built;
  Status stored = store.write(workspace, [&](StoreTransaction& txn) -> Status {
    // The stored matters' heads (ids, numbers, parties, intake ids) are all
    // a new call is numbered and checked against; whole records are not read.
    auto matters = storedHeads(txn, context);
    if (!matters) return matters.error();
    const std::string now = formatInstant(context.now_ms());
    auto fresh = buildNewMatters(reply.intakes, firm, std::move(*matters), now, context.local_year);
    if (!fresh) return fresh.error();
    built = std::move(*fresh);
    if (!built.matters.empty()) {
      if (Status s = txn.insertMatters(built.matters); !s) return s;
    }
    return txn.setMeta(kMetaInboxSince, reply.now);
  });
  if (!stored) {
    return failed(std::move(result), kUnreachableNotice,
                  "The calls could not be stored: " + stored.error().message + ".");
  }
  if (!built.matters.empty()) {
    for (const Matter& m : built.matters) result.newIds.push_back(m.id);
    result.selectedId = result.newIds.back();
    result.sinceNotice = sinceNoticeOf(built.times);
    result.newMatters = std::move(built.matters);
  }
  return result;
}

}  // namespace

std::string serviceOrigin() {
  const char* env = std::getenv("CALVERO_SERVICE_ORIGIN");
  if (env != nullptr && *env != '\0') return env;
  return build::kServiceOrigin;
}

Result<std::string> checkServiceOrigin(std::string_view origin) {
  std::string_view trimmed = origin;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string_view rest = trimmed;
  bool secure = false;
  if (rest.substr(0, 8) == "https://") {
    secure = true;
    rest.remove_prefix(8);
  } else if (rest.substr(0, 7) == "http://") {
    rest.remove_prefix(7);
  } else {
    return invalidOrigin(origin);
  }
  const auto host = hostOf(rest);
  if (!host) return invalidOrigin(origin);
  if (!secure && *host != "127.0.0.1" && *host != "localhost" && *host != "[::1]") {
    return invalidOrigin(origin);
  }
  return std::string(trimmed);
}

PullResult pullInbox(const MatterStore& store, std::string_view workspace, const Firm& firm,
                     const PullContext& context) {
  PullResult result;
  if (workspace == kSampleWorkspace || !firm.intakeLine || firm.intakeLine->firmKey.empty() ||
      firm.intakeLine->secret.empty()) {
    return result;
  }
  std::lock_guard<std::mutex> one_at_a_time(pullMutex(store, workspace));
  auto origin = checkServiceOrigin(context.origin);
  if (!origin || context.http == nullptr) {
    return failed(std::move(result), kUnreachableNotice,
                  "This copy of Calvero has no valid address for the intake line.");
  }
  // Held until the calls are stored and the cursor moved, so that the
  // cursor read below is the one this pull moves on from.
  auto hold = store.holdInbox(workspace);
  if (!hold) {
    return failed(std::move(result), kUnreachableNotice,
                  "The workspace could not be read: " + hold.error().message + ".");
  }
  if (!*hold) {
    result.elsewhere = true;
    return result;
  }
  auto cursor = readCursor(store, workspace);
  if (!cursor) {
    return failed(std::move(result), kUnreachableNotice,
                  "The workspace could not be read: " + cursor.error().message + ".");
  }

  const std::string path = inboxPathAndQuery(firm.intakeLine->firmKey, *cursor);
  const int64_t now_ms = context.now_ms();
  const int64_t second = now_ms >= 0 ? now_ms / 1000 : -((-now_ms + 999) / 1000);
  const HttpHeaders headers = {
      {std::string(kSignatureHeader), signInboxRequest(firm.intakeLine->secret, path, second)},
      {"Accept", "application/json"},
  };
  result.sent = true;
  auto response = context.http->get(*origin + path, headers);
  if (!response) return failed(std::move(result), kUnreachableNotice, response.error().message);
  if (response->status == 401) return failed(std::move(result), kRefusedNotice);
  if (response->status == 403) {
    return failed(std::move(result), kUnreachableNotice,
                  "The intake line refused the request (HTTP 403): check the firm key and the "
                  "signing secret in Settings.");
  }
  if (response->status < 200 || response->status > 299) {
    return failed(std::move(result), kUnreachableNotice,
                  "The intake line answered with an error (HTTP " +
                      std::to_string(response->status) + ").");
  }
  if (response->body.size() > kMaxInboxBytes) {
    return failed(std::move(result), kUnreachableNotice, kUnreadableCause);
  }
  auto reply = readInboxReply(response->body);
  if (!reply) return failed(std::move(result), kUnreachableNotice, kUnreadableCause);
  return takeIn(store, workspace, firm, context, *reply, std::move(result));
}

}  // namespace calvero
