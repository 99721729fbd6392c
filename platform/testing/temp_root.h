// A fresh machine root for one test: KLM71_ROOT points at a new folder for
// the test's lifetime and is removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace klm::testing {

class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "klm71-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    if (const char* old = std::getenv("KLM71_ROOT")) previous_ = old, had_previous_ = true;
    setenv("KLM71_ROOT", path_.c_str(), 1);
  }
  ~TempRoot() {
    if (had_previous_) setenv("KLM71_ROOT", previous_.c_str(), 1);
    else unsetenv("KLM71_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string previous_;
  bool had_previous_ = false;
};

// No machine at all: KLM71_ROOT names a folder that does not exist, inside a
// fresh temporary one (the previous root comes back afterwards). Code that
// reads nothing from the machine leaves it absent (learning the code page only
// peeks at a store and makes none); opening the store (registry,
// spooler, setting a locale override) creates it.
class AbsentRoot {
 public:
  AbsentRoot() { setenv("KLM71_ROOT", (temp_.path() / "absent").c_str(), 1); }
  AbsentRoot(const AbsentRoot&) = delete;
  AbsentRoot& operator=(const AbsentRoot&) = delete;
  bool Touched() const { return std::filesystem::exists(temp_.path() / "absent"); }

 private:
  TempRoot temp_;
};

}  // namespace klm::testing
