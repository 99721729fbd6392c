// "klm71 cups ppd" on an installed printer: the driver's papers and user
// label formats become the PPD's, and CUPS's checker accepts it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/cups_tools.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

using klm::testing::Klm71;
using klm::testing::Outcome;

// A user label format as the driver reads it from "\3\KLM71v.dat": a name in
// the ANSI code page (here Windows-1252), the group, the base paper and the
// length in 0.01 mm.
struct Format {
  std::string ansi_name;
  int base_paper_id;
  std::uint32_t length_hundredth_mm;
};

void WriteUserFormats(const std::filesystem::path& file, const std::vector<Format>& formats) {
  std::vector<std::uint8_t> bytes = {'2', '.', '0', '0'};
  auto put = [&bytes](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(formats.size()), 2);
  put(142, 4);
  for (const auto& f : formats) {
    std::uint8_t name[128] = {};
    std::memcpy(name, f.ansi_name.data(), std::min<std::size_t>(f.ansi_name.size(), 127));
    bytes.insert(bytes.end(), std::begin(name), std::end(name));
    put(0, 2);  // paper group 0
    put(static_cast<std::uint32_t>(f.base_paper_id), 4);
    put(f.length_hundredth_mm, 4);
    put(0, 4);  // feed
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class CupsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KLM71_ADMIN", "1", 1);
    ASSERT_EQ(Klm71("install").status, 0);
    ASSERT_EQ(Klm71("printer add 'Étiquettes Büro' --port COM1:").status, 0);
  }
  void TearDown() override { unsetenv("KLM71_ADMIN"); }
  std::filesystem::path DataFolder() const { return root_.path() / "spool" / "drivers" / "x64" / "3"; }
  klm::testing::TempRoot root_;
};

TEST_F(CupsCommand, PpdListsTheDriversPapersAndUserFormats) {
  // "Étiquette Größe" and "Schwarz/Weiß" in Windows-1252, on the 12 mm continuous tape.
  WriteUserFormats(DataFolder() / "KLM71v.dat",
                   {{"\xC9tiquette Gr\xF6\xDF" "e", 340, 4000}, {"Schwarz/Wei\xDF", 340, 2500}});
  const auto file = root_.path() / "lm7100.ppd";
  Outcome written = Klm71("cups ppd 'Étiquettes Büro' --out '" + file.string() + "' --json", false);
  ASSERT_EQ(written.status, 0) << written.out;
  const auto j = nlohmann::json::parse(written.out);

  // Every paper the driver lists but its custom size, which the PPD's custom range stands for.
  Outcome papers = Klm71("caps 'Étiquettes Büro' DC_PAPERS --json", false);
  ASSERT_EQ(papers.status, 0);
  const auto listed = nlohmann::json::parse(papers.out);
  const auto& ids = listed["DC_PAPERS"]["items"];
  ASSERT_EQ(j["papers"].size() + 1, ids.size());
  for (const auto& p : j["papers"]) EXPECT_NE(p["id"], 256);
  EXPECT_EQ(j["papers"].back()["name"], "Schwarz/Weiß");
  // Named by its size, 12 mm x 25 mm; the name stays the text people see.
  EXPECT_EQ(j["papers"].back()["keyword"], "12x25mm");

  std::ifstream in(file, std::ios::binary);
  const std::string ppd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The default DEVMODE's paper (named in the locale's unit), a user
  // format's UTF-8 name and its 12 mm x 40 mm.
  Outcome merged = Klm71("devmode merge 'Étiquettes Büro' --json", false);
  ASSERT_EQ(merged.status, 0);
  const int default_id = nlohmann::json::parse(merged.out)["dmPaperSize"];
  std::string default_keyword;
  for (const auto& p : j["papers"])
    if (p["id"] == default_id) default_keyword = p["keyword"];
  ASSERT_FALSE(default_keyword.empty()) << "paper " << default_id << " is not in the PPD";
  EXPECT_NE(ppd.find("*DefaultPageSize: " + default_keyword + "\n"), std::string::npos) << ppd;
  EXPECT_NE(ppd.find("*PageSize 12x40mm/Étiquette Größe: \"<</PageSize[34.02 113.39]"), std::string::npos);
  // Every job goes to the filter that refuses it.
  EXPECT_NE(ppd.find("*cupsFilter: \"*/* 0 " + std::string(std::getenv("KLM71_BUILD_BIN")) + "/klm71-cups-refuse\"\n"),
            std::string::npos);
  // The shipped tapes are 12 mm to 102 mm wide, 25 mm to 3 m long.
  EXPECT_NE(ppd.find("*ParamCustomPageSize Width: 1 points 34.02 289.13\n"), std::string::npos);
  EXPECT_NE(ppd.find("*ParamCustomPageSize Height: 2 points 70.87 8503.94\n"), std::string::npos);
  EXPECT_NE(ppd.find("*DefaultKlmCutEvery: 1\n*KlmCutEvery None/"), std::string::npos);

  const auto tool = klm::testing::FindCupsTool("cupstestppd");
  if (!tool) GTEST_SKIP() << "cupstestppd is not installed (Debian package cups-client)";
  const auto verdict = klm::testing::CupsTestPpd(*tool, file);
  EXPECT_EQ(verdict.status, 0) << verdict.output;
  EXPECT_EQ(verdict.output.find("WARN"), std::string::npos) << verdict.output;
}

