// Which workspace store to use, from its address.
//
//   ""                                  this computer's own store: the SQLite
//                                       files in the data folder
//   "postgresql://user@host:5432/db"    a firm's shared store on PostgreSQL
//                                       ("postgres://" is the same)
//
// Anything else is refused with the reason. An address may carry a password
// (libpq reads it), but no message, setting or listing ever shows it:
// addressWithoutPassword() is the form to print.
//
//   auto address = checkStoreAddress(flag_or_setting);
//   if (!address) return address.error();   // "… is not a store address: …"
//   auto store = openMatterStore(data_dir, {*address, keyring_password});
//
// Pure apart from openMatterStore, which makes (but does not connect) the
// store; thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/store/matter_store.h"

namespace calvero {

// The address trimmed of surrounding white space when it is "" or a
// postgresql:// address libpq can read; else kInvalidArgument saying why,
// with the address shown without its password.
Result<std::string> checkStoreAddress(std::string_view address);

// Whether the address is of the shared store (postgresql:// or postgres://).
bool isSharedStoreAddress(std::string_view address);

// Whether the address carries a password (in its user part or as a
// "password" parameter).
bool addressHasPassword(std::string_view address);

// The address with any password taken out: "postgresql://ana:pw@db/calvero"
// → "postgresql://ana@db/calvero". Safe on any text, readable or not.
std::string addressWithoutPassword(std::string_view address);

// `text` with every occurrence of the address's password (when it has one)
// replaced by "********": for messages of libraries that may echo it.
std::string withoutPassword(std::string_view text, std::string_view address);

struct StoreChoice {
  std::string address;   // checked; "" for this computer's own store
  std::string password;  // for a shared store whose address holds none; may be ""
};

// The store the choice names: the SQLite files in `data_dir`, or the shared
// store. Fails only for an address checkStoreAddress refuses.
Result<std::unique_ptr<MatterStore>> openMatterStore(const std::filesystem::path& data_dir,
                                                     const StoreChoice& choice);

}  // namespace calvero
