/*
 * Decides and applies the fixed modes of what the package writes, and checks whether code could be
 * replaced by others. The administrators' group is looked up by name through getgrnam_r, and only
 * after cheaper mode checks show it matters. SharedWithAdministrators is the common test.
 * CreatePackageFolders applies it to each new folder's parent, and SetPackageFileModes to a file's
 * folder, both passing the answer to PackageFileMode. CheckNotWritableByOthers applies
 * WritableByOthers to the file and then to its folder.
 */
#include "platform/file_modes.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_errors.h"

namespace klm::platform {

namespace fs = std::filesystem;

namespace {

std::optional<gid_t> AdministratorsGroup() {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  // getgrnam_r returns ERANGE when the entry does not fit, so the buffer doubles from 4096 bytes
  // up to 1 MiB; any other failure leaves found null, and the group then counts as absent.
  while (::getgrnam_r("lpadmin", &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return std::nullopt;
  return found->gr_gid;
}

std::string Octal(mode_t mode) {
  char text[8];
  // Keeps the set-id and sticky bits as well as the permissions, as four digits: 02775 gives
  // "2775".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Who besides the owner may write what `st` describes. The group is looked
// up only for a group-writable file: the lookup may go through the name
// service, which costs more than the rest of a short command's start.
bool WritableByOthers(const struct stat& st) {
  // In a sticky folder only owners may replace entries, so world write access is allowed there:
  // 01777 passes, 0777 is refused.
  if ((st.st_mode & S_IWOTH) != 0) return !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
  if ((st.st_mode & S_IWGRP) != 0) {
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) return false;
    const auto admins = AdministratorsGroup();
    // With no lpadmin group, any group write access counts as others': a 0775 file of group
    // lpadmin passes, and the same file of any other group is refused.
    return !admins || st.st_gid != *admins;
  }
  return false;
}

}  // namespace

bool SharedWithAdministrators(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IWGRP) == 0 ||
      (st.st_mode & S_IWOTH) != 0)
    return false;
  // Only now the group's name: every file written asks, most into folders of one owner.
  const auto admins = AdministratorsGroup();
  return admins && st.st_gid == *admins;
}

mode_t PackageFileMode(bool shared_with_administrators, FileKind kind) {
  if (kind == FileKind::kProgram) return 0755;
  return shared_with_administrators ? 0664 : 0644;
}

mode_t PackageFileMode(const fs::path& folder, FileKind kind) {
  // Programs skip the folder check and its group lookup.
  return kind == FileKind::kProgram ? 0755 : PackageFileMode(SharedWithAdministrators(folder), kind);
}

Status CreatePackageFolders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) return {};
  const fs::path parent = folder.parent_path();
  // The parent of "/" is "/" itself, so the check ends the recursion there. Parents are made
  // first, so each parent's modes are settled before its child's are chosen.
  if (!parent.empty() && parent != folder)
    if (auto s = CreatePackageFolders(parent); !s) return s;
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int err = errno;
    if (err == EEXIST && fs::is_directory(folder, ec)) return {};  // another process made it meanwhile
    return MakeError(err == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED,
                     "cannot create " + folder.string() + ": " + std::strerror(err));
  }
  // Made private first and opened up after: nobody else can slip a file into
  // it before its modes are right.
  mode_t mode = 0755;
  if (SharedWithAdministrators(parent.empty() ? fs::path(".") : parent)) {
    // If the chown fails the folder stays 0755, so it is never group-writable for a group other
    // than the administrators'.
    if (const auto admins = AdministratorsGroup(); admins && ::chown(folder.c_str(), static_cast<uid_t>(-1), *admins) == 0)
      mode = 02775;
  }
  if (::chmod(folder.c_str(), mode) != 0)
    return MakeError(ERROR_ACCESS_DENIED, "cannot set the modes of " + folder.string() + ": " + std::strerror(errno));
  return {};
}

Status SetPackageFileModes(const fs::path& file, FileKind kind) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const bool shared = SharedWithAdministrators(folder);
  if (shared) {
    // A failed chown is ignored; the chmod below still sets the mode.
    if (const auto admins = AdministratorsGroup()) (void)::chown(file.c_str(), static_cast<uid_t>(-1), *admins);
  }
  const mode_t mode = PackageFileMode(shared, kind);
  if (::chmod(file.c_str(), mode) != 0)
    return MakeError(ERROR_ACCESS_DENIED, "cannot set the modes of " + file.string() + ": " + std::strerror(errno));
  return {};
}

Status CheckNotWritableByOthers(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  auto refuse = [&](const fs::path& what, const struct stat& s, const char* kind) {
    return MakeError(ERROR_ACCESS_DENIED,
                     "refusing to run " + file.string() + ": " + std::string(kind) + " " + what.string() +
                         " (mode " + Octal(s.st_mode) +
                         ") may be written by others than its owner and the administrators' group; "
                         "take that write access away, or install the files again");
  };
  if (WritableByOthers(st)) return refuse(file, st, "the file");
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  struct stat dir {};
  // The folder is checked as well, since anyone who may write it can rename another file over this
  // one.
  if (::stat(folder.c_str(), &dir) == 0 && WritableByOthers(dir)) return refuse(folder, dir, "its folder");
  return {};
}

}  // namespace klm::platform
