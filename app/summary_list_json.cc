#include "app/summary_list_json.h"

#include "core/records/json.h"

namespace calvero {
namespace {

void appendMember(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  appendJsonString(out, value);
}

void appendSummary(std::string& out, const MatterSummary& s) {
  appendMember(out, "{\"id\":", s.id);
  appendMember(out, ",\"no\":", s.no);
  appendMember(out, ",\"title\":", s.title);
  appendMember(out, ",\"createdAt\":", s.createdAt);
  appendMember(out, ",\"status\":", s.status);
  appendMember(out, ",\"area\":", s.area);
  if (s.firstCallAt) appendMember(out, ",\"firstCallAt\":", *s.firstCallAt);
  out += ",\"openConflicts\":";
  out += std::to_string(s.openConflicts);
  out += s.urgent ? ",\"urgent\":true" : ",\"urgent\":false";
  if (s.synthetic) out += ",\"synthetic\":true";
  out += '}';
}

}  // namespace

void appendSummaryListJson(std::string& out, const std::vector<MatterSummary>& summaries) {
  // Room for a typical entry each, so that a long list is not copied over and
  // over as it grows.
  out.reserve(out.size() + summaries.size() * 256 + 2);
  out += '[';
  for (size_t i = 0; i < summaries.size(); ++i) {
    if (i > 0) out += ',';
    appendSummary(out, summaries[i]);
  }
  out += ']';
}

}  // namespace calvero
