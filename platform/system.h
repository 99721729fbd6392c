// Small facts about the user and the machine that the package asks the
// platform for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace klm::platform {

// True for effective uid 0 or a member of the group "lpadmin" (the people who
// may administer printers). KLM71_ADMIN=1 or =0 overrides. Never fails: an
// unknown group counts as not a member.
bool IsAdministrator();

// The per-user temporary folder with a trailing separator: $KLM71_TEMP, else
// $TMPDIR, else /tmp, plus "klm71-<uid>/", created with mode 0700. When that
// name is taken by something not ours (another owner, a link, a file), a fresh
// private folder beside it is used for the rest of the process.
std::filesystem::path TempFolder();

// Milliseconds of a steady clock, wrapping to 0 after 2^32 like the platform's
// 32-bit tick counter. Compare ticks by unsigned difference.
std::uint32_t TickCount();

// The running system as a version query answers it. The kernel stands for
// the platform's version (Linux 6.1.0 -> 6.1, build 0); every machine
// reports the NT platform family and a workstation product.
inline constexpr std::uint32_t kPlatformNt = 2;
inline constexpr std::uint8_t kProductWorkstation = 1;

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platform_id = kPlatformNt;
  std::uint8_t product_type = kProductWorkstation;
  std::string distribution;  // os-release PRETTY_NAME (else NAME), "Debian GNU/Linux 12 (bookworm)"; may be empty
};

// This machine: uname's release and /etc/os-release (else /usr/lib/os-release).
// Fails with ERROR_GEN_FAILURE naming the release when it does not begin with
// "major.minor"; a missing os-release leaves the distribution empty.
Result<OsVersion> QueryOsVersion();

// The mapping alone: `kernel_release` as uname gives it ("6.1.0-18-amd64"),
// `os_release` the os-release file's text (may be empty).
Result<OsVersion> OsVersionFrom(std::string_view kernel_release, std::string_view os_release);

}  // namespace klm::platform
