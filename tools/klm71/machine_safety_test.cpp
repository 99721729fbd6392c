// What a hostile user or a full disk must not get from klm71: code planted
// through a permissive umask, a half-made change reported as made, reads
// stopped by a disk without room.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

namespace fs = std::filesystem;
using klm::testing::Klm71;
using klm::testing::Outcome;
using klm::testing::RunCommandLine;

bool Has(const Outcome& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

class MachineSafety : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KLM71_ADMIN", "1", 1); }
  void TearDown() override { unsetenv("KLM71_ADMIN"); }
  klm::testing::TempRoot root_;
};

// After "umask 000; klm71 install" nothing of the machine root may be
// written by others (by its group only where the group is the
// administrators'), programs and libraries are 0755, and code made
// writable by others afterwards is refused at load, saying why.
TEST_F(MachineSafety, AnInstallUnderUmaskZeroLeavesNothingOthersMayWrite) {
  const std::string umask0 = "umask 000; " + std::string(std::getenv("KLM71_BUILD_BIN")) + "/klm71 ";
  ASSERT_EQ(RunCommandLine(umask0 + "install -q 2>&1").status, 0);
  ASSERT_EQ(RunCommandLine(umask0 + "printer add LM --port COM1: -q 2>&1").status, 0);
  const group* admins = ::getgrnam("lpadmin");
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (S_ISLNK(st.st_mode)) continue;
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << entry.path() << " is writable by all";
    if ((st.st_mode & S_IWGRP) != 0)
      EXPECT_TRUE(admins && st.st_gid == admins->gr_gid) << entry.path() << " is writable by its group";
  }
  const fs::path data = root_.path() / "spool" / "drivers" / "x64" / "3";
  for (const char* program : {"KLM71ui.so", "KLM71i6.so", "KLM71pc", "KLM71ct", "libklm71_platform.so"})
    EXPECT_EQ(fs::status(data / program).permissions(), static_cast<fs::perms>(0755)) << program;
  EXPECT_EQ(fs::status(data / "klm71ad.qmd").permissions(), static_cast<fs::perms>(0644));
  ASSERT_EQ(Klm71("caps LM DC_PAPERS").status, 0);

  struct Case {
    fs::path path;
    mode_t mode;
  } cases[] = {{data / "KLM71ui.so", 0757}, {data, 0777}};
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    const Outcome r = Klm71("caps LM DC_PAPERS");
    EXPECT_NE(r.status, 0) << c.path << ": " << r.out;
    EXPECT_TRUE(Has(r, "may be written by others")) << r.out;
    EXPECT_TRUE(Has(r, c.path.string())) << r.out;
    ::chmod(c.path.c_str(), c.mode == 0777 ? 0755 : 0755);
  }
  // A reinstall takes the write access away again.
  ASSERT_EQ(::chmod((data / "KLM71i6.so").c_str(), 0777), 0);
  ASSERT_EQ(Klm71("install -q").status, 0);
  EXPECT_EQ(fs::status(data / "KLM71i6.so").permissions(), static_cast<fs::perms>(0755));
}

// A plain user's own printing defaults ("klm71 open preferences", that is
// "preferences --user-default") are theirs to keep on a root they cannot
// change: OK stores them, they see them again, and nobody else does.
TEST_F(MachineSafety, APlainUserKeepsTheirOwnPreferencesOnARootTheyCannotChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play a plain user";
  ASSERT_EQ(Klm71("install -q").status, 0);
  ASSERT_EQ(Klm71("printer add LM --port COM1: -q").status, 0);
  ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
  const fs::path home = root_.path() / "home";
  fs::create_directories(home);
  std::ofstream(home / "ok.script") << "click 1\n";
  ASSERT_EQ(::chown(home.c_str(), 40003, 40003), 0);
  const std::string as_user = "setpriv --reuid=40003 --regid=40003 --clear-groups env -u KLM71_ADMIN HOME='" +
                              home.string() + "' XDG_DATA_HOME='" + (home / "data").string() + "' TMPDIR='" +
                              home.string() + "' " + std::getenv("KLM71_BUILD_BIN") + "/klm71 ";
  const Outcome edited = RunCommandLine(as_user + "preferences LM --user-default --script '" +
                                        (home / "ok.script").string() + "' 2>&1");
  EXPECT_EQ(edited.status, 0) << edited.out;
  EXPECT_TRUE(Has(edited, "Stored as this user's default")) << edited.out;
  const Outcome mine = RunCommandLine(as_user + "printer show LM --json 2>/dev/null");
  ASSERT_EQ(mine.status, 0) << mine.out;
  EXPECT_EQ(nlohmann::json::parse(mine.out)["user_devmode_bytes"], 496) << mine.out;
  EXPECT_EQ(nlohmann::json::parse(Klm71("printer show LM --json", false).out)["user_devmode_bytes"], 0)
      << "another user's default showed";
}

