// Label tables of the shared enumerations and the lookups every part uses the
// same way: practice areas, statuses, date kinds, speakers, the three role
// tests and the first recording document of a matter.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/records/records.h"

namespace calvero {

struct IdLabel {
  std::string_view id;
  std::string_view label;
};

// In table order.
std::span<const IdLabel> practiceAreas();
std::span<const IdLabel> matterStatuses();
std::span<const IdLabel> dateKinds();

// The label of an id, or the id itself when the table does not know it.
std::string_view practiceAreaLabel(std::string_view id);
std::string_view statusLabel(std::string_view id);
std::string_view dateKindLabel(std::string_view kind);
// "Intake line" for "agent", "Caller" otherwise.
std::string_view speakerLabel(std::string_view speaker);

// The four pipeline statuses, in order, come first in matterStatuses().
bool isPipelineStatus(std::string_view status);

bool isOtherSide(std::string_view role);    // begins with "opposing"
bool isInsurer(std::string_view role);      // begins with "insurer"
bool isClientSide(std::string_view role);   // client, insurer (client), spouse, child

// The first document of kind "recording", or nullptr.
const MatterDocument* firstRecording(const Matter& matter);

}  // namespace calvero
