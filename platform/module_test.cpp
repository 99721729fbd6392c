/*
 * Tests the module loader with two shared objects copied from the build folder into a temporary
 * root: KlmSample, which loads and exports SampleAnswer, and KlmRefuses, whose attach fails.
 * Before each test, KLM71_MODULE_LOG is pointed at calls.log in that root, and the tests read back
 * its "attach" and "detach" lines to count how often library code ran. Windows-style names (.dll
 * or .exe, any case, backslash separators) are expected to resolve to the .so file, a bare name to
 * the executable's own folder, and data loads to run no library code.
 */
#include "platform/module.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;

// The folder holding the built sample libraries: $KLM71_BUILD_BIN when set, else the folder of the
// running test executable.
fs::path BuildBin() {
  const char* bin = std::getenv("KLM71_BUILD_BIN");
  return bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path();
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // copy_file throws when a library is missing from the build folder, so the test fails in setup
    // instead of on a confusing load error.
    fs::copy_file(BuildBin() / "KlmSample.so", dir_ / "KlmSample.so");
    fs::copy_file(BuildBin() / "KlmRefuses.so", dir_ / "KlmRefuses.so");
    ::setenv("KLM71_MODULE_LOG", log_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KLM71_MODULE_LOG"); }
  // The whole log as one string; an empty string when no library has written it yet, since the
  // unopened stream yields nothing.
  std::string Log() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::TempRoot root_;
  // Members initialize in declaration order, so dir_ and log_ must stay below root_; placed above
  // it they would read a TempRoot not yet constructed.
  fs::path dir_ = root_.path();
  fs::path log_ = root_.path() / "calls.log";
};

TEST_F(ModuleTest, WindowsNamesFindTheSharedObjectInAnyCase) {
  // Each spelling, including the native name, must reach the same KlmSample.so; joining with "\\"
  // mimics a Windows path.
  for (std::string name : {"KlmSample.dll", "KLMSAMPLE.DLL", "klmsample.exe", "KlmSample.so"}) {
    auto module = LoadModule(dir_.string() + "\\" + name);
    ASSERT_TRUE(module.ok()) << name << ": " << module.error().message;
    EXPECT_EQ(ModulePath(*module), dir_ / "KlmSample.so");
    auto answer = reinterpret_cast<int (*)()>(GetSymbol(*module, "SampleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetSymbol(*module, "NoSuchExport"), nullptr);
    EXPECT_TRUE(FreeModule(*module).ok());
  }
  // Four names give four full cycles: each FreeModule drops the only reference and unloads, so the
  // next load attaches again.
  EXPECT_EQ(Log(), std::string("attach\ndetach\n").append("attach\ndetach\n")
                       .append("attach\ndetach\n").append("attach\ndetach\n"));
}

TEST_F(ModuleTest, SecondLoadCountsAReferenceAndAttachesOnce) {
  auto first = LoadModule(dir_ / "KlmSample.dll");
  // The same file under another case must return the same handle and only add a reference.
  auto second = LoadModule(dir_ / "klmsample.DLL");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_TRUE(FreeModule(*first).ok());
  // Only "attach" after the first free: the second reference keeps the library loaded.
  EXPECT_EQ(Log(), "attach\n");
  EXPECT_NE(GetSymbol(*second, "SampleAnswer"), nullptr);  // still loaded
  EXPECT_TRUE(FreeModule(*second).ok());
  EXPECT_EQ(Log(), "attach\ndetach\n");
  // A handle already freed and a null one both report ERROR_INVALID_HANDLE.
  EXPECT_EQ(FreeModule(*second).error().code, ERROR_INVALID_HANDLE);
  EXPECT_EQ(FreeModule(nullptr).error().code, ERROR_INVALID_HANDLE);
}

// The scoped handle drops its one reference exactly once, also after a move.
TEST_F(ModuleTest, ScopedModuleUnloadsOnceWhenTheLastOwnerGoes) {
  {
    ScopedModule outer;
    {
      ScopedModule inner(*LoadModule(dir_ / "KlmSample.dll"));
      ASSERT_TRUE(inner);
      // The move must leave inner empty, so its destruction at the end of the block frees nothing
      // and the log still shows no detach.
      outer = std::move(inner);
      EXPECT_FALSE(inner);
    }
    EXPECT_EQ(Log(), "attach\n");
    EXPECT_NE(GetSymbol(outer.get(), "SampleAnswer"), nullptr);
  }
  EXPECT_EQ(Log(), "attach\ndetach\n");
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoad) {
  // KlmRefuses refuses its attach, so the load itself must fail with ERROR_DLL_INIT_FAILED.
  auto module = LoadModule(dir_ / "KlmRefuses.dll");
  ASSERT_FALSE(module.ok());
  EXPECT_EQ(module.error().code, ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(Log(), "attach\n");  // no detach for a library that never attached
}

TEST_F(ModuleTest, LoadErrors) {
  EXPECT_EQ(LoadModule(dir_ / "Missing.dll").error().code, ERROR_MOD_NOT_FOUND);
  // A .so file that is only text: the .dll name maps to it, and loading reports
  // ERROR_BAD_EXE_FORMAT rather than not found.
  std::ofstream(dir_ / "Text.so") << "not a library";
  EXPECT_EQ(LoadModule(dir_ / "Text.dll").error().code, ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(Log(), "");
}

TEST_F(ModuleTest, BareNamesAreFoundBesideTheProgram) {
  // A name without a folder resolves in the folder of the running executable, not in dir_.
  auto module = LoadModule("KLMSAMPLE.DLL");
  ASSERT_TRUE(module.ok()) << module.error().message;
  EXPECT_EQ(ModulePath(*module).parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_TRUE(FreeModule(*module).ok());
}

TEST_F(ModuleTest, DataModulesRunNoCode) {
  std::ofstream(dir_ / "KLM71ut.dll") << "resources";
  // KLM71ut.dll exists under that name, so the lookup matches it ignoring case instead of mapping
  // it to a .so.
  auto exact = LoadModuleAsData(dir_.string() + "\\klm71UT.DLL");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(ModulePath(*exact), dir_ / "KLM71ut.dll");
  // No klmsample.dll exists, so the data load falls back to KlmSample.so; no symbol is found and
  // the empty log shows no attach ran.
  auto so = LoadModuleAsData(dir_ / "klmsample.dll");
  ASSERT_TRUE(so.ok());
  EXPECT_EQ(ModulePath(*so), dir_ / "KlmSample.so");
  EXPECT_EQ(GetSymbol(*so, "SampleAnswer"), nullptr);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(FreeModule(*exact).ok());
  EXPECT_TRUE(FreeModule(*so).ok());
  EXPECT_EQ(LoadModuleAsData(dir_ / "none.dll").error().code, ERROR_MOD_NOT_FOUND);
}

}  // namespace
}  // namespace klm::platform
