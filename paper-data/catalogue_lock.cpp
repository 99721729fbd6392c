/*
 * Manages one lock file in the data folder using plain POSIX calls. Creating it also sets the
 * package's data-file mode. Writers and readers each open the file read-only and hand the
 * descriptor to platform::FileLock, waiting until the lock is free; readers ask for the shared
 * mode. A writer treats a missing file as having no lock and reports any other open failure as an
 * error, while a reader treats every failure as having no lock.
 */
#include "paper-data/catalogue_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_modes.h"
#include "platform/files.h"

namespace klm::paperdata {

namespace fs = std::filesystem;

fs::path CatalogueLockPath(const fs::path& data_dir) { return data_dir / ".catalogue.lock"; }

Status CreateCatalogueLock(const fs::path& data_dir) {
  const fs::path path = CatalogueLockPath(data_dir);
  // O_CREAT without O_EXCL or O_TRUNC leaves an existing lock file as it is, so this can be called
  // again on a laid-out folder.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    return MakeError(platform::Win32FromErrno(err),
                     "cannot make the lock file \"" + path.string() + "\": " + std::strerror(err));
  }
  struct stat st {};
  const mode_t mode = platform::PackageFileMode(data_dir, platform::FileKind::kData);
  // The mode is changed only on a file owned by the effective user, and only when its permission
  // bits differ; a failed fstat or fchmod is ignored and the call still succeeds.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
  ::close(fd);
  return {};
}

Result<std::optional<platform::FileLock>> LockCatalogueForChange(const fs::path& data_dir) {
  const fs::path path = CatalogueLockPath(data_dir);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<platform::FileLock>();
    return MakeError(platform::Win32FromErrno(err),
                     "cannot open the lock file \"" + path.string() + "\": " + std::strerror(err));
  }
  auto lock = platform::FileLock::Adopt(fd, platform::FileLock::Wait::kUntilFree, "\"" + path.string() + "\"");
  if (!lock) return lock.error();
  return std::optional<platform::FileLock>(std::move(*lock));
}

std::optional<platform::FileLock> LockCatalogueForReading(const fs::path& data_dir) {
  const fs::path path = CatalogueLockPath(data_dir);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto lock = platform::FileLock::Adopt(fd, platform::FileLock::Wait::kUntilFree, "\"" + path.string() + "\"",
                                        platform::FileLock::Share::kShared);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

}  // namespace klm::paperdata
