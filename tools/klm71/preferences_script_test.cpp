// The printing preferences' two windows held against each other through the
// real klm71 program, played by script without a display (headless, and on
// the Qt view under the offscreen platform): the classic page of an
// application's print dialog and the main dialog it opens show the same
// settings for the same DEVMODE, and the same edits in either give the same
// DEVMODE out.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver-ui/layout/devmode_layout.h"
#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

namespace fs = std::filesystem;
using klm::driver::Devmode;
using klm::testing::Klm71;
using klm::testing::Outcome;
using nlohmann::json;

// Controls of the classic page (template 400) and of the main dialog's sheets.
namespace page {
constexpr int kPaper = 426, kFormat = 435, kLength = 428, kLengthUnit = 429, kFeed = 432, kFeedUnit = 437;
constexpr int kCopies = 438, kCollate = 439, kStartAfterJob = 476, kStartAfterFirstPage = 477;
}  // namespace page
namespace main_dialog {
constexpr int kPaper = 1023, kLength = 1062, kFeed = 1063, kLengthUnit = 1037, kFeedUnit = 1038;
constexpr int kCopies = 1064, kCollate = 1065, kStartAfterJob = 1091, kStartAfterFirstPage = 1094;
}  // namespace main_dialog

// What the windows showed: every control of every `dump`, by window and id
// (a later dump of the same window replaces the earlier).
struct Shown {
  std::map<std::pair<std::string, int>, json> controls;
  const json& at(const std::string& window, int id) const {
    static const json kMissing;
    const auto found = controls.find({window, id});
    return found == controls.end() ? kMissing : found->second;
  }
  std::string Text(const std::string& window, int id) const {
    const json& c = at(window, id);
    return c.is_object() && c.contains("text") ? c["text"].get<std::string>() : "<missing " + window + ":" +
                                                                                   std::to_string(id) + ">";
  }
  int Check(const std::string& window, int id) const {
    const json& c = at(window, id);
    return c.is_object() && c.contains("check") ? c["check"].get<int>() : -1;
  }
  int Selection(const std::string& window, int id) const {
    const json& c = at(window, id);
    return c.is_object() && c.contains("selection") ? c["selection"].get<int>() : -1;
  }
};

Shown Parse(const std::string& out) {
  Shown shown;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() != '{') continue;
    json c = json::parse(line, nullptr, false);
    if (c.is_discarded() || !c.contains("id") || !c.contains("window")) continue;
    shown.controls[{c["window"].get<std::string>(), c["id"].get<int>()}] = c;
  }
  return shown;
}

// The settings a DEVMODE starts with.
struct Start {
  const char* what;
  int paper_size;
  int length_tenth_mm;
  int copies;
  std::uint8_t unit, collate, start_printing;
};

class PreferencesScript : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setenv("KLM71_ADMIN", "1", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_EQ(Klm71("install").status, 0);
    // On a USB port, so that when printing starts can be chosen.
    ASSERT_EQ(Klm71("printer add LM --port USB001").status, 0);
  }
  void TearDown() override { unsetenv("KLM71_ADMIN"); }

  fs::path File(const std::string& name) const { return root_.path() / name; }

  // The driver's DEVMODE for `s`, as an application would hand it over.
  std::string Devmode(const Start& s, const std::string& name) {
    const fs::path file = File(name);
    Outcome merged = Klm71("devmode merge LM --paper-size " + std::to_string(s.paper_size) + " --paper-length " +
                           std::to_string(s.length_tenth_mm) + " --copies " + std::to_string(s.copies) + " --out " +
                           file.string());
    EXPECT_EQ(merged.status, 0) << merged.out;
    klm::driver::Devmode d = klm::driver::Devmode::Zeroed();
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&d), sizeof d);
    d.priv.Unit = s.unit;
    d.priv.Collate = s.collate;
    d.pub.dmCollate = s.collate;
    d.priv.StartPrinting = s.start_printing;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(&d), sizeof d);
    return file.string();
  }

  // `klm71 preferences` among an application's pages, played by `script`;
  // under the offscreen platform when the test's parameter says so.
  Outcome Play(const std::string& script, const std::string& in, const std::string& out = "") {
    const fs::path file = File("script-" + std::to_string(++runs_) + ".txt");
    std::ofstream(file) << script;
    std::string args = "preferences LM --embedded --in " + in + " --script " + file.string();
    if (!out.empty()) args += " --out " + out;
    if (GetParam()) args += " --screenshots " + File("shots-" + std::to_string(runs_)).string();
    return Klm71(args, false);
  }

  std::vector<std::uint8_t> Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  klm::testing::TempRoot root_;
  int runs_ = 0;
};

