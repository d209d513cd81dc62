// What the two engines' full-text indexes share: which places of a matter
// are searchable, how a place's words are folded, and how the places a query
// matched are ranked and cut down to the ones shown.
//
// Both engines index the places that searchPlacesOf lists. The SQLite
// engine leaves the folding to its FTS5 tokenizer; the PostgreSQL engine
// indexes the words folded here rather than by the server, whose case
// folding follows the database's locale (a database created with the "C"
// locale leaves "Ñ" as it is). The search tests run against both engines.
//
// Everything here is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"
#include "core/store/search_index.h"

namespace calvero::search_internal {

// One searchable place of a matter: a field or a transcript line.
struct SearchPlace {
  std::string field;  // as TextHit::field
  std::optional<int> line;
  std::optional<std::string> speaker;
  std::string text;
  bool phone = false;  // also found by its digits (phoneKeys)
};

// The searchable places of a matter, without the empty ones, in a fixed
// order: number, title, summary, party names, phone numbers, e-mail
// addresses, facts, injuries, notes, document names, transcript lines.
std::vector<SearchPlace> searchPlacesOf(const Matter& matter);

// A text as the index compares it: case folded, the accents of Latin
// letters removed ("Núñez" → "nunez"; other scripts keep their marks), and
// every run of characters other than letters, marks and digits one space,
// without spaces at either end.
std::string foldForSearch(std::string_view text);

// The words of a query as the index compares them: each word folded and
// split where folding leaves a space; nothing for a word without letters or
// digits.
std::vector<std::string> foldedQueryWords(const TextQuery& query);

// What a phone number is also found by: its digits (of the first 40
// characters), the ten digits of a North American number written with its
// leading 1, and the last seven digits, separated by spaces. "" when the
// text holds no digit.
std::string phoneKeys(std::string_view phone);

// A place a query matched, before its snippet is made.
struct Candidate {
  int64_t row = 0;  // higher was written later
  std::string matter_id;
  std::string field;
  std::string text;
  double relevance = 0;
};

// How well a place that holds every word of the query matches it: BM25's
// length part, weighted by the kind of field (a matter number, a name, a
// phone number or an e-mail address three times a transcript line, a title
// twice).
double relevanceOf(std::string_view field, std::string_view text);

// The best candidates: by relevance, ties newest first, at most
// limits.per_matter of a matter and limits.limit in all, one of each
// repeated text (the same phone number written twice in a matter is one
// place).
std::vector<Candidate> bestCandidates(std::vector<Candidate> all, const TextSearchLimits& limits);

// A few words of `text` around the first matched word (about 16 words, "…"
// where text was left out), each word that matches a folded query word
// between kMarkStart and kMarkEnd; with `prefix_last`, a word that begins
// with the last query word matches too.
std::string markedSnippet(std::string_view text, const std::vector<std::string>& folded_words, bool prefix_last);

}  // namespace calvero::search_internal