TEST_F(CupsCommand, PpdOfAnUnknownPrinterOrToAnUnwritableFileFails) {
  struct Case {
    std::string args, says;
  } cases[] = {
      {"cups ppd Nobody", "no printer named \"Nobody\""},
      {"cups ppd 'Étiquettes Büro' --out '" + (root_.path() / "no" / "such" / "x.ppd").string() + "'", "cannot write"},
  };
  for (const auto& c : cases) {
    Outcome r = Klm71(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " said: " << r.out;
  }
  // Reading needs no administrator.
  unsetenv("KLM71_ADMIN");
  EXPECT_EQ(Klm71("cups ppd 'Étiquettes Büro'", false).status, 0);
}

// CUPS options become the DEVMODE the driver makes of them; the paper keyword
// is the PPD's, so a user format is reached by its keyword too.
TEST_F(CupsCommand, OptionsBecomeTheDriversDevmode) {
  WriteUserFormats(DataFolder() / "KLM71v.dat", {{"\xC9tiquette", 340, 4000}, {"Grande \xE9tiquette", 340, 5000}});
  struct Case {
    std::string options;
    std::vector<std::pair<std::string, int>> public_fields, private_fields;
    std::string form_name = "";  // empty: not checked
  } cases[] = {
      // Today's keyword, an earlier PPD's, and a custom size with its unit.
      {"-o media=12x40mm -o copies=3", {{"dmPaperSize", 317}, {"dmCopies", 3}}, {{"UserFormatNo", 1}}, "\xC3\x89tiquette"},
      {"-o media=Paper317", {{"dmPaperSize", 317}}, {{"UserFormatNo", 1}}, "\xC3\x89tiquette"},
      {"-o PageSize=Custom.62x100mm", {{"dmPaperSize", 256}, {"dmPaperWidth", 620}, {"dmPaperLength", 1000}}, {}},
      {"-o media=Custom.2.44x3.94in", {{"dmPaperSize", 256}, {"dmPaperWidth", 620}}, {}},
      // A paper by its name, quoted as lp quotes it.
      {"-o \"media='Grande \xC3\xA9tiquette'\"", {{"dmPaperSize", 318}}, {{"UserFormatNo", 2}}, "Grande \xC3\xA9tiquette"},
      {"-o PageSize=Custom.100x200mm", {{"dmPaperSize", 256}, {"dmPaperLength", 2000}}, {}},
      {"-o 'cut=4 KlmCutAtEnd=False' -o KlmMirror=True -o KlmQuality=Fine -o KlmCutRearBlank=True -o Collate=True",
       {},
       {{"CutEvery", 1}, {"CutEveryNum", 4}, {"CutAtEnd", 0}, {"Mirror", 1}, {"QualityMode", 1},
        {"CutRearBlank", 1}, {"Collate", 1}}},
      {"-o KlmCutEvery=None -o collate=false", {}, {{"CutEvery", 0}, {"Collate", 0}}},
  };
  for (const auto& c : cases) {
    Outcome r = Klm71("cups options 'Étiquettes Büro' " + c.options + " --json", false);
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.out;
    const auto j = nlohmann::json::parse(r.out);
    for (const auto& [field, want] : c.public_fields) EXPECT_EQ(j["public"][field], want) << c.options << " " << field;
    for (const auto& [field, want] : c.private_fields) EXPECT_EQ(j["private"][field], want) << c.options << " " << field;
    if (!c.form_name.empty()) {
      EXPECT_EQ(j["public"]["dmFormName"], c.form_name) << c.options;
    }
  }

  struct Bad {
    const char* options;
    const char* says;
  } bad[] = {
      {"-o media=A4", "a paper keyword of the printer's PPD"},
      {"-o media=Custom.500x100mm", "a custom size from 12.0 to 102.0 mm wide"},
      {"-o media=Custom.62x100furlong", "give Custom.WIDTHxLENGTH with a unit"},
      {"-o PageSize=Custom.axbmm", "give Custom.WIDTHxLENGTH with a unit"},
      {"-o copies=0", "1 to 9999"},
      {"-o cut=100", "from 1 to 99"},
      {"-o KlmMirror=maybe", "True or False"},
      {"-o Duplex=None", "unknown option"},
      {"-o media", "give name=value"},
  };
  for (const auto& b : bad) {
    Outcome r = Klm71(std::string("cups options 'Étiquettes Büro' ") + b.options);
    EXPECT_EQ(r.status, 1) << b.options;
    EXPECT_NE(r.out.find(b.says), std::string::npos) << b.options << " said: " << r.out;
  }
}

// Names of one size choose one paper: the PPD's keyword, its PWG name, and
// the name an earlier PPD gave it.
TEST_F(CupsCommand, MediaNamesOfOneSizeChooseOnePaper) {
  std::set<int> chosen;
  for (const char* name : {"62x100mm", "62X100MM", "om_62x100mm_62x100mm", "2.4x3.9"}) {
    Outcome r = Klm71(std::string("cups options 'Étiquettes Büro' -o media=") + name + " --json", false);
    ASSERT_EQ(r.status, 0) << name << ": " << r.out;
    chosen.insert(nlohmann::json::parse(r.out)["public"]["dmPaperSize"].get<int>());
  }
  EXPECT_EQ(chosen.size(), 1u);
}

// Options read as lp reads them: quoted values and bare switches, which
// blank-separated name=value words took for bad options.
TEST_F(CupsCommand, OptionsAreReadAsLpReadsThem) {
  struct Case {
    std::string options;
    std::vector<std::pair<std::string, int>> private_fields;
  } cases[] = {
      {R"(-o "KlmQuality='Fine' KlmMirror=\"True\"" -o 'cut="3"')",
       {{"QualityMode", 1}, {"Mirror", 1}, {"CutEvery", 1}, {"CutEveryNum", 3}}},
      {"-o 'KlmCutAtEnd=True Collate' -o noKlmCutAtEnd", {{"Collate", 1}, {"CutAtEnd", 0}}},
  };
  for (const auto& c : cases) {
    Outcome r = Klm71("cups options 'Étiquettes Büro' " + c.options + " --json", false);
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.out;
    const auto j = nlohmann::json::parse(r.out);
    for (const auto& [field, want] : c.private_fields) EXPECT_EQ(j["private"][field], want) << c.options << " " << field;
  }
  for (const char* bad : {"-o =Paper317", "-o media=", "-o copies"}) {
    Outcome r = Klm71(std::string("cups options 'Étiquettes Büro' ") + bad);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.out.find("give name=value"), std::string::npos) << bad << " said: " << r.out;
  }
}

