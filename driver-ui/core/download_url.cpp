#include "driver-ui/core/download_url.h"

#include <cstdio>

#include "platform/byte_io.h"
#include "platform/locale.h"

namespace klm::driver {

namespace {

// Byte length of the first `chars` UTF-8 characters of `text` (a stray byte
// counts as one character), and how many characters the text has in all.
std::size_t BytesOfChars(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::size_t CharCount(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view FirstChars(std::string_view text, std::size_t chars) {
  return text.substr(0, BytesOfChars(text, chars));
}

// The locale items are read into buffers of this many characters.
constexpr std::size_t kLocaleItemChars = 15;
// The address buffer holds the three variable texts and this many more
// characters; the address of our page needs about 100 of them.
constexpr std::size_t kFixedPartChars = 110;

}  // namespace

std::optional<std::uint16_t> ModelCodeFromRecord(std::span<const std::uint8_t> model_record) {
  if (model_record.size() < 2) return std::nullopt;
  return platform::LoadLe16(model_record, 0);
}

std::string OsText(const std::optional<platform::OsVersion>& os) {
  if (!os) return {};
  const char* suffix = "";
  if (os->platform_id == platform::kPlatformNt && os->major == 4) suffix = "_NT";
  else if (os->major == 5 && os->minor == 2 && os->product_type == platform::kProductWorkstation) suffix = "_x64";
  return "W" + std::to_string(os->major) + "_" + std::to_string(os->minor) + suffix;
}

std::string BuildDownloadUrl(std::uint16_t model_code, std::string_view country, std::string_view language,
                             const std::optional<platform::OsVersion>& os, std::string_view page) {
  country = FirstChars(country, kLocaleItemChars);
  language = FirstChars(language, kLocaleItemChars);
  const std::string os_text = OsText(os);
  char code[8];
  std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(model_code));
  std::string url(page);
  url += "?model=";
  url += code;
  url += "&country=";
  url += country;
  url += "&gengo=";
  url += language;
  url += "&os=";
  url += os_text;
  url += "&c=0&m=0&y=0&k=0";
  const std::size_t limit = CharCount(country) + CharCount(language) + CharCount(os_text) + kFixedPartChars;
  url.resize(BytesOfChars(url, limit));
  return url;
}

std::optional<std::string> DownloadUrl(std::span<const std::uint8_t> model_record) {
  const auto code = ModelCodeFromRecord(model_record);
  if (!code) return std::nullopt;
  const platform::LocaleInfo locale = platform::UserLocale();
  auto version = platform::QueryOsVersion();
  std::optional<platform::OsVersion> os;
  if (version) os = std::move(*version);
  return BuildDownloadUrl(*code, locale.country_abbrev, locale.language_abbrev, os);
}

}  // namespace klm::driver