constexpr const char* kPage = "PAGE0";
constexpr const char* kBasic = "BASIC_SHEET_LM";
constexpr const char* kOther = "OTHER_SHEET";

// Paper 345: the 62 mm continuous tape; 366 and 382: die-cut labels of a
// fixed length, the second lying across the head.
constexpr Start kStarts[] = {
    {"continuous, mm", 345, 1000, 3, 0, 1, 0},
    {"continuous, inch", 345, 1143, 12, 1, 0, 1},
    {"die-cut, inch", 366, 1528, 1, 1, 1, 1},
    {"die-cut across, mm", 382, 1016, 9999, 0, 0, 0},
};

TEST_P(PreferencesScript, TheSameDevmodeShowsTheSameSettingsInBothWindows) {
  for (const Start& start : kStarts) {
    SCOPED_TRACE(start.what);
    const std::string in = Devmode(start, "in.dm");
    // The page, then the main dialog over it: its Basic tab, then its Other tab.
    Outcome r = Play("dump\nclick 1101\ndump\ntab 2\ndump\nclick 2\nclick 2\n", in);
    ASSERT_EQ(r.status, 0) << r.out;
    const Shown shown = Parse(r.out);

    // The paper: the page names a user format in its own list.
    const std::string page_paper = shown.Selection(kPage, page::kFormat) > 0 ? shown.Text(kPage, page::kFormat)
                                                                              : shown.Text(kPage, page::kPaper);
    EXPECT_EQ(page_paper, shown.Text(kBasic, main_dialog::kPaper));
    EXPECT_EQ(shown.Text(kPage, page::kLength), shown.Text(kBasic, main_dialog::kLength));
    // A die-cut label's feed is the paper's own, which the settings core gives both.
    EXPECT_EQ(shown.Text(kPage, page::kFeed), shown.Text(kBasic, main_dialog::kFeed));
    EXPECT_EQ(shown.Text(kPage, page::kCopies), shown.Text(kBasic, main_dialog::kCopies));
    EXPECT_EQ(shown.Text(kPage, page::kCopies), std::to_string(start.copies));
    EXPECT_EQ(shown.Check(kPage, page::kCollate), start.collate);
    EXPECT_EQ(shown.Check(kBasic, main_dialog::kCollate), start.collate);
    // The unit in the same word.
    EXPECT_EQ(shown.Text(kPage, page::kLengthUnit), shown.Text(kBasic, main_dialog::kLengthUnit));
    EXPECT_EQ(shown.Text(kPage, page::kFeedUnit), shown.Text(kBasic, main_dialog::kFeedUnit));
    EXPECT_EQ(shown.Text(kBasic, main_dialog::kLengthUnit), start.unit ? "in" : "mm");

    // When printing starts: the same button checked, saying the same moment.
    const int page_start = start.start_printing ? page::kStartAfterFirstPage : page::kStartAfterJob;
    const int other_start = start.start_printing ? main_dialog::kStartAfterFirstPage : main_dialog::kStartAfterJob;
    const char* moment = start.start_printing ? "first page" : "whole job";
    EXPECT_EQ(shown.Check(kPage, page_start), 1);
    EXPECT_EQ(shown.Check(kOther, other_start), 1);
    EXPECT_NE(shown.Text(kPage, page_start).find(moment), std::string::npos) << shown.Text(kPage, page_start);
    EXPECT_NE(shown.Text(kOther, other_start).find(moment), std::string::npos) << shown.Text(kOther, other_start);
  }
}

// One edit as a user makes it on the classic page and in the main dialog.
struct Edit {
  std::string page;
  std::string main;
};

