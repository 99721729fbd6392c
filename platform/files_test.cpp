/*
 * Checks the file helpers against real files in a temporary folder that each test gets fresh from
 * the fixture. Put lays files down with the standard library, so only the calls under test go
 * through the helpers. Get turns a read into text, or "<error>" on any failure, so reads compare
 * as plain strings. The cases cover separator conversion, case-insensitive lookup and its
 * per-thread listings, file identity, whole and bounded reads, and replacement by atomic write or
 * copy, including what each failure leaves behind.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;

// Makes missing parent folders first, so a test can name a file in a folder not yet made; binary
// mode keeps bytes such as "\0\x01\xff" unchanged.
void Put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every error becomes "<error>", a text no test writes, so a missing or unreadable file compares
// unequal to any content.
std::string Get(const fs::path& p) {
  auto bytes = ReadWholeFile(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<error>";
}

// Views the string's bytes without copying, so the span is valid only while the viewed storage
// lives; the literals passed here outlive each call.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class FilesTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  // Declared after root_, so it is initialised from an already constructed TempRoot: members are
  // initialised in declaration order.
  fs::path dir_ = root_.path();
};

TEST_F(FilesTest, WindowsSeparatorsBecomeNative) {
  EXPECT_EQ(FromWindowsPath("C:\\T\\log.txt"), fs::path("C:/T/log.txt"));
  EXPECT_EQ(FromWindowsPath("\\3\\beKLM71.dat"), fs::path("/3/beKLM71.dat"));
  EXPECT_EQ(FromWindowsPath("a/b\\..\\c"), fs::path("a/b/../c"));
}

TEST_F(FilesTest, ResolvesComponentByComponentIgnoringCase) {
  Put(dir_ / "Data" / "KLM71ed.txt", "x");
  Put(dir_ / "Data" / "same.txt", "lower");
  Put(dir_ / "Data" / "SAME.txt", "upper");
  struct Case {
    std::string query;
    fs::path expected;
  } cases[] = {
      {"data/klm71ED.TXT", dir_ / "Data" / "KLM71ed.txt"},
      {"DATA\\klm71ed.txt", dir_ / "Data" / "KLM71ed.txt"},
      {"Data/SAME.txt", dir_ / "Data" / "SAME.txt"},        // exact match wins
      {"Data/same.TXT", dir_ / "Data" / "SAME.txt"},        // else the smallest name
      {"data/New File.txt", dir_ / "Data" / "New File.txt"},  // new leaf keeps its name
      {"nothing/Here.txt", dir_ / "nothing" / "Here.txt"},
  };
  // The query is joined with '/' while some queries hold '\', so mixed separators must resolve
  // too; "Data/same.TXT" matches both same.txt and SAME.txt, and 'S' (0x53) sorts before 's'
  // (0x73).
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveCaseInsensitive(dir_.string() + "/" + c.query), c.expected) << c.query;
  }
}

// Listings are kept per thread: every change to the folder must show at the
// next lookup, whether the kept listing was taken right after the previous
// change or once the folder had settled.
TEST_F(FilesTest, LookupsFollowTheFolderAsItChanges) {
  // Runs twice: with lookups right after each change, and with 150 ms pauses so the kept listing
  // is taken once the folder has settled.
  for (const bool settle : {false, true}) {
    const fs::path folder = dir_ / (settle ? "settled" : "fresh");
    const fs::path asked = folder / "Late.DAT";
    auto lookup = [&] { return ResolveCaseInsensitive(asked); };
    auto after_settling = [&] {
      if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return lookup();
    };
    fs::create_directories(folder);
    // With the folder still empty nothing matches, so the path comes back as asked.
    EXPECT_EQ(after_settling(), asked) << settle;
    Put(folder / "LATE.dat", "x");
    EXPECT_EQ(lookup(), folder / "LATE.dat") << settle;
    EXPECT_EQ(after_settling(), folder / "LATE.dat") << settle;
    // The rename changes only the case, so a listing kept from before must not answer the next
    // lookup.
    fs::rename(folder / "LATE.dat", folder / "late.dat");
    EXPECT_EQ(lookup(), folder / "late.dat") << settle;
    EXPECT_EQ(after_settling(), folder / "late.dat") << settle;
    fs::remove(folder / "late.dat");
    EXPECT_EQ(lookup(), asked) << settle;
    EXPECT_EQ(Get(asked), "<error>") << settle;
  }
}

// Identity is what the kept catalogue trusts: a same-size replacement by
// rename and a same-size rewrite in place must both change it.
TEST_F(FilesTest, IdentityChangesWithEveryReplacement) {
  const fs::path file = dir_ / "a.qmd";
  Put(file, "1234");
  const FileIdentity written = IdentifyFile(file);
  EXPECT_TRUE(written.exists);
  // The file was just written, so its last change lies within the current tick and the identity
  // cannot be settled yet.
  EXPECT_FALSE(written.settled);  // changed a moment ago
  ASSERT_TRUE(WriteFileAtomic(file, Bytes("5678")));
  const FileIdentity renamed = IdentifyFile(file);
  EXPECT_NE(renamed, written);
  EXPECT_NE(renamed.inode, written.inode);

  // Waiting 150 ms lets the file's times fall far enough behind that the identity taken next
  // counts as settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const FileIdentity settled = IdentifyFile(file);
  EXPECT_TRUE(settled.settled);
  EXPECT_EQ(settled, renamed);
  // The stream truncates and rewrites in place: same inode and same size, so only the times can
  // tell this version from the last.
  Put(file, "abcd");  // same inode, same size
  EXPECT_NE(IdentifyFile(file), settled);

  const FileIdentity absent = IdentifyFile(dir_ / "none");
  EXPECT_FALSE(absent.exists);
  EXPECT_TRUE(absent.settled);
}

TEST_F(FilesTest, ReadReportsWhatIsMissing) {
  Put(dir_ / "a.txt", "abc");
  EXPECT_EQ(Get(dir_ / "A.TXT"), "abc");
  EXPECT_EQ(ReadWholeFile(dir_ / "b.txt").error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadWholeFile(dir_ / "no" / "b.txt").error().code, ERROR_PATH_NOT_FOUND);
  // Reading a folder is refused as access denied, not reported as missing.
  EXPECT_EQ(ReadWholeFile(dir_).error().code, ERROR_ACCESS_DENIED);
  Put(dir_ / "empty", "");
  EXPECT_EQ(Get(dir_ / "empty"), "");
}

TEST_F(FilesTest, AHeadReadTakesNoMoreThanAsked) {
  Put(dir_ / "a.txt", "abcdef");
  const struct {
    fs::path path;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {dir_ / "a.txt", 4, "abcd"},
      {dir_ / "A.TXT", 4, "abcd"},  // found as ReadWholeFile finds it
      {dir_ / "a.txt", 6, "abcdef"},
      {dir_ / "a.txt", 100, "abcdef"},
      {dir_ / "a.txt", 0, ""},
  };
  // Covers a limit below, at and above the file's size, and zero, which yields an empty success
  // rather than an error.
  for (const auto& c : cases) {
    auto bytes = ReadFileHead(c.path, c.max);
    ASSERT_TRUE(bytes) << c.path << " " << c.max;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected) << c.max;
  }
  EXPECT_EQ(ReadFileHead(dir_ / "b.txt", 4).error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFileHead(dir_, 4).error().code, ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, AtomicWriteReplacesTheExistingFileWhateverTheCase) {
  Put(dir_ / "Out.BIN", "old contents");
  ::chmod((dir_ / "Out.BIN").c_str(), 0640);
  // The target is named with a '\' and in another case, so the write must land on the existing
  // Out.BIN and keep its 0640 mode.
  ASSERT_TRUE(WriteFileAtomic(dir_.string() + "\\out.bin", Bytes("new")).ok());
  EXPECT_EQ(Get(dir_ / "Out.BIN"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "Out.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the target remains: no second spelling, no temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, AtomicWriteRefusalsLeaveTheOldFileAndNoTemporary) {
  Put(dir_ / "ro.txt", "keep");
  ::chmod((dir_ / "ro.txt").c_str(), 0444);
  // The owner write bit is cleared, so the write is refused and the message names the file.
  auto st = WriteFileAtomic(dir_ / "ro.txt", Bytes("lost"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, ERROR_ACCESS_DENIED);
  EXPECT_NE(st.error().message.find("ro.txt"), std::string::npos);
  EXPECT_EQ(Get(dir_ / "ro.txt"), "keep");

  EXPECT_EQ(WriteFileAtomic(dir_ / "missing" / "x.txt", Bytes("x")).error().code,
            ERROR_PATH_NOT_FOUND);
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(WriteFileAtomic(dir_ / "folder", Bytes("x")).error().code, ERROR_ACCESS_DENIED);
  // Only ro.txt and the folder remain: no temporary and no file inside the missing folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A device named as the output is written into, never replaced by
// a file, and its failure is the write's.
TEST_F(FilesTest, AtomicWriteToADeviceWritesIntoIt) {
  struct stat st {};
  // Skips where /dev/full is absent or not a character device; writing to it fails because the
  // device reports no space.
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  auto full = WriteFileAtomic("/dev/full", Bytes("lost"));
  ASSERT_FALSE(full.ok());
  EXPECT_NE(full.error().message.find("/dev/full"), std::string::npos) << full.error().message;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
}

TEST_F(FilesTest, CopyReplacesAndFailsCleanlyOnReadOnlyTargets) {
  // The explicit length keeps the NUL and 0xff bytes; without it the string would end at the first
  // "\0".
  Put(dir_ / "src.qmd", std::string("\0\x01\xff", 3));
  ASSERT_TRUE(CopyFileReplace(dir_ / "SRC.QMD", dir_ / "dst.qmd").ok());
  EXPECT_EQ(Get(dir_ / "dst.qmd"), std::string("\0\x01\xff", 3));

  Put(dir_ / "locked.bin", "printer file");
  ::chmod((dir_ / "locked.bin").c_str(), 0444);
  EXPECT_EQ(CopyFileReplace(dir_ / "src.qmd", dir_ / "locked.bin").error().code,
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get(dir_ / "locked.bin"), "printer file");
  EXPECT_EQ(CopyFileReplace(dir_ / "none.qmd", dir_ / "dst.qmd").error().code,
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace klm::platform
