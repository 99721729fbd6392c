#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "platform/testing/in_child.h"
#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

using Wait = FileLock::Wait;

TEST(FileLock, IsHeldUntilItGoesAndEndsWithTheHolder) {
  testing::TempRoot root;
  const auto file = root.path() / "a.lock";
  {
    auto first = FileLock::Open(file, O_RDWR | O_CREAT, Wait::kNot);
    ASSERT_TRUE(first) << first.error().message;
    // flock is per open file: a second opening is refused, even in this process.
    auto second = FileLock::Open(file, O_RDWR, Wait::kNot);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, ERROR_BUSY);
    EXPECT_NE(second.error().message.find("a.lock"), std::string::npos);
    // A moved lock is still one lock.
    FileLock moved = std::move(*first);
    EXPECT_FALSE(FileLock::Open(file, O_RDWR, Wait::kNot));
  }
  EXPECT_TRUE(FileLock::Open(file, O_RDWR, Wait::kNot));
  // A holder that ends without letting go releases it too.
  EXPECT_EQ(testing::InChild([&] {
              auto held = FileLock::Open(file, O_RDWR, Wait::kNot);
              if (!held) return 1;
              (void)held->Release();  // never closed by us
              _exit(0);
            }),
            0);
  EXPECT_TRUE(FileLock::Open(file, O_RDWR, Wait::kUntilFree));
}

TEST(FileLock, OpenFailureNamesTheFile) {
  testing::TempRoot root;
  auto lock = FileLock::Open(root.path() / "missing" / "a.lock", O_RDWR, Wait::kNot);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_NE(lock.error().message.find("missing/a.lock"), std::string::npos);
}

}  // namespace
}  // namespace klm::platform
