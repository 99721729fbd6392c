#include "platform/locale.h"

#include "platform/codepage.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <vector>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/store.h"

namespace klm::platform {

namespace {

using store::Statement;


// The ANSI code page a Windows machine of that language would use.
std::uint32_t CodePageFor(const std::string& language, const std::string& country) {
  if (language == "ja") return 932;
  if (language == "ko") return 949;
  if (language == "zh") return (country == "TW" || country == "HK" || country == "MO") ? 950 : 936;
  if (language == "ru" || language == "uk" || language == "bg" || language == "sr") return 1251;
  if (language == "pl" || language == "cs" || language == "sk" || language == "hu" || language == "ro" ||
      language == "hr" || language == "sl")
    return 1250;
  if (language == "el") return 1253;
  if (language == "tr") return 1254;
  if (language == "he") return 1255;
  if (language == "ar") return 1256;
  return 1252;
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// The first of LANGUAGE's list, LC_ALL, LC_MESSAGES and LANG whose language
// the package is written in. LANGUAGE is a colon-separated list of choices.
std::string UiLanguageFromEnvironment() {
  std::vector<std::string> choices;
  if (const char* list = Env("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      if (colon > 0) choices.emplace_back(rest.substr(0, colon));
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = Env(name)) choices.emplace_back(v);
  for (const std::string& choice : choices) {
    const std::string language = LanguageOfLocaleName(choice);
    for (std::string_view known : kUiLanguages)
      if (language == known) return language;
  }
  return std::string(kUiLanguages[0]);
}

// The locale a category names, as POSIX resolves it: LC_ALL, else the
// category's own variable, else LANG; null for none (the C locale).
const char* CategoryLocale(const char* category) {
  if (const char* all = Env("LC_ALL")) return all;
  if (const char* own = Env(category)) return own;
  return Env("LANG");
}

// Whether every category read below names the C locale.
bool OnlyTheCLocale() {
  for (const char* category : {"LC_NUMERIC", "LC_MEASUREMENT", "LC_TELEPHONE", "LC_ADDRESS"}) {
    const char* name = CategoryLocale(category);
    if (name == nullptr) continue;
    const std::string_view n = name;
    if (n != "C" && n != "POSIX" && n != "C.UTF-8" && n != "C.utf8") return false;
  }
  return true;
}

// Defaults from the process's POSIX locale. The C locale stands for a plain
// U.S. English machine.
LocaleInfo PosixLocale() {
  LocaleInfo info{"1", "1", ".", "USA", "ENU", 1252, "en"};
  // The C locale has no telephone prefix, so it gives the defaults above;
  // loading it would only open its files.
  if (OnlyTheCLocale()) return info;
  // Only the categories read below: each one loaded is files opened and
  // mapped, at the start of every program that asks for a code page.
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_MEASUREMENT_MASK | LC_TELEPHONE_MASK | LC_ADDRESS_MASK, "",
                           static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) {
    // A locale named but not generated on this machine still says which code
    // page its users' files are in.
    if (const char* name = CategoryLocale("LC_CTYPE")) {
      const std::string n = name;
      const std::size_t underscore = n.find('_');
      const std::string country = underscore == std::string::npos ? "" : n.substr(underscore + 1, 2);
      info.ansi_code_page = CodePageFor(LanguageOfLocaleName(n), country);
    }
    return info;
  }
  const char* prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, loc);
  if (prefix && *prefix) {
    info.country_code = prefix;
    const char* measurement = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    info.measure_system = (measurement && measurement[0] == 2) ? "1" : "0";
    if (const char* radix = nl_langinfo_l(RADIXCHAR, loc); radix && *radix) info.decimal_separator = radix;
    std::string country = AsciiUppercase(nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, loc));
    if (const char* ab3 = nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB3, loc); ab3 && *ab3) info.country_abbrev = ab3;
    std::string language = nl_langinfo_l(_NL_ADDRESS_LANG_AB, loc);
    if (!language.empty()) {
      // Two letters of the language and one of the country, as "ENU", "DEU".
      info.language_abbrev = AsciiUppercase(language) + (country.empty() ? std::string("X") : country.substr(0, 1));
      if (language == "en" && country == "GB") info.language_abbrev = "ENG";
    }
    info.ansi_code_page = CodePageFor(language, country);
  }
  freelocale(loc);
  return info;
}

// One override row of the store applied to `info`; unknown items and
// unusable code pages change nothing.
void Apply(LocaleInfo& info, const std::string& item, const std::string& value) {
  if (EqualsIgnoringAsciiCase(item, "country")) info.country_code = value;
  else if (EqualsIgnoringAsciiCase(item, "measure")) info.measure_system = value;
  else if (EqualsIgnoringAsciiCase(item, "decimal")) info.decimal_separator = value;
  else if (EqualsIgnoringAsciiCase(item, "country-abbrev")) info.country_abbrev = value;
  else if (EqualsIgnoringAsciiCase(item, "language-abbrev")) info.language_abbrev = value;
  else if (EqualsIgnoringAsciiCase(item, "ui-language")) {
    for (std::string_view known : kUiLanguages)
      if (EqualsIgnoringAsciiCase(value, known)) info.ui_language = std::string(known);
  } else if (EqualsIgnoringAsciiCase(item, "codepage")) {
    std::uint32_t cp = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), cp);
    if (ec == std::errc() && end == value.data() + value.size() && cp != 0) info.ansi_code_page = cp;
  }
}

}  // namespace

