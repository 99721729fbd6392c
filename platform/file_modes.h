// Modes of what the package writes under a machine root, fixed whatever the
// umask, and the loader's refusal of code that others could have replaced.
//
// Folders are 0755 and files 0644 (programs and libraries 0755). In a folder
// that belongs to the administrators' group (lpadmin) and that the group may
// write, as the system root (root:lpadmin 2775), new folders are 2775 and
// data files 0664 of that group, so that every printer administrator may
// replace them; programs and libraries stay 0755 there too. Nothing is ever
// writable by others.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "platform/result.h"

namespace klm::platform {

enum class FileKind { kData, kProgram };

// Whether `folder` is shared with the administrators' group as above.
bool SharedWithAdministrators(const std::filesystem::path& folder);

// The mode a new file of `kind` in `folder` gets.
mode_t PackageFileMode(const std::filesystem::path& folder, FileKind kind);
// The same for a folder already known to be shared with the administrators or not.
mode_t PackageFileMode(bool shared_with_administrators, FileKind kind);

// Makes `folder` and its missing parents, each with the fixed modes its own
// parent calls for. An existing folder is left as it is.
// ERROR_ACCESS_DENIED (naming the folder) when one cannot be made.
Status CreatePackageFolders(const std::filesystem::path& folder);

// Gives an existing file the fixed modes of `kind` in its folder (and the
// administrators' group in a shared folder). ERROR_ACCESS_DENIED naming the
// file when its modes cannot be set.
Status SetPackageFileModes(const std::filesystem::path& file, FileKind kind);

// For the loader and the process start: ERROR_ACCESS_DENIED, with a message
// naming the file, its mode and what to do, when `file` or the folder it
// lies in may be written by anyone other than its owner and the
// administrators' group (a sticky folder, as /tmp, only by owners). Files
// missing or unreadable for stat pass: the load itself reports them.
Status CheckNotWritableByOthers(const std::filesystem::path& file);

}  // namespace klm::platform
