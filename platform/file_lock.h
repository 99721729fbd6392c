// An advisory lock (flock), exclusive unless asked to be shared, on a
// descriptor it owns: held until the
// FileLock goes, when closing the descriptor releases it. The lock belongs
// to the open file, so it also ends with the process, however that ends.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/win_errors.h"

namespace klm::platform {

class FileLock {
 public:
  enum class Wait { kUntilFree, kNot };
  // Shared locks are held side by side; an exclusive one alone.
  enum class Share { kExclusive, kShared };

  // Locks `fd`, which the FileLock then owns (closed on failure too).
  // ERROR_BUSY when another holds it and `wait` is kNot; else errno's code.
  static Result<FileLock> Adopt(int fd, Wait wait, const std::string& what, Share share = Share::kExclusive) {
    const int kind = share == Share::kShared ? LOCK_SH : LOCK_EX;
    const int operation = wait == Wait::kNot ? kind | LOCK_NB : kind;
    int rc;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return FileLock(fd);
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return MakeError(ERROR_BUSY, what + " is locked by another process");
    return MakeError(Win32FromErrno(err), "cannot lock " + what + ": " + std::strerror(err));
  }

  // Opens `path` (`flags` | O_CLOEXEC, `mode` for a new file) and locks it.
  static Result<FileLock> Open(const std::filesystem::path& path, int flags, Wait wait, mode_t mode = 0600) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) {
      const int err = errno;
      return MakeError(Win32FromErrno(err), "cannot open \"" + path.string() + "\": " + std::strerror(err));
    }
    return Adopt(fd, wait, "\"" + path.string() + "\"");
  }

  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Close(); }

  int fd() const { return fd_; }
  // Hands the still locked descriptor to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

}  // namespace klm::platform
