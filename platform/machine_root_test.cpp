// Which machine root a process uses, and the system root's store kept
// writable by the administrators' group only.
#include "platform/machine_root.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/instance.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/testing/in_child.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope, or unsets it; the old value returns.
using klm::testing::ScopedEnv;

TEST(MachineRoot, KlmRootThenAPrivateMachineThenTheSystemRootThenPrivate) {
  struct Case {
    const char* what;
    bool klm71_root;
    bool private_store;  // the private root holds a machine store
    bool private_folder; // the private root's folder exists, without a store
    bool system_root;
    const char* expected;  // "given", "private", "system"
    bool private_driver = true;  // a driver is installed in the private root (with a store)
  };
  const Case cases[] = {
      {"KLM71_ROOT wins over both", true, true, false, true, "given"},
      {"a private machine wins over the system root", false, true, false, true, "private"},
      {"a private store without a driver is no private root", false, true, false, true, "system", false},
      {"an empty private folder is no private root", false, false, true, true, "system"},
      {"the system root when there is no private one", false, false, false, true, "system"},
      {"a source build without the package: private", false, false, false, false, "private"},
  };
  for (const Case& c : cases) {
    testing::TempRoot base;  // only a scratch folder here; KLM71_ROOT is set below
    const fs::path given = base.path() / "given", xdg = base.path() / "xdg", system = base.path() / "system";
    ScopedEnv root("KLM71_ROOT", c.klm71_root ? std::optional<std::string>(given.string()) : std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", xdg.string());
    ScopedEnv system_env("KLM71_SYSTEM_ROOT", system.string());
    if (c.private_store || c.private_folder) fs::create_directories(xdg / "klm71");
    if (c.private_store) std::ofstream(xdg / "klm71" / "machine.db") << "";
    if (c.private_store && c.private_driver) {
      fs::create_directories(xdg / "klm71" / "spool" / "drivers" / "x64" / "3");
      std::ofstream(xdg / "klm71" / "spool" / "drivers" / "x64" / "3" / "KLM71ui.so") << "";
    }
    if (c.system_root) fs::create_directories(system);
    const fs::path expected = std::string(c.expected) == "given"     ? given
                              : std::string(c.expected) == "system" ? system
                                                                    : xdg / "klm71";
    EXPECT_EQ(MachineRoot(), expected) << c.what;
  }
}

TEST(MachineRoot, SystemRootIsVarLibUnlessMovedForTests) {
  {
    ScopedEnv system_env("KLM71_SYSTEM_ROOT", std::nullopt);
    EXPECT_EQ(SystemMachineRoot(), fs::path("/var/lib/klm71"));
  }
  ScopedEnv system_env("KLM71_SYSTEM_ROOT", "/elsewhere");
  EXPECT_EQ(SystemMachineRoot(), fs::path("/elsewhere"));
}

// The package makes /var/lib/klm71 root:lpadmin 2775. Whoever makes its
// store (the package's own install runs as root), administrators by group
// can change it, and nobody else can.
TEST(MachineRoot, TheAdministratorsFolderKeepsItsStoreTheirs) {
  const group* admins = getgrnam("lpadmin");
  if (!admins || geteuid() != 0) GTEST_SKIP() << "needs group lpadmin and root to play its member and a stranger";
  const gid_t admin_gid = admins->gr_gid;
  testing::TempRoot base;
  const fs::path system = base.path() / "system";
  fs::create_directory(system);
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(system.c_str(), 0, admin_gid), 0);
  ASSERT_EQ(chmod(system.c_str(), 02775), 0);
  ScopedEnv root("KLM71_ROOT", system.string());

  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "K"));
  struct stat folder {}, store {};
  ASSERT_EQ(stat(system.c_str(), &folder), 0);
  ASSERT_EQ(stat((system / "machine.db").c_str(), &store), 0);
  EXPECT_EQ(folder.st_mode & 07777, 02775u);
  EXPECT_EQ(store.st_mode & 0777, 0664u);
  EXPECT_EQ(store.st_gid, admin_gid);

  // 65534 is nobody; as a member of lpadmin it may write, as itself not.
  auto write_as = [admin_gid](bool member) {
    return klm::testing::InChild([admin_gid, member] {
      const gid_t groups[] = {admin_gid};
      if (setgroups(member ? 1 : 0, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 10;
      return RegSetValue(Hive::LocalMachine, "K", member ? "member" : "stranger", RegValue::Dword(2)) ? 0 : 1;
    });
  };
  EXPECT_EQ(write_as(true), 0);
  EXPECT_EQ(write_as(false), 1);
  EXPECT_TRUE(RegQueryValue(Hive::LocalMachine, "K", "member"));
  EXPECT_FALSE(RegQueryValue(Hive::LocalMachine, "K", "stranger"));
}

// A read through the library (the spooler side opening a printer) finds no
// machine and says where it looked; it never makes one, so an empty private
// root cannot later hide the system's.
TEST(MachineRoot, AReadNeverMakesAMachineAndNamesTheRootsItLookedIn) {
  testing::TempRoot base;
  const fs::path xdg = base.path() / "xdg", system = base.path() / "system";
  ScopedEnv root("KLM71_ROOT", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", xdg.string());
  ScopedEnv system_env("KLM71_SYSTEM_ROOT", system.string());

  auto opened = OpenPrinter("LM-7100");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ERROR_INVALID_PRINTER_NAME);
  EXPECT_NE(opened.error().message.find("machine root " + (xdg / "klm71").string()), std::string::npos)
      << opened.error().message;
  EXPECT_FALSE(RegQueryValue(Hive::LocalMachine, "SOFTWARE", "x"));
  auto printers = EnumPrinters();
  ASSERT_TRUE(printers);
  EXPECT_TRUE(printers->empty());
  EXPECT_FALSE(fs::exists(xdg / "klm71" / "machine.db")) << "a read made a machine";

  // A private root that holds only a store (an earlier first use) does not
  // hide the system root; one named by KLM71_ROOT is used, and its errors
  // name the system root beside it.
  ASSERT_TRUE(RegCreateKey(Hive::LocalMachine, "SOFTWARE"));  // the private root's first change
  ASSERT_TRUE(fs::exists(xdg / "klm71" / "machine.db"));
  fs::create_directories(system);
  EXPECT_EQ(MachineRoot(), system);
  ScopedEnv given("KLM71_ROOT", (xdg / "klm71").string());
  NewPrinter printer{"LM-7100", "Koravel LM-7100", "COM1:", 0};
  const Status added = AddPrinter(printer);
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().message.find("is not installed in the machine root " + (xdg / "klm71").string()),
            std::string::npos) << added.error().message;
  EXPECT_NE(added.error().message.find("the system root " + system.string() + " exists too"), std::string::npos)
      << added.error().message;
}