// The queue in a cupsd of the test's own: the options CUPS offers for it
// are the PPD's, with the driver's defaults.
TEST_F(CupsCommand, AddCreatesTheQueueWithThePrintersPpd) {
  // Without a device and with its port mapped to none, the printer has nowhere to send jobs.
  Outcome nowhere = Klm71("cups add 'Étiquettes Büro' --server 127.0.0.1:1");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.out.find("give --device-uri"), std::string::npos) << nowhere.out;

  const auto lpoptions = klm::testing::FindCupsTool("lpoptions");
  if (!klm::testing::FindCupsTool("lpadmin") || !lpoptions)
    GTEST_SKIP() << "lpadmin and lpoptions are not installed (Debian package cups-client)";
  klm::testing::PrivateCupsd cupsd;
  if (auto why = cupsd.Start(root_.path() / "cupsd")) GTEST_SKIP() << "no private cupsd: " << *why;

  WriteUserFormats(DataFolder() / "KLM71v.dat", {{"\xC9tiquette", 340, 4000}});
  const auto device = root_.path() / "device.out";
  std::ofstream(device).close();
  std::filesystem::permissions(device, std::filesystem::perms::all & ~std::filesystem::perms::others_exec &
                                           ~std::filesystem::perms::group_exec & ~std::filesystem::perms::owner_exec);
  Outcome added = Klm71("cups add 'Étiquettes Büro' --device-uri 'file://" + device.string() + "' --server " +
                        cupsd.server());
  ASSERT_EQ(added.status, 0) << added.out;
  EXPECT_NE(added.out.find("Added CUPS queue Étiquettes_Büro"), std::string::npos) << added.out;
  EXPECT_NE(added.out.find("it does not print yet: each job is refused"), std::string::npos) << added.out;

  const auto listed = klm::testing::RunTool("'" + lpoptions->string() + "' -h " + cupsd.server() +
                                            " -p 'Étiquettes_Büro' -l");
  ASSERT_EQ(listed.status, 0) << listed.output;
  for (const char* line : {"PageSize/Paper: ", "Resolution/Resolution: *300dpi\n", "Collate/Collate copies: True *False\n",
                           "KlmCutEvery/Cut every: None *1 2 3 ", "KlmCutAtEnd/Cut after the last label: *True False\n",
                           "KlmMirror/Mirror image: True *False\n", "KlmQuality/Print quality: *Fast Fine\n"})
    EXPECT_NE(listed.output.find(line), std::string::npos) << line << " is not in:\n" << listed.output;

  // Every paper of the PPD is offered, by its keyword.
  Outcome described = Klm71("cups ppd 'Étiquettes Büro' --json", false);
  ASSERT_EQ(described.status, 0) << described.out;
  const auto papers = nlohmann::json::parse(described.out)["papers"];
  std::set<std::string> keywords, offered;
  for (const auto& p : papers) keywords.insert(p["keyword"].get<std::string>());
  const std::size_t at = listed.output.find("PageSize/Paper: ") + 16;
  std::istringstream choices(listed.output.substr(at, listed.output.find('\n', at) - at));
  for (std::string choice; choices >> choice;)
    if (choice.rfind("Custom.", 0) != 0) offered.insert(choice[0] == '*' ? choice.substr(1) : choice);
  EXPECT_EQ(offered, keywords);
  EXPECT_EQ(offered.count("12x40mm"), 1u) << "the user format";

  // A job is refused with its reason, and the device gets nothing: no label wasted.
  const auto lp = klm::testing::FindCupsTool("lp"), lpstat = klm::testing::FindCupsTool("lpstat");
  ASSERT_TRUE(lp && lpstat);
  const auto document = root_.path() / "label.txt";
  std::ofstream(document) << "Label text\n";
  const auto printed = klm::testing::RunTool("'" + lp->string() + "' -h " + cupsd.server() +
                                             " -d 'Étiquettes_Büro' -o media=62x100mm '" + document.string() + "'");
  ASSERT_EQ(printed.status, 0) << printed.output;
  klm::testing::ToolOutcome jobs;
  for (int i = 0; i < 200; ++i) {
    jobs = klm::testing::RunTool("'" + lpstat->string() + "' -h " + cupsd.server() + " -W all -l -o");
    // The state message comes first; the job ends when the filter has exited.
    if (jobs.output.find("job-completed-with-errors") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::ifstream log(root_.path() / "cupsd" / "error_log");
  const std::string cupsd_log((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(jobs.output.find("Status: Refused: this LM-7100 queue gives applications the printer's papers and "
                             "options, but the klm71 package cannot print to it yet"),
            std::string::npos)
      << jobs.output << "\ncupsd's log:\n" << cupsd_log;
  EXPECT_NE(jobs.output.find("Alerts: job-completed-with-errors"), std::string::npos) << jobs.output;
  EXPECT_EQ(std::filesystem::file_size(device), 0u);
  // The paper CUPS chose for the name is the one the driver takes for it.
  EXPECT_NE(jobs.output.find("The job asked for paper 62x100mm."), std::string::npos) << jobs.output;
  Outcome chosen = Klm71("cups options 'Étiquettes Büro' -o media=62x100mm --json", false);
  ASSERT_EQ(chosen.status, 0) << chosen.out;
  for (const auto& p : papers)
    if (p["keyword"] == "62x100mm") EXPECT_EQ(nlohmann::json::parse(chosen.out)["public"]["dmPaperSize"], p["id"]);

  // A printer whose name ends in a non-ASCII character keeps it in its
  // queue's name; one whose name meets another's queue name is refused,
  // naming that printer, and the queue stays the first printer's.
  ASSERT_EQ(Klm71("printer add Caf --port COM2:").status, 0);
  ASSERT_EQ(Klm71("printer add Café --port COM2:").status, 0);
  ASSERT_EQ(Klm71("printer add Étiquettes_Büro --port COM2:").status, 0);
  ASSERT_EQ(Klm71("cups add Caf --device-uri file:///dev/null --server " + cupsd.server()).status, 0);
  Outcome cafe = Klm71("cups add Café --device-uri file:///dev/zero --server " + cupsd.server());
  ASSERT_EQ(cafe.status, 0) << cafe.out;
  EXPECT_NE(cafe.out.find("Added CUPS queue Café for"), std::string::npos) << cafe.out;
  Outcome clash = Klm71("cups add Étiquettes_Büro --device-uri file:///dev/zero --server " + cupsd.server());
  EXPECT_EQ(clash.status, 1) << clash.out;
  EXPECT_NE(clash.out.find("CUPS queue \"Étiquettes_Büro\" exists already for printer \"Étiquettes Büro\""),
            std::string::npos) << clash.out;
  {
    const auto devices = klm::testing::RunTool("'" + lpstat->string() + "' -h " + cupsd.server() + " -v");
    EXPECT_NE(devices.output.find("device for Caf: ///dev/null"), std::string::npos) << devices.output;
    const std::size_t line = devices.output.find("device for Étiquettes_Büro: ");
    ASSERT_NE(line, std::string::npos) << devices.output;
    EXPECT_NE(devices.output.substr(line, devices.output.find('\n', line) - line).find(device.filename().string()),
              std::string::npos)
        << "the clash re-pointed the first printer's queue:\n" << devices.output;
  }
  // The same printer again updates its own queue.
  EXPECT_EQ(Klm71("cups add 'Étiquettes Büro' --device-uri file:///dev/null --server " + cupsd.server()).status, 0);

  // A queue name CUPS would refuse is refused before lpadmin runs.
  Outcome refused = Klm71("cups add 'Étiquettes Büro' --device-uri file:///dev/null --queue 'a b' --server " +
                          cupsd.server());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("cannot name a CUPS queue"), std::string::npos) << refused.out;
  cupsd.Stop();
}

}  // namespace
