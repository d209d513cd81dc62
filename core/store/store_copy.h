// Copying a workspace from one store into another: moving a computer's
// workspace into the firm's shared store, or keeping a copy of the shared
// workspace on one computer as a backup.
//
// Everything of the workspace is copied — every matter, every stored file
// and every meta value — except the intake line's signing secret, which
// never is in a store (each computer keeps it in its own keyring). The
// source is read in one consistent view while others may go on writing to
// it; the target is written in ONE transaction that keeps its other writers
// out and is committed whole or not at all.
//
//   Status s = copyWorkspace(local, shared, "firm",
//                            [](size_t done, size_t total) { show(done, total); });
//
// Thread behaviour: as the two stores.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/base/result.h"

namespace calvero {

class MatterStore;

// Called after every kCopyBatch matters copied, and once more when the last
// one is (`copied` then equals `total`); before the commit.
using CopyProgress = std::function<void(size_t copied, size_t total)>;

inline constexpr size_t kCopyBatch = 100;

// Copies `workspace` of `from` into `to`. A target workspace that already
// holds a matter or a file is refused with kConflict and left as it is.
Status copyWorkspace(const MatterStore& from, const MatterStore& to, std::string_view workspace,
                     const CopyProgress& progress);

}  // namespace calvero