// On the system root every printer administrator works alike: a root that
// one member made is the group's, and the editor's lock (run/) is one every
// member can take. Two members here are two numeric users of group lpadmin.
TEST(MachineRoot, EveryAdministratorByGroupSharesARootOneOfThemMade) {
  const group* admins = getgrnam("lpadmin");
  if (!admins || geteuid() != 0) GTEST_SKIP() << "needs group lpadmin and root to play two of its members";
  const gid_t admin_gid = admins->gr_gid;
  testing::TempRoot base;
  ASSERT_EQ(chmod(base.path().c_str(), 0777), 0);  // any user may make a root in it
  const fs::path made = base.path() / "made";
  ScopedEnv root("KLM71_ROOT", made.string());
  ScopedEnv admin("KLM71_ADMIN", std::nullopt);

  auto as_member = [admin_gid](uid_t uid, const std::function<int()>& work) {
    return klm::testing::InChild([&] {
      const gid_t groups[] = {admin_gid};
      ::umask(022);
      if (setgroups(1, groups) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 10;
      return work();
    });
  };
  auto first = [] {
    if (auto s = RegCreateKey(Hive::LocalMachine, "K"); !s) {
      std::fprintf(stderr, "%s\n", s.error().message.c_str());
      return 1;
    }
    auto lock = AcquireInstance("KLM71");
    return lock && !lock->AlreadyRunning() ? 0 : 2;
  };
  auto second = [] {
    auto lock = AcquireInstance("KLM71");
    if (!lock) return 3;
    if (lock->AlreadyRunning()) return 4;
    auto s = RegSetValue(Hive::LocalMachine, "K", "second", RegValue::Dword(2));
    if (!s) std::fprintf(stderr, "%s\n", s.error().message.c_str());
    return s ? 0 : 5;
  };
  ASSERT_EQ(as_member(40001, first), 0);
  struct stat folder {};
  ASSERT_EQ(stat(made.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 02775u);
  EXPECT_EQ(folder.st_gid, admin_gid);
  EXPECT_EQ(as_member(40002, second), 0) << "the second member could not take the lock or change the root";
  EXPECT_TRUE(RegQueryValue(Hive::LocalMachine, "K", "second"));
}

}  // namespace
}  // namespace klm::platform
