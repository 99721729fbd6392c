#include "platform/store.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace klm::platform
