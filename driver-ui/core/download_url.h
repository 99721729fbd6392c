// The address of the maker's download page for this printer model, opened by
// the preferences window's update button and the support dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace klm::driver {

// The maker's page; the path and the query keys are what the site expects.
inline constexpr std::string_view kDownloadPage = "https://www.koravel.example.com/solutions/download.aspx";

// The first two bytes of a model record, byte 0 low; nothing when shorter.
std::optional<std::uint16_t> ModelCodeFromRecord(std::span<const std::uint8_t> model_record);

// "W<major>_<minor>" plus "_NT" for an NT 4 system or "_x64" for a 5.2
// workstation; empty when the query failed.
std::string OsText(const std::optional<platform::OsVersion>& os);

// "<page>?model=<code, upper-case hex>&country=..&gengo=..&os=..&c=0&m=0&y=0&k=0".
// Country and language are cut to 15 characters, and the whole address to
// their and the os text's lengths plus 110 characters (room enough for
// kDownloadPage), never inside a character.
std::string BuildDownloadUrl(std::uint16_t model_code, std::string_view country, std::string_view language,
                             const std::optional<platform::OsVersion>& os, std::string_view page = kDownloadPage);

// The same with this user's locale abbreviations and this machine's version;
// nothing when the record has no model code.
std::optional<std::string> DownloadUrl(std::span<const std::uint8_t> model_record);

}  // namespace klm::driver
