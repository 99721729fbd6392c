// The lock that keeps the driver's catalogue files (the compiled presets,
// the compiled custom formats, the user formats) of one moment together:
// whoever replaces some of them holds it alone while the new files take
// their names, and a reader that asks several questions of them (every
// capability of a printer, a PPD) shares it for as long as it asks, so its
// answers never mix two registrations.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_lock.h"
#include "platform/result.h"

namespace klm::paperdata {

// The lock file in the driver's data folder ("3").
std::filesystem::path CatalogueLockPath(const std::filesystem::path& data_dir);

// Makes the lock file where missing (0644, the group's 0664 on a root shared
// with the administrators): the install lays it out with the driver's files.
// A file-system code naming the file when it cannot be made.
Status CreateCatalogueLock(const std::filesystem::path& data_dir);

// For a writer of `data_dir`'s catalogue files: waits until no reader holds
// it. None where the folder has no lock file (a folder no install laid out,
// such as an export's). A file-system code naming the file when it cannot
// be opened.
Result<std::optional<platform::FileLock>> LockCatalogueForChange(const std::filesystem::path& data_dir);

// For a reader: waits while a writer holds it. None (and no error) where
// there is no lock file, as in a folder no writer has used yet, or where it
// cannot be opened: the reader then reads as it always did.
std::optional<platform::FileLock> LockCatalogueForReading(const std::filesystem::path& data_dir);

}  // namespace klm::paperdata
