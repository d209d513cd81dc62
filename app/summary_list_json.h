// The matter list as JSON text, written straight from the store's summaries:
// a workspace of many thousands of matters is listed without building a Json
// value of every summary first. The text is what stringify writes for the
// same list built as Json (see summaryJson in use_case.cc): the same fields, in
// the same order, with the same optional fields left out.
#pragma once

#include <string>
#include <vector>

#include "core/store/matter_store.h"

namespace calvero {

// Appends the list, compact: [{"id":…,"no":…,…},…].
void appendSummaryListJson(std::string& out, const std::vector<MatterSummary>& summaries);

}  // namespace calvero
