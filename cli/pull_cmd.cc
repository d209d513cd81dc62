// calvero pull: one inbox pull of the workspace, as Settings' check button
// runs it. Prints the since notice and the numbers of the new matters, or
// the failure notice on standard error.
#include <iostream>
#include <string>
#include <vector>

#include "cli/app_session.h"
#include "cli/command.h"

namespace calvero::cli {
namespace {

int runPull(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(words, workspaceOptions(), &error);
  if (!args) return usageError(error);
  if (!args->positional().empty()) return usageError("usage: calvero pull [--data-dir DIR] [--workspace W]");
  const auto session = openAppSession(*args, &error);
  if (!session) return fail(error);
  auto pulled = session->invoke("pull_inbox");
  if (!pulled) return fail(pulled.error().message);
  const Json& out = pulled->value;
  if (out.value("notice", Json()).is_string()) {
    std::string message = out["notice"].get<std::string>();
    if (out.value("cause", Json()).is_string()) message += " " + out["cause"].get<std::string>();
    return fail(message);
  }
  if (out.value("elsewhere", false)) {
    std::cout << "Another computer is collecting the firm's calls just now; they will be in the list when it is "
                 "done.\n";
  } else if (!out.value("sent", false)) {
    // Nothing is sent without the secret; when the keyring could not give
    // it, that is the thing to fix, not the profile.
    const auto firm = session->invoke("get_firm");
    if (!firm) return fail(firm.error().message);
    if (const Json keyring = firm->value.value("keyringError", Json()); keyring.is_string()) {
      return fail(keyring.get<std::string>());
    }
    std::cout << "The intake line is not connected: set a firm key and a signing secret with "
                 "calvero firm set.\n";
  } else if (out.value("sinceNotice", Json()).is_string()) {
    std::cout << out["sinceNotice"].get<std::string>() << "\n";
    for (const Json& m : out["matters"]) {
      std::cout << m["no"].get<std::string>() << "  " << m["title"].get<std::string>() << "\n";
    }
  } else {
    std::cout << "No new calls.\n";
  }
  std::cout.flush();
  if (!std::cout) return fail("cannot write the output");
  return 0;
}

}  // namespace

CALVERO_COMMAND(Command{
    "pull",
    "  calvero pull                        collect new calls from the intake line\n",
    80, runPull});

}  // namespace calvero::cli
