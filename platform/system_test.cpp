/*
 * Tests the system facts: the administrator override, the private temporary folder and its
 * fallback, tick spacing, and the mapping of kernel release and os-release text to OsVersion,
 * including malformed releases.
 */
#include "platform/system.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the object; every use passes a string literal.
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(System, AdministratorOverride) {
  {
    ScopedEnv env("KLM71_ADMIN", "1");
    EXPECT_TRUE(IsAdministrator());
  }
  {
    ScopedEnv env("KLM71_ADMIN", "0");
    EXPECT_FALSE(IsAdministrator());
  }
  // Without the override only root has a known answer; a non-root result depends on lpadmin
  // membership.
  ScopedEnv env("KLM71_ADMIN", nullptr);
  if (::geteuid() == 0) {
    EXPECT_TRUE(IsAdministrator());
  }
}

TEST(System, TempFolderIsPrivateAndEndsInASeparator) {
  testing::TempRoot scratch;
  // Pointing KLM71_TEMP at scratch keeps the test out of the real temporary folder.
  ScopedEnv env("KLM71_TEMP", scratch.path().c_str());
  fs::path expected = scratch.path() / ("klm71-" + std::to_string(::geteuid())) / "";
  EXPECT_EQ(TempFolder(), expected);
  EXPECT_EQ(TempFolder().string().back(), '/');
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(System, TempFolderAvoidsANameTakenByAFile) {
  testing::TempRoot scratch;
  ScopedEnv env("KLM71_TEMP", scratch.path().c_str());
  fs::path taken = scratch.path() / ("klm71-" + std::to_string(::geteuid()));
  // A plain file holding the expected name must make TempFolder fall back to a fresh folder beside
  // it.
  std::ofstream(taken) << "not a folder";
  fs::path temp = TempFolder();
  EXPECT_NE(temp, taken / "");
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_EQ(TempFolder(), temp);  // the same one for the whole process
}

TEST(System, TickCountAdvancesInMilliseconds) {
  std::uint32_t start = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The cast keeps the difference unsigned, so it stays correct across a wrap of the counter.
  EXPECT_GE(static_cast<std::uint32_t>(TickCount() - start), 30u);
}

TEST(System, OsVersionFromKernelReleaseAndOsRelease) {
  const std::string debian = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
  struct Case {
    const char* release;
    std::string os_release;
    std::uint32_t major, minor, build;
    const char* distribution;
  };
  // Cases cover single quotes with a CRLF ending, a backslash-escaped space, empty os-release, a
  // missing build ("3.10.x"), and a longer key that must not match PRETTY_NAME.
  const Case cases[] = {
      {"6.1.0-18-amd64", debian, 6, 1, 0, "Debian GNU/Linux 12 (bookworm)"},
      {"5.15.153.1-microsoft-standard-WSL2", "NAME='Ubuntu'\r\n", 5, 15, 153, "Ubuntu"},
      {"4.4", "PRETTY_NAME=Plain\\ Linux\n", 4, 4, 0, "Plain Linux"},
      {"6.18.44-fc", "", 6, 18, 44, ""},
      {"3.10.x", "PRETTY_NAME_OLD=\"x\"\n", 3, 10, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    auto v = OsVersionFrom(c.release, c.os_release);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->distribution, c.distribution);
    EXPECT_EQ(v->platform_id, kPlatformNt);
    EXPECT_EQ(v->product_type, kProductWorkstation);
  }
  // Each fails at a different step: no digits, no dot, no minor, a leading letter or dot, or a
  // major beyond 32 bits.
  for (const char* bad : {"", "6", "6.", "linux-6.1", ".1", "99999999999.1"}) {
    auto v = OsVersionFrom(bad, debian);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().code, ERROR_GEN_FAILURE);
    EXPECT_NE(v.error().message.find(bad), std::string::npos) << "names the release";
  }
}

TEST(System, OsVersionOfThisMachineIsItsKernel) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  auto v = QueryOsVersion();
  ASSERT_TRUE(v) << v.error().message;
  // Compares only the leading "major.minor" of the real release, since builds and suffixes vary by
  // machine.
  EXPECT_EQ(std::to_string(v->major) + "." + std::to_string(v->minor),
            std::string(names.release).substr(0, std::to_string(v->major).size() + 1 + std::to_string(v->minor).size()));
}

}  // namespace
}  // namespace klm::platform
