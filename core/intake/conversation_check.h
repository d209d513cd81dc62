// Whether a transcript reads as a conversation.
//
// A transcript whose turns are not on lines of their own, or whose speakers
// Calvero cannot tell apart, still parses — into one or two long lines, or
// into lines of one side only — and the matter built from it is empty. That
// must never pass in silence: the add-a-call dialog and `calvero add-call`
// ask before building such a call, and the matter's summary says so when one
// was built all the same (the inbox pull builds every call it is given).
//
// Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records/records.h"

namespace calvero {

// The warning for a transcript that gives fewer than 3 lines from more than
// 500 characters of text, or in which no question of the firm's side is
// answered by the caller; nothing for one that reads as a conversation.
//
//   "Calvero could not find a conversation in this file: it read 2 lines.
//    Is each turn on its own line, starting with the speaker's name?"
std::optional<std::string> conversationWarning(const std::vector<TranscriptLine>& lines);

}  // namespace calvero
