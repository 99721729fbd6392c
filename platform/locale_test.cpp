/*
 * Tests how UiLanguage picks the user's interface language from the environment and from the
 * store's override, and how LocalizedFile finds a language's copy of a shipped file. Each test
 * holds a testing::TempRoot for its whole body, and ScopedEnv sets or unsets one variable for a
 * scope and puts the old value back afterwards.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;
using klm::testing::ScopedEnv;

// The environment's order: LANGUAGE's list (first language the package has),
// then LC_ALL, LC_MESSAGES, LANG; C and unknown languages fall through.
TEST(UiLanguage, FollowsTheEnvironmentInItsOrder) {
  testing::TempRoot root;
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    std::string expected;
  };
  // Worked case: with LANGUAGE "fr:nl:ja", neither fr nor nl is in kUiLanguages, so ja wins before
  // LANG is read. With "fr" alone the list yields nothing and LANG's "de" decides. In the "" and
  // "C" row, LC_ALL's C maps to "en", so LANG's ja is never reached.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en"},
      {std::nullopt, std::nullopt, std::nullopt, "ja_JP.UTF-8", "ja"},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", "ja_JP.UTF-8", "de"},
      {std::nullopt, "ja_JP.eucJP", "de_DE.UTF-8", "en_US.UTF-8", "ja"},
      {"de_AT:ja", "ja_JP.UTF-8", std::nullopt, std::nullopt, "de"},
      {"fr:nl:ja", std::nullopt, std::nullopt, "de_DE@euro", "ja"},
      {"fr", std::nullopt, std::nullopt, "de_DE@euro", "de"},
      {"", "C", std::nullopt, "ja_JP.UTF-8", "en"},
      {":", "C.UTF-8", std::nullopt, std::nullopt, "en"},
  };
  for (const Case& c : cases) {
    // These are destroyed at the end of each iteration, so one case's variables never carry into
    // the next.
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), d("LC_MESSAGES", c.lc_messages), e("LANG", c.lang);
    EXPECT_EQ(UiLanguage(), c.expected) << c.language.value_or("-") << " " << c.lc_all.value_or("-") << " "
                                        << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST(UiLanguage, TheStoresOverrideWinsAndIsRemovable) {
  testing::TempRoot root;
  // LC_ALL is unset so that LANGUAGE's "de" decides once the override is removed.
  ScopedEnv a("LANGUAGE", "de"), b("LC_ALL", std::nullopt);
  ASSERT_TRUE(SetLocaleOverride("ui-language", "ja").ok());
  EXPECT_EQ(UiLanguage(), "ja");
  EXPECT_EQ(UserLocale().ui_language, "ja");
  ASSERT_TRUE(SetLocaleOverride("ui-language", "").ok());
  EXPECT_EQ(UiLanguage(), "de");
  // Only entries of kUiLanguages are accepted, and the refused sets leave no override behind.
  for (const char* bad : {"fr", "jp", "english"})
    EXPECT_EQ(SetLocaleOverride("ui-language", bad).error().code, ERROR_INVALID_PARAMETER) << bad;
  EXPECT_EQ(UiLanguage(), "de");
}

TEST(UiLanguage, LocalizedFileIsTheLanguagesFolderWhenItHoldsTheFile) {
  testing::TempRoot root;
  const fs::path dir = root.path() / "3";
  fs::create_directories(dir / "ja");
  fs::create_directories(dir / "de");
  std::ofstream(dir / "KLM71r.dll") << "en";
  // The two names differ in letter case, so this checks a match in any case.
  std::ofstream(dir / "ja" / "klm71R.DLL") << "ja";
  EXPECT_EQ(LocalizedFile(dir / "KLM71r.dll", "ja"), dir / "ja" / "klm71R.DLL");
  EXPECT_EQ(LocalizedFile(dir / "KLM71r.dll", "de"), dir / "KLM71r.dll");  // no German file: English
  EXPECT_EQ(LocalizedFile(dir / "KLM71r.dll", "en"), dir / "KLM71r.dll");
  // The ja folder holds no file of this name, so the path itself comes back.
  EXPECT_EQ(LocalizedFile(dir / "KLM71ct.dll", "ja"), dir / "KLM71ct.dll");
}

}  // namespace
}  // namespace klm::platform
