// The installation-wide defaults in "\3\beKLM71.dat", section "Default
// Setting": decimal integers that overlay the driver's default DEVMODE.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/core/driver_files.h"
#include "driver-ui/core/paper_catalogue.h"
#include "driver-ui/core/user_formats.h"

namespace klm::driver {

inline constexpr const char* kDefaultSection = "Default Setting";

// What the section is read from: the bytes of "\3\beKLM71.dat" and the user
// label formats a "PaperSize" may name.
struct DefaultSettingsSource {
  std::string text;  // empty when there is no file
  // "\3\KLM71v.dat" as read; none when it cannot be read.
  std::optional<std::vector<UserFormat>> user_formats;
};

DefaultSettingsSource ReadDefaultSettingsSource(const std::filesystem::path& file = DefaultSettingsFile(),
                                                const std::filesystem::path& user_formats = UserFormatsFile());

// Overlays every key present on `devmode`, each read with the field's current
// value as default (no text changes nothing). "PaperSize" resolves a user
// label format through the source's formats. A "YResolution" of 0 or below is
// ignored, as no length could be converted with it. Reads nothing else.
void ApplyDefaultSettings(Devmode& devmode, const PaperCatalogue& catalogue,
                          const DefaultSettingsSource& source);

// ApplyDefaultSettings with the files as they are now.
void ReadDefaultSettings(Devmode& devmode, const PaperCatalogue& catalogue,
                         const std::filesystem::path& file = DefaultSettingsFile(),
                         const std::filesystem::path& user_formats = UserFormatsFile());

// When "SaveSetting" asks for it: writes the DEVMODE's values as the new
// defaults if the sheet was accepted (`applied`), then resets "SaveSetting"
// to 0 either way. True when the values were written.
bool SaveDefaultSettings(const DevmodePublic* pub, const PrivDevmode* priv,
                         const PaperCatalogue& catalogue, bool applied,
                         const std::filesystem::path& file = DefaultSettingsFile());

}  // namespace klm::driver
