/*
 * Maps the ids of practice areas, matter statuses and date kinds to display labels through fixed
 * tables, shown as spans in table order, with lookups that fall back to the id itself. Also holds
 * prefix and equality tests on party role texts, a pipeline test that reads only the first rows of
 * the status table, and a search for a matter's first recording document. Labels point at static
 * text.
 */
#include "core/records/labels.h"

#include <algorithm>
#include <array>

namespace calvero {
namespace {

constexpr std::array<IdLabel, 9> kAreas = {{
    {"personal-injury", "Personal injury"},
    {"family", "Family law"},
    {"criminal", "Criminal defense"},
    {"immigration", "Immigration"},
    {"employment", "Employment"},
    {"estate", "Estates & probate"},
    {"bankruptcy", "Bankruptcy"},
    {"real-estate", "Real estate"},
    {"other", "Other"},
}};

constexpr std::array<IdLabel, 7> kStatuses = {{
    {"new", "New"},
    {"intake-complete", "Intake complete"},
    {"consult-scheduled", "Consultation scheduled"},
    {"engaged", "Engaged"},
    {"referred", "Referred out"},
    {"declined", "Declined"},
    {"closed", "Closed"},
}};
// Counts the first four rows of kStatuses (new through engaged); reordering that table changes
// what isPipelineStatus accepts.
constexpr size_t kPipelineLength = 4;

constexpr std::array<IdLabel, 9> kDateKinds = {{
    {"incident", "Incident"},
    {"treatment", "Treatment"},
    {"notice", "Notice received"},
    {"arrest", "Arrest"},
    {"court", "Court date"},
    {"service", "Served with papers"},
    {"decision", "Decision"},
    {"entry", "Entry to the U.S."},
    {"other", "Date mentioned"},
}};

// Linear scan. For an unknown id the caller's own view is returned, so that result lives only as
// long as the argument's text.
std::string_view lookup(std::span<const IdLabel> table, std::string_view id) {
  for (const auto& row : table) {
    if (row.id == id) return row.label;
  }
  return id;
}

}  // namespace

std::span<const IdLabel> practiceAreas() { return kAreas; }
std::span<const IdLabel> matterStatuses() { return kStatuses; }
std::span<const IdLabel> dateKinds() { return kDateKinds; }

std::string_view practiceAreaLabel(std::string_view id) { return lookup(kAreas, id); }
std::string_view statusLabel(std::string_view id) { return lookup(kStatuses, id); }
std::string_view dateKindLabel(std::string_view kind) { return lookup(kDateKinds, kind); }

std::string_view speakerLabel(std::string_view speaker) {
  // Any speaker other than "agent", including an empty one, is labelled as the caller.
  return speaker == "agent" ? "Intake line" : "Caller";
}

bool isPipelineStatus(std::string_view status) {
  return std::any_of(kStatuses.begin(), kStatuses.begin() + kPipelineLength,
                     [&](const IdLabel& row) { return row.id == status; });
}

// rfind at position 0 is a prefix test: "insurer (opposing)" starts with "insurer", so it passes
// isInsurer but fails isOtherSide.
bool isOtherSide(std::string_view role) { return role.rfind("opposing", 0) == 0; }
bool isInsurer(std::string_view role) { return role.rfind("insurer", 0) == 0; }
bool isClientSide(std::string_view role) {
  return role == "client" || role == "insurer (client)" || role == "spouse" || role == "child";
}

// The pointer is into matter.documents and is only good while that vector is unchanged and the
// matter lives.
const MatterDocument* firstRecording(const Matter& matter) {
  for (const auto& document : matter.documents) {
    if (document.kind == "recording") return &document;
  }
  return nullptr;
}

}  // namespace calvero