// A small file system of its own (tmpfs), filled up: reads still answer, a
// change is made whole or refused saying that the disk is full, and a
// refused change leaves nothing of itself behind.
class FullDisk : public MachineSafety {
 protected:
  void SetUp() override {
    MachineSafety::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    mount_ = root_.path() / "small";
    fs::create_directories(mount_);
    if (RunCommandLine("mount -t tmpfs -o size=256m tmpfs '" + mount_.string() + "' 2>&1").status != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted_ = true;
    setenv("KLM71_ROOT", (mount_ / "root").c_str(), 1);
  }
  void TearDown() override {
    if (mounted_) (void)RunCommandLine("umount '" + mount_.string() + "' 2>&1");
    MachineSafety::TearDown();
  }
  // Fills the file system up to `free_bytes` left.
  void LeaveFree(std::uintmax_t free_bytes) {
    const fs::path filler = mount_ / "filler";
    fs::remove(filler);
    (void)RunCommandLine("dd if=/dev/zero of='" + filler.string() + "' bs=4k 2>/dev/null");
    const std::uintmax_t size = fs::file_size(filler);
    fs::resize_file(filler, size > free_bytes ? size - free_bytes : 0);
  }
  nlohmann::json Shown(const std::string& printer) {
    const Outcome r = Klm71("printer show " + printer + " --json", false);
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  fs::path mount_;
  bool mounted_ = false;
};

TEST_F(FullDisk, ReadsWorkAndAChangeIsWholeOrRefusedSayingTheDiskIsFull) {
  ASSERT_EQ(Klm71("install -q").status, 0);
  ASSERT_EQ(Klm71("printer add LM --port COM1: -q").status, 0);
  const std::size_t data_values = Shown("LM")["printer_data"].size();
  ASSERT_GT(data_values, 0u);

  LeaveFree(0);
  for (const char* read : {"printer list", "printer show LM", "caps LM", "forms", "reg get SOFTWARE", "locale show"}) {
    const Outcome r = Klm71(read);
    EXPECT_EQ(r.status, 0) << read << " on a full disk: " << r.out;
  }
  const Outcome added = Klm71("printer add Low --port COM1:");
  EXPECT_NE(added.status, 0) << added.out;
  EXPECT_TRUE(Has(added, "disk is full")) << added.out;
  EXPECT_FALSE(Has(Klm71("printer list"), "Low"));
  const Outcome set = Klm71("reg set 'SOFTWARE\\New\\Deep' v --dword 1");
  EXPECT_NE(set.status, 0) << set.out;
  EXPECT_TRUE(Has(set, "disk is full")) << set.out;
  EXPECT_NE(Klm71("reg get 'SOFTWARE\\New'").status, 0) << "the new keys were left behind";

  // A few KB more or less: each add is whole, or refused and absent.
  for (std::uintmax_t kb : {4, 8, 16, 32, 48, 64, 96, 128, 256}) {
    LeaveFree(kb * 1024);
    const std::string name = "Low" + std::to_string(kb);
    const Outcome r = Klm71("printer add " + name + " --port COM1:");
    const nlohmann::json shown = Shown(name);
    if (r.status == 0) {
      EXPECT_TRUE(Has(r, "Added printer " + name)) << r.out;
      ASSERT_FALSE(shown.is_null()) << kb << " KB: said added, but is not";
      EXPECT_EQ(shown["printer_data"].size(), data_values) << kb << " KB free: " << shown.dump();
    } else {
      EXPECT_TRUE(Has(r, "disk is full")) << kb << " KB: " << r.out;
      EXPECT_FALSE(Has(r, "Added printer")) << r.out;
      EXPECT_TRUE(shown.is_null()) << kb << " KB: refused, but there: " << shown.dump();
    }
  }
}

}  // namespace
