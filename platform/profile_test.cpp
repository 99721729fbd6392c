/*
 * Tests the profile functions on a sample read with CR LF and with LF line ends, on before/after
 * tables of edits, and on refused writes. It also covers Windows-style paths, sections written one
 * after another, and writers in several forked processes.
 */
#include "platform/profile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& p, std::string_view text) {
  // Binary mode writes line ends exactly as given.
  std::ofstream(p, std::ios::binary) << text;
}

void Append(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

std::string Get(const fs::path& p) {
  auto bytes = ReadWholeFile(p);
  // "<missing>" keeps an absent file distinct from an empty one.
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
}

// Lines joined with the given line end.
std::string Lines(std::vector<std::string_view> lines, std::string_view eol = "\r\n") {
  std::string out;
  // Every line, the last included, gets the line end.
  for (auto l : lines) (out += l) += eol;
  return out;
}

// The sample covers a comment before any section, and a header " model " whose blanks are trimmed
// so "Model" matches it. It also has Quoted in both sections with different values, a commented
// ";nType=99" before the real nType, and a final "0" that is a key line without '='.
const std::vector<std::string_view> kSample = {
    ";comment=ignored",
    "[Version]",
    "  FormatVersion = 1.00  ",
    "Quoted=\"  spaced  \"",
    "Single='x'",
    "Unbalanced=\"abc",
    "Empty=",
    "NoEquals",
    "",
    "[ model ]",
    "dwHeadPinNum=0x4a",
    "Neg=-5",
    "Mixed=12ab",
    "Word=abc",
    "Hex=0X1F",
    "Plus=+7",
    "Quoted=\"42\"",
    ";nType=99",
    "nType=0x4a",
    "0",
};

// The parameter is the line end the sample is written with.
class ProfileTest : public ::testing::TestWithParam<std::string_view> {
 protected:
  testing::TempRoot root_;
  fs::path file_ = root_.path() / "Sample.INI";
};

// "\x01" as fallback tells a found empty value apart from a missing key. Empty= and NoEquals give
// "", not the fallback. ";nType" finds nothing because that line is a comment. Buffers of 3 and 0
// cut found values and fallbacks alike.
TEST_P(ProfileTest, ReadsStringsLikeThePlatform) {
  Put(file_, Lines(kSample, GetParam()));
  struct Case {
    std::string_view section, key, fallback;
    std::size_t buffer;
    std::string expected;
  } cases[] = {
      {"Version", "FormatVersion", "\x01", 260, "1.00"},
      {"VERSION", "formatversion", "\x01", 260, "1.00"},
      {"Version", "Quoted", "", 260, "  spaced  "},
      {"Version", "Single", "", 260, "x"},
      {"Version", "Unbalanced", "", 260, "\"abc"},
      {"Version", "Empty", "\x01", 260, ""},
      {"Version", "NoEquals", "\x01", 260, ""},
      {"Version", "Missing", "\x01", 260, "\x01"},
      {"Nowhere", "FormatVersion", "dflt", 260, "dflt"},
      {"Model", "nType", "", 260, "0x4a"},
      {"Model", ";nType", "none", 260, "none"},
      {"Version", "FormatVersion", "", 3, "1."},
      {"Version", "Missing", "abcdef", 3, "ab"},
      {"Version", "FormatVersion", "", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetProfileString(file_, c.section, c.key, c.fallback, c.buffer), c.expected)
        << c.section << "/" << c.key << " buffer " << c.buffer;
  }
}

// Traces: 0x4a is 74 and 0X1F is 31. Mixed stops at 'a' and gives 12. Word is 0, not its fallback
// 9, because the value is non-empty. "42" parses after unquoting. nType skips the commented 99,
// and "1.00" stops at '.' to give 1.
TEST_P(ProfileTest, ReadsIntegersLikeThePlatform) {
  Put(file_, Lines(kSample, GetParam()));
  struct Case {
    std::string_view section, key;
    std::int32_t fallback;
    std::uint32_t expected;
  } cases[] = {
      {"Model", "dwHeadPinNum", 0, 74},   {"Model", "Neg", 0, 0xFFFFFFFBu},
      {"Model", "Mixed", 0, 12},          {"Model", "Word", 9, 0},
      {"Model", "Hex", 0, 31},            {"Model", "Plus", 0, 7},
      {"Model", "Quoted", 0, 42},         {"Model", "nType", 0, 74},
      {"Version", "Empty", 7, 7},         {"Model", "Missing", -3, 0xFFFFFFFDu},
      {"Version", "FormatVersion", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetProfileInt(file_, c.section, c.key, c.fallback), c.expected)
        << c.section << "/" << c.key;
  }
  // A missing file yields the fallback for both readers.
  EXPECT_EQ(GetProfileInt(root_.path() / "none.ini", "Model", "nType", 5), 5u);
  EXPECT_EQ(GetProfileString(root_.path() / "none.ini", "Model", "nType", "d"), "d");
}

// Every TEST_P above runs once with CR LF and once with LF.
INSTANTIATE_TEST_SUITE_P(LineEnds, ProfileTest, ::testing::Values("\r\n", "\n"));

struct WriteCase {
  const char* name;
  std::string before;  // "<none>": no file
  std::string section, key, value;
  std::string after;
};

// A section read in one pass gives each key what a lookup of that key gives:
// the first line of the first section of the name, quotes stripped.
TEST(ProfileSection, AgreesWithTheLookupOfEachKey) {
  std::vector<std::string_view> lines = kSample;
  // Index 8 follows "Empty=", so this adds a second Empty key, in another case, that the lookup
  // must ignore.
  lines.insert(lines.begin() + 8, "empty=late");                 // a key again, in another case
  // A second [version] section, so Extra and FormatVersion=2.00 must stay unseen.
  lines.insert(lines.end(), {"[version]", "FormatVersion=2.00", "Extra=1"});  // the name again
  const std::string text = Lines(lines, "\r\n");
  for (std::string_view section : {"Version", "MODEL", "Nowhere"}) {
    const auto read = ReadProfileSection(text, section);
    for (std::string_view key : {"FormatVersion", "Quoted", "Single", "Unbalanced", "Empty", "NoEquals",
                                 "Extra", "nType", ";nType", "Neg", "Missing"}) {
      const ProfileLine* first = nullptr;
      for (const auto& line : read) {
        if (EqualsIgnoringAsciiCase(line.key, key)) {
          first = &line;
          break;
        }
      }
      const auto expected = FindProfileValue(text, section, key);
      ASSERT_EQ(first != nullptr, expected.has_value()) << section << "/" << key;
      if (first) {
        EXPECT_EQ(first->value, *expected) << section << "/" << key;
      }
    }
  }
  // Version has seven key lines, the duplicate "empty=late" included.
  EXPECT_EQ(ReadProfileSection(text, "Version").size(), 7u);
}

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  testing::TempRoot root_;
};

