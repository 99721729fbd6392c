#include "platform/store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/registry.h"
#include "platform/store_snapshot.h"
#include "platform/testing/in_child.h"
#include "platform/testing/temp_root.h"
#include "platform/win_errors.h"

namespace klm::platform {
namespace {

// A process whose first use of an existing store is a read opens it
// read-only, without set-up or a whole-store check; its first change then
// opens it for writing, unless a snapshot of this thread is still open.
TEST(Store, AReadOpensTheStoreReadOnlyAndALaterChangeStillWrites) {
  testing::TempRoot root;
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "Site"));
  const int rc = klm::testing::InChild([] {
    int written = -1;
    if (!store::Read([&](sqlite3* db) -> Status {
          written = store::Statement(db, "INSERT INTO locale_overrides VALUES ('probe', 'x')").Step();
          return {};
        }))
      return 1;
    if (written != SQLITE_READONLY) return 2;
    {
      StoreSnapshot snapshot;
      auto refused = RegSetValue(Hive::LocalMachine, "Site", "v", RegValue::Dword(1));
      if (refused || refused.error().code != ERROR_BUSY) return 3;
    }
    if (!RegSetValue(Hive::LocalMachine, "Site", "v", RegValue::Dword(7))) return 4;
    auto v = RegQueryValue(Hive::LocalMachine, "Site", "v");
    if (!v || v->AsDword() != 7u) return 5;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // The child's change is in the store for everyone.
  auto v = RegQueryValue(Hive::LocalMachine, "Site", "v");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->AsDword(), 7u);
}

// Reads skip the whole-store check, so a damaged store is met by the read
// itself; the error still names the cure.
TEST(Store, AReadOfADamagedStoreNamesTheCure) {
  testing::TempRoot root;
  // Written by a process that then ends, so every page is in the store's file.
  ASSERT_EQ(klm::testing::InChild([] {
              return RegCreateKey(Hive::LocalMachine, "Site") &&
                             RegSetValue(Hive::LocalMachine, "Site", "v", RegValue::Dword(1))
                         ? 0
                         : 1;
            }),
            0);
  const auto path = store::DatabasePath();
  const int rc = klm::testing::InChild([&] {
    {
      // Everything after the 100-byte header: the version still reads, the tables do not.
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      if (!f) return 1;
      std::fseek(f, 0, SEEK_END);
      const long size = std::ftell(f);
      std::fseek(f, 100, SEEK_SET);
      for (long i = 100; i < size; ++i) std::fputc(0xA5, f);
      std::fclose(f);
      // Pages the writer left in the journal would still be read whole.
      std::remove((path.string() + "-wal").c_str());
      std::remove((path.string() + "-shm").c_str());
    }
    auto v = RegQueryValue(Hive::LocalMachine, "Site", "v");
    if (v) return 2;
    return v.error().message.find("move it aside") != std::string::npos ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace klm::platform
