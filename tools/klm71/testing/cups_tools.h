// CUPS's own programs for the tests, where the machine has them: the PPD
// checker (Debian package cups-client), and a cupsd of the test's own
// (package cups-daemon) with its configuration, spool and logs in a
// temporary folder, listening on a loopback port only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/testing/run_program.h"

namespace klm::testing {

// Looks for an executable called `name` in four fixed folders, in this order, and returns the
// first path that exists. PATH is not searched, so a tool installed anywhere else counts as
// missing. The check is for existence only, not for whether the file can be run.
inline std::optional<std::filesystem::path> FindCupsTool(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(p)) return p;
  }
  return std::nullopt;
}

struct ToolOutcome {
  int status;          // exit status; 0 for success
  std::string output;  // standard output and error
};

// Appends "2>&1" so the shell merges standard error into the captured text. `command` is run as
// one shell line, so callers must quote any paths themselves.
inline ToolOutcome RunTool(const std::string& command) {
  Outcome r = RunCommandLine(command + " 2>&1");
  return {r.status, std::move(r.out)};
}

// Runs the checker in verbose mode (-v). Both paths are wrapped in single quotes, so spaces in
// them reach the tool inside a single argument.
inline ToolOutcome CupsTestPpd(const std::filesystem::path& tool, const std::filesystem::path& ppd) {
  return RunTool("'" + tool.string() + "' -v '" + ppd.string() + "'");
}

// Owns one cupsd child process. Start writes the two configuration files, forks, and polls until
// the port accepts connections. Stop, which the destructor also runs, ends the child. Copying is
// deleted because two copies would both signal and reap the same pid.
class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;
  ~PrivateCupsd() { Stop(); }

  // Starts it with its files under `dir` and waits until it answers; the
  // reason it cannot run otherwise (nothing is left running then).
  std::optional<std::string> Start(const std::filesystem::path& dir) {
    const auto cupsd = FindCupsTool("cupsd");
    if (!cupsd) return "cupsd is not installed (Debian package cups-daemon)";
    // A result of 0 means no socket could be made or bound.
    port_ = FreeLoopbackPort();
    if (port_ == 0) return "no free loopback port";
    for (const char* sub : {"spool", "cache", "state", "tmp"}) std::filesystem::create_directories(dir / sub);
    std::ofstream(dir / "cupsd.conf") << "Listen 127.0.0.1:" << port_ << "\n"
                                      << "LogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                      << "</Policy>\n";
    const std::string d = dir.string();
    // Every folder cupsd writes to (spool, cache, state, temp and the three logs) is placed under
    // `dir`, using the subfolders made above. Filters and data still come from the system's
    // /usr/lib/cups and /usr/share/cups. FileDevice Yes lets queues print to file: URIs.
    std::ofstream(dir / "cups-files.conf") << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nCacheDir " << d
                                           << "/cache\nStateDir " << d << "/state\nTempDir " << d
                                           << "/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                           << "AccessLog " << d << "/access_log\nErrorLog " << d
                                           << "/error_log\nPageLog " << d << "/page_log\n"
                                           << "FileDevice Yes\nSandboxing Relaxed\n";
    const std::string conf = (dir / "cupsd.conf").string(), files = (dir / "cups-files.conf").string();
    const std::string log = (dir / "cupsd.out").string();
    // The child sends both stdout and stderr to cupsd.out (the first open truncates it, the second
    // appends), then execs cupsd with -f so the pid stays the daemon's. If redirection or exec
    // fails, the child exits with 127, and the loop below reports that as a stop at start.
    pid_ = ::fork();
    if (pid_ < 0) return "cannot fork";
    if (pid_ == 0) {
      if (std::freopen(log.c_str(), "w", stdout) && std::freopen(log.c_str(), "a", stderr)) {
        ::execl(cupsd->c_str(), "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    // Makes up to 100 tries, 100 ms apart, which gives the 10 s in the message. Each try first
    // checks whether the child has exited; if so, pid_ becomes -1 and the logs are returned.
    // Otherwise it tries a TCP connection.
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "cupsd stopped at start: " + Read(dir / "cupsd.out") + Read(dir / "error_log");
      }
      if (Answers()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A daemon that is still running but never answered is stopped here, so a failed Start leaves
    // nothing behind.
    Stop();
    return "cupsd did not answer on port " + std::to_string(port_) + " within 10 s: " + Read(dir / "error_log");
  }

  // lpadmin's and lpoptions' -h.
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  // Sends SIGTERM, then checks for exit up to 50 times, 100 ms apart (about 5 s). After that it
  // sends SIGKILL and waits without a limit. A pid_ of 0 or below means nothing is running, so
  // repeated calls do nothing.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // Binds to loopback port 0 so the kernel picks a free port, reads that port back with
  // getsockname, and closes the socket. Returns 0 on any failure. The port is only known to be
  // free at that moment.
  static int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }

  bool Answers() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }

  // Returns the whole file as text, or an empty string when it cannot be opened, so a missing log
  // adds nothing to the messages.
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // -1 whenever no child is running or the child has already been reaped.
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace klm::testing
