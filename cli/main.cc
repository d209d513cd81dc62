// calvero: the command line front door.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "build_config.h"
#include "cli/command.h"
#include "core/store/store_address.h"

namespace {

void printHelp() {
  std::cout << "Calvero " << calvero::build::kVersion
            << " — intake calls into matter files.\n\n"
               "Usage:\n"
               "  calvero --help | --version\n";
  std::vector<const calvero::cli::Command*> sorted;
  for (const auto& [name, command] : calvero::cli::commands()) sorted.push_back(&command);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->order < b->order; });
  for (const auto* command : sorted) std::cout << command->usage;
  std::cout << "\nJSON goes to standard output; errors are one line on standard error.\n";
}

// Without a display there is no desktop window to open, so Calvero serves
// its interface to a browser instead.
bool hasNoDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

// With a display, `calvero` alone opens the desktop window: the program
// calvero-desktop beside this one (in a build folder, in shell/desktop/)
// takes over the process, with the same options. Returns only when there is
// none to run, as where the desktop libraries are not installed; browser
// mode serves instead.
void openDesktopWindow(const std::vector<std::string>& options) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::filesystem::path dir = self.parent_path();
  for (const auto& program : {dir / "calvero-desktop", dir.parent_path() / "shell" / "desktop" / "calvero-desktop"}) {
    if (::access(program.c_str(), X_OK) != 0) continue;
    std::vector<char*> args = {const_cast<char*>(program.c_str())};
    for (const std::string& option : options) args.push_back(const_cast<char*>(option.c_str()));
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
  }
}

// The value of a "--store" option among the words (before any "--"), when
// there is one.
std::optional<std::string> storeOption(const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") break;
    if (words[i].rfind("--store=", 0) == 0) return words[i].substr(8);
    if (words[i] == "--store" && i + 1 < words.size()) return words[i + 1];
  }
  return std::nullopt;
}

// Whether the words are only a "--store" option: `calvero --store URL`
// opens the window (or browser mode) on that store.
bool onlyStoreOption(const std::vector<std::string>& words) {
  return (words.size() == 1 && words[0].rfind("--store=", 0) == 0) ||
         (words.size() == 2 && words[0] == "--store");
}

// "--help" or "-h" among a subcommand's options (before any "--").
bool asksForHelp(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> words(argv + 1, argv + argc);
    // A store address that is not one is refused before anything starts.
    if (const auto store = storeOption(words)) {
      if (auto address = calvero::checkStoreAddress(*store); !address) {
        return calvero::cli::usageError(address.error().message);
      }
    }
    const bool window = words.empty() || onlyStoreOption(words);
    if (window && !hasNoDisplay()) openDesktopWindow(words);  // returns only when there is none
    if (window) words.insert(words.begin(), "serve");
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
      printHelp();
      return 0;
    }
    if (words[0] == "--version") {
      std::cout << "Calvero " << calvero::build::kVersion << "\n";
      return 0;
    }
    const auto& table = calvero::cli::commands();
    const auto it = table.find(words[0]);
    if (it == table.end()) {
      return calvero::cli::usageError("unknown command \"" + words[0] + "\" (see calvero --help)");
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (asksForHelp(rest)) {
      std::cout << "Usage:\n" << it->second.usage;
      return 0;
    }
    return it->second.run(rest);
  } catch (const std::exception& e) {
    return calvero::cli::fail(std::string("internal error: ") + e.what());
  }
}
