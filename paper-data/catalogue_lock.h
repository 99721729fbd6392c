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

// For a writer of `data_dir`'s catalogue files: waits until no reader holds
// it. The lock file is made when missing (0644, the group's 0664 on a root
// shared with the administrators). A file-system code naming the file when
// it cannot be opened.
Result<platform::FileLock> LockCatalogueForChange(const std::filesystem::path& data_dir);

// For a reader: waits while a writer holds it. None (and no error) where
// there is no lock file, as in a folder no writer has used yet, or where it
// cannot be opened: the reader then reads as it always did.
std::optional<platform::FileLock> LockCatalogueForReading(const std::filesystem::path& data_dir);

}  // namespace klm::paperdata
