// Modes of what the package writes, whatever the umask, and the loader's
// refusal of code that others than its owner and the administrators could
// have replaced.
#include "platform/file_modes.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every test runs under the most permissive umask there is.
class FileModes : public ::testing::Test {
 protected:
  void SetUp() override { old_mask_ = ::umask(0); }
  void TearDown() override { ::umask(old_mask_); }
  mode_t old_mask_ = 022;
  testing::TempRoot root_;
};

TEST_F(FileModes, WhatThePackageWritesIsNeverWritableByOthers) {
  const fs::path folder = root_.path() / "a" / "b";
  ASSERT_TRUE(CreatePackageFolders(folder));
  EXPECT_EQ(ModeOf(root_.path() / "a"), 0755u);
  EXPECT_EQ(ModeOf(folder), 0755u);

  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(WriteFileAtomic(folder / "new.dat", bytes));
  EXPECT_EQ(ModeOf(folder / "new.dat"), 0644u);
  ASSERT_TRUE(WriteFileAtomic(folder / "lib.so", bytes, FileKind::kProgram));
  EXPECT_EQ(ModeOf(folder / "lib.so"), 0755u);

  // A file left world-writable by an earlier run loses that write access
  // when replaced, and the package's own files get their fixed modes back.
  ::chmod((folder / "new.dat").c_str(), 0666);
  ASSERT_TRUE(WriteFileAtomic(folder / "new.dat", bytes));
  EXPECT_EQ(ModeOf(folder / "new.dat"), 0664u);
  ::chmod((folder / "lib.so").c_str(), 0777);
  ASSERT_TRUE(CopyFileReplace(folder / "new.dat", folder / "lib.so", FileKind::kProgram));
  EXPECT_EQ(ModeOf(folder / "lib.so"), 0755u);
}

// On a root of the administrators' group (the system root, 2775) what is
// made below it stays the group's, so every administrator may replace it.
TEST_F(FileModes, FoldersOfTheAdministratorsGroupStayTheirs) {
  const group* admins = ::getgrnam("lpadmin");
  if (admins == nullptr) GTEST_SKIP() << "no group lpadmin on this machine";
  const fs::path shared = root_.path() / "system";
  ASSERT_TRUE(CreatePackageFolders(shared));
  ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), admins->gr_gid), 0) << "needs root or lpadmin";
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);

  ASSERT_TRUE(CreatePackageFolders(shared / "run"));
  EXPECT_EQ(ModeOf(shared / "run"), 02775u);
  const std::uint8_t bytes[] = {1};
  ASSERT_TRUE(WriteFileAtomic(shared / "run" / "data", bytes));
  EXPECT_EQ(ModeOf(shared / "run" / "data"), 0664u);
  ASSERT_TRUE(WriteFileAtomic(shared / "run" / "code.so", bytes, FileKind::kProgram));
  EXPECT_EQ(ModeOf(shared / "run" / "code.so"), 0755u);
  struct stat st {};
  ASSERT_EQ(::stat((shared / "run" / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, admins->gr_gid);
  // Code the group may write is still loadable: the group administers it.
  ::chmod((shared / "run" / "code.so").c_str(), 0775);
  ASSERT_EQ(::chown((shared / "run" / "code.so").c_str(), static_cast<uid_t>(-1), admins->gr_gid), 0);
  EXPECT_TRUE(CheckNotWritableByOthers(shared / "run" / "code.so"));
}

TEST_F(FileModes, CodeOthersCouldHaveReplacedIsRefusedAtLoadAndStart) {
  const char* bin = std::getenv("KLM71_BUILD_BIN");
  ASSERT_NE(bin, nullptr);
  const fs::path dir = root_.path() / "lib";
  ASSERT_TRUE(CreatePackageFolders(dir));
  ASSERT_TRUE(CopyFileReplace(fs::path(bin) / "KlmSample.so", dir / "KlmSample.so", FileKind::kProgram));
  const fs::path program = dir / "tool";
  std::ofstream(program) << "#!/bin/sh\nexit 0\n";
  ::chmod(program.c_str(), 0755);

  auto loaded = LoadModule(dir / "KlmSample.so");
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_TRUE(FreeModule(*loaded));
  ASSERT_TRUE(StartProgram(program, {}, {}));

  struct Case {
    const char* what;
    fs::path path;
    mode_t mode;
  } cases[] = {
      {"library writable by all", dir / "KlmSample.so", 0757},
      {"library writable by its group (not the administrators')", dir / "KlmSample.so", 0775},
      {"program writable by all", program, 0777},
      {"folder writable by all", dir, 0777},
  };
  for (const Case& c : cases) {
    const mode_t before = ModeOf(c.path);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    auto module = LoadModule(dir / "KlmSample.so");
    auto started = StartProgram(program, {}, {});
    const bool library_refused = !module, program_refused = !started;
    if (module) (void)FreeModule(*module);
    if (c.path == program) {
      EXPECT_TRUE(program_refused) << c.what;
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error().code, ERROR_ACCESS_DENIED);
      EXPECT_NE(started.error().message.find(program.string()), std::string::npos) << started.error().message;
    } else {
      EXPECT_TRUE(library_refused) << c.what;
      if (!module) {
        EXPECT_EQ(module.error().code, ERROR_ACCESS_DENIED) << c.what;
        EXPECT_NE(module.error().message.find("may be written by others"), std::string::npos)
            << module.error().message;
      }
      if (c.path == dir) {
        EXPECT_TRUE(program_refused) << c.what;
      }
    }
    ::chmod(c.path.c_str(), before);
  }
  // A sticky folder (as /tmp) lets nobody replace another's file.
  ::chmod(dir.c_str(), 01777);
  EXPECT_TRUE(CheckNotWritableByOthers(dir / "KlmSample.so"));
}

}  // namespace
}  // namespace klm::platform
