#include "core/intake/cues.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

namespace calvero {
namespace {

TEST(CueList, MatchesWholeWordsIgnoringAsciiCase) {
  const CueList cues{"crash",          "child support",           "fractur…", "hollywood, fl",
                     "ft. lauderdale", Cue::pattern("i-?[0-9]+"), "haven't"};
  struct {
    std::string text;
    bool found;
  } cases[] = {
      // Whole words, either case.
      {"There was a CRASH.", true},
      {"a car-crash", true},
      {"it crashed", false},
      {"crash_test", false},
      {"crash9", false},
      {"\xC3\xA9"
       "crash\xC3\xA9",
       true},  // accented letters are not word characters
      {"\xF0\x9F\x9A\x97"
       "crash",
       true},  // nor is an emoji
      // A space in a phrase is one space, not a hyphen, nothing or two spaces.
      {"Child Support", true},
      {"child-support", false},
      {"childsupport", false},
      {"child  support", false},
      // Stems take the rest of the word, but not a word that merely contains them.
      {"Fractured wrist", true},
      {"fractur", true},
      {"refracture", false},
      // Punctuation is literal.
      {"in Hollywood, FL.", true},
      {"hollywood fl", false},
      {"Ft. Lauderdale", true},
      {"ft lauderdale", false},
      // Patterns: caseless and whole words too.
      {"on I-95 north", true},
      {"on i95", true},
      {"hi-95", false},
      {"I-95x", false},
      {"I haven't", true},
      {"I haven\xE2\x80\x99t", false},  // the curly apostrophe is another character
      // Case is ignored for ASCII only: the long s and the Kelvin sign stay themselves.
      {"cra\xC5\xBFh", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cues.occursIn(c.text), c.found) << c.text;
}

TEST(CueList, CountsOccurrencesLeftToRightWithoutOverlap) {
  const CueList injury{"hit me", "hit my car", "hit us", "truck hit", "car hit", "injur…", "slip"};
  struct {
    std::string text;
    size_t count;
  } cases[] = {
      {"he hit my car", 1},     {"the truck hit my car", 1},  // "truck hit" takes the hit
      {"car hit us", 1},        {"injured, injury, INJURIES", 3},
      {"slip slip slipped", 2}, {"nothing here", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(injury.countIn(c.text), c.count) << c.text;

  // At one place the earlier cue of the list wins, as in an alternation.
  const CueList ordered{"hit", "hit my car"};
  EXPECT_EQ(ordered.countIn("hit my car"), 1u);
  EXPECT_EQ(ordered.findIn("hit my car")->end, 3u);
}

TEST(CueList, FindLooksBackAcrossTheStartForBoundaries) {
  const CueList cues{"ash"};
  const auto match = cues.findIn("crash ash", 2);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->begin, 6u);
  EXPECT_EQ(match->end, 9u);
  EXPECT_FALSE(cues.findIn("crash ash", 7).has_value());
  EXPECT_FALSE(cues.findIn("ash", 10).has_value());
}

TEST(FirstMatchingRow, TableOrderDecidesNotTextOrder) {
  static const std::array<CueRow<std::string_view>, 2> rows{{
      {"FL", {"miami", "florida"}},
      {"GA", {"atlanta"}},
  }};
  const std::span<const CueRow<std::string_view>> table(rows);
  ASSERT_NE(firstMatchingRow(table, "Atlanta, then Miami"), nullptr);
  EXPECT_EQ(*firstMatchingRow(table, "Atlanta, then Miami"), "FL");
  EXPECT_EQ(*firstMatchingRow(table, "ATLANTA"), "GA");
  EXPECT_EQ(firstMatchingRow(table, "Miamisburg, Ohio"), nullptr);
}

TEST(CueList, RefusesACueThatDoesNotCompile) {
  EXPECT_THROW(CueList({Cue::pattern("(?:unclosed")}), std::logic_error);
}

TEST(AsciiCaseless, FoldsLettersOutsideEscapesAndClasses) {
  struct {
    std::string in, out;
  } cases[] = {
      {"ab", "[aA][bB]"},      {"a\\d\\b[x-z]?", "[aA]\\d\\b[x-z]?"},       {"[]a]b", "[]a][bB]"},
      {"[^]x]y", "[^]x][yY]"}, {"(?:no|yes)", "(?:[nN][oO]|[yY][eE][sS])"},
  };
  for (const auto& c : cases) EXPECT_EQ(asciiCaseless(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace calvero
