/*
 * Runs programs from command lines in the other platform's form: SplitCommandLine tokenizes,
 * FindProgram turns the first token into a native executable path, and StartProgram spawns it with
 * posix_spawn; StartProcess chains these after resolving the working folder. A Process holds one
 * child pid; WaitForProcess and TerminateProcess reap it and record its exit code, and Release
 * hands a child not yet reaped to a detached thread that waits for it. ShellOpen reuses
 * FindProgram and StartProgram for executables and passes other files and web addresses to
 * xdg-open.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/files.h"

// Passed to posix_spawn so the child gets the caller's environment.
extern char** environ;

namespace klm::platform {

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Arguments after the program name, with the C runtime's quoting rules.
void SplitArguments(std::string_view s, std::size_t i, std::vector<std::string>& out) {
  // Example: `a "x y" c\\\"d` gives "a", "x y" and `c\"d`; blanks inside quotes stay in the token.
  for (;;) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    // Trailing blanks end the loop without an empty token, while `""` still yields an empty one.
    if (i >= s.size()) return;
    std::string token;
    bool quoted = false;
    while (i < s.size() && (quoted || !IsBlank(s[i]))) {
      char c = s[i];
      if (c == '\\') {
        std::size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        if (i < s.size() && s[i] == '"') {
          token.append(n / 2, '\\');
          // Example: three backslashes before '"' give one backslash and a literal quote; two give
          // one backslash and leave the quote to toggle quoting.
          if (n % 2 == 1) token += '"', ++i;  // escaped quote
        } else {
          token.append(n, '\\');
        }
      } else if (c == '"') {
        // Outside quotes, `""` only toggles twice and adds nothing.
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          token += '"';  // "" inside quotes is a literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        token += c;
        ++i;
      }
    }
    out.push_back(std::move(token));
  }
}

// stat follows symlinks; the file must be regular, carry some execute bit, and pass access(X_OK)
// for this process.
bool IsExecutableFile(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && ::access(p.c_str(), X_OK) == 0;
}

// An empty path when /proc/self/exe cannot be read; joining it with a name then leaves the bare
// name, relative to the current folder.
fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// Empty PATH entries are skipped; an unset or empty PATH falls back to the fixed list.
std::vector<fs::path> PathFolders() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<fs::path> folders;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    if (!part.empty()) folders.emplace_back(std::string(part));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

bool IsWebAddress(std::string_view s) {
  // A scheme of two or more letters, so "C:\..." stays a file.
  auto colon = s.find(':');
  // Example: "http:x" passes; "C:\\x" fails since the colon sits at index 1; "1a:x" fails because
  // the first character must be a letter.
  if (colon == std::string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// Example: a child killed by SIGKILL (9) gives 137; a status that is neither exit nor signal
// reports kStillActive.
std::uint32_t ExitCodeFrom(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return kStillActive;
}

Result<fs::path> ResolveDirectory(std::string_view directory) {
  // Empty stays empty, which StartProgram takes as the caller's folder.
  if (directory.empty()) return fs::path();
  fs::path dir = ResolveCaseInsensitive(FromWindowsPath(directory));
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return MakeError(ERROR_DIRECTORY, "working folder \"" + std::string(directory) + "\" is not a folder");
  return dir;
}

Status AppendShellLog(const char* log, std::string_view file, std::string_view parameters,
                      std::string_view directory) {
  std::string line = std::string(file) + "|" + std::string(parameters) + "|" +
                     std::string(directory) + "\n";
  // O_APPEND places each write at the current end even with several writers.
  int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return MakeError(Win32FromErrno(errno), std::string("cannot open shell log ") + log);
  // One write, so lines of concurrent callers never interleave.
  ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
  // A short write counts as failure, since a partial line would corrupt the log.
  if (n != static_cast<ssize_t>(line.size()))
    return MakeError(ERROR_GEN_FAILURE, std::string("cannot write shell log ") + log);
  return {};
}

}  // namespace

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), finished_(other.finished_), exit_code_(other.exit_code_) {
  // The source keeps no pid, so its destructor starts no waiter thread.
  other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The child held so far is handed to Release first, so it is still reaped.
    Release();
    pid_ = other.pid_;
    finished_ = other.finished_;
    exit_code_ = other.exit_code_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() { Release(); }

void Process::Release() {
  // A child not yet reaped gets a detached thread blocked in waitpid; the Process itself returns
  // at once. Finished children and moved-from handles (pid -1) skip it.
  if (pid_ > 0 && !finished_) {
    int pid = pid_;
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  pid_ = -1;
}

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < command_line.size() && IsBlank(command_line[i])) ++i;
  if (i >= command_line.size()) return out;
  // The program name: quotes group, backslashes are plain path separators.
  std::string program;
  bool quoted = false;
  // Only quotes toggle here; backslashes are kept, so `"C:\Program Files\x.exe" -a` gives the
  // program `C:\Program Files\x.exe` and leaves "-a" for SplitArguments.
  for (; i < command_line.size() && (quoted || !IsBlank(command_line[i])); ++i) {
    if (command_line[i] == '"') quoted = !quoted;
    else program += command_line[i];
  }
  out.push_back(std::move(program));
  SplitArguments(command_line, i, out);
  return out;
}

Result<fs::path> FindProgram(std::string_view program, const fs::path& working_directory) {
  fs::path name = FromWindowsPath(program);
  // A name ending in a separator, such as "C:\\tools\\", has no filename.
  if (name.empty() || !name.has_filename())
    return MakeError(ERROR_FILE_NOT_FOUND, "no program named in \"" + std::string(program) + "\"");
  std::vector<fs::path> folders;
  // A name with a folder part is looked for only there; a bare name searches the program folder,
  // the working folder or ".", then PATH.
  if (name.has_parent_path()) {
    folders.push_back(name.parent_path());
  } else {
    folders.push_back(ProgramFolder());
    folders.push_back(working_directory.empty() ? fs::path(".") : working_directory);
    for (auto& f : PathFolders()) folders.push_back(std::move(f));
  }
  bool exe = EqualsIgnoringAsciiCase(name.extension().string(), ".exe");
  std::optional<fs::path> not_executable;
  for (const fs::path& folder : folders) {
    // Example: "Tool.EXE" in /opt/bin tries /opt/bin/Tool.EXE matched ignoring case, then
    // /opt/bin/Tool.
    fs::path exact = ResolveCaseInsensitive(folder / name.filename());
    if (IsExecutableFile(exact)) return exact;
    std::error_code ec;
    // Only the first non-executable regular file is remembered; a later executable still wins, and
    // BAD_EXE_FORMAT appears only when none is found.
    if (fs::is_regular_file(exact, ec) && !not_executable) not_executable = exact;
    if (exe) {
      fs::path native = ResolveCaseInsensitive(folder / name.stem());
      if (IsExecutableFile(native)) return native;
      if (fs::is_regular_file(native, ec) && !not_executable) not_executable = native;
    }
  }
  if (not_executable)
    return MakeError(ERROR_BAD_EXE_FORMAT, "\"" + not_executable->string() + "\" is not executable");
  return MakeError(ERROR_FILE_NOT_FOUND, "program \"" + std::string(program) + "\" not found");
}

Result<Process> StartProgram(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& working_directory) {
  // Refused before anything is spawned.
  if (auto safe = CheckNotWritableByOthers(program); !safe) return safe.error();
  std::vector<std::string> args;
  args.push_back(program.string());
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into args, which must stay alive and unchanged until posix_spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  // Like the platform's processes: no handles inherited, default signals,
  // and a session of its own so it outlives a closed terminal.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The chdir happens only in the child, so the caller's folder never changes.
  if (!working_directory.empty())
    ::posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  // The child starts with nothing blocked and every signal at its default, so what the caller
  // blocked or ignored does not carry over.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno and does no PATH search, so
  // program must already be a path.
  int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0)
    return MakeError(Win32FromErrno(err),
                     "cannot start \"" + program.string() + "\": " + std::strerror(err));
  return Process(pid);
}

Result<Process> StartProcess(std::string_view command_line, const StartOptions& options) {
  // The folder is checked first, so a bad folder fails even with an empty command line.
  auto dir = ResolveDirectory(options.working_directory);
  if (!dir) return dir.error();
  std::vector<std::string> args = SplitCommandLine(command_line);
  if (args.empty()) return MakeError(ERROR_INVALID_PARAMETER, "empty command line");
  auto program = FindProgram(args.front(), *dir);
  if (!program) return program.error();
  // StartProgram puts the resolved path in argv[0], so the name as written is dropped.
  args.erase(args.begin());
  return StartProgram(*program, args, *dir);
}

Status TerminateProcess(Process& process) {
  if (process.finished_ || process.pid_ <= 0) return {};
  // ESRCH means the process is already gone; it is still waited for below so it is reaped.
  if (::kill(process.pid_, SIGKILL) != 0 && errno != ESRCH)
    return MakeError(ERROR_ACCESS_DENIED, "cannot stop process " + std::to_string(process.pid_));
  (void)WaitForProcess(process, kInfinite);
  return {};
}

bool WaitForProcess(Process& process, std::uint32_t timeout_ms) {
  if (process.finished_) return true;
  if (process.pid_ <= 0) return false;
  // A WNOHANG check: false while running; an ECHILD failure also ends the wait, with 0xFFFFFFFF as
  // exit code.
  auto collect = [&process]() {
    int status = 0;
    pid_t r;
    do r = ::waitpid(process.pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    process.finished_ = true;
    // ECHILD: someone else reaped it; its code is lost.
    process.exit_code_ = r > 0 ? ExitCodeFrom(status) : 0xFFFFFFFFu;
    return true;
  };
  // A timeout of 0 is this single check.
  if (collect() || timeout_ms == 0) return process.finished_;

  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The pidfd becomes readable when the child exits; -1 on kernels without it selects the sleep
  // loop.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid_, 0));
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms != kInfinite) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Clamped at 0 because a negative timeout would make poll wait without end.
      wait_ms = static_cast<int>(std::max<long long>(0, left.count()));
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, wait_ms);
    } else {
      // No process descriptors on this kernel: look again every few ms.
      std::this_thread::sleep_for(
          std::chrono::milliseconds(wait_ms < 0 ? 5 : std::min(wait_ms, 5)));
    }
    // collect runs before the deadline test, so a child ending right at the deadline still counts
    // as finished.
    if (collect() || (timeout_ms != kInfinite && Clock::now() >= deadline)) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  return process.finished_;
}

Status ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory) {
  // With the log set, nothing is resolved or started.
  if (const char* log = std::getenv("KLM71_SHELL_LOG"); log && *log)
    return AppendShellLog(log, file, parameters, directory);
  auto dir = ResolveDirectory(directory);
  if (!dir) return dir.error();

  fs::path target;
  // A web address goes to xdg-open as written, with no file lookup.
  if (IsWebAddress(file)) {
    target = std::string(file);
  } else {
    // Parameters are split with the argument rules from the first character, so backslashes before
    // quotes escape in every token.
    auto program = FindProgram(file, *dir);
    if (program) {
      std::vector<std::string> args;
      SplitArguments(parameters, 0, args);
      auto started = StartProgram(*program, args, *dir);
      return started ? Status() : Status(started.error());
    }
    fs::path name = FromWindowsPath(file);
    // A relative document name is taken inside directory when one is given.
    if (name.is_relative() && !dir->empty()) name = *dir / name;
    target = ResolveCaseInsensitive(name);
    std::error_code ec;
    if (!fs::exists(target, ec))
      return MakeError(ERROR_FILE_NOT_FOUND, "cannot open \"" + std::string(file) + "\": no such file");
    // Made absolute so the opener finds the file whatever folder it runs in.
    target = fs::absolute(target, ec);
  }
  std::optional<fs::path> opener;
  // xdg-open is looked for only along PATH, or the fixed fallback list when PATH is unset.
  for (const fs::path& folder : PathFolders()) {
    if (IsExecutableFile(folder / "xdg-open")) {
      opener = folder / "xdg-open";
      break;
    }
  }
  if (!opener)
    return MakeError(ERROR_NO_ASSOCIATION, "cannot open \"" + std::string(file) +
                                               "\": xdg-open is not installed");
  auto started = StartProgram(*opener, {target.string()}, *dir);
  return started ? Status() : Status(started.error());
}

}  // namespace klm::platform
