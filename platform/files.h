// File access with the platform's habits: '\' separators, names that match
// without regard to ASCII case, and replacement that never leaves half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"  // names of files, sections and keys compare so
#include "platform/file_modes.h"
#include "platform/result.h"

namespace klm::platform {

// '\' becomes '/'; everything else (drive letters, "..") is kept as written.
std::filesystem::path FromWindowsPath(std::string_view path);

// The existing file or folder whose components match `path`'s ignoring ASCII
// case (an exact match wins), else `path` itself so that new files get the
// name as given. Accepts '\' separators. Never fails. A folder's listing is
// kept per thread and listed again once the folder changes, so a name that is
// missing, or present only in another case, costs a stat, not a scan.
std::filesystem::path ResolveCaseInsensitive(const std::filesystem::path& path);

// What tells one version of a file from another without reading it: a file
// replaced by rename has a new inode, one rewritten in place a new size or
// new times, kept to the nanosecond the file system gives.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  // The file's last change lay far enough back when this was taken that any
  // later change must give other times: file times advance in ticks (a clock
  // tick, or whole seconds on some file systems), so a change within the tick
  // of the last one, to a reused inode number, could look the same. Only a
  // settled identity proves later that nothing changed. Absence is settled.
  bool settled = false;

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
  }
};

// The identity of the file `path` names now (links followed); `exists` is
// false when there is none. Never fails.
FileIdentity IdentifyFile(const std::filesystem::path& path);

// The Win32 code that best describes an errno value (ENOENT -> 2, EACCES -> 5).
std::uint32_t Win32FromErrno(int err);

// The whole file. ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing,
// ERROR_ACCESS_DENIED for folders and unreadable files.
Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path);
// The same for a path already resolved: no name is looked up in another case.
Result<std::vector<std::uint8_t>> ReadWholeFileAsNamed(const std::filesystem::path& path);
// At most the first `max_bytes` of the file, as ReadWholeFile finds it; a
// reader of a bounded format reads no more however large the file is.
Result<std::vector<std::uint8_t>> ReadFileHead(const std::filesystem::path& path, std::size_t max_bytes);

// Replaces (or creates) the file through a synced temporary file in the same
// folder. On failure the old file is untouched and no temporary is left.
// A read-only target (no owner write bit) is ERROR_ACCESS_DENIED. Whatever
// the umask, a new file gets the package's data-file modes (file_modes.h)
// and a replaced one keeps its permission bits except writing by others;
// with `kind`, the file gets that kind's fixed modes either way (the
// package's own files). The modes are set before the file takes the name.
Status WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       std::optional<FileKind> kind = std::nullopt);

// Copies `from` over `to` with WriteFileAtomic's guarantees.
Status CopyFileReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::optional<FileKind> kind = std::nullopt);

}  // namespace klm::platform
