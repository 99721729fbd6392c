// The user's locale items the package reads. Defaults come from the POSIX
// locale of the process; the machine store may override each item.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <string_view>

#include "platform/result.h"

namespace klm::platform {

struct LocaleInfo {
  std::string country_code;        // telephone country code as text, "49", "1"
  std::string measure_system;      // "0" metric, "1" U.S.
  std::string decimal_separator;   // ".", ","
  std::string country_abbrev;      // three letters, "DEU", "USA"
  std::string language_abbrev;     // three letters, "DEU", "ENU"
  std::uint32_t ansi_code_page = 1252;
  std::string ui_language;         // "en", "de", "ja": the language windows and help are shown in
};

// Never fails: a missing or unreadable override falls back to the POSIX value.
LocaleInfo UserLocale();

// Item names: "country", "measure", "decimal", "country-abbrev",
// "language-abbrev", "codepage", "ui-language" (one of kUiLanguages). An
// empty value removes the override.
Status SetLocaleOverride(std::string_view item, std::string_view value);

struct LocaleOverride {
  std::string item;   // as SetLocaleOverride names it: "decimal", "codepage", ...
  std::string value;
};
// The overrides in the store, by item name; none where there is no store.
Result<std::vector<LocaleOverride>> ListLocaleOverrides();

// Shortcut for UserLocale().ansi_code_page.
std::uint32_t AnsiCodePage();

// The languages the package's windows and help are written in; the first is
// the one every resource library carries.
inline constexpr std::string_view kUiLanguages[] = {"en", "de", "ja"};

// The user's UI language: the store's "ui-language" override, else the first
// of the environment's choices (LANGUAGE's list, then LC_ALL, LC_MESSAGES,
// LANG) the package is written in, else "en".
std::string UiLanguage();

// The language part of a POSIX locale name or LANGUAGE entry, lower case:
// "ja_JP.UTF-8" -> "ja", "de_DE@euro" -> "de"; "C" and "POSIX" -> "en".
std::string LanguageOfLocaleName(std::string_view name);

// Where a language's variant of a shipped file lies: "DIR/<language>/NAME"
// (any letter case) when that file exists and the language is not "en",
// else `path` itself.
std::filesystem::path LocalizedFile(const std::filesystem::path& path, std::string_view language);

}  // namespace klm::platform
