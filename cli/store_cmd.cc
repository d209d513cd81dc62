// calvero store copy: moves this computer's workspace into the firm's
// shared store (--to URL), or copies the shared workspace into this
// computer's own store (--from URL), as a backup the firm can keep. The
// target workspace must be empty; the copy is whole or nothing, and a line
// on standard output tells its progress every 100 matters. The intake
// line's signing secret is not copied: each computer keeps it in its own
// keyring.
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/store/data_dir.h"
#include "core/store/matter_store.h"
#include "core/store/store_address.h"
#include "core/store/store_copy.h"

namespace calvero::cli {
namespace {

constexpr const char* kUsage =
    "usage: calvero store copy --to URL | --from URL [--data-dir DIR] [--workspace W]";

int runStore(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, {.values = {"to", "from", "data-dir", "workspace"}}, &error);
  if (!args) return usageError(error);
  const auto to = args->option("to");
  const auto from = args->option("from");
  if (args->positional() != std::vector<std::string>{"copy"} || to.has_value() == from.has_value()) {
    return usageError(kUsage);
  }
  auto address = checkStoreAddress(to ? *to : *from);
  if (!address) return usageError(address.error().message);
  if (address->empty()) return usageError("--to and --from take the shared store's postgresql:// address");
  const std::string workspace = args->option("workspace").value_or("firm");

  std::filesystem::path data_dir;
  if (auto dir = args->option("data-dir")) {
    data_dir = *dir;
  } else {
    auto found = defaultDataDir();
    if (!found) return fail(found.error().message);
    data_dir = *found;
  }
  auto local = openMatterStore(data_dir, {"", ""});
  if (!local) return fail(local.error().message);
  auto shared = openMatterStore(data_dir, {*address, ""});
  if (!shared) return fail(shared.error().message);
  const MatterStore& source = to ? **local : **shared;
  const MatterStore& target = to ? **shared : **local;

  size_t total = 0;
  Status copied = copyWorkspace(source, target, workspace, [&](size_t done, size_t all) {
    total = all;
    std::cout << "Copied " << done << " of " << all << " matters" << std::endl;
  });
  if (!copied) return fail(copied.error().message);
  std::cout << "The " << workspace << " workspace (" << total << (total == 1 ? " matter" : " matters")
            << ") is now also at " << target.location() << "\n";
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

}  // namespace

CALVERO_COMMAND(Command{
    "store",
    "  calvero store copy --to URL         copy this computer's workspace into an empty shared one\n"
    "  calvero store copy --from URL       copy the shared workspace into this computer's empty one\n"
    "                                      (both take --data-dir DIR --workspace firm|sample)\n",
    90, runStore});

}  // namespace calvero::cli
