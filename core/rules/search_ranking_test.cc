/*
 * Checks the search-ranking functions through tables of typed text, fields and marked snippets,
 * and through small hand-built hit lists. parseSearchQuery cases pin words, prefix_last, phone_key
 * and name_like. isExactMatch cases pin the per-field rules. setMarkedSnippet cases pin character
 * offsets. The rankHits and nameHit tests build SearchHits with the local helper and compare the
 * resulting order, limits and flags.
 */
#include "core/rules/search_ranking.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace calvero {
namespace {

using Words = std::vector<std::string>;

// Words keep their case and accents. An apostrophe, a hyphen or '@' splits words. A trailing space
// or "." ends the last word, and a one-letter last word is not a prefix. Query-language operators
// such as NEAR, OR or a leading '-' are plain words or separators.
TEST(ParseSearchQuery, ReadsWordsPhoneNumbersAndNames) {
  const struct {
    const char* typed;
    Words words;
    bool prefix_last;
    const char* phone_key;
    bool name_like;
  } cases[] = {
      // Words as typed; the index folds case and accents.
      {"  José Núñez ", {"José", "Núñez"}, false, "", true},
      {"dog bit", {"dog", "bit"}, true, "", true},
      {"neighbor's dog", {"neighbor", "s", "dog"}, true, "", true},
      {"O'Connor", {"O", "Connor"}, true, "", true},
      {"王秀英", {"王秀英"}, true, "", true},
      {"the woman whose neighbor's dog bit her son", {"the", "woman", "whose", "neighbor", "s", "dog", "bit", "her", "son"},
       true, "", false},
      // An unfinished word widens to the words it begins, not a single letter.
      {"dog b", {"dog", "b"}, false, "", true},
      {"dog.", {"dog"}, false, "", true},
      // Phone numbers in any written form.
      {"(305) 555-0147", {"305", "555", "0147"}, true, "3055550147", false},
      {"+1 305.555.0147", {"1", "305", "555", "0147"}, true, "3055550147", false},
      {"3055550147", {"3055550147"}, true, "3055550147", false},
      {"555-0147", {"555", "0147"}, true, "5550147", false},
      {"555-014", {"555", "014"}, true, "", false},  // six digits: not a phone number
      {"CV-2026-0019", {"CV", "2026", "0019"}, true, "", false},
      {"call 305 555 0147", {"call", "305", "555", "0147"}, true, "", false},
      {"maribel.ortega@example.invalid", {"maribel", "ortega", "example", "invalid"}, true, "", false},
      // Nothing to look for.
      {"", {}, false, "", false},
      {"   ", {}, false, "", false},
      {"\"", {}, false, "", false},
      {"*", {}, false, "", false},
      {"-", {}, false, "", false},
      {"\u0301", {}, false, "", false},  // a mark without a letter
      // Operators of query languages are words like any other.
      {"NEAR(dog bit)", {"NEAR", "dog", "bit"}, false, "", true},
      {"dog -bit", {"dog", "bit"}, true, "", true},
      {"\"dog\" OR *", {"dog", "OR"}, false, "", true},
  };
  for (const auto& c : cases) {
    auto query = parseSearchQuery(c.typed);
    ASSERT_TRUE(query.has_value()) << c.typed;
    EXPECT_EQ(query->words, c.words) << c.typed;
    EXPECT_EQ(query->prefix_last, c.prefix_last) << c.typed;
    EXPECT_EQ(query->phone_key, c.phone_key) << c.typed;
    EXPECT_EQ(query->name_like, c.name_like) << c.typed;
  }
}

TEST(ParseSearchQuery, RefusesALongTextInPlainWords) {
  // Exactly 200 characters is accepted. The 200 trailing spaces after 100 x's are trimmed before
  // counting. The over-long texts are refused even when they would yield no words, such as 10240
  // quotes.
  EXPECT_TRUE(parseSearchQuery(std::string(kMaxSearchChars, 'a')).has_value());
  EXPECT_TRUE(parseSearchQuery(std::string(kMaxSearchChars / 2, 'x') + std::string(kMaxSearchChars, ' ')).has_value());
  for (const std::string& typed : {std::string(kMaxSearchChars + 1, 'a'), std::string(10240, '"'),
                                   std::string(4000, '\xc3')}) {
    auto query = parseSearchQuery(typed);
    ASSERT_FALSE(query.has_value()) << typed.size();
    EXPECT_EQ(query.error().code, ErrorCode::kInvalidArgument);
    EXPECT_EQ(query.error().message, "A search can be at most 200 characters long; shorten it and search again.");
  }
}

// Matter numbers compare by tokens, so "CV 2026 0019" matches but a partial number does not. A
// seven-digit phone matches by its last digits. An e-mail matches regardless of case but needs
// '@'.
TEST(IsExactMatch, ComparesWholeNamesNumbersAndAddresses) {
  const struct {
    const char* typed;
    const char* field;
    const char* text;
    bool exact;
  } cases[] = {
      {"jose nunez", "party", "José Núñez", true},
      {"Nunez Jose", "party", "José Núñez", false},
      {"jose", "party", "José Núñez", false},
      {"Ortega slip and fall Doral", "title", "Ortega — slip and fall, Doral", true},
      {"cv-2026-0019", "no", "CV-2026-0019", true},
      {"CV 2026 0019", "no", "CV-2026-0019", true},
      {"2026-0019", "no", "CV-2026-0019", false},
      {"305.555.0147", "phone", "+1 (305) 555-0147", true},
      {"555-0147", "phone", "(305) 555-0147", true},
      {"555-0148", "phone", "(305) 555-0147", false},
      {"Maribel.Ortega@Example.invalid", "email", "maribel.ortega@example.invalid", true},
      {"maribel ortega", "email", "maribel.ortega@example.invalid", false},
      {"dog bit", "transcript", "dog bit", false},  // a line is never "exact"
  };
  for (const auto& c : cases) {
    auto query = parseSearchQuery(c.typed);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(isExactMatch(*query, c.field, c.text), c.exact) << c.typed << " / " << c.text;
  }
}

// 0x02 opens a mark and 0x03 closes it. Offsets are in code points: in "José Núñez", Núñez covers
// 5 to 10 although its bytes run further.
TEST(SetMarkedSnippet, TurnsMarkersIntoCharacterRanges) {
  const struct {
    std::string marked;
    bool mark_whole;
    const char* snippet;
    std::vector<std::pair<size_t, size_t>> marks;
  } cases[] = {
      {"My neighbor's \x02" "dog\x03 \x02" "bit\x03 my son", false, "My neighbor's dog bit my son", {{14, 17}, {18, 21}}},
      {"\x02José\x03 \x02Núñez\x03", false, "José Núñez", {{0, 4}, {5, 10}}},  // characters, not bytes
      {"…the \x02" "dog", false, "…the dog", {{5, 8}}},                          // an unclosed mark ends with the text
      {"+1 (305) 555-0147", true, "+1 (305) 555-0147", {{0, 17}}},
      {"+1 (305) 555-0147", false, "+1 (305) 555-0147", {}},
      {"\x02\x03", true, "", {}},
  };
  for (const auto& c : cases) {
    SearchHit hit;
    setMarkedSnippet(hit, c.marked, '\x02', '\x03', c.mark_whole);
    EXPECT_EQ(hit.snippet, c.snippet) << c.marked;
    EXPECT_EQ(hit.marks, c.marks) << c.marked;
  }
}

// Builds a hit with just the fields rankHits reads; line is left empty unless a test sets it.
SearchHit hit(const char* matter, const char* field, const char* snippet, double score, bool exact = false,
              bool by_name = false) {
  SearchHit h;
  h.matter_id = matter;
  h.field = field;
  h.snippet = snippet;
  h.score = score;
  h.exact = exact;
  h.by_name = by_name;
  return h;
}

std::vector<std::string> order(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back(h.matter_id + ":" + h.field + ":" + h.snippet);
  return out;
}

// Expected order: the two exact hits in input order (name list first), then the name matches by
// score (0.98 before 0.97), then text hits by relevance (9 before 2). The text copy of m2's party
// name is the same place and is dropped. A limit of 2 keeps two.
TEST(RankHits, ExactFirstThenNameMatchesThenRelevance) {
  std::vector<SearchHit> by_name = {hit("m1", "party", "Marybel Ortega", 0.97, false, true),
                                    hit("m2", "party", "Maribel Ortega", 1, true, true),
                                    hit("m3", "party", "Maribel Ortego", 0.98, false, true)};
  std::vector<SearchHit> by_text = {hit("m4", "transcript", "maribel ortega called", 9.0),
                                    hit("m2", "party", "Maribel Ortega", 8.0, true),
                                    hit("m5", "summary", "Ortega slipped", 2.0),
                                    hit("m6", "phone", "(786) 555-0112", 1.0, true)};
  EXPECT_EQ(order(rankHits(by_name, by_text, 50, 3)),
            (std::vector<std::string>{"m2:party:Maribel Ortega", "m6:phone:(786) 555-0112",
                                      "m3:party:Maribel Ortego", "m1:party:Marybel Ortega",
                                      "m4:transcript:maribel ortega called", "m5:summary:Ortega slipped"}));
  EXPECT_EQ(rankHits(by_name, by_text, 2, 3).size(), 2u);
}

// Six m1 hits have distinct lines, so they are distinct places, but only three are kept. The m2
// hit, lowest in relevance, still comes fourth.
TEST(RankHits, KeepsAFewPlacesOfAMatter) {
  std::vector<SearchHit> by_text;
  for (int i = 0; i < 6; ++i) {
    by_text.push_back(hit("m1", "transcript", "dog", 10.0 - i));
    by_text.back().line = i + 1;
  }
  by_text.push_back(hit("m2", "transcript", "dog", 1.0));
  const std::vector<SearchHit> ranked = rankHits({}, by_text, 50, 3);
  ASSERT_EQ(ranked.size(), 4u);
  EXPECT_EQ(ranked[3].matter_id, "m2");
}

// "Robert Núñez" is 12 code points, so the mark is {0, 12}. The nickname match keeps its basis and
// is not exact. A score of 1 makes the hit exact and drops the basis.
TEST(NameHit, MarksTheWholeNameAndSaysHowItMatched) {
  ConflictFlag flag;
  flag.matterId = "m1";
  flag.matterNo = "CV-2026-0019";
  flag.matterTitle = "Ortega — slip and fall, Doral";
  flag.matchedName = "Robert Núñez";
  flag.basis = "nickname";
  flag.score = 0.92;
  const SearchHit nickname = nameHit(flag, *parseSearchQuery("Bob Nunez"));
  EXPECT_EQ(nickname.field, "party");
  EXPECT_EQ(nickname.snippet, "Robert Núñez");
  EXPECT_EQ(nickname.marks, (std::vector<std::pair<size_t, size_t>>{{0, 12}}));
  EXPECT_EQ(nickname.basis, "nickname");
  EXPECT_FALSE(nickname.exact);
  EXPECT_TRUE(nickname.by_name);

  flag.basis = "name";
  flag.score = 1;
  const SearchHit same = nameHit(flag, *parseSearchQuery("robert nunez"));
  EXPECT_TRUE(same.exact);
  EXPECT_FALSE(same.basis.has_value());
}

}  // namespace
}  // namespace calvero
