/*
 * Tests the registry calls, StoreTransaction and StoreSnapshot. Each test first opens a
 * testing::TempRoot, so it runs against a root of its own. Some tests check how names and values
 * behave: names ignore case, parent keys are made, errors come back for missing keys and values,
 * strings are stored as UTF-16, and deleting a key takes its subtree. Others fork several
 * processes that write at once and check that no write is lost. The rest cover a read-only root, a
 * damaged database file, grouping and rollback in a transaction, snapshot isolation, and compiled
 * statements used more than once.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/store_snapshot.h"
#include "platform/store_transaction.h"
#include "platform/testing/in_child.h"
#include "platform/testing/temp_root.h"
#include "platform/win_errors.h"

namespace klm::platform {
namespace {

// A deep path with spaces, a comma, dots and mixed case. The tests use it to check that parents
// are made and that case is ignored in every segment.
constexpr const char* kKey = "SOFTWARE\\Koravel Industries, Ltd.\\Quillmark\\Driver\\3.0\\Koravel LM-7100";

// Changes made while a StoreTransaction is open are one: a failed change
// leaves the others, and none is kept without Commit.
TEST(StoreTransaction, ChangesJoinItAndRollBackTogether) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "Soft"));
  // Round one rolls back and round two commits, on the same key. Because the rollback round must
  // leave "A" absent, a present "A" after round two can come only from its commit.
  for (const bool commit : {false, true}) {
    StoreTransaction t;
    ASSERT_TRUE(t.Begin());
    ASSERT_TRUE(RegSetValue(Hive::LocalMachine, "Soft", "A", RegValue::Dword(1)));
    // Fails on its own (no such key) without undoing "A".
    EXPECT_FALSE(RegSetValue(Hive::LocalMachine, "Missing", "B", RegValue::Dword(2)));
    EXPECT_TRUE(RegQueryValue(Hive::LocalMachine, "Soft", "A"));
    // A second Begin while one is open is refused with ERROR_BUSY instead of nesting.
    EXPECT_EQ(t.Begin().error().code, ERROR_BUSY);
    if (commit) ASSERT_TRUE(t.Commit());
    else t.Rollback();
    // The query's truth value must equal commit: "A" is absent after Rollback and present after
    // Commit.
    EXPECT_EQ(static_cast<bool>(RegQueryValue(Hive::LocalMachine, "Soft", "A")), commit);
  }
  // Outside a transaction each change is its own again.
  EXPECT_TRUE(RegSetValue(Hive::LocalMachine, "Soft", "C", RegValue::Dword(3)));
}

TEST(Registry, NamesCompareWithoutCaseAndParentsExist) {
  testing::TempRoot root;
  // Creating only the deep key must also create every parent, which the next check queries in
  // other case.
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, kKey));
  EXPECT_TRUE(RegKeyExists(Hive::LocalMachine, "software\\KORAVEL INDUSTRIES, LTD.\\quillmark"));
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, kKey, "Status TimeOut", RegValue::Dword(5)));
  // A trailing backslash, and other case in both the key path and the value name, still reach the
  // same value.
  auto v = RegQueryValue(Hive::LocalMachine, "SOFTWARE\\koravel industries, ltd.\\Quillmark\\Driver\\3.0\\KORAVEL LM-7100\\",
                         "status timeout");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, RegType::Dword);
  EXPECT_EQ(v->AsDword(), 5u);
  // Setting under another case replaces, not adds.
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, kKey, "STATUS TIMEOUT", RegValue::Dword(9)));
  // The value list still holds one entry after the second set, not two.
  EXPECT_EQ(RegListValues(Hive::LocalMachine, kKey)->size(), 1u);
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, kKey, "Status TimeOut")->AsDword(), 9u);
  // The hives are separate, so a key made under LocalMachine is not visible under CurrentUser.
  EXPECT_FALSE(RegKeyExists(Hive::CurrentUser, kKey));
}

TEST(Registry, MissingKeyOrValueIsFileNotFound) {
  testing::TempRoot root;
  auto missing_key = RegQueryValue(Hive::LocalMachine, "SOFTWARE\\Nothing", "x");
  ASSERT_FALSE(missing_key);
  EXPECT_EQ(missing_key.error().code, ERROR_FILE_NOT_FOUND);
  // Setting a value never creates its key: it fails with the same code a query gets.
  EXPECT_EQ(RegSetValue(Hive::LocalMachine, "SOFTWARE\\Nothing", "x", RegValue::Dword(1)).error().code,
            ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "SOFTWARE\\Something"));
  // With the key present but the value absent, the code is still ERROR_FILE_NOT_FOUND, so the code
  // alone does not tell the two cases apart.
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, "SOFTWARE\\Something", "x").error().code, ERROR_FILE_NOT_FOUND);
}

TEST(Registry, StringsAreUtf16WithTerminator) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, kKey));
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, kKey, "Info Dll", RegValue::String(u"KLM71F.DLL")));
  auto v = RegQueryValue(Hive::LocalMachine, kKey, "Info Dll");
  ASSERT_TRUE(v);
  // Ten UTF-16 code units plus the terminator, at two bytes each: (10 + 1) * 2 = 22 bytes.
  EXPECT_EQ(v->data.size(), 22u);
  EXPECT_EQ(v->AsString(), u"KLM71F.DLL");
  // Reading a string value as a DWORD gives nothing instead of reinterpreting its bytes.
  EXPECT_FALSE(v->AsDword());
}

TEST(Registry, DeleteKeyTakesItsSubtreeOnly) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "A\\B\\C"));
  // "A\\BB" begins with the text "A\\B", so deleting "a\\b" must match whole segments to spare it.
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "A\\BB"));
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, "A\\B\\C", "v", RegValue::Dword(1)));
  ASSERT_TRUE(RegDeleteKey(Hive::LocalMachine, "a\\b"));
  EXPECT_FALSE(RegKeyExists(Hive::LocalMachine, "A\\B\\C"));
  EXPECT_TRUE(RegKeyExists(Hive::LocalMachine, "A\\BB"));
  // Listing the parent also shows the deleted child is gone, with only BB left.
  EXPECT_EQ(*RegListSubkeys(Hive::LocalMachine, "A"), std::vector<std::string>{"BB"});
}

// Two processes writing at once: every write of both must be there.
TEST(Registry, ConcurrentWritersFromTwoProcessesLoseNothing) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "Shared"));
  // Each child writes 150 values, so the store must end with 300.
  constexpr int kWrites = 150;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // Each child writes names of its own, p0-i or p1-i, so any lost or overwritten write shows up
    // in the count below.
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      for (int i = 0; i < kWrites; ++i)
        ok &= RegSetValue(Hive::LocalMachine, "Shared", "p" + std::to_string(c) + "-" + std::to_string(i),
                          RegValue::Dword(static_cast<std::uint32_t>(i)))
                  .ok();
      // _exit ends the child without running exit handlers, and its exit code reports whether
      // every write succeeded.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto names = RegListValues(Hive::LocalMachine, "Shared");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 2u * kWrites);
  // The last write of the second child, whose value is 149.
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, "Shared", "p1-149")->AsDword(), 149u);
}

// The first use of a new root by many processes at once: each must find or
// make the schema, and every write must be there.
TEST(Registry, ParallelFirstUseOfANewRootLosesNothing) {
  testing::TempRoot root;
  constexpr int kProcesses = 20;
  int gate[2];
  // The gate pipe holds the children back: each blocks in read until every write end is closed and
  // read returns at end of file.
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < kProcesses; ++c) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child closes its own copy of the write end. Otherwise end of file would never arrive,
      // since the child itself would still hold a writer.
      close(gate[1]);
      char go;
      (void)!read(gate[0], &go, 1);  // all start together when the gate closes
      Status s = RegCreateKey(Hive::LocalMachine, "SOFTWARE\\T");
      // Every child creates the same key and then sets its own value v0 to v19, so exactly 20
      // names must exist afterwards.
      if (s) s = RegSetValue(Hive::LocalMachine, "SOFTWARE\\T", "v" + std::to_string(c), RegValue::Dword(1));
      if (!s) std::fprintf(stderr, "child %d: %s\n", c, s.error().message.c_str());
      _exit(s ? 0 : 1);
    }
    children.push_back(child);
  }
  // The parent closes its ends only after forking all children, which releases them together.
  close(gate[0]);
  close(gate[1]);
  int failed = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Failures are counted instead of stopping at the first one, so that every child is waited
    // for.
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failed, 0);
  auto names = RegListValues(Hive::LocalMachine, "SOFTWARE\\T");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), std::size_t{kProcesses});
}

// Another user's root, or a read-only mount: reads work, writes say why not.
TEST(Registry, ReadOnlyRootIsReadAndRefusesChangesSayingWhy) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "K"));
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, "K", "v", RegValue::Dword(7)));
  namespace fs = std::filesystem;
  // Every file in the root becomes read-only, and the root directory keeps read and search rights
  // but loses write.
  for (const auto& entry : fs::directory_iterator(root.path()))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(root.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The checks run through InChild, and its result is compared to 0. Codes 1 to 4 name the step
  // that failed, and 10 means the user id could not be changed.
  const int rc = klm::testing::InChild([] {
    // The superuser may write anything: the reader is someone else.
    if (geteuid() == 0 && setuid(65534) != 0) return 10;
    auto v = RegQueryValue(Hive::LocalMachine, "K", "v");
    if (!v) {
      std::fprintf(stderr, "read: %s\n", v.error().message.c_str());
      return 1;
    }
    if (v->AsDword() != 7u) return 2;
    Status w = RegSetValue(Hive::LocalMachine, "K", "w", RegValue::Dword(1));
    if (w) return 3;
    std::fprintf(stderr, "write: %s\n", w.error().message.c_str());
    // Passing needs a refused write whose message contains "read-only".
    return w.error().message.find("read-only") == std::string::npos ? 4 : 0;
  });
  EXPECT_EQ(rc, 0);
  // Gives the owner back full rights on the root, which the read-only setting above had removed.
  fs::permissions(root.path(), fs::perms::owner_all);
}

TEST(Registry, DamagedDatabaseIsReportedNotOverwritten) {
  testing::TempRoot root;
  std::string garbage(8192, 'x');
  {
    // Puts 8192 bytes that are not a database where the machine.db file is expected.
    FILE* f = fopen((root.path() / "machine.db").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(garbage.data(), 1, garbage.size(), f);
    fclose(f);
  }
  Status s = RegCreateKey(Hive::LocalMachine, "A");
  ASSERT_FALSE(s);
  // The error must name the damaged file.
  EXPECT_NE(s.error().message.find("machine.db"), std::string::npos) << s.error().message;
  // An unchanged size shows the store neither recreated nor truncated the file.
  EXPECT_EQ(std::filesystem::file_size(root.path() / "machine.db"), garbage.size());
}

// A snapshot is one read transaction: a change committed meanwhile by another
// connection (another thread's) shows only after it ends, and a change on
// the snapshot's own thread is refused instead of deadlocking.
TEST(Registry, ReadsInsideASnapshotSeeOneStateOfTheStore) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, kKey));
  ASSERT_TRUE(RegSetValue(Hive::LocalMachine, kKey, "v", RegValue::Dword(1)));
  {
    StoreSnapshot snapshot;
    EXPECT_EQ(RegQueryValue(Hive::LocalMachine, kKey, "v")->AsDword(), 1u);
    bool written = false;
    // The other thread writes while the snapshot is open, and the write succeeds. join waits for
    // it to finish before the checks below.
    std::thread([&] { written = RegSetValue(Hive::LocalMachine, kKey, "v", RegValue::Dword(2)).ok(); }).join();
    ASSERT_TRUE(written);
    // The snapshot still reads 1, although 2 is already committed.
    EXPECT_EQ(RegQueryValue(Hive::LocalMachine, kKey, "v")->AsDword(), 1u);
    // A write on the snapshot's own thread fails at once with ERROR_BUSY.
    auto refused = RegSetValue(Hive::LocalMachine, kKey, "v", RegValue::Dword(3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ERROR_BUSY);
    StoreSnapshot nested;  // inside one already: changes nothing
    EXPECT_EQ(RegQueryValue(Hive::LocalMachine, kKey, "v")->AsDword(), 1u);
  }
  // Once both snapshots end, the other thread's 2 is visible and writes on this thread work again.
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, kKey, "v")->AsDword(), 2u);
  EXPECT_TRUE(RegSetValue(Hive::LocalMachine, kKey, "v", RegValue::Dword(4)));
}

// Compiled statements are kept and reused: each use must start from its own
// bindings, also after a use that found nothing or stopped early.
TEST(Registry, ReusedStatementsAnswerEachQueryWithItsOwnValues) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, kKey));
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Sets v0, v1 and v2 to 10, 11 and 12.
    ASSERT_TRUE(RegSetValue(Hive::LocalMachine, kKey, "v" + std::to_string(i), RegValue::Dword(10 + i)));
  }
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(RegQueryValue(Hive::LocalMachine, kKey, "v" + std::to_string(i))->AsDword(), 10 + i);
      // A miss follows every hit, so each statement is used right after one that found no row.
      EXPECT_FALSE(RegQueryValue(Hive::LocalMachine, kKey, "missing"));
    }
    // A listing between the rounds. Round two then repeats the same queries on the kept
    // statements.
    EXPECT_EQ(RegListValues(Hive::LocalMachine, kKey)->size(), 3u);
  }
}

}  // namespace
}  // namespace klm::platform
