// Linked into every test program. Windows under test render offscreen unless
// the person running the test asks for a real display. Each test runs with a
// scratch folder of its own as HOME, XDG_DATA_HOME and TMPDIR, and with no
// system root, so a test without a machine root of its own gets a fresh
// private root instead of the user's or the system's; a test that leaves a
// file in the real user's private root fails. A run without KLM71_BUILD_BIN
// (which CTest sets) stops at once, saying what to set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const bool kOffscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0) == 0; }();

// The private root the user running the tests has outside any scratch folder.
fs::path RealPrivateRoot() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "klm71";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/klm71";
  return {};
}

// The names in the private root; SQLite's companion files come and go with
// any reader's connection, so they do not count.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return names;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) continue;
    names.insert(name);
  }
  return names;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("KLM71_BUILD_BIN")) {
      GTEST_FAIL() << "KLM71_BUILD_BIN is not set: run the tests through ctest (ctest --test-dir build/default), "
                      "or set it to the build's program folder, e.g. KLM71_BUILD_BIN=$PWD/build/default/bin";
    }
  }
};

class ScratchPerTest : public ::testing::EmptyTestEventListener {
 public:
  ScratchPerTest() : real_root_(RealPrivateRoot()) {
    std::string pattern = (fs::temp_directory_path() / "klm71-scratch-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    base_ = pattern;
    // Others may pass through, as through the temporary folder itself: tests
    // play other users on the roots they make inside.
    std::error_code ec;
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
    // Between tests (a suite's own set-up) the run's scratch folder serves.
    Enter(base_ / "suite");
  }
  ~ScratchPerTest() override {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

  void OnTestStart(const ::testing::TestInfo&) override {
    if (base_.empty()) return;
    scratch_ = base_ / std::to_string(++count_);
    Enter(scratch_);
    before_ = NamesIn(real_root_);
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (scratch_.empty()) return;
    for (const std::string& name : NamesIn(real_root_)) {
      if (!before_.contains(name)) {
        ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left " << (real_root_ / name)
                      << " in the user's private root; give the test a machine root of its own (TempRoot)";
      }
    }
    Enter(base_ / "suite");
    std::error_code ec;
    fs::remove_all(scratch_, ec);
    scratch_.clear();
  }

 private:
  static void Enter(const fs::path& folder) {
    std::error_code ec;
    for (const char* sub : {"home", "data", "tmp"}) fs::create_directories(folder / sub, ec);
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    setenv("KLM71_SYSTEM_ROOT", (folder / "no-system-root").c_str(), 1);
  }

  fs::path real_root_;
  fs::path base_;
  fs::path scratch_;
  int count_ = 0;
  std::set<std::string> before_;
};

const bool kRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new Environment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchPerTest);
  return true;
}();

}  // namespace
