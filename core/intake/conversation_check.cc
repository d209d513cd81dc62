#include "core/intake/conversation_check.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/intake/topics.h"

namespace calvero {
namespace {

constexpr size_t kFewLines = 3;
constexpr size_t kLongText = 500;  // characters

bool fewLinesFromLongText(const std::vector<TranscriptLine>& lines) {
  if (lines.size() >= kFewLines) return false;
  size_t characters = 0;
  for (const TranscriptLine& line : lines) characters += text::codePointCount(line.text);
  return characters > kLongText;
}

// The caller-only opening of a call pairs with no question (its question is
// an empty line numbered 0), so it does not count.
bool answersAQuestion(const std::vector<TranscriptLine>& lines) {
  const std::vector<QaPair> pairs = pairQuestions(lines);
  return std::any_of(pairs.begin(), pairs.end(),
                     [](const QaPair& pair) { return pair.q.n > 0 && !pair.a.empty(); });
}

}  // namespace

std::optional<std::string> conversationWarning(const std::vector<TranscriptLine>& lines) {
  if (!fewLinesFromLongText(lines) && answersAQuestion(lines)) return std::nullopt;
  return "Calvero could not find a conversation in this file: it read " +
         std::to_string(lines.size()) +
         " lines. Is each turn on its own line, starting with the speaker's name?";
}

}  // namespace calvero
