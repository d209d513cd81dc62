// The command line's subcommands. Each subcommand lives in its own file and
// registers itself with CALVERO_COMMAND; main() looks it up by name.
//
// A subcommand writes its result to standard output and returns 0, or writes
// one line to standard error and returns non-zero: kUsageStatus when the
// command line itself is wrong (an unknown option, a missing value, the
// wrong number of words), 1 when the work failed.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace calvero::cli {

// The options a subcommand accepts, by name without the leading "--".
struct OptionSpec {
  std::set<std::string> values = {};  // "--name VALUE" or "--name=VALUE"
  std::set<std::string> flags = {};   // "--name", with no value
};

// Parsed arguments: positional words and the options of an OptionSpec.
class Args {
 public:
  // Words after "--" are positional whatever they look like. An option not
  // in `accepted`, an option without its value (the next word missing or
  // itself an option: use --name=VALUE for a value that starts with "--")
  // and a flag given a value are errors: nullopt, and `error` says which in
  // one line.
  static std::optional<Args> parse(const std::vector<std::string>& words, const OptionSpec& accepted,
                                   std::string* error);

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

// The exit status of a command line that cannot be run as given.
inline constexpr int kUsageStatus = 2;

// Writes "calvero: {message}" to standard error and returns kUsageStatus.
int usageError(const std::string& message);

}  // namespace calvero::cli

#define CALVERO_COMMAND_CONCAT2(a, b) a##b
#define CALVERO_COMMAND_CONCAT(a, b) CALVERO_COMMAND_CONCAT2(a, b)
#define CALVERO_COMMAND(...)                                                      \
  static const bool CALVERO_COMMAND_CONCAT(calvero_command_registered_, __LINE__) = \
      ::calvero::cli::registerCommand(__VA_ARGS__)
