// Runs CUPS's own PPD checker on a file, when the machine has it (Debian
// package cups-client), so tests hold generated PPDs to what CUPS accepts.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace klm::testing {

inline std::optional<std::filesystem::path> FindCupsTestPpd() {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin"}) {
    const std::filesystem::path p = std::filesystem::path(dir) / "cupstestppd";
    if (std::filesystem::exists(p)) return p;
  }
  return std::nullopt;
}

struct PpdVerdict {
  int status;          // 0: no errors
  std::string report;  // everything it printed
};

inline PpdVerdict CupsTestPpd(const std::filesystem::path& tool, const std::filesystem::path& ppd) {
  const std::string command = "'" + tool.string() + "' -v '" + ppd.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "cannot start cupstestppd"};
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace klm::testing
