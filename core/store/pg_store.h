// The shared workspace store: one PostgreSQL database, reached with libpq,
// holding every workspace of a firm for all of its computers at once.
//
// The layout (store version 1) lives in the first schema of the role's
// search path: the tables "matters", "blobs" and "meta", each keyed by
// workspace, the one-row table "calvero_store" holding the layout's version,
// and the sequence "calvero_changes" that numbers every write of a matter
// (the change counter). It is created on first use in a schema that holds
// no table; a schema that holds other tables but no "calvero_store", and a
// store of a newer version, are refused with kDataLoss and left as they are.
//
// A write transaction first takes a transaction-level advisory lock on its
// workspace (pg_advisory_xact_lock), so writers on every computer take
// turns: numbering, the conflict check and the insert of a new call see
// every matter committed before them. Because matters are numbered in the
// change counter while the lock is held, the counter's order is the order
// of the commits, and "the heads written after N" never misses one. A
// reading transaction is REPEATABLE READ, one snapshot.
//
// Failure is quick and plain. Connecting gives up after 4 s per address;
// TCP keepalives and a user timeout notice a server that vanished within
// some 8 s; waiting for another writer gives up after 15 s. Every error is
// one line that names the store by its address without the password, as
// does location(). Passwords follow libpq: in the address, PGPASSWORD,
// ~/.pgpass, or one handed to the constructor (kept in the keyring).
//
// Thread behaviour: any number of threads may use one store; idle
// connections are kept in a small pool between operations, and one that
// the server has closed meanwhile is replaced without the caller seeing it.
#pragma once

#include <memory>
#include <string>

#include "core/store/matter_store.h"

namespace calvero {

class PostgresMatterStore final : public MatterStore {
 public:
  // `address` is a checked postgresql:// address (checkStoreAddress in
  // store_address.h); `password` is used when the address holds none, and
  // may be empty. Nothing is connected until the first operation.
  explicit PostgresMatterStore(std::string address, std::string password = "");
  ~PostgresMatterStore() override;

  std::string location() const override;
  Status write(std::string_view workspace,
               const std::function<Status(StoreTransaction&)>& body) const override;
  Status read(std::string_view workspace,
              const std::function<Status(StoreReader&)>& body) const override;
  Result<std::vector<MatterSummary>> matterSummaries(std::string_view workspace) const override;
  Result<int64_t> changeCounter(std::string_view workspace) const override;
  // A session-level advisory lock, held on a connection of its own.
  Result<std::unique_ptr<InboxHold>> holdInbox(std::string_view workspace) const override;
  Result<std::vector<TextHit>> searchText(std::string_view workspace, const TextQuery& query,
                                          const TextSearchLimits& limits) const override;

  // Connects, creates the layout in an empty schema and checks its version:
  // Ok when the store can be used, else the one-line reason it cannot.
  Status check() const;

  struct Pool;

 private:
  std::unique_ptr<Pool> pool_;
};

}  // namespace calvero
