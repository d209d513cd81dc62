// The command line's subcommands. Each subcommand lives in its own file and
// registers itself with CALVERO_COMMAND; main() looks it up by name.
//
// A subcommand writes its result to standard output and returns 0, or writes
// one line to standard error and returns non-zero.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace calvero::cli {

// Parsed arguments: positional words and "--name value" / "--flag" options.
class Args {
 public:
  // `flags` are options that take no value. Unknown options are accepted and
  // kept; a missing value is an error reported by parse().
  static std::optional<Args> parse(const std::vector<std::string>& words,
                                   const std::set<std::string>& flags, std::string* error);

  const std::vector<std::string>& positional() const { return positional_; }
  std::optional<std::string> option(const std::string& name) const;
  bool flag(const std::string& name) const { return flags_.count(name) > 0; }

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
  std::set<std::string> flags_;
};

struct Command {
  std::string name;    // "transcript", "analyse", …
  std::string usage;   // one or more lines for --help
  int order = 0;       // place in --help
  std::function<int(const std::vector<std::string>& words)> run;  // words after the name
};

bool registerCommand(Command command);
const std::map<std::string, Command>& commands();

// Reads a whole file, or standard input for "-". On failure returns nullopt
// and sets `error` to a one-line message.
std::optional<std::string> readInput(const std::string& path, std::string* error);

// Writes "calvero: {message}" to standard error and returns 1.
int fail(const std::string& message);

}  // namespace calvero::cli

#define CALVERO_COMMAND_CONCAT2(a, b) a##b
#define CALVERO_COMMAND_CONCAT(a, b) CALVERO_COMMAND_CONCAT2(a, b)
#define CALVERO_COMMAND(...)                                                      \
  static const bool CALVERO_COMMAND_CONCAT(calvero_command_registered_, __LINE__) = \
      ::calvero::cli::registerCommand(__VA_ARGS__)