TEST_P(PreferencesScript, TheSameEditsInEitherWindowGiveTheSameDevmode) {
  struct Case {
    Start start;
    std::vector<Edit> edits;
  } cases[] = {
      {{"continuous, mm", 345, 1000, 1, 0, 0, 0},
       {{"type 428 \"80\"", "type BASIC_SHEET_LM:1062 \"80\""},
        {"type 432 \"5\"", "type 1063 \"5\""},
        {"type 438 \"25\"", "type 1064 \"25\""},
        {"check 439 1", "check 1065 1"},
        {"click 477", "tab 2\nclick 1094\ntab 0"}}},
      {{"continuous, inch", 345, 1000, 4, 1, 1, 1},
       {{"type 428 \"4.5\"", "type BASIC_SHEET_LM:1062 \"4.5\""},
        {"type 432 \"0.2\"", "type 1063 \"0.2\""},
        {"type 438 \"1234567890\"", "type 1064 \"9999\""},
        {"check 439 0", "check 1065 0"},
        {"click 476", "tab 2\nclick 1091\ntab 0"}}},
      {{"die-cut chosen, inch", 345, 1000, 2, 1, 0, 0},
       {{"select 426 \"4\\\" x 6\\\"\"", "select 1023 \"4\\\" x 6\\\"\""}, {"type 438 \"7\"", "type 1064 \"7\""}}},
      {{"nothing changed", 345, 1270, 2, 1, 1, 1}, {}},
      {{"die-cut, nothing changed", 366, 1528, 1, 1, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.what);
    const std::string in = Devmode(c.start, "in.dm");
    std::string on_page, in_main = "click 1101\n";
    for (const Edit& e : c.edits) {
      on_page += e.page + "\n";
      in_main += e.main + "\n";
    }
    const std::string page_out = File("page.dm").string(), main_out = File("main.dm").string();
    Outcome r = Play(on_page + "click 1\n", in, page_out);
    ASSERT_EQ(r.status, 0) << r.out;
    r = Play(in_main + "click 1\nclick 1\n", in, main_out);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::uint8_t> a = Bytes(page_out), b = Bytes(main_out);
    ASSERT_EQ(a.size(), b.size());
    if (a != b) {
      // Name the fields that differ.
      const json fa = json::parse(Klm71("devmode show " + page_out + " --json", false).out, nullptr, false);
      const json fb = json::parse(Klm71("devmode show " + main_out + " --json", false).out, nullptr, false);
      std::string fields;
      for (const char* part : {"public", "private"}) {
        const json pa = fa.is_object() ? fa.value(part, json::object()) : json::object();
        const json pb = fb.is_object() ? fb.value(part, json::object()) : json::object();
        for (const auto& [key, value] : pa.items()) {
          const json other = pb.value(key, json());
          if (other != value) fields += " " + key + ": page " + value.dump() + ", main dialog " + other.dump() + ";";
        }
      }
      ADD_FAILURE() << "the DEVMODEs differ:" << fields;
    }
  }
}

// The windows speak the user's language (LANGUAGE, as a desktop session sets
// it): the classic page, the main dialog's Basic and Other tabs.
TEST_P(PreferencesScript, TheWindowsShowTheUsersLanguage) {
  struct Case {
    const char* language;
    const char* page_collate;
    const char* basic_collate;
    const char* other_after_job;
  };
  const Case cases[] = {
      {"en", "C&ollate", "Collate", "After the whole job has been spooled"},
      {"de", "S&ortieren", "Sortieren", "Nachdem der ganze Auftrag gespoolt ist"},
      {"ja", "部単位で印刷(&O)", "部単位で印刷", "ジョブ全体をスプールしてから"},
  };
  const std::string in = Devmode(kStarts[0], "in.dm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    setenv("LANGUAGE", c.language, 1);
    Outcome r = Play("dump\nclick 1101\ndump\ntab 2\ndump\nclick 2\nclick 2\n", in);
    unsetenv("LANGUAGE");
    ASSERT_EQ(r.status, 0) << r.out;
    const Shown shown = Parse(r.out);
    EXPECT_EQ(shown.Text(kPage, page::kCollate), c.page_collate);
    EXPECT_EQ(shown.Text(kBasic, main_dialog::kCollate), c.basic_collate);
    EXPECT_EQ(shown.Text(kOther, main_dialog::kStartAfterJob), c.other_after_job);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, PreferencesScript, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& view) {
                           return view.param ? "QtOffscreen" : "Headless";
                         });

}  // namespace
