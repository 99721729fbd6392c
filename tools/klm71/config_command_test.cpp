// "klm71 config export|apply" between machine roots, as an administrator
// sets up a fleet: one machine's document applied to a fresh one gives the
// same document back, a second apply changes nothing, and a damaged
// document or a failing step changes nothing at all.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

namespace fs = std::filesystem;
using klm::testing::Klm71;
using klm::testing::Outcome;
using nlohmann::ordered_json;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Two user label formats in "\3\KLM71v.dat": name (Windows-1252), group,
// base paper, length and feed in 0.01 mm.
void WriteUserFormats(const fs::path& file) {
  std::vector<std::uint8_t> bytes = {'2', '.', '0', '0', 2, 0, 142, 0, 0, 0};
  auto put = [&bytes](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (const auto& [name, length] : {std::pair<std::string, std::uint32_t>{"Regal gro\xDF", 4000}, {"Box", 2500}}) {
    std::uint8_t field[128] = {};
    std::memcpy(field, name.data(), name.size());
    bytes.insert(bytes.end(), std::begin(field), std::end(field));
    put(0, 2);
    put(340, 4);
    put(length, 4);
    put(300, 4);
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The paper-format editor adding one continuous-length label, by script.
std::string AddFormatScript(const std::string& name, const std::string& width, const std::string& length) {
  return "click 1001\ntype 1011 \"" + name + "\"\ncheck 1016 0\ntype 1017 \"" + width + "\"\ntype 1019 \"" + length +
         "\"\ntype 1021 \"1.5\"\ntype 1023 \"3.0\"\ntype 1025 \"1.5\"\ntype 1027 \"1.5\"\nclick 1034\n"
         "select 1029 2\ntype 1035 \"1.5\"\ntype 1038 \"-0.5\"\nclick 1\nclick 1\nclick 1\n";
}

class ConfigCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Changing the machine needs KLM71_ADMIN set to 1, so it is set before any command runs; the
    // last test shows an apply refused with it at 0, and TearDown unsets it.
    setenv("KLM71_ADMIN", "1", 1);
    // The fleet's first machine, set up by hand.
    InSource([&] {
      ASSERT_EQ(Klm71("install").status, 0);
      ASSERT_EQ(Klm71("port map COM1 /dev/ttyS0").status, 0);
      ASSERT_EQ(Klm71("printer add 'Étiquettes Büro' --port COM1:").status, 0);
      ASSERT_EQ(Klm71("printer add Shipping --port COM2:").status, 0);
      ASSERT_EQ(Klm71("printer-data set Shipping 'Status TimeOut' --dword 9").status, 0);
      // The default DEVMODE is written to dm.bin and then set as Shipping's default, so only the
      // second printer gets default_settings in the exported document.
      ASSERT_EQ(Klm71("devmode default Shipping --out '" + (work_.path() / "dm.bin").string() + "'").status, 0);
      ASSERT_EQ(Klm71("devmode set-default Shipping '" + (work_.path() / "dm.bin").string() + "'").status, 0);
      ASSERT_EQ(Klm71("locale set country 49").status, 0);
      // This runs after install so the data folder exists, and it replaces whatever user-format
      // file install left there.
      WriteUserFormats(DataFolder(source_) / "KLM71v.dat");
      for (const auto& [name, width, length] : {std::tuple{"Shelf 62x29", "62.0", "29.0"}, {"Box 50x30", "50.0", "30.0"}}) {
        Write(work_.path() / "add.txt", AddFormatScript(name, width, length));
        // The format editor in the data folder is run with /m and the script. Success is judged by
        // "result 1" in its output, not by its exit status.
        Outcome added = klm::testing::RunCommandLine("'" + (DataFolder(source_) / "KLM71ct").string() +
                                                     "' /m --script '" + (work_.path() / "add.txt").string() + "'");
        ASSERT_NE(added.out.find("result 1"), std::string::npos) << added.out;
      }
      // The source's document is exported once, to work_/fleet.json, and every test reads or
      // applies that same file.
      Outcome exported = Klm71("config export --out '" + Document().string() + "'");
      ASSERT_EQ(exported.status, 0) << exported.out;
    });
    // The target is only installed, so its export starts with no printers, which the dry-run check
    // relies on.
    InTarget([&] { ASSERT_EQ(Klm71("install").status, 0); });
  }
  void TearDown() override { unsetenv("KLM71_ADMIN"); }

  // Source and target share this layout under their own roots, which is why the function takes the
  // root as a parameter.
  static fs::path DataFolder(const klm::testing::TempRoot& root) {
    return root.path() / "spool" / "drivers" / "x64" / "3";
  }
  // The KLM71_ROOT override is held by env, which lives only as long as f runs.
  void InSource(const std::function<void()>& f) {
    klm::testing::ScopedEnv env("KLM71_ROOT", source_.path().string());
    f();
  }
  void InTarget(const std::function<void()>& f) {
    klm::testing::ScopedEnv env("KLM71_ROOT", target_.path().string());
    f();
  }
  fs::path Document() const { return work_.path() / "fleet.json"; }
  // The target machine as its own document says it is.
  std::string TargetExport() {
    std::string text;
    InTarget([&] {
      Outcome r = Klm71("config export", false);
      ASSERT_EQ(r.status, 0) << r.out;
      text = r.out;
    });
    return text;
  }

  // work_ holds scratch files (dm.bin, add.txt, fleet.json and the altered documents), kept apart
  // from both machine roots.
  klm::testing::TempRoot work_, source_, target_;
};

TEST_F(ConfigCommand, AFleetMachineBecomesTheSameAndASecondApplyChangesNothing) {
  // ordered_json keeps key order, so the indexes below follow the order the source's items were
  // added in.
  const auto doc = ordered_json::parse(Read(Document()));
  ASSERT_EQ(doc["printers"].size(), 2u);
  // printers[1] is Shipping, the second printer added in SetUp; its printer data holds the dword
  // set there.
  EXPECT_EQ(doc["printers"][1]["printer_data"]["Status TimeOut"]["value"], 9);
  // Settings by name, not as bytes.
  EXPECT_EQ(doc["printers"][1]["default_settings"]["dmFormName"], "102mm x 152mm");
  EXPECT_FALSE(doc["printers"][0].contains("default_settings"));
  EXPECT_EQ(doc["user_formats"][0]["name"], "Regal groß");
  ASSERT_EQ(doc["custom_formats"].size(), 2u);
  EXPECT_EQ(doc["custom_formats"][0]["szPaperName_mm"], "Shelf 62x29");
  EXPECT_EQ(doc["custom_formats"][1]["nPaperWidth"], 500);
  EXPECT_EQ(doc["locale_overrides"]["country"], "49");
  // Nothing of one user or one path.
  const std::string text = Read(Document());
  EXPECT_EQ(text.find(source_.path().string()), std::string::npos);
  EXPECT_EQ(text.find("user_devmode"), std::string::npos);

  InTarget([&] {
    // The dry run must still print each planned step, and afterwards the target export must show
    // no printers.
    Outcome dry = Klm71("config apply '" + Document().string() + "' --dry-run");
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find("add printer \"Shipping\": on COM2:"), std::string::npos) << dry.out;
    // Custom formats get ids in document order: Shelf 62x29 is 513 and Box 50x30 is 514, as the
    // prune test also shows.
    EXPECT_NE(dry.out.find("add custom format 514 \"Box 50x30\""), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("Nothing was changed (--dry-run)"), std::string::npos) << dry.out;
  });
  ASSERT_EQ(ordered_json::parse(TargetExport())["printers"].size(), 0u) << "a dry run changed the machine";

  InTarget([&] {
    Outcome applied = Klm71("config apply '" + Document().string() + "'");
    ASSERT_EQ(applied.status, 0) << applied.out;
    EXPECT_NE(applied.out.find("Applied"), std::string::npos) << applied.out;
    // The custom formats went through the editor's pipeline: the driver lists them.
    Outcome papers = Klm71("caps Shipping DC_PAPERS --json", false);
    ASSERT_EQ(papers.status, 0) << papers.out;
    const auto ids = nlohmann::json::parse(papers.out)["DC_PAPERS"]["items"];
    // Finding 514 among the driver's DC_PAPERS shows the format reached the driver, not just the
    // document.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 514), ids.end()) << papers.out;
  });
  // Byte equality here checks the whole round trip: content, key order and formatting.
  EXPECT_EQ(TargetExport(), Read(Document()));

  // This second apply is compared against the export taken just before it, so "nothing to change"
  // is checked by result as well as by message.
  const std::string before = TargetExport();
  InTarget([&] {
    Outcome again = Klm71("config apply '" + Document().string() + "'");
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("nothing to change"), std::string::npos) << again.out;
  });
  EXPECT_EQ(TargetExport(), before);
}

