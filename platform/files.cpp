#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace klm::platform {

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A folder's names as this thread last listed them. The listing stands while
// the folder keeps its identity (an entry added, removed or renamed changes
// its times), when that identity was settled as the listing began.
struct Listing {
  std::string folder;
  FileIdentity identity;
  std::vector<std::string> names;
};
constexpr std::size_t kMaxListings = 16;
thread_local std::vector<Listing> t_listings;

const Listing* ListFolder(const fs::path& dir) {
  const FileIdentity identity = IdentifyFile(dir);
  if (!identity.exists) return nullptr;
  const std::string key = dir.string();
  auto it = std::find_if(t_listings.begin(), t_listings.end(), [&](const Listing& l) { return l.folder == key; });
  if (it != t_listings.end() && it->identity == identity && it->identity.settled) return &*it;
  Listing fresh;
  fresh.folder = key;
  fresh.identity = identity;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return nullptr;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") fresh.names.emplace_back(name);
  }
  ::closedir(listing);
  if (it != t_listings.end()) {
    *it = std::move(fresh);
    return &*it;
  }
  if (t_listings.size() == kMaxListings) t_listings.erase(t_listings.begin());
  t_listings.push_back(std::move(fresh));
  return &t_listings.back();
}

// Several entries may differ only in case; the smallest name wins so that
// every process resolves the same way.
std::optional<std::string> FindIgnoringCase(const fs::path& dir, const std::string& name) {
  const Listing* listing = ListFolder(dir);
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& entry : listing->names) {
    if (EqualsIgnoringAsciiCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best;
}

Error ErrnoError(int err, const std::string& what, const fs::path& path) {
  return MakeError(Win32FromErrno(err), what + " \"" + path.string() + "\": " + std::strerror(err));
}

// ENOENT means the file is missing only when its folder exists.
std::uint32_t MissingCode(const fs::path& path) {
  fs::path dir = path.parent_path();
  return dir.empty() || Exists(dir) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

fs::path FromWindowsPath(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return fs::path(native);
}

fs::path ResolveCaseInsensitive(const fs::path& path) {
  fs::path given = FromWindowsPath(path.string());
  if (Exists(given)) return given;
  // Mostly only the file's own name is in another case or missing; a folder
  // that exists as written keeps every component as written.
  const std::string leaf = given.filename().string();
  if (!leaf.empty() && leaf != "." && leaf != ".." && given.has_parent_path()) {
    std::error_code ec;
    const fs::path dir = given.parent_path();
    if (fs::is_directory(dir, ec)) {
      auto match = FindIgnoringCase(dir, leaf);
      return match ? dir / *match : given;
    }
  }
  fs::path out;
  bool missing = false;
  for (const fs::path& part : given) {
    fs::path candidate = out / part;
    std::string name = part.string();
    if (missing || name.empty() || name == "/" || name == "." || name == ".." || Exists(candidate)) {
      out = candidate;
      continue;
    }
    auto match = FindIgnoringCase(out.empty() ? fs::path(".") : out, name);
    if (match) {
      out /= *match;
    } else {
      missing = true;  // the rest cannot exist; keep it as written
      out = candidate;
    }
  }
  return out;
}

// A change is certain to move the times once the clock is past the last
// change by more than a tick: milliseconds where times carry nanoseconds,
// up to two seconds where they are whole seconds (FAT).
constexpr std::int64_t kSettleFineNs = 100'000'000;
constexpr std::int64_t kSettleCoarseNs = 3'000'000'000;

FileIdentity IdentifyFile(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileIdentity{.settled = true};
  FileIdentity id{true,
                  static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::int64_t>(st.st_size),
                  Nanoseconds(st.st_mtim),
                  Nanoseconds(st.st_ctim)};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t changed = std::max(id.mtime_ns, id.ctime_ns);
  id.settled = Nanoseconds(now) - changed > (changed % 1'000'000'000 != 0 ? kSettleFineNs : kSettleCoarseNs);
  return id;
}

std::uint32_t Win32FromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EBUSY:
      return ERROR_ACCESS_DENIED;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;  // EFBIG: no room for this file (its size limit)
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return ERROR_GEN_FAILURE;
  }
}

namespace {

Error OpenError(int err, const fs::path& file) {
  if (err == ENOENT) return MakeError(MissingCode(file), "cannot open \"" + file.string() + "\": no such file");
  return ErrnoError(err, "cannot open", file);
}

// Reads `fd` (of `file`) to its end, or to `limit` bytes, and closes it.
Result<std::vector<std::uint8_t>> ReadOpenFile(int fd, const fs::path& file,
                                               std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return MakeError(ERROR_ACCESS_DENIED, "\"" + file.string() + "\" is not a regular file");
  }
  // One byte more than the size, so the end shows without growing the buffer.
  std::vector<std::uint8_t> bytes(std::min(static_cast<std::size_t>(st.st_size) + 1, limit));
  std::size_t done = 0;
  for (;;) {
    if (done == limit) break;
    if (done == bytes.size()) bytes.resize(std::min(bytes.size() + 4096, limit));  // the file may grow meanwhile
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return ErrnoError(err, "cannot read", file);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> ReadWholeFile(const fs::path& path) {
  // The name as given is tried first: a file that exists under it is the
  // one the lookup would find.
  const fs::path given = FromWindowsPath(path.string());
  const int fd = ::open(given.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return ReadOpenFile(fd, given);
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) {
    const fs::path found = ResolveCaseInsensitive(given);
    if (found.native() != given.native()) return ReadWholeFileAsNamed(found);
  }
  return OpenError(err, given);
}

Result<std::vector<std::uint8_t>> ReadWholeFileAsNamed(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OpenError(errno, file);
  return ReadOpenFile(fd, file);
}

Result<std::vector<std::uint8_t>> ReadFileHead(const fs::path& path, std::size_t max_bytes) {
  const fs::path given = FromWindowsPath(path.string());
  int fd = ::open(given.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return ReadOpenFile(fd, given, max_bytes);
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) {
    const fs::path found = ResolveCaseInsensitive(given);
    if (found.native() != given.native() && (fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC)) >= 0)
      return ReadOpenFile(fd, found, max_bytes);
    if (found.native() != given.native()) return OpenError(errno, found);
  }
  return OpenError(err, given);
}


Status WriteFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes, std::optional<FileKind> kind) {
  fs::path target = ResolveCaseInsensitive(path);
  std::error_code ec;
  // Replace the file a link points to, not the link.
  if (fs::is_symlink(target, ec)) {
    fs::path real = fs::weakly_canonical(target, ec);
    if (!ec) target = real;
  }
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  struct stat st {};
  bool replacing = ::stat(target.c_str(), &st) == 0;
  if (replacing && S_ISDIR(st.st_mode))
    return MakeError(ERROR_ACCESS_DENIED, "cannot write \"" + target.string() + "\": it is a folder");
  // A device or a pipe (/dev/stdout, /dev/full) is written into: renaming a
  // file over it would replace the device itself.
  if (replacing && !S_ISREG(st.st_mode)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return ErrnoError(errno, "cannot write", target);
    int err = WriteAll(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) return ErrnoError(err, "cannot write", target);
    return {};
  }
  if (replacing && (st.st_mode & S_IWUSR) == 0)
    return MakeError(ERROR_ACCESS_DENIED, "cannot write \"" + target.string() + "\": the file is read-only");
  struct stat dir_st {};
  if (::stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode))
    return MakeError(ERROR_PATH_NOT_FOUND, "cannot write \"" + target.string() + "\": folder missing");

  static std::atomic<unsigned> counter{0};
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                  std::to_string(counter++));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return ErrnoError(errno, "cannot create a temporary file beside", target);

  int err = 0;
  if (!WriteAll(fd, bytes)) err = errno;
  // Fixed modes whatever the umask; nothing written here is left writable by others.
  const bool shared = SharedWithAdministrators(dir);
  mode_t mode = kind ? PackageFileMode(shared, *kind)
                     : replacing ? (st.st_mode & 07777 & ~static_cast<mode_t>(S_IWOTH)) : PackageFileMode(shared, FileKind::kData);
  if (shared && !replacing) (void)::fchown(fd, static_cast<uid_t>(-1), dir_st.st_gid);
  if (!err && ::fchmod(fd, mode) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return ErrnoError(err, "cannot write", target);
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

Status CopyFileReplace(const fs::path& from, const fs::path& to, std::optional<FileKind> kind) {
  auto bytes = ReadWholeFile(from);
  if (!bytes) return bytes.error();
  return WriteFileAtomic(to, *bytes, kind);
}

}  // namespace klm::platform
