// `calvero search QUERY [--json]`: firm-wide search of the workspace's
// matters, through the app's command table.
#include <iostream>
#include <string>
#include <vector>

#include "cli/app_session.h"
#include "core/base/text.h"
#include "core/records/json.h"

namespace calvero::cli {
namespace {

// The test expects this text, prefixed with "calvero: " and with exit status 2, when no query or
// more than one query word is given.
constexpr const char* kUsage = "usage: calvero search QUERY [--json] [--data-dir DIR] [--workspace W]";

// What a field is called where a hit is listed.
std::string placeOf(const Json& hit) {
  // Every hit must carry "field" as a string. A field not covered by the transcript case or the
  // table below is shown under its own key.
  const std::string field = hit["field"].get<std::string>();
  if (field == "transcript") {
    std::string place = "transcript line " + std::to_string(hit.value("line", 0));
    // Only the speaker "agent" is shown as the intake line. Any other speaker value is shown as
    // the caller, and a hit without "speaker" gets no suffix.
    if (hit.contains("speaker")) place += hit["speaker"] == "agent" ? ", intake line" : ", caller";
    return place;
  }
  // The table is searched in order and built once. Its keys are the record's field names and its
  // values are the labels printed to the user.
  static const std::pair<const char*, const char*> kNames[] = {
      {"no", "matter number"},    {"title", "title"},           {"summary", "summary"},
      {"party", "party"},         {"phone", "phone"},           {"email", "e-mail"},
      {"narrative", "what happened"}, {"location", "where"},    {"treatment", "treatment"},
      {"policeReport", "police report"}, {"priorCounsel", "other counsel"},
      {"callback", "best time to call"}, {"incidentType", "incident"}, {"injury", "injuries"},
      {"note", "note"},           {"document", "document"}};
  for (const auto& [key, name] : kNames) {
    if (field == key) return name;
  }
  return field;
}

// The snippet with its matched stretches in brackets.
std::string markedSnippet(const Json& hit) {
  // The marks are pairs of positions converted into byte offsets by text::byteOffsetOfIndex, so
  // the substr calls below cut at those bytes. Text between and after the marks is copied
  // unchanged.
  const std::string snippet = hit["snippet"].get<std::string>();
  std::string out;
  size_t done = 0;
  for (const Json& mark : hit["marks"]) {
    const size_t start = text::byteOffsetOfIndex(snippet, mark[0].get<size_t>());
    const size_t end = text::byteOffsetOfIndex(snippet, mark[1].get<size_t>());
    // A mark that starts before the end of the previous one, or that ends before it starts, is
    // dropped rather than nested or reversed. So the marks must arrive in ascending order to be
    // bracketed.
    if (start < done || end < start) continue;
    // The end is exclusive. For example, marks [28, 31] and [32, 37] on "Maribel Ortega slipped on
    // a wet floor …" give "… on a [wet] [floor] at …".
    out += snippet.substr(done, start - done) + "[" + snippet.substr(start, end - start) + "]";
    done = end;
  }
  return out + snippet.substr(done);
}

int printHits(const Json& answer) {
  const Json& hits = answer["hits"];
  const std::string query = answer["query"].get<std::string>();
  // This notice is checked before the empty-hits case, so a query with nothing searchable in it
  // gets this text instead of "No matches". Both paths still need "query" to be a string, because
  // it is read above.
  if (answer.value("nothingToSearch", false)) {
    std::cout << "Nothing to search for: type a word, a name or a number.\n";
    return 0;
  }
  if (hits.empty()) {
    std::cout << "No matches for \"" + query + "\".\n";
    return 0;
  }
  // Each hit takes two lines: the number and title, then an indented place. The place has an
  // optional basis in parentheses, such as "party (fuzzy)", and the bracketed snippet.
  for (const Json& hit : hits) {
    std::cout << hit["no"].get<std::string>() << "  " << hit["title"].get<std::string>() << "\n    "
              << placeOf(hit);
    if (hit.contains("basis")) std::cout << " (" << hit["basis"].get<std::string>() << ")";
    std::cout << ": " << markedSnippet(hit) << "\n";
  }
  // The count is of places, not matters, so one matter found in two fields counts 2. Exactly 1
  // reads "1 place".
  std::cout << hits.size() << (hits.size() == 1 ? " place\n" : " places\n");
  return 0;
}

int runSearch(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, workspaceOptions({.flags = {"json"}}), &error);
  if (!args) return usageError(error);
  // The query must be exactly one word, so a query of several words has to be quoted by the shell.
  if (args->positional().size() != 1) return usageError(kUsage);
  auto session = openAppSession(*args, &error);
  if (!session) return fail(error);
  auto answer = session->invoke("search_matters", {{"query", args->positional()[0]}});
  if (!answer) return fail(answer.error().message);
  // With --json only the "hits" array is written, indented by 2. So a query with nothing to search
  // prints "[]" rather than the notice.
  if (args->flag("json")) {
    std::cout << stringify(answer->value["hits"], 2) << "\n";
  } else {
    printHits(answer->value);
  }
  // Flushing before testing the stream makes a failed write show up here, as exit status 1, rather
  // than going unnoticed at exit.
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

}  // namespace

CALVERO_COMMAND(Command{"search",
                        "  calvero search QUERY [--json]       find the places of the matters that match: names\n"
                        "                                      (also nicknames and near spellings), phone numbers\n"
                        "                                      in any form, e-mail addresses, matter numbers and\n"
                        "                                      the words of facts, notes and transcript lines\n",
                        44, runSearch});

}  // namespace calvero::cli