// A document that is damaged, of another version or asks what this machine
// cannot be is refused with the path of its first problem, before anything changes.
TEST_F(ConfigCommand, AWrongDocumentIsRefusedAtItsFirstProblemAndChangesNothing) {
  const std::string good = Read(Document());
  // Each case pairs a label for failure messages, a lambda that builds the bad text from the good
  // document, and a substring the refusal must contain.
  struct Case {
    std::string what;
    std::function<std::string()> text;
    std::string says;
  } cases[] = {
      {"cut short", [&] { return good.substr(0, good.size() / 2); }, "not JSON, at line"},
      {"another version",
       [&] {
         auto d = ordered_json::parse(good);
         d["schema_version"] = 2;
         return d.dump();
       },
       "schema_version: expected 1, found 2"},
      {"no such port",
       [&] {
         auto d = ordered_json::parse(good);
         d["printers"][1]["port"] = "COM999:";
         return d.dump();
       },
       "printers[1].port: no such port \"COM999:\""},
      {"an unknown field",
       [&] {
         auto d = ordered_json::parse(good);
         d["printers"][0]["colour"] = "red";
         return d.dump();
       },
       "printers[0].colour: not a known field"},
      {"a setting out of its range",
       [&] {
         auto d = ordered_json::parse(good);
         d["printers"][1]["default_settings"]["dmCopies"] = 70000;
         return d.dump();
       },
       "printers[1].default_settings.dmCopies: 70000 is above the greatest value, 32767"},
      {"a printer named twice",
       [&] {
         auto d = ordered_json::parse(good);
         // This differs from printers[0] only in letter case and still counts as the same name, so
         // names are compared without regard to case.
         d["printers"][1]["name"] = "ÉTIQUETTES Büro";
         return d.dump();
       },
       "printers[1].name: \"ÉTIQUETTES Büro\" is named by printers[0] already"},
      {"a paper format without a key it needs",
       [&] {
         auto d = ordered_json::parse(good);
         d["custom_formats"][1].erase("byReserved001");
         return d.dump();
       },
       "custom_formats[1].byReserved001: missing or empty"},
      {"a user format name the code page cannot hold",
       [&] {
         auto d = ordered_json::parse(good);
         d["user_formats"][1]["name"] = "ラベル";
         return d.dump();
       },
       "user_formats[1].name: \"ラベル\" cannot be written in code page"},
  };
  // One snapshot serves every case, because a refused apply must leave the target exactly as it
  // was.
  const std::string before = TargetExport();
  for (const auto& c : cases) {
    // The same wrong.json is overwritten for each case.
    Write(work_.path() / "wrong.json", c.text());
    InTarget([&] {
      Outcome r = Klm71("config apply '" + (work_.path() / "wrong.json").string() + "'");
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << " said: " << r.out;
    });
    EXPECT_EQ(TargetExport(), before) << c.what << " changed the machine";
  }
  // Applying needs an administrator, as every change of the machine does.
  setenv("KLM71_ADMIN", "0", 1);
  // With KLM71_ADMIN at 0, even the valid document is refused and the target is left unchanged.
  InTarget([&] { EXPECT_EQ(Klm71("config apply '" + Document().string() + "'").status, 1); });
  EXPECT_EQ(TargetExport(), before);
}

