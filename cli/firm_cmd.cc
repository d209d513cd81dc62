// calvero firm show|set: the workspace's firm profile. The signing secret is
// read from standard input (never from an argument, where other users of the
// computer could see it) and is never printed: the profile shows only
// whether one is kept. When the profile has an intake line and the keyring
// cannot be read, `firm show` says so and fails rather than show the line as
// not connected.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app_session.h"
#include "cli/command.h"
#include "core/base/text.h"
#include "core/records/json.h"

namespace calvero::cli {
namespace {

constexpr const char* kUsage =
    "usage: calvero firm show | calvero firm set [--name N] [--state S] [--zone Z] "
    "[--firm-key K] [--secret-stdin]";

// The secret without echo when typed at a terminal; else all of standard input.
std::string readSecret() {
  if (::isatty(STDIN_FILENO) == 0) {
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    return std::string(text::trim(buffer.str()));
  }
  std::cerr << "Signing secret: " << std::flush;
  termios saved{};
  const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string secret;
  std::getline(std::cin, secret);
  if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << "\n";
  return std::string(text::trim(secret));
}

int printFirm(const Json& firm) {
  std::cout << stringify(firm, 2) << "\n";
  std::cout.flush();
  if (!std::cout) return fail("cannot write the output");
  return 0;
}

// Applies the options to the profile as Settings' fields do; false when one
// is not acceptable (`error` says which).
bool applyEdits(const Args& args, Json& firm, std::string* error) {
  if (auto name = args.option("name")) firm["name"] = *name;
  if (auto state = args.option("state")) {
    const std::string upper = text::asciiUpper(text::trim(*state));
    if (text::codePointCount(upper) > 2) {
      *error = "the home state is at most two characters (such as FL)";
      return false;
    }
    firm["state"] = upper;
    firm["serviceStates"] = Json::array({upper});
  }
  if (auto zone = args.option("zone")) firm["timezone"] = *zone;
  if (auto key = args.option("firm-key")) {
    if (!firm["intakeLine"].is_object()) firm["intakeLine"] = Json::object();
    firm["intakeLine"]["firmKey"] = std::string(text::trim(*key));
  }
  return true;
}

int runSet(const AppSession& session, const Args& args) {
  std::string error;
  if (session.workspace == "sample" && (args.option("firm-key") || args.flag("secret-stdin"))) {
    return fail("the sample workspace is not connected to a phone line");
  }
  auto current = session.invoke("get_firm");
  if (!current) return fail(current.error().message);
  Json firm = current->value["firm"];
  firm.erase("hasSecret");
  if (!applyEdits(args, firm, &error)) return fail(error);
  Json extra = {{"firm", firm}};
  if (args.flag("secret-stdin")) extra["secret"] = readSecret();
  auto saved = session.invoke("save_firm", std::move(extra));
  if (!saved) return fail(saved.error().message);
  // Without a keyring the rest of the profile is saved, the secret nowhere.
  if (const auto kept = saved->value.find("secretNotKept"); kept != saved->value.end()) {
    printFirm(saved->value["firm"]);
    return fail(kept->get<std::string>());
  }
  return printFirm(saved->value["firm"]);
}

int runFirm(const std::vector<std::string>& words) {
  std::string error;
  // --secret is known only to be refused with the way to give a secret.
  const auto args = Args::parse(
      words, workspaceOptions({.values = {"name", "state", "zone", "firm-key", "secret"}, .flags = {"secret-stdin"}}),
      &error);
  if (!args) return usageError(error);
  const auto& positional = args->positional();
  if (positional.size() != 1 || (positional[0] != "show" && positional[0] != "set")) {
    return usageError(kUsage);
  }
  if (args->option("secret")) {
    return usageError("the signing secret is read from standard input: use --secret-stdin");
  }
  // `firm set` needs something to change; `firm show` changes nothing.
  bool edits = args->flag("secret-stdin");
  for (const char* field : {"name", "state", "zone", "firm-key"}) edits = edits || args->option(field).has_value();
  if (edits != (positional[0] == "set")) return usageError(kUsage);
  const auto session = openAppSession(*args, &error);
  if (!session) return fail(error);
  if (positional[0] == "set") return runSet(*session, *args);
  auto current = session->invoke("get_firm");
  if (!current) return fail(current.error().message);
  // A secret the keyring cannot give is not a missing one: showing the
  // profile would say the intake line is not connected.
  if (const Json keyring = current->value.value("keyringError", Json()); keyring.is_string()) {
    return fail(keyring.get<std::string>());
  }
  return printFirm(current->value["firm"]);
}

}  // namespace

CALVERO_COMMAND(Command{
    "firm",
    "  calvero firm show                   the firm profile as JSON (the secret never shown)\n"
    "  calvero firm set [--name N] [--state S] [--zone Z] [--firm-key K] [--secret-stdin]\n"
    "                                      edit the profile; the secret comes from standard input\n",
    70, runFirm});

}  // namespace calvero::cli