TEST_P(ProfileWriteTest, EditsInPlace) {
  const WriteCase& c = GetParam();
  fs::path file = root_.path() / "w.ini";
  if (c.before != "<none>") Put(file, c.before);
  EXPECT_TRUE(WriteProfileString(file, c.section, c.key, c.value));
  EXPECT_EQ(Get(file), c.after);
}

// The cases trace the placement rules. Section "a" finds [A], and key "X" replaces "x=1" with the
// new spelling and the unaltered value " 9 ". A new key follows the last key, ahead of the blank
// and comment; in an empty section it follows the header. A commented ";x=1" is not a key. A new
// section gets one blank line before it. An LF file keeps its LF lines while added lines end in CR
// LF. The search stops at [B].
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"NewFile", "<none>", "Sec", "Key", "V", "[Sec]\r\nKey=V\r\n"},
        WriteCase{"ReplaceInPlace", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nx=3\r\n", "a", "X", " 9 ",
                  "[A]\r\nX= 9 \r\ny=2\r\n[B]\r\nx=3\r\n"},
        WriteCase{"NewKeyAfterLastKey", "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\nz=3\r\n", "a", "y",
                  "2", "[A]\r\nx=1\r\ny=2\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
        WriteCase{"NewKeyInEmptySection", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
        WriteCase{"CommentIsNoKey", "[A]\r\n;x=1\r\n", "A", "x", "2", "[A]\r\nx=2\r\n;x=1\r\n"},
        WriteCase{"NewSectionAtEnd", "[A]\r\nx=1\r\n", "B", "k", "v",
                  "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
        WriteCase{"NoBlankAddedAfterBlank", "; head\r\n\r\n", "B", "k", "", "; head\r\n\r\n[B]\r\nk=\r\n"},
        WriteCase{"LfFileWithoutLastLineEnd", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\r\ny=2\r\n"},
        WriteCase{"KeyOnlyInLaterSection", "[A]\r\nq=1\r\n[B]\r\nk=1\r\n", "A", "k", "2",
                  "[A]\r\nq=1\r\nk=2\r\n[B]\r\nk=1\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ProfileWrite, RefusesWhatWouldBreakTheFile) {
  testing::TempRoot root;
  fs::path file = root.path() / "w.ini";
  const std::string before = "[A]\r\nx=1\r\n";
  Put(file, before);
  EXPECT_FALSE(WriteProfileString(file, "A", "k=y", "1"));
  EXPECT_FALSE(WriteProfileString(file, "A", "k", "1\r\n[B]"));
  EXPECT_FALSE(WriteProfileString(file, "A]", "k", "1"));
  EXPECT_FALSE(WriteProfileString(file, "", "k", "1"));
  EXPECT_FALSE(WriteProfileString(file, "A", " ", "1"));
  EXPECT_FALSE(WriteProfileString(file, "A", ";k", "1"));
  // None of the refused calls may change the file.
  EXPECT_EQ(Get(file), before);

  ::chmod(file.c_str(), 0444);
  EXPECT_FALSE(WriteProfileString(file, "A", "x", "2"));
  EXPECT_EQ(Get(file), before);
  // A missing folder cannot be locked, and the write then fails.
  EXPECT_FALSE(WriteProfileString(root.path() / "no" / "w.ini", "A", "x", "2"));
}

TEST(ProfileWrite, FindsTheFileWithWindowsPathsInAnyCase) {
  testing::TempRoot root;
  fs::create_directory(root.path() / "Three");
  Put(root.path() / "Three" / "beKLM71.dat", "[Default Setting]\r\nCopies=1\r\n");
  std::string windows_path = root.path().string() + "\\three\\BEklm71.DAT";
  // The backslash path in another case must reach beKLM71.dat, and the section matches whatever
  // the spelling of its header.
  EXPECT_TRUE(WriteProfileString(windows_path, "default setting", "Contrast", "-5"));
  EXPECT_EQ(GetProfileInt(windows_path, "Default Setting", "Contrast", 0), 0xFFFFFFFBu);
  EXPECT_EQ(Get(root.path() / "Three" / "beKLM71.dat"),
            "[Default Setting]\r\nCopies=1\r\nContrast=-5\r\n");
}

// A source text is made by a comment block written directly, then sections
// written key by key with "0" and an empty line appended after each.
TEST(ProfileWrite, SectionsWrittenOneAfterAnotherStayInOrder) {
  testing::TempRoot root;
  fs::path file = root.path() / "KLM71ed.txt";
  Put(file, Lines({";****", ";", ";\tLM-7100 QMD Source File", ";****", ""}));
  auto section = [&](std::string_view name, std::vector<std::pair<std::string, std::string>> keys) {
    for (const auto& [k, v] : keys) ASSERT_TRUE(WriteProfileString(file, name, k, v));
    // The appended "0" is itself a key line of the section. The following empty line makes the
    // next new section come after exactly one blank, with no extra separator.
    Append(file, "0\r\n\r\n");
  };
  section("Version", {{"FormatVersion", "1"}, {"ModelVersion", "2"}, {"OutputFileName", "KLM71ed.qmd"}});
  section("Model", {{"bySeriesCode", "0x34"}, {"byModelCode", "0x12"}});
  section("Paper00", {{"szPaperName_mm", "62mm"}, {"nType", "0x4a"}});
  section("Paper01", {{"szPaperName_mm", "29mm x 90mm"}, {"nType", "0x4b"}});
  EXPECT_EQ(Get(file), Lines({";****", ";", ";\tLM-7100 QMD Source File", ";****", "",
                              "[Version]", "FormatVersion=1", "ModelVersion=2",
                              "OutputFileName=KLM71ed.qmd", "0", "",
                              "[Model]", "bySeriesCode=0x34", "byModelCode=0x12", "0", "",
                              "[Paper00]", "szPaperName_mm=62mm", "nType=0x4a", "0", "",
                              "[Paper01]", "szPaperName_mm=29mm x 90mm", "nType=0x4b", "0", ""}));
  // Lookup ignores case in both names: 0x4b is 75.
  EXPECT_EQ(GetProfileInt(file, "paper01", "NTYPE", 0), 75u);
}

// Writers in several processes at once: each read-modify-write must see the
// others' changes, so every key is there afterwards.
TEST(ProfileWrite, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  testing::TempRoot root;
  const fs::path file = root.path() / "beKLM71.dat";
  constexpr int kProcesses = 4, kKeys = 40;
  std::vector<pid_t> children;
  for (int c = 0; c < kProcesses; ++c) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child path writes 40 distinct keys.
    if (child == 0) {
      bool ok = true;
      for (int k = 0; k < kKeys; ++k)
        ok &= WriteProfileString(file, "Default Setting", "k" + std::to_string(c) + "_" + std::to_string(k), "1");
      // _exit leaves the child without running the parent's exit handlers or test teardown.
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int missing = 0;
  for (int c = 0; c < kProcesses; ++c)
    for (int k = 0; k < kKeys; ++k)
      missing += GetProfileInt(file, "Default Setting", "k" + std::to_string(c) + "_" + std::to_string(k), 0) != 1;
  EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace klm::platform
