// The transcript analyser: reads one call's transcript as questions and
// answers and produces its IntakeAnalysis — the caller's facts, everyone
// named with a role, the dates spoken of with what each date is, the
// practice area, and the flags the deadline rules need. Every fact carries
// the transcript lines it was read from.
//
// Odd input never fails the analysis: invalid UTF-8 in a line is read as
// U+FFFD, and a transcript that names more than 100 people and companies
// (or "names" longer than 80 characters) keeps the first 100 as parties, so
// the time stays linear in the length of the transcript.
//
// Pure and thread-safe: the same lines, call start and zone always give the
// same analysis.
#pragma once

#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

// Fails only when the call's start or the firm's time zone cannot be read.
Result<IntakeAnalysis> analyseTranscript(const std::vector<TranscriptLine>& lines,
                                         std::string_view started_at, std::string_view zone);

}  // namespace calvero
