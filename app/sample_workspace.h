// The sample workspace: a synthetic Florida firm and five synthetic matters
// that let a new user look at working matters before the firm's own calls
// arrive. Everything here is fixed data; the builder is pure.
#pragma once

#include <vector>

#include "core/records/records.h"

namespace calvero {

// The sample firm profile written on the sample workspace's first load.
Firm sampleFirm();

// The default profile of the firm's own workspace.
Firm defaultFirm();

// The five sample matters, in the order in which they are written.
std::vector<Matter> sampleMatters();

}  // namespace calvero
