/*
 * Answers questions about the current user and machine from POSIX calls, environment variables and
 * os-release text. IsAdministrator uses InGroup; TempFolder uses IsOurPrivateFolder and keeps one
 * fallback folder per process behind a mutex. OsVersionFrom parses the kernel release with
 * TakeNumber and the distribution with OsReleaseValue, and QueryOsVersion feeds it uname and the
 * first os-release file it can read.
 */
#include "platform/system.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace klm::platform {

namespace {

bool InGroup(const char* name) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  // getgrnam_r returns ERANGE when the buffer is too small, so the buffer doubles from 4 KiB until
  // the lookup fits or the buffer reaches 1 MiB; any other failure leaves found null.
  while (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return false;
  if (::getegid() == found->gr_gid) return true;
  // The effective gid is checked separately above because getgroups need not include it; a first
  // call with size 0 only returns the count.
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == found->gr_gid) return true;
  return false;
}

// A folder we may keep private files in: ours, a real folder, not a link.
bool IsOurPrivateFolder(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat does not follow links, so a symlink to a folder is rejected here rather than accepted
  // for its target.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // A folder that is ours but open to group or others is tightened to 0700 and accepted only if
  // chmod succeeds.
  if ((st.st_mode & 077) != 0) return ::chmod(dir.c_str(), 0700) == 0;
  return true;
}

// Leading decimal digits of `text`, consumed; nothing when there are none
// or they do not fit 32 bits.
std::optional<std::uint32_t> TakeNumber(std::string_view& text) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v <= 0xFFFFFFFFu) v = v * 10 + static_cast<unsigned>(text[i++] - '0');
  if (i == 0 || v > 0xFFFFFFFFu) return std::nullopt;
  text.remove_prefix(i);
  return static_cast<std::uint32_t>(v);
}

// The value of KEY=VALUE in os-release, quotes and backslash escapes removed.
std::string OsReleaseValue(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Requiring '=' right after the key keeps a longer key such as PRETTY_NAME_OLD from matching
    // PRETTY_NAME; the first matching line wins.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
      line = line.substr(1, line.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash is dropped and the next character kept as written; a lone trailing backslash
      // is kept.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    return value;
  }
  return {};
}

}  // namespace

bool IsAdministrator() {
  // Only exactly "1" or "0" overrides; any other value falls through to the real check.
  if (const char* value = std::getenv("KLM71_ADMIN")) {
    if (std::string_view(value) == "1") return true;
    if (std::string_view(value) == "0") return false;
  }
  return ::geteuid() == 0 || InGroup("lpadmin");
}

std::filesystem::path TempFolder() {
  std::filesystem::path base = "/tmp";
  if (const char* v = std::getenv("KLM71_TEMP"); v && *v) base = v;
  else if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
  std::filesystem::path dir = base / ("klm71-" + std::to_string(::geteuid()));
  ::mkdir(dir.c_str(), 0700);
  if (IsOurPrivateFolder(dir)) return dir / "";

  // Someone else holds the name: fall back to one private folder per process
  // and base, so files written and read back within the process still meet.
  static std::mutex mutex;
  static std::filesystem::path fallback_base, fallback;
  std::lock_guard lock(mutex);
  // The cached fallback is reused only for the same base and while it is still a private folder of
  // ours, so later calls return the same folder.
  if (fallback.empty() || fallback_base != base || !IsOurPrivateFolder(fallback)) {
    std::string pattern = (dir.string() + "-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return dir / "";  // callers' writes will fail and say where
    fallback = pattern;
    fallback_base = base;
  }
  return fallback / "";
}

std::uint32_t TickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Narrowing keeps the low 32 bits, wrapping to 0 every 2^32 milliseconds.
  return static_cast<std::uint32_t>(ms.count());
}

Result<OsVersion> OsVersionFrom(std::string_view kernel_release, std::string_view os_release) {
  std::string_view rest = kernel_release;
  OsVersion v;
  auto major = TakeNumber(rest);
  // For "6.1.0-18-amd64", major is 6 and rest starts ".1.0-18-amd64"; "6" or "linux-6.1" fail
  // here.
  if (!major || rest.empty() || rest.front() != '.')
    return MakeError(ERROR_GEN_FAILURE, "kernel release \"" + std::string(kernel_release) + "\" is not major.minor");
  rest.remove_prefix(1);
  auto minor = TakeNumber(rest);
  if (!minor)
    return MakeError(ERROR_GEN_FAILURE, "kernel release \"" + std::string(kernel_release) + "\" is not major.minor");
  v.major = *major;
  v.minor = *minor;
  // A third component is optional; when the dot is there but no digits follow, as in "3.10.x",
  // build is 0.
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    v.build = TakeNumber(rest).value_or(0);
  }
  v.distribution = OsReleaseValue(os_release, "PRETTY_NAME");
  if (v.distribution.empty()) v.distribution = OsReleaseValue(os_release, "NAME");
  return v;
}

Result<OsVersion> QueryOsVersion() {
  utsname names{};
  if (::uname(&names) != 0) return MakeError(ERROR_GEN_FAILURE, "uname failed: the kernel release is unknown");
  std::string os_release;
  // Only the first file that can be read is used; with neither, the text stays empty and so does
  // the distribution.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto bytes = ReadWholeFile(file)) {
      os_release.assign(bytes->begin(), bytes->end());
      break;
    }
  }
  return OsVersionFrom(names.release, os_release);
}

}  // namespace klm::platform