LocaleInfo UserLocale() {
  // The process's POSIX locale does not change under it; the overrides in
  // the store may, so only they are read on every call.
  static const LocaleInfo posix = PosixLocale();
  LocaleInfo info = posix;
  // A few variables, read each time: a program may start its windows in
  // another language than its own (LANGUAGE set for a child).
  info.ui_language = UiLanguageFromEnvironment();
  // Asked by every program that converts text, most of which need nothing
  // else of the store: it is only peeked at, and a machine without a store
  // has no overrides.
  const Status read = store::Peek([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT item, value FROM locale_overrides");
    int rc = SQLITE_ROW;
    while ((rc = q.Step()) == SQLITE_ROW) Apply(info, q.Text(0), q.Text(1));
    if (rc != SQLITE_DONE) return store::DatabaseError(db, "reading the locale");
    return {};
  });
  // A store a read-only connection cannot read as it lies (a WAL journal
  // without its shared memory in a folder this user cannot write) is read
  // the full way, which knows how.
  if (!read && read.error().code != ERROR_FILE_NOT_FOUND) {
    info = posix;
    info.ui_language = UiLanguageFromEnvironment();
    (void)store::Read([&](sqlite3* db) -> Status {
      Statement q(db, "SELECT item, value FROM locale_overrides");
      while (q.Step() == SQLITE_ROW) Apply(info, q.Text(0), q.Text(1));
      return {};
    });
  }
  return info;
}

Status SetLocaleOverride(std::string_view item, std::string_view value) {
  static constexpr const char* kItems[] = {"country", "measure", "decimal", "country-abbrev", "language-abbrev",
                                           "codepage", "ui-language"};
  bool known = std::any_of(std::begin(kItems), std::end(kItems), [&](const char* k) {
    return EqualsIgnoringAsciiCase(item, k);
  });
  if (!known) return MakeError(ERROR_INVALID_PARAMETER, "unknown locale item \"" + std::string(item) + "\"");
  if (item == "measure" && !value.empty() && value != "0" && value != "1")
    return MakeError(ERROR_INVALID_PARAMETER, "measure must be 0 (metric) or 1 (U.S.), not \"" + std::string(value) + "\"");
  // Every number the dialogs show and read splits at it: a digit or a sign
  // there would make "12.0" read as another number.
  if (EqualsIgnoringAsciiCase(item, "decimal") && !value.empty() &&
      (value.size() != 1 || !std::ispunct(static_cast<unsigned char>(value[0])) || value == "-" || value == "+"))
    return MakeError(ERROR_INVALID_PARAMETER, "decimal must be one punctuation character such as . or , (not a "
                                              "digit, letter, blank or sign), not \"" + std::string(value) + "\"");
  if (item == "codepage" && !value.empty()) {
    std::uint32_t cp = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), cp);
    if (ec != std::errc() || end != value.data() + value.size() || cp == 0)
      return MakeError(ERROR_INVALID_PARAMETER, "codepage must be a number such as 1252, not \"" + std::string(value) + "\"");
    // Every reader of text converts through it: one unknown here breaks them all later.
    if (!ToUtf16("A", cp))
      return MakeError(ERROR_INVALID_PARAMETER, "code page " + std::string(value) +
                                                    " is not known to this system (such as 1252, 932, 936, 949, 950)");
  }
  if (EqualsIgnoringAsciiCase(item, "ui-language") && !value.empty() &&
      std::none_of(std::begin(kUiLanguages), std::end(kUiLanguages),
                   [&](std::string_view language) { return EqualsIgnoringAsciiCase(value, language); }))
    return MakeError(ERROR_INVALID_PARAMETER, "ui-language must be en, de or ja, not \"" + std::string(value) + "\"");
  return store::Write([&](sqlite3* db) -> Status {
    if (value.empty()) {
      Statement del(db, "DELETE FROM locale_overrides WHERE item=?1");
      del.Bind(1, item);
      if (del.Step() != SQLITE_DONE) return store::DatabaseError(db, "removing a locale override");
      return {};
    }
    Statement up(db, "INSERT INTO locale_overrides(item, value) VALUES (?1, ?2) "
                     "ON CONFLICT(item) DO UPDATE SET value=excluded.value");
    up.Bind(1, item).Bind(2, value);
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "setting a locale override");
    return {};
  });
}

Result<std::vector<LocaleOverride>> ListLocaleOverrides() {
  std::vector<LocaleOverride> list;
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT item, value FROM locale_overrides ORDER BY item");
    int rc = SQLITE_ROW;
    while ((rc = q.Step()) == SQLITE_ROW) list.push_back({q.Text(0), q.Text(1)});
    if (rc != SQLITE_DONE) return store::DatabaseError(db, "reading the locale overrides");
    return {};
  });
  if (!s) return s.error();
  return list;
}

std::uint32_t AnsiCodePage() { return UserLocale().ansi_code_page; }

std::string UiLanguage() { return UserLocale().ui_language; }

std::string LanguageOfLocaleName(std::string_view name) {
  const std::size_t end = std::min({name.find('_'), name.find('.'), name.find('@'), name.find('-'), name.size()});
  std::string language(name.substr(0, end));
  for (char& c : language) c = AsciiLower(c);
  if (language == "c" || language == "posix") return "en";
  return language;
}

std::filesystem::path LocalizedFile(const std::filesystem::path& path, std::string_view language) {
  if (language.empty() || language == kUiLanguages[0]) return path;
  const std::filesystem::path variant =
      ResolveCaseInsensitive(path.parent_path() / std::string(language) / path.filename());
  std::error_code ec;
  return std::filesystem::is_regular_file(variant, ec) ? variant : path;
}

}  // namespace klm::platform
