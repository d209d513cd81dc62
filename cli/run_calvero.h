// For the command line's tests: runs the built `calvero` through the shell
// and collects what it wrote, its exit status and how long it took.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace calvero::clitest {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
  std::chrono::milliseconds took{0};
};

inline std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// A shell command line, its standard error collected apart.
inline Outcome runShell(const std::string& command_line) {
  const std::filesystem::path err = std::filesystem::temp_directory_path() /
                                    ("calvero-stderr-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::string command = "( " + command_line + " ) 2>" + shellQuoted(err.string());
  Outcome result;
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int raw = pclose(pipe);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err);
  std::ostringstream text;
  text << in.rdbuf();
  result.err = text.str();
  std::error_code ec;
  std::filesystem::remove(err, ec);
  return result;
}

// The environment of a run: no display, no keyring.
inline const char* kQuietEnv = "env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";

// `calvero {words}` with `env` ("NAME=value …", already quoted) before it,
// without a display or a keyring, standard input from /dev/null.
inline Outcome runCalvero(const std::string& words, const std::string& env = "") {
  return runShell(std::string(kQuietEnv) + " " + env + " " + shellQuoted(CALVERO_EXE) + " " + words + " </dev/null");
}

}  // namespace calvero::clitest
