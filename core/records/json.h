// The JSON form of the records: field names and order as the records declare
// them, optional fields omitted when absent, flags only when true, numbers as
// JavaScript writes them, and the unknown fields of an intake kept.
//
// Readers are strict about types (a text where a number belongs is an error)
// and return a one-line error naming the field.
#pragma once

#include <cstddef>
#include <string>
#include <functional>
#include <string_view>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

// The deepest nesting of arrays and objects Calvero reads: far above any
// record it writes, far below what would exhaust the stack (the JSON
// library's parser and its values' destructor go one call deeper per level).
inline constexpr size_t kMaxJsonDepth = 256;

// Parses JSON text that comes from outside or from the store. Text nested
// deeper than `max_depth` is refused before the JSON library sees it. The
// error's message is a phrase to follow the input's name: "is not valid
// JSON" or "is nested more than 256 levels deep".
Result<Json> parseJson(std::string_view text, size_t max_depth = kMaxJsonDepth);

Json toJson(const Firm& firm);
Json toJson(const TranscriptLine& line);
Json toJson(const Intake& intake);
Json toJson(const IntakeAnalysis& analysis);
Json toJson(const IntakeFacts& facts);
Json toJson(const Injury& injury);
Json toJson(const RecordingFile& file);
Json toJson(const ConflictResolution& resolution);
Json toJson(const Party& party);
Json toJson(const DateMention& date);
Json toJson(const QaPair& pair);
Json toJson(const Deadline& deadline);
Json toJson(const ConflictFlag& flag);
Json toJson(const Escalation& escalation);
Json toJson(const Qualification& qualification);
Json toJson(const NextAction& action);
Json toJson(const SummaryPart& part);
Json toJson(const TimelineEntry& entry);
Json toJson(const MatterDocument& document);
Json toJson(const Matter& matter);

template <typename T>
Json toJson(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(toJson(item));
  return out;
}

Result<Firm> firmFromJson(const Json& j);
Result<TranscriptLine> transcriptLineFromJson(const Json& j);
Result<Intake> intakeFromJson(const Json& j);
Result<IntakeAnalysis> intakeAnalysisFromJson(const Json& j);
Result<Matter> matterFromJson(const Json& j);

// A number as JavaScript would hold it: whole numbers that a double represents
// exactly become JSON integers (written without ".0"); others stay doubles.
Json jsNumber(double value);

// JSON.stringify: compact when indent is 0, else that many spaces per level.
// Numbers are written as JavaScript writes them (1e21 and up, 1e-7 and down
// in exponent form: "1e+21", "1e-7").
std::string stringify(const Json& j, int indent = 0);

// Appends `text` as stringify writes a JSON string, quotes included; for
// writers that produce JSON text without building a Json value first.
void appendJsonString(std::string& out, std::string_view text);

// The compact JSON text that stringify(j) wrote, as stringify(j, indent)
// writes it, without reading it into a Json value.
std::string indentJson(std::string_view compact, int indent);
// The same, handed to `write` a piece at a time.
void indentJson(std::string_view compact, int indent, const std::function<void(std::string_view)>& write);

// In the compact JSON text of an object, the text of the value of its member
// `key` (not of a nested object's), or an empty view when it has none.
std::string_view memberJsonText(std::string_view compact, std::string_view key);

}  // namespace calvero
