// Runs a command line or a program of the build (KLM71_BUILD_BIN) as a user
// would, and captures its exit status and output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace klm::testing {

struct Outcome {
  int status;
  std::string out;
};

// A shell command line; standard error goes where the line sends it.
inline Outcome RunCommandLine(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "cannot start: " + command};
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// `program` of the build's bin folder with `args` (shell words).
// `with_errors`: standard error is captured too (for the messages people see).
inline Outcome RunBuilt(const std::string& program, const std::string& args, bool with_errors = true) {
  return RunCommandLine(std::string(std::getenv("KLM71_BUILD_BIN")) + "/" + program + " " + args +
                        (with_errors ? " 2>&1" : " 2>/dev/null"));
}

}  // namespace klm::testing
