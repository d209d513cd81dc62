// verify_bundle: an exported bundle checked against its manifest. The
// bundle arrives as the command's payload (the page uploads the file the
// user chose); the check itself is export/bundle_check.h, which the command
// line runs on a file directly.
#include "app/use_case.h"
#include "export/bundle_check.h"

namespace calvero::cases {

Result<CommandOutput> verifyBundle(const CommandInput& in) {
  if (in.payload.empty()) {
    return makeError(ErrorCode::kInvalidArgument, "Choose the bundle to check: a ZIP file that Calvero exported.");
  }
  return CommandOutput{toJson(checkBundleBytes(in.payload)), std::nullopt, "", ""};
}

}  // namespace calvero::cases
