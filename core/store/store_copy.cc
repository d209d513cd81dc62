/*
 * Copies one workspace from a source store into a target store: the source is read inside
 * from.read and, nested within it, the target is written inside one to.write transaction. In that
 * transaction the target is first checked to hold no matters and no stored files. Then matters are
 * copied in batches of kCopyBatch with progress reports, then stored files one at a time, then
 * each key of kMetaKeys. The first step that fails returns its status out through both callbacks,
 * so the later steps never run.
 */
#include "core/store/store_copy.h"

#include <string>
#include <vector>

#include "core/store/matter_store.h"

namespace calvero {
namespace {

// The target must hold nothing that the copy could clash with or mix into.
Status checkEmpty(StoreReader& to, const MatterStore& target, std::string_view workspace) {
  auto ids = to.matterIds();
  if (!ids) return ids.error();
  auto keys = to.blobKeys();
  if (!keys) return keys.error();
  // Meta values are not looked at, so a target holding only, say, a last-opened time still counts
  // as empty.
  if (ids->empty() && keys->empty()) return Ok{};
  // Matters are named first: a target with 2 matters and 5 files reads "2 matters"; files are
  // counted only when there is no matter.
  const std::string holds = !ids->empty() ? std::to_string(ids->size()) + (ids->size() == 1 ? " matter" : " matters")
                                          : std::to_string(keys->size()) + (keys->size() == 1 ? " file" : " files");
  return makeError(ErrorCode::kConflict, "The \"" + std::string(workspace) + "\" workspace at " +
                                             target.location() + " already holds " + holds +
                                             "; a workspace is copied only into an empty one, and nothing was copied");
}

Status copyMatters(StoreReader& from, StoreTransaction& to, const CopyProgress& progress) {
  auto ids = from.matterIds();
  if (!ids) return ids.error();
  std::vector<Matter> batch;
  size_t copied = 0;
  for (const std::string& id : *ids) {
    auto matter = from.getMatter(id);
    if (!matter) return matter.error();
    // An id whose matter reads back as absent is skipped, yet it still counts in the total passed
    // to progress.
    if (!*matter) continue;
    batch.push_back(std::move(**matter));
    // Matters are flushed only when a full batch of kCopyBatch is gathered; a partial batch stays
    // for the insert after the loop.
    if (batch.size() < kCopyBatch) continue;
    if (Status s = to.insertMatters(batch); !s) return s;
    copied += batch.size();
    batch.clear();
    if (progress) progress(copied, ids->size());
  }
  if (!batch.empty()) {
    if (Status s = to.insertMatters(batch); !s) return s;
    copied += batch.size();
  }
  // With 250 matters the loop reports 100 and 200, and this reports 250; with exactly 200, the
  // loop already reported 200, so nothing repeats; with no matter copied, it still reports once.
  if (progress && (copied % kCopyBatch != 0 || copied == 0)) progress(copied, ids->size());
  return Ok{};
}

Status copyBlobs(StoreReader& from, StoreTransaction& to) {
  auto keys = from.blobKeys();
  if (!keys) return keys.error();
  for (const std::string& key : *keys) {
    // One file at a time: only the largest recording is ever in memory.
    auto blob = from.getBlob(key);
    if (!blob) return blob.error();
    // A key whose file reads back as absent is skipped, as with matters.
    if (!*blob) continue;
    if (Status s = to.putBlob(key, **blob); !s) return s;
  }
  return Ok{};
}

Status copyMeta(StoreReader& from, StoreTransaction& to) {
  for (std::string_view key : kMetaKeys) {
    auto value = from.getMeta(key);
    if (!value) return value.error();
    if (!*value) continue;
    Json copied = std::move(**value);
    // A profile is stored without its secret; one that somehow held it
    // would not take it along.
    if (key == kMetaFirm && copied.is_object() && copied.contains("intakeLine") &&
        copied["intakeLine"].is_object()) {
      copied["intakeLine"].erase("secret");
    }
    if (Status s = to.setMeta(key, copied); !s) return s;
  }
  return Ok{};
}

}  // namespace

Status copyWorkspace(const MatterStore& from, const MatterStore& to, std::string_view workspace,
                     const CopyProgress& progress) {
  // The target transaction runs inside the source's read callback, so the source view stays open
  // for the whole copy.
  return from.read(workspace, [&](StoreReader& source) -> Status {
    return to.write(workspace, [&](StoreTransaction& target) -> Status {
      if (Status s = checkEmpty(target, to, workspace); !s) return s;
      if (Status s = copyMatters(source, target, progress); !s) return s;
      if (Status s = copyBlobs(source, target); !s) return s;
      return copyMeta(source, target);
    });
  });
}

}  // namespace calvero
