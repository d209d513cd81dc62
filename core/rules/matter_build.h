// Matter building: one intake in, one complete matter out — the analysis, the
// candidate deadlines, the qualification and escalations, the conflict check
// against the workspace's other matters, a summary whose every sentence
// cites the transcript lines it rests on, the next action and the first
// timeline entry.
//
// Also the matter number, the summary parts of a stored matter that lacks
// them and the items missing before intake can be marked complete.
//
// Everything here is pure and thread-safe: the current instant comes in as
// an argument, read once by the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace calvero {

// Builds the matter of `intake` for `firm`, numbered `number`, checked for
// conflicts against `matters` (the workspace's matters as they stand). `now`
// is the instant of building. The matter id is unique among `matters`: when
// the id made from the intake is taken, "-2", "-3" … is appended. Fails only
// when the firm's time zone or the call's start cannot be read.
Result<Matter> buildMatter(const Intake& intake, const Firm& firm,
                           const std::vector<Matter>& matters, std::string_view number,
                           std::string_view now);

// "CV-{year}-{NNNN}": one more than the largest number of that year among
// `numbers`, or 1.
std::string nextMatterNumber(const std::vector<std::string>& numbers, int year);

// The matter's summary parts, derived from its summary when it has none.
std::vector<SummaryPart> summaryPartsOf(const Matter& matter);

// What must be present before intake can be marked complete, in order.
std::vector<std::string> missingItems(const Matter& matter);

}  // namespace calvero
