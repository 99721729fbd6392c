// This user's own settings, kept apart from the machine store as a user's
// registry hive is kept apart from the machine's: a user may change them on
// a machine root they cannot write (the system root). Internal to the
// platform library; the spooler keeps the per-user default DEVMODE here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace klm::platform::user_hive {

// The hive's file: user-settings.db in the user's private root folder (a
// file there alone does not make that folder a machine root).
std::filesystem::path HivePath();

// This user's default DEVMODE of `printer` on the machine root `root`;
// nothing when none is stored (or the hive cannot be read: the machine's
// own value then serves).
std::optional<std::vector<std::uint8_t>> UserDevmode(const std::filesystem::path& root, std::string_view printer);

// Stores it (an empty one removes it). The hive is made when missing,
// private to the user. ERROR_DISK_FULL or ERROR_ACCESS_DENIED naming the
// hive's file when it cannot be written.
Status SetUserDevmode(const std::filesystem::path& root, std::string_view printer,
                      std::span<const std::uint8_t> devmode);

}  // namespace klm::platform::user_hive
