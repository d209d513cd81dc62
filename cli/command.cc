/*
 * Parses subcommand arguments against an OptionSpec, keeps the table of registered subcommands,
 * reads input from files or standard input, and reports errors as one line on standard error.
 * Args::parse walks the words once, sorting them into positional words, option values and flags;
 * an unknown option gets a suggestion from unknownOption, which ranks the accepted names by
 * editDistance. The table is filled by registerCommand from static initialisers and read through
 * commands().
 */
#include "cli/command.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace calvero::cli {

namespace {

// The number of one-character edits that turn `a` into `b`.
size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the Levenshtein table: row[j] holds the distance from the first i characters of a
  // to the first j of b; "recordin" and "recording" give 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown option --recordin (did you mean --recording?)": the accepted
// option nearest to a misspelt one, when one is near: at most two edits
// away, or the start or a longer form of it.
std::string unknownOption(const std::string& name, const OptionSpec& accepted) {
  std::string nearest;
  size_t best = 3;  // at most two edits away
  for (const auto* names : {&accepted.values, &accepted.flags}) {
    for (const std::string& candidate : *names) {
      const bool prefix = name.starts_with(candidate) || candidate.starts_with(name);
      // A prefix either way counts as at most 2, so --work suggests --workspace though five edits
      // apart; only a strictly smaller distance replaces the nearest, so on a tie the name met
      // first, values before flags and each set in sorted order, is kept.
      const size_t distance = std::min(editDistance(name, candidate), prefix ? size_t{2} : SIZE_MAX);
      if (distance < best) {
        best = distance;
        nearest = candidate;
      }
    }
  }
  std::string message = "unknown option --" + name;
  if (!nearest.empty()) message += " (did you mean --" + nearest + "?)";
  return message;
}

// Longer than two characters, so "--" and "-" (standard input) are not options.
bool looksLikeOption(const std::string& word) { return word.size() > 2 && word.rfind("--", 0) == 0; }

}  // namespace

std::optional<Args> Args::parse(const std::vector<std::string>& words, const OptionSpec& accepted,
                                std::string* error) {
  Args args;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      args.positional_.insert(args.positional_.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              words.end());
      break;
    }
    if (!looksLikeOption(word)) {
      args.positional_.push_back(word);
      continue;
    }
    const size_t eq = word.find('=');
    // For --zone=UTC, eq is 6 and the name is the four characters from index 2, "zone".
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    // A name accepted as a flag is checked before the value names.
    if (accepted.flags.count(name)) {
      if (eq != std::string::npos) {
        *error = "option --" + name + " takes no value";
        return std::nullopt;
      }
      args.flags_.insert(name);
    } else if (!accepted.values.count(name)) {
      *error = unknownOption(name, accepted);
      return std::nullopt;
    } else if (eq != std::string::npos) {
      // Given twice, an option keeps its last value.
      args.options_[name] = word.substr(eq + 1);
    } else if (i + 1 < words.size() && !looksLikeOption(words[i + 1]) && words[i + 1] != "--") {
      args.options_[name] = words[++i];
    } else {
      *error = "option --" + name + " needs a value";
      return std::nullopt;
    }
  }
  return args;
}

std::optional<std::string> Args::option(const std::string& name) const {
  const auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

static std::map<std::string, Command>& registry() {
  // A function-local static is built on first call, so registrations from other files' static
  // initialisers find it ready whatever order they run in.
  static std::map<std::string, Command> table;
  return table;
}

bool registerCommand(Command command) {
  // A second command with the same name replaces the first.
  registry()[command.name] = std::move(command);
  // Returning a value lets CALVERO_COMMAND use the call to initialise a static bool.
  return true;
}

const std::map<std::string, Command>& commands() { return registry(); }

std::optional<std::string> readInput(const std::string& path, std::string* error) {
  if (path == "-") {
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    return buffer.str();
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "cannot read " + path + ": it is a folder";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() marks a failed read; reaching the end of the file is not treated as an error.
  if (in.bad()) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  return data;
}

int fail(const std::string& message) {
  std::cerr << "calvero: " << message << "\n";
  return 1;
}

int usageError(const std::string& message) {
  fail(message);
  return kUsageStatus;
}

}  // namespace calvero::cli
