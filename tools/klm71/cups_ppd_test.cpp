// The PPD writer on made-up paper lists: what it writes, and that CUPS's
// checker accepts it for every shape of catalogue the driver can list.
#include "tools/klm71/cups_ppd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/cups_tools.h"

namespace klm::cli {
namespace {

PpdPaper Continuous(int id, std::string name, int width) {
  return {id, std::move(name), width, 1000, 15, 15, 15, 15};
}

PpdInput Catalogue(std::vector<PpdPaper> papers) {
  PpdInput in;
  in.model_name = "Koravel LM-7100";
  in.version = "1.0.0";
  in.papers = std::move(papers);
  in.custom = PpdCustomRange{120, 1020, 250, 30000};
  in.defaults.paper_id = in.papers.front().id;
  return in;
}

// The lines of `ppd` that start with `prefix`.
std::vector<std::string> Lines(const std::string& ppd, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < ppd.size()) {
    const std::size_t end = ppd.find('\n', at);
    const std::string line = ppd.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end == std::string::npos ? ppd.size() : end + 1;
  }
  return lines;
}

TEST(CupsPpd, SizesAreInPointsAndTheAreaKeepsTheMargins) {
  PpdInput in = Catalogue({{340, "12mm", 120, 1000, 10, 10, 15, 15},
                           {366, "102mm x 152mm", 1020, 1520, 15, 15, 15, 20}});
  in.defaults.paper_id = 366;
  in.defaults.cut_every = 3;
  in.defaults.quality = 1;
  const std::string ppd = FormatPpd(in);
  // 12 mm = 34.0157 pt, 100 mm = 283.4646 pt.
  EXPECT_NE(ppd.find("*PageSize 12x100mm/12mm: \"<</PageSize[34.02 283.46]/ImagingBBox null>>setpagedevice\""),
            std::string::npos);
  EXPECT_NE(ppd.find("*PaperDimension 12x100mm/12mm: \"34.02 283.46\""), std::string::npos);
  // 1 mm left and right, 1.5 mm top and bottom.
  EXPECT_NE(ppd.find("*ImageableArea 12x100mm/12mm: \"2.83 4.25 31.18 279.21\""), std::string::npos);
  EXPECT_NE(ppd.find("*ImageableArea 102x152mm/102mm x 152mm: \"4.25 5.67 284.88 426.61\""), std::string::npos);
  EXPECT_NE(ppd.find("*DefaultPageSize: 102x152mm\n"), std::string::npos);
  EXPECT_NE(ppd.find("*DefaultKlmCutEvery: 3\n"), std::string::npos);
  EXPECT_NE(ppd.find("*DefaultKlmQuality: Fine\n"), std::string::npos);
  EXPECT_NE(ppd.find("*ParamCustomPageSize Height: 2 points 70.87 8503.94\n"), std::string::npos);
  EXPECT_NE(ppd.find("*DefaultResolution: 300dpi\n"), std::string::npos);

  // A default the list does not hold (the custom size) falls back to the first paper.
  in.defaults.paper_id = 256;
  EXPECT_NE(FormatPpd(in).find("*DefaultPageSize: 12x100mm\n"), std::string::npos);
}

// Keywords name the size as CUPS's checker and PWG mapping expect, whatever
// the driver calls the paper; papers of one size stay apart.
TEST(CupsPpd, KeywordsNameTheSizeAndStayUnique) {
  struct Case {
    const char* what;
    PpdPaper paper;
    std::string want;
  } cases[] = {
      {"a size CUPS names", {340, "2.4\"", 620, 1528, 15, 15, 15, 15}, "62x152.8mm"},
      {"a standard size", {350, "A6 label", 1050, 1480, 15, 15, 15, 15}, "A6"},
      {"the same without margins", {351, "A6 full", 1050, 1480}, "A6.Fullbleed"},
      {"lying across", {352, "A7 across", 1050, 740, 15, 15, 15, 15}, "A7Rotated"},
      {"a second one lying across", {353, "A7 across too", 1050, 740, 15, 15, 15, 15}, "A7"},
      {"a second of one size", {354, "2.4\" red", 620, 1528, 15, 15, 15, 15}, "62x152.8mm.P354"},
      {"a standard inch size lying across", {355, "2 x 1 in", 508, 254, 10, 10, 10, 10}, "1x2Rotated"},
      {"whole eighths of an inch", {356, "2.5 x 1.25 in", 635, 3175, 10, 10, 10, 10}, "2.5x12.5"},
      {"a user format with a foreign name", {317, "ラベル", 290, 400, 10, 10, 10, 10}, "29x40mm"},
  };
  std::vector<PpdPaper> papers;
  for (const auto& c : cases) papers.push_back(c.paper);
  const auto keywords = PaperKeywords(papers);
  ASSERT_EQ(keywords.size(), papers.size());
  for (std::size_t i = 0; i < papers.size(); ++i) EXPECT_EQ(keywords[i], cases[i].want) << cases[i].what;

  // What earlier PPDs called them, which "-o media=" still takes.
  const std::vector<PpdPaper> legacy = {
      {317, "Étiquette Größe", 120, 400}, {318, "Étiquette Größe", 120, 400}, {319, "ラベル", 290, 400},
      {320, "Custom", 290, 400},          {321, "12mm", 120, 400},            {322, "12mm", 120, 400},
      {323, std::string(60, 'x'), 120, 400}};
  EXPECT_EQ(LegacyPaperKeywords(legacy), (std::vector<std::string>{"Paper317", "Paper318", "Paper319", "Paper320",
                                                                   "12mm", "Paper322", std::string(40, 'x')}));
}

TEST(CupsPpd, TranslationsKeepTheNames) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Étiquette", "Étiquette"},
      {"a:b<c>\"d", "a<3A>b<3C>c<3E><22>d"},
      {"tab\there", "tab<09>here"},
      // 26 three-byte characters are 78 bytes; a 27th would pass CUPS's 80.
      {std::string(81, 'x'), std::string(80, 'x')},
      {[] { std::string s; for (int i = 0; i < 27; ++i) s += "ラ"; return s; }(),
       [] { std::string s; for (int i = 0; i < 26; ++i) s += "ラ"; return s; }()},
      {"bad \xC3 byte", "bad ? byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(PpdTranslation(c.text), c.want) << c.text;
}

// Every catalogue shape, through CUPS's checker: no error and no warning.
TEST(CupsPpd, CupsTestPpdFindsNoErrorsOrWarnings) {
  const auto tool = testing::FindCupsTool("cupstestppd");
  if (!tool) GTEST_SKIP() << "cupstestppd is not installed (Debian package cups-client)";
  klm::testing::TempRoot root;
  // The checker wants the filter the PPD names to exist.
  const std::string filter = std::string(std::getenv("KLM71_BUILD_BIN")) + "/klm71-cups-refuse";

  std::vector<PpdPaper> many;
  // The driver lists at most 100 presets, 100 custom papers and 20 user
  // formats a group, with the custom size among them: 224 with a few names repeated.
  for (int i = 0; i < 224; ++i)
    many.push_back(Continuous(340 + i, std::to_string(10 + i % 200) + "mm x " + std::to_string(20 + i) + "mm",
                              120 + 4 * (i % 200)));
  std::vector<PpdPaper> foreign = {
      Continuous(340, "12mm", 120), Continuous(317, "Étiquette Größe", 120), Continuous(318, "ラベル 29mm", 290),
      Continuous(319, "Name: <with> \"marks\"", 290),
      Continuous(320, [] { std::string s; for (int i = 0; i < 40; ++i) s += "ü"; return s; }(), 290)};
  struct Case {
    const char* what;
    PpdInput input;
  } cases[] = {
      {"two papers", Catalogue({Continuous(340, "12mm", 120), {366, "102mm x 152mm", 1020, 1520, 15, 15, 15, 15}})},
      {"standard sizes, across and without margins",
       Catalogue({{350, "A6", 1050, 1480, 15, 15, 15, 15}, {351, "A6 full", 1050, 1480},
                  {352, "A7 across", 1050, 740, 15, 15, 15, 15}, {353, "A7 across 2", 1050, 740, 15, 15, 15, 15},
                  {354, "4 x 6 in", 1016, 1524}, {355, "2 x 1 in", 508, 254, 10, 10, 10, 10},
                  {356, "62 x 29", 620, 290, 10, 10, 10, 10}, {357, "62 x 29 again", 620, 290, 10, 10, 10, 10}})},
      {"224 papers", Catalogue(many)},
      {"user formats with non-ASCII names", Catalogue(foreign)},
      {"no continuous paper", [] {
         PpdInput in = Catalogue({{366, "102mm x 152mm", 1020, 1520}});
         in.custom.reset();
         in.defaults.cut_every = 0;
         return in;
       }()},
  };
  for (auto& c : cases) {
    c.input.filter = filter;
    const auto file = root.path() / "test.ppd";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << FormatPpd(c.input);
    const auto verdict = testing::CupsTestPpd(*tool, file);
    EXPECT_EQ(verdict.status, 0) << c.what << ":\n" << verdict.output;
    EXPECT_EQ(verdict.output.find("FAIL"), std::string::npos) << c.what << ":\n" << verdict.output;
    EXPECT_EQ(verdict.output.find("WARN"), std::string::npos) << c.what << ":\n" << verdict.output;
    // Every paper is a choice, none merged or lost.
    const std::string ppd = FormatPpd(c.input);
    EXPECT_EQ(Lines(ppd, "*PageSize ").size(), c.input.papers.size()) << c.what;
    EXPECT_EQ(Lines(ppd, "*ImageableArea ").size(), c.input.papers.size()) << c.what;
  }
}

}  // namespace
}  // namespace klm::cli
