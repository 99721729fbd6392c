/*
 * Tests the process layer against shell scripts written into a temporary folder. The scripts act
 * as the child programs, and the tests cover several behaviours: how a command line splits into
 * arguments, and how programs named with backslash paths, a ".exe" suffix or a different case are
 * found and started. They also check the error codes for what cannot start, polling and timeouts
 * on a running child, and reaping of dropped handles. Finally they cover ShellOpen's three routes:
 * recording to a log, starting a program without waiting, and handing documents and addresses to
 * xdg-open.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;

using klm::testing::ScopedEnv;

void Script(const fs::path& p, const std::string& body) {
  // The temporary stream is destroyed at the end of this statement, so the file is complete and
  // closed before chmod makes it executable.
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
}

// A missing file reads as empty text, which then fails the caller's comparison instead of
// throwing.
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for a file written by a program nobody waits for.
std::string AwaitFile(const fs::path& p) {
  // Polls at most 500 times 10 ms, about five seconds, because nothing waits for the detached
  // child.
  for (int i = 0; i < 500 && !fs::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A file can exist before its writer has finished, so a short extra pause lets the redirect
  // complete before reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return Read(p);
}

// Expected splits: a backslash before a quote escapes it, so a\"b gives a"b. A quoted run joins
// the following text, so "c d"e gives "c de". "" is an empty argument, and "" inside quotes is a
// literal quote. Four backslashes before a quote become two and the quote opens quoting.
// Backslashes not followed by a quote stay as they are. A trailing backslash in the quoted program
// name does not escape its closing quote. Blank input yields no arguments.
TEST(CommandLine, SplitsLikeTheCRuntime) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {R"(C:\P\KLM71pc.exe /S /L=C:\T\log.txt C:\T\KLM71ed.txt C:\T\KLM71ed.qmd)",
       {R"(C:\P\KLM71pc.exe)", "/S", R"(/L=C:\T\log.txt)", R"(C:\T\KLM71ed.txt)",
        R"(C:\T\KLM71ed.qmd)"}},
      {R"("C:\Program Files\ut.exe" "Label Printer 1"  plain)",
       {R"(C:\Program Files\ut.exe)", "Label Printer 1", "plain"}},
      {R"(x.exe a\"b "c d"e "" "say ""hi""")", {"x.exe", "a\"b", "c de", "", "say \"hi\""}},
      {R"(x.exe a\\\\"b c" d\\e)", {"x.exe", R"(a\\b c)", R"(d\\e)"}},
      {R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
      {"  \t ", {}},
  };
  // Each case's source line is printed on failure, so the failing row is identifiable.
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// root_ is declared before dir_, so dir_ is initialised from a folder that already exists.
class ProcessTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  fs::path dir_ = root_.path();
};

// The script is "Child" with no extension and the folder is "Work", yet both are named in another
// case, with backslashes and a ".EXE" suffix, so the lookup must bridge all three.
TEST_F(ProcessTest, ExeNameStartsTheNativeProgramWithArguments) {
  fs::create_directory(dir_ / "Work");
  Script(dir_ / "Child", "printf '%s\\n' \"$@\" > args.txt; pwd > pwd.txt; exit 3");
  StartOptions options;
  options.working_directory = dir_.string() + "\\WORK";
  auto p = StartProcess("\"" + dir_.string() + "\\child.EXE\" one \"two words\"", options);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_TRUE(WaitForProcess(*p, kInfinite));
  EXPECT_EQ(p->exit_code(), 3u);
  EXPECT_EQ(Read(dir_ / "Work" / "args.txt"), "one\ntwo words\n");
  // pwd shows the real spelling of the folder, not the "\\WORK" spelling passed in.
  EXPECT_EQ(Read(dir_ / "Work" / "pwd.txt"), (dir_ / "Work").string() + "\n");
}

// A name that already carries its own extension is run as given.
TEST_F(ProcessTest, ExactExecutableNameAlsoWorks) {
  Script(dir_ / "run.sh", "exit 0");
  auto p = StartProcess((dir_ / "run.sh").string());
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_TRUE(WaitForProcess(*p, kInfinite));
  EXPECT_EQ(p->exit_code(), 0u);
}

// Expected codes: a missing program and a folder named like one both give ERROR_FILE_NOT_FOUND. A
// file that is not a program gives ERROR_BAD_EXE_FORMAT, a missing working folder gives
// ERROR_DIRECTORY, and an empty command line gives ERROR_INVALID_PARAMETER.
TEST_F(ProcessTest, WhatCannotStartFailsAtStart) {
  std::ofstream(dir_ / "data.exe") << "not a program";
  fs::create_directory(dir_ / "folder.exe");
  struct Case {
    std::string command_line, working_directory;
    std::uint32_t code;
  } cases[] = {
      {dir_.string() + "\\KLM71pc.exe /S in out", "", ERROR_FILE_NOT_FOUND},
      {dir_.string() + "/data.exe", "", ERROR_BAD_EXE_FORMAT},
      {dir_.string() + "/folder.exe", "", ERROR_FILE_NOT_FOUND},
      {"/bin/true", dir_.string() + "/nowhere", ERROR_DIRECTORY},
      {"", "", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    auto p = StartProcess(c.command_line, StartOptions{c.working_directory});
    // ASSERT stops the loop on an unexpected success, so error() is never read from a successful
    // result.
    ASSERT_FALSE(p.ok()) << c.command_line;
    EXPECT_EQ(p.error().code, c.code) << c.command_line << ": " << p.error().message;
  }
}

TEST_F(ProcessTest, PollAndTimeoutReportARunningProgram) {
  auto p = StartProcess("/bin/sleep 30");
  ASSERT_TRUE(p.ok());
  // A zero timeout polls once and a 20 ms timeout expires, and both report false while sleep is
  // still running.
  EXPECT_FALSE(WaitForProcess(*p, 0));
  EXPECT_FALSE(WaitForProcess(*p, 20));
  EXPECT_EQ(p->exit_code(), kStillActive);
  ::kill(p->pid(), SIGTERM);
  EXPECT_TRUE(WaitForProcess(*p, kInfinite));
  // A child ended by a signal reports 128 plus the signal number.
  EXPECT_EQ(p->exit_code(), 128u + SIGTERM);
}

TEST_F(ProcessTest, DroppedProcessesAreReaped) {
  int pid;
  {
    auto p = StartProcess("/bin/true");
    ASSERT_TRUE(p.ok());
    // The pid is copied out before the handle is dropped at the end of the block.
    pid = p->pid();
  }
  fs::path proc = "/proc/" + std::to_string(pid);
  // The /proc entry stays while the child is an unreaped zombie, so its disappearance within about
  // five seconds shows the dropped handle was reaped.
  for (int i = 0; i < 500 && fs::exists(proc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(proc)) << "child " << pid << " left as a zombie";
}

TEST_F(ProcessTest, ShellLogRecordsInsteadOfStarting) {
  // With KLM71_SHELL_LOG set, ShellOpen appends "file|parameters|directory" lines to that file and
  // starts nothing.
  ScopedEnv log("KLM71_SHELL_LOG", (dir_ / "shell.log").string());
  Script(dir_ / "Marker", "touch started");
  ASSERT_TRUE(ShellOpen(dir_.string() + "\\Marker.exe", "Label Printer 1", dir_.string()).ok());
  ASSERT_TRUE(ShellOpen("https://example.invalid/support", "", "").ok());
  EXPECT_EQ(Read(dir_ / "shell.log"), dir_.string() + "\\Marker.exe|Label Printer 1|" +
                                          dir_.string() + "\nhttps://example.invalid/support||\n");
  // No "started" file proves the marker script never ran.
  EXPECT_FALSE(fs::exists(dir_ / "started"));
}

TEST_F(ProcessTest, ShellOpenStartsProgramsWithoutWaiting) {
  // A name the package does not build: a program beside the test would be found first.
  Script(dir_ / "KLM71zz", "printf '%s\\n' \"$@\" > ran.txt");
  // The lower-case name must find KLM71zz in the given folder. The parameters split like a command
  // line, so the quoted pair stays one argument.
  ASSERT_TRUE(ShellOpen("klm71ZZ.exe", "/i \"Printer One\"", dir_.string()).ok());
  EXPECT_EQ(AwaitFile(dir_ / "ran.txt"), "/i\nPrinter One\n");
}

TEST_F(ProcessTest, ShellOpenHandsDocumentsAndAddressesToXdgOpen) {
  fs::create_directory(dir_ / "bin");
  Script(dir_ / "bin" / "xdg-open", "echo \"$1\" >> " + (dir_ / "opened.txt").string());
  std::ofstream(dir_ / "Manual.pdf") << "%PDF";
  {
    ScopedEnv path("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    // "manual.PDF" must resolve to Manual.pdf in the given folder, and the full path is what
    // xdg-open receives.
    ASSERT_TRUE(ShellOpen("manual.PDF", "", dir_.string()).ok());
    EXPECT_EQ(AwaitFile(dir_ / "opened.txt"), (dir_ / "Manual.pdf").string() + "\n");
    EXPECT_EQ(ShellOpen("missing.pdf", "", dir_.string()).error().code, ERROR_FILE_NOT_FOUND);
  }
  // A PATH without xdg-open makes addresses fail with ERROR_NO_ASSOCIATION and a message that
  // names xdg-open.
  ScopedEnv path("PATH", (dir_ / "nothing").string());
  auto st = ShellOpen("https://example.invalid/", "", "");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, ERROR_NO_ASSOCIATION);
  EXPECT_NE(st.error().message.find("xdg-open"), std::string::npos);
}

}  // namespace
}  // namespace klm::platform
