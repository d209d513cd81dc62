#include "cli/command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace calvero::cli {

std::optional<Args> Args::parse(const std::vector<std::string>& words,
                                const std::set<std::string>& flags, std::string* error) {
  Args args;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() > 2 && word.rfind("--", 0) == 0) {
      std::string name = word.substr(2);
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        args.options_[name.substr(0, eq)] = name.substr(eq + 1);
      } else if (flags.count(name)) {
        args.flags_.insert(name);
      } else if (i + 1 < words.size()) {
        args.options_[name] = words[++i];
      } else {
        *error = "option --" + name + " needs a value";
        return std::nullopt;
      }
    } else {
      args.positional_.push_back(word);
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
  static std::map<std::string, Command> table;
  return table;
}

bool registerCommand(Command command) {
  registry()[command.name] = std::move(command);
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

}  // namespace calvero::cli
