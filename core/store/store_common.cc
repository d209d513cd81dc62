// What every engine of the workspace store shares: the summary and head of
// a matter as stored, reading stored records back, and the single
// operations, each one transaction of the engine's own.
#include <algorithm>

#include "core/records/json.h"
#include "core/store/matter_store.h"

namespace calvero {

MatterSummary summarizeMatter(const Matter& matter) {
  MatterSummary summary{matter.id,     matter.no,   matter.title, matter.createdAt,
                        matter.status, matter.area, std::nullopt, 0,
                        false,         matter.synthetic};
  if (!matter.intakes.empty()) summary.firstCallAt = matter.intakes.front().startedAt;
  for (const ConflictFlag& flag : matter.conflicts) {
    if (!flag.resolution) ++summary.openConflicts;
  }
  for (const Escalation& escalation : matter.escalations) {
    if (escalation.level == "urgent") summary.urgent = true;
  }
  return summary;
}

namespace store_internal {

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool isWorkspace(std::string_view workspace) {
  return workspace == kFirmWorkspace || workspace == kSampleWorkspace;
}

bool isMetaKey(std::string_view key) {
  return std::find(std::begin(kMetaKeys), std::end(kMetaKeys), key) != std::end(kMetaKeys);
}

Status checkWorkspace(std::string_view workspace) {
  if (isWorkspace(workspace)) return Ok{};
  return makeError(ErrorCode::kInvalidArgument, "Unknown workspace " + inQuotes(workspace) +
                                                    "; the workspaces are \"firm\" and \"sample\"");
}

std::string storedJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The head is kept beside the record in a plain delimited form so that
// building a call reads no whole record and parses no JSON: fields are
// separated by U+001F; the two separator characters never appear inside a
// field (they are turned into spaces).
constexpr char kField = '\x1f';

void putField(std::string& out, std::string_view value) {
  for (char c : value) out.push_back(c == '\x1f' || c == '\x1e' ? ' ' : c);
  out.push_back(kField);
}

Error unreadable(std::string_view workspace, std::string_view what) {
  return makeError(ErrorCode::kDataLoss, "A matter in the " + inQuotes(workspace) +
                                             " workspace store cannot be read: " + std::string(what));
}

}  // namespace

std::string encodeHeads(const Matter& matter) {
  std::string out;
  putField(out, matter.id);
  putField(out, matter.no);
  putField(out, matter.title);
  putField(out, std::to_string(matter.intakes.size()));
  for (const Intake& intake : matter.intakes) putField(out, intake.id);
  for (const Party& p : matter.parties) {
    putField(out, p.id.value_or(""));
    putField(out, p.name);
    putField(out, p.role);
    putField(out, p.kind);
    putField(out, p.phone.value_or(""));
    putField(out, p.email.value_or(""));
  }
  return out;
}

std::optional<Matter> decodeHeads(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kField) continue;
    fields.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (fields.size() < 4) return std::nullopt;
  Matter head;
  head.id = fields[0];
  head.no = fields[1];
  head.title = fields[2];
  size_t intakes = 0;
  for (char c : fields[3]) {
    if (c < '0' || c > '9') return std::nullopt;
    intakes = intakes * 10 + static_cast<size_t>(c - '0');
  }
  if (intakes > fields.size() - 4 || (fields.size() - 4 - intakes) % 6 != 0) return std::nullopt;
  for (size_t k = 0; k < intakes; ++k) {
    Intake intake;
    intake.id = fields[4 + k];
    head.intakes.push_back(std::move(intake));
  }
  const auto optional = [](std::string_view v) {
    return v.empty() ? std::nullopt : std::optional<std::string>(v);
  };
  for (size_t f = 4 + intakes; f + 6 <= fields.size(); f += 6) {
    Party party;
    party.id = optional(fields[f]);
    party.name = fields[f + 1];
    party.role = fields[f + 2];
    party.kind = fields[f + 3];
    party.phone = optional(fields[f + 4]);
    party.email = optional(fields[f + 5]);
    head.parties.push_back(std::move(party));
  }
  return head;
}

Result<Matter> storedMatter(std::string_view json, std::string_view workspace) {
  auto parsed = parseJson(json);
  if (!parsed) return unreadable(workspace, "its record " + parsed.error().message);
  auto matter = matterFromJson(*parsed);
  if (!matter) return unreadable(workspace, matter.error().message);
  return matter;
}

