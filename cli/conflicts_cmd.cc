// `calvero conflicts check NAME …`: the conflict check of a name against
// every party of every matter, before the call is taken. Nothing is stored.
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app_session.h"
#include "core/records/json.h"

namespace calvero::cli {
namespace {

constexpr const char* kUsage =
    "usage: calvero conflicts check NAME [--company] [--other-side] [--phone P] [--email E] [--json] "
    "[--data-dir DIR] [--workspace W]";

std::string score(const Json& value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << value.get<double>();
  return out.str();
}

void printMatches(const Json& answer) {
  const Json& party = answer["party"];
  const Json& matches = answer["matches"];
  const size_t checked = answer["checked"].get<size_t>();
  std::cout << "Checked \"" << party["name"].get<std::string>() << "\" ("
            << (party["role"] == "client" ? "prospective client" : "other side") << ") against " << checked
            << (checked == 1 ? " matter: " : " matters: ");
  if (matches.empty()) {
    std::cout << "no matches.\n";
  } else {
    std::cout << matches.size() << (matches.size() == 1 ? " match.\n" : " matches.\n");
  }
  for (const Json& match : matches) {
    std::cout << "  " << match["no"].get<std::string>() << "  " << match["title"].get<std::string>() << "\n"
              << "    " << match["matchedName"].get<std::string>() << ", " << match["role"].get<std::string>()
              << " there · " << (match["adverse"].get<bool>() ? "Adverse match" : "Possible match") << " · "
              << match["basis"].get<std::string>() << " " << score(match["score"]) << "\n"
              << "    " << match["reason"].get<std::string>() << "\n";
  }
  std::cout << "Nothing was stored.\n";
}

int runConflicts(const std::vector<std::string>& words) {
  std::string error;
  const auto args = Args::parse(
      words, workspaceOptions({.values = {"phone", "email"}, .flags = {"company", "other-side", "json"}}), &error);
  if (!args) return usageError(error);
  if (args->positional().size() != 2 || args->positional()[0] != "check") return usageError(kUsage);
  auto session = openAppSession(*args, &error);
  if (!session) return fail(error);
  Json look_up = {{"name", args->positional()[1]},
                  {"company", args->flag("company")},
                  {"side", args->flag("other-side") ? "other" : "client"}};
  if (auto phone = args->option("phone")) look_up["phone"] = *phone;
  if (auto email = args->option("email")) look_up["email"] = *email;
  auto answer = session->invoke("check_name", look_up);
  if (!answer) return fail(answer.error().message);
  if (args->flag("json")) {
    std::cout << stringify(answer->value, 2) << "\n";
  } else {
    printMatches(answer->value);
  }
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write the output");
}

}  // namespace

CALVERO_COMMAND(Command{"conflicts",
                        "  calvero conflicts check NAME [--company] [--other-side] [--phone P] [--email E] [--json]\n"
                        "                                      check a name (the caller's, or with --other-side\n"
                        "                                      someone on the other side) against every party of\n"
                        "                                      every matter, as the conflict check does; nothing\n"
                        "                                      is stored\n",
                        45, runConflicts});

}  // namespace calvero::cli
