/*
 * Checks conversationWarning against a table of small transcripts, covering the boundary of the
 * few-lines-from-long-text rule, counting characters rather than bytes, one-sided or unanswered
 * transcripts and an empty one, plus the exact wording of the warning.
 */
#include "core/intake/conversation_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace calvero {
namespace {

std::vector<TranscriptLine> lines(const std::vector<std::pair<std::string, std::string>>& turns) {
  std::vector<TranscriptLine> out;
  for (const auto& [side, text] : turns) {
    // Lines are numbered from 1 in the order given, so no question carries the 0 of the
    // caller-only opening pair.
    out.push_back(TranscriptLine{side, text, std::nullopt, static_cast<int>(out.size()) + 1});
  }
  return out;
}

TEST(ConversationWarning, FewLinesFromLongTextOrNoAnsweredQuestion) {
  const std::string words_501(501, 'a');
  // 300 characters of three bytes each: long in bytes, not in characters.
  std::string wide;
  // Each is a three-byte character: the caller line is 900 bytes but the transcript counts 10 +
  // 300 = 310 characters, under the 501 that warns.
  for (int i = 0; i < 300; ++i) wide += "\xE2\x80\x94";
  // The boundary cases add "Your name?" (10 characters) to the caller text: 10 + 490 = 500 passes,
  // 10 + 491 = 501 warns.
  struct {
    const char* name;
    std::vector<TranscriptLine> lines;
    bool warned;
  } cases[] = {
      {"a conversation", lines({{"agent", "Your name?"}, {"caller", "Maria Gonzalez."}}), false},
      {"two lines of 500 characters",
       lines({{"agent", "Your name?"}, {"caller", std::string(490, 'a')}}), false},
      {"two lines of 501 characters",
       lines({{"agent", "Your name?"}, {"caller", std::string(491, 'a')}}), true},
      {"three lines of many characters",
       lines({{"agent", "Your name?"}, {"caller", words_501}, {"agent", "Thanks."}}), false},
      {"characters are counted, not bytes", lines({{"agent", "Your name?"}, {"caller", wide}}),
       false},
      {"one long agent line", lines({{"agent", words_501}}), true},
      {"lines of one side only",
       lines({{"caller", "hello"}, {"caller", "my name is Maria"}, {"caller", "I fell"}}), true},
      {"questions no one answers",
       lines({{"agent", "Hello?"}, {"agent", "Anyone?"}, {"agent", "Bye."}}), true},
      {"no lines at all", {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(conversationWarning(c.lines).has_value(), c.warned) << c.name;
  }
}

TEST(ConversationWarning, SaysHowManyLinesItRead) {
  // 600 + 2 = 602 characters in 2 lines trips the long-text rule even though the caller answers,
  // and the message reports the 2 lines read.
  EXPECT_EQ(conversationWarning(lines({{"agent", std::string(600, 'a')}, {"caller", "ok"}})),
            "Calvero could not find a conversation in this file: it read 2 lines. Is each turn on "
            "its own line, starting with the speaker's name?");
}

}  // namespace
}  // namespace calvero