Result<Matter> storedHead(std::string_view heads, std::string_view workspace) {
  auto head = decodeHeads(heads);
  if (!head) return unreadable(workspace, "its list entry is damaged");
  return std::move(*head);
}

Result<Json> storedMeta(std::string_view json, std::string_view key, std::string_view workspace) {
  auto value = parseJson(json);
  if (!value) {
    return makeError(ErrorCode::kDataLoss, "The value " + inQuotes(key) + " in the " + inQuotes(workspace) +
                                               " workspace store cannot be read");
  }
  return std::move(*value);
}

}  // namespace store_internal

namespace {

// Runs one read of a reading transaction and hands back its value.
template <typename T, typename Read>
Result<T> readOnce(const MatterStore& store, std::string_view workspace, Read&& read) {
  std::optional<T> out;
  Status s = store.read(workspace, [&](StoreReader& reader) -> Status {
    auto value = read(reader);
    if (!value) return value.error();
    out = std::move(*value);
    return Ok{};
  });
  if (!s) return s.error();
  return std::move(*out);
}

}  // namespace

Result<std::vector<Matter>> MatterStore::matters(std::string_view workspace) const {
  return readOnce<std::vector<Matter>>(
      *this, workspace, [](StoreReader& reader) -> Result<std::vector<Matter>> {
        auto ids = reader.matterIds();
        if (!ids) return ids.error();
        std::vector<Matter> out;
        out.reserve(ids->size());
        for (const std::string& id : *ids) {
          auto matter = reader.getMatter(id);
          if (!matter) return matter.error();
          if (*matter) out.push_back(std::move(**matter));
        }
        return out;
      });
}

Result<std::vector<Matter>> MatterStore::matterHeads(std::string_view workspace) const {
  auto all = matterHeadsAfter(workspace, 0);
  if (!all) return all.error();
  std::vector<Matter> out;
  out.reserve(all->heads.size());
  for (auto& [row, head] : all->heads) out.push_back(std::move(head));
  std::sort(out.begin(), out.end(), [](const Matter& a, const Matter& b) { return a.id < b.id; });
  return out;
}

Result<HeadsAfter> MatterStore::matterHeadsAfter(std::string_view workspace, int64_t after) const {
  return readOnce<HeadsAfter>(*this, workspace,
                              [&](StoreReader& reader) { return reader.headsAfter(after); });
}

Result<std::optional<Matter>> MatterStore::getMatter(std::string_view workspace,
                                                     std::string_view id) const {
  return readOnce<std::optional<Matter>>(*this, workspace,
                                         [&](StoreReader& reader) { return reader.getMatter(id); });
}

Status MatterStore::insertMatters(std::string_view workspace, const std::vector<Matter>& matters) const {
  return write(workspace, [&](StoreTransaction& txn) { return txn.insertMatters(matters); });
}

Result<std::optional<Blob>> MatterStore::getBlob(std::string_view workspace, std::string_view key) const {
  return readOnce<std::optional<Blob>>(*this, workspace,
                                       [&](StoreReader& reader) { return reader.getBlob(key); });
}

Result<bool> StoreReader::readBlobParts(std::string_view key, const BlobParts& part) {
  auto blob = getBlob(key);
  if (!blob) return blob.error();
  if (!*blob) return false;
  const std::string& bytes = (*blob)->bytes;
  if (Status s = part(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())); !s) return s.error();
  return true;
}

Result<bool> MatterStore::readBlobParts(std::string_view workspace, std::string_view key,
                                        const BlobParts& part) const {
  return readOnce<bool>(*this, workspace, [&](StoreReader& reader) { return reader.readBlobParts(key, part); });
}

Result<std::optional<Json>> MatterStore::getMeta(std::string_view workspace, std::string_view key) const {
  return readOnce<std::optional<Json>>(*this, workspace,
                                       [&](StoreReader& reader) { return reader.getMeta(key); });
}

Status MatterStore::setMeta(std::string_view workspace, std::string_view key, const Json& value) const {
  return write(workspace, [&](StoreTransaction& txn) { return txn.setMeta(key, value); });
}

}  // namespace calvero