// The compiler failing halfway through an apply, after the printers and
// ports were written: none of it stays.
TEST_F(ConfigCommand, AnApplyThatFailsHalfwayChangesNothing) {
  // The target's KLM71pc is replaced by a shell script that reports an error on stderr and exits
  // 1. Owner execute permission lets it run.
  const fs::path compiler = DataFolder(target_) / "KLM71pc";
  fs::remove(compiler);
  Write(compiler, "#!/bin/sh\necho 'stand-in compiler: no space left' >&2\nexit 1\n");
  fs::permissions(compiler, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const std::string before = TargetExport();
  // The user-format file is kept as raw bytes and compared directly, not only through the export.
  const std::string user_formats = Read(DataFolder(target_) / "KLM71v.dat");
  InTarget([&] {
    Outcome r = Klm71("config apply '" + Document().string() + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("registering the custom formats failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing was changed"), std::string::npos) << r.out;
  });
  EXPECT_EQ(TargetExport(), before);
  EXPECT_EQ(Read(DataFolder(target_) / "KLM71v.dat"), user_formats);
}

// --prune takes away what the document does not name; without it, the
// machine keeps its own printers beside the document's.
TEST_F(ConfigCommand, PruneRemovesWhatTheDocumentDoesNotName) {
  auto doc = ordered_json::parse(Read(Document()));
  // Removing printers[1] drops Shipping, and removing custom_formats[0] drops Shelf 62x29, id 513.
  doc["printers"].erase(1);
  doc["custom_formats"].erase(0);
  // This document is written with two-space indents, so the final check compares parsed JSON
  // rather than text.
  Write(work_.path() / "smaller.json", doc.dump(2));
  InTarget([&] {
    // The full document is applied first. The smaller one without --prune then leaves both
    // printers and both formats in place.
    ASSERT_EQ(Klm71("config apply '" + Document().string() + "'").status, 0);
    ASSERT_EQ(Klm71("config apply '" + (work_.path() / "smaller.json").string() + "'").status, 0);
  });
  auto kept = ordered_json::parse(TargetExport());
  EXPECT_EQ(kept["printers"].size(), 2u);
  EXPECT_EQ(kept["custom_formats"].size(), 2u);
  InTarget([&] {
    Outcome r = Klm71("config apply '" + (work_.path() / "smaller.json").string() + "' --prune");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("remove printer \"Shipping\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("remove custom format 513"), std::string::npos) << r.out;
  });
  // After pruning, the target's export equals the smaller document as JSON, including its order.
  EXPECT_EQ(ordered_json::parse(TargetExport()), doc);
}

}  // namespace
