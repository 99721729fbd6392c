// The library as a deliverable sees it: loaded with dlopen, used through the
// function table that QMD_Initialize fills, files made by KLM71pc.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "paper-data/paper_data_reader.h"
#include "paper-data/qmd_file.h"
#include "paper-data/test_fixtures.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/testing/temp_root.h"
#include "platform/win_errors.h"

namespace klm::paperdata {
namespace {

using testing::SampleHeader;
using testing::SamplePaper;

// Uses the KLM71_BUILD_BIN environment variable when it is set, otherwise the directory compiled
// in as KLM71_TEST_BIN_DIR, to find both the library and the compiler.
std::filesystem::path BinDir() {
  const char* env = std::getenv("KLM71_BUILD_BIN");
  return env != nullptr ? env : KLM71_TEST_BIN_DIR;
}

// Copies sizeof(T) bytes out of a record at any byte offset. Level-4 records are 279 bytes and
// have fields at odd offsets such as 0x10B, so a cast-and-dereference would read unaligned memory.
// The values come out in host order, which qmd_records.h requires to be little-endian.
template <typename T>
T At(const std::uint8_t* record, std::size_t offset) {
  T v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

// A file that cannot be opened yields an empty string rather than an exception, so a missing log
// just makes the following find or comparison fail.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LibraryTest : public ::testing::Test {
 protected:
  // Creates the driver data directory, where Compile writes the .qmd files and where relative
  // paths given to QMD_Open are looked up. RTLD_NOW makes an unresolved symbol fail here rather
  // than at first use. table_.size must equal the table's size before QMD_InitializeW fills the
  // function pointers, and every test then calls through table_.
  void SetUp() override {
    data_dir_ = platform::DriverDataDirectory();
    std::filesystem::create_directories(data_dir_);
    library_ = dlopen((BinDir() / "KLM71i6.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto init = reinterpret_cast<QmdInitializeWFn>(dlsym(library_, "QMD_InitializeW"));
    ASSERT_NE(init, nullptr);
    table_.size = sizeof table_;
    ASSERT_NE(init(&table_), 0);
  }
  // A failed ASSERT in SetUp can leave library_ null, so dlclose is only called on a real handle.
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }

  // Runs KLM71pc on a source written from `papers`; returns its exit code.
  int Compile(const std::vector<SourcePaper>& papers, const std::string& out_name,
              const std::string& source_text = "") {
    // An empty source_text means the source is formatted from the sample header and papers. When
    // text is given, papers is ignored. The .qmd lands in the driver data directory under
    // out_name, and the log goes next to the source.
    const auto src = root_.path() / "src.txt";
    const std::string text =
        source_text.empty() ? *FormatSource(SampleHeader(), papers) : source_text;
    // A failed write is only recorded, and the compiler still runs, so its exit code shows the
    // outcome.
    EXPECT_TRUE(platform::WriteFileAtomic(
        src, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    const std::string command = (BinDir() / "KLM71pc").string() + " /S /L=" +
                                (root_.path() / "log.txt").string() + " " + src.string() + " " +
                                (data_dir_ / out_name).string();
    // std::system returns a wait status, and WEXITSTATUS extracts the compiler's own exit code
    // from it.
    return WEXITSTATUS(std::system(command.c_str()));
  }

  QmdHandle Open(const std::u16string& path) {
    // Returns null when the open fails. Callers ASSERT on that, and the failure message carries
    // the error code.
    QmdHandle handle = nullptr;
    EXPECT_NE(table_.QMD_Open(&handle, path.c_str()), 0) << GetLastError();
    return handle;
  }

  // Size query then fill, as every caller does it.
  std::vector<std::uint8_t> Enum(QmdHandle handle, std::uint32_t level, std::uint32_t* count) {
    // A null buffer must fail with ERROR_INSUFFICIENT_BUFFER but still report count and needed =
    // count × record size. For two level-5 records that is 2 × 272 = 544.
    std::uint32_t needed = 0;
    EXPECT_EQ(table_.QMD_EnumPapers(handle, level, nullptr, 0, &needed, count), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, *count * RecordSize(level));
    std::vector<std::uint8_t> buffer(needed);
    // With no records needed is 0, and needed - 1 would wrap to 0xFFFFFFFF, so the short-buffer
    // probe is skipped.
    if (needed > 0) {
      std::uint32_t short_needed = 0, short_count = 0;
      EXPECT_EQ(table_.QMD_EnumPapers(handle, level, buffer.data(), needed - 1, &short_needed,
                                      &short_count), 0);
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    // Only an exact-size buffer succeeds. This call rewrites needed and count, and the buffer is
    // returned zero-filled even if it fails.
    EXPECT_NE(table_.QMD_EnumPapers(handle, level, buffer.data(), needed, &needed, count), 0);
    return buffer;
  }

  // Per-test temporary directory for the compiler's source text and log.
  klm::testing::TempRoot root_;
  std::filesystem::path data_dir_;
  void* library_ = nullptr;
  // Zero-initialised, so every function pointer stays null until QMD_InitializeW fills it.
  PaperDataTable table_{};
};

TEST_F(LibraryTest, FieldsOfTheSourceArriveAtTheirOffsetsAtEveryLevel) {
  // The second paper is a split format based on paper 513 and lies across (0x2). Its fields are
  // then checked at the offsets qmd_records.h fixes for the model record and for paper levels 5, 1
  // and 4.
  SourcePaper split = SamplePaper(u"split", 514);
  split.head.wSplit = 1;
  split.nCompatiblePaperSizes = "513";
  split.dwPaperAbility01 = 0x2;
  split.lblPitchDot = 1015;
  ASSERT_EQ(Compile({SamplePaper(u"62mm x 29mm", 513), split}, "klm71ad.qmd"), 0)
      << ReadText(root_.path() / "log.txt");
  QmdHandle handle = Open(u"klm71ad.qmd");  // relative: the driver's folder "3"
  ASSERT_NE(handle, nullptr);

  // ModelRecord is exactly 118 bytes. A 117-byte buffer must fail with ERROR_INSUFFICIENT_BUFFER,
  // and model level 2 is refused.
  std::uint8_t model[118] = {};
  std::uint32_t needed = 0;
  ASSERT_NE(table_.QMD_GetModel(handle, 1, model, sizeof model, &needed), 0);
  EXPECT_EQ(needed, 118u);
  EXPECT_EQ(model[0], '5');
  EXPECT_EQ(model[1], '1');
  EXPECT_EQ(At<char16_t>(model, 2), u'K');
  EXPECT_EQ(At<std::int16_t>(model, 90), 366);
  EXPECT_EQ(At<std::int16_t>(model, 92), 1528);
  EXPECT_EQ(At<std::int16_t>(model, 94), 1805);
  EXPECT_EQ(At<std::uint16_t>(model, 98), 300);
  EXPECT_EQ(At<std::uint16_t>(model, 100), 300);
  EXPECT_EQ(table_.QMD_GetModel(handle, 1, model, 117, &needed), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(table_.QMD_GetModel(handle, 2, model, sizeof model, &needed), 0);

  std::uint32_t count = 0;
  const auto l5 = Enum(handle, 5, &count);
  ASSERT_EQ(count, 2u);
  // The second level-5 record starts at 1 × 272. Offset 194 is nPaperSize, 240 is
  // nCompatiblePaperSizes (the 513 written as text) and 248 is dwPaperAbility01.
  const std::uint8_t* r5 = l5.data() + 272;
  EXPECT_EQ(At<char16_t>(r5, 0), u's');
  EXPECT_EQ(At<char16_t>(r5, 128), u'2');
  EXPECT_EQ(At<std::int16_t>(r5, 192), 75);
  EXPECT_EQ(At<std::int16_t>(r5, 194), 514);
  EXPECT_EQ(At<std::int16_t>(r5, 196), 620);
  EXPECT_EQ(At<std::int16_t>(r5, 210), 307);
  EXPECT_EQ(At<std::uint16_t>(r5, 216), 550);
  EXPECT_EQ(At<std::uint16_t>(r5, 226), 1);
  EXPECT_EQ(At<std::int16_t>(r5, 228), 1);   // clip left
  EXPECT_EQ(At<std::int16_t>(r5, 230), 2);   // clip top
  // Offsets 236 and 238 are the virtual offsets, which only level 5 carries.
  EXPECT_EQ(At<std::int16_t>(r5, 236), -12);
  EXPECT_EQ(At<std::int16_t>(r5, 238), 7);
  EXPECT_EQ(At<std::int16_t>(r5, 240), 513);
  EXPECT_EQ(At<std::uint32_t>(r5, 248), 0x2u);

  const auto l1 = Enum(handle, 1, &count);
  ASSERT_EQ(count, 2u);
  // Level-1 records are 252 bytes, so the second starts at 252. Their first 236 bytes equal level
  // 5. Without the virtual offsets, nCompatiblePaperSizes moves from 240 to 236 and
  // dwPaperAbility01 from 248 to 244.
  const std::uint8_t* r1 = l1.data() + 252;
  EXPECT_EQ(std::memcmp(r1, r5, 236), 0);
  EXPECT_EQ(At<std::int16_t>(r1, 236), 513);
  EXPECT_EQ(At<std::uint32_t>(r1, 244), 0x2u);

  const auto l4 = Enum(handle, 4, &count);
  ASSERT_EQ(count, 2u);
  // The second level-4 record starts at 279. The offsets follow PaperRegRecord: 0x88 is
  // lblPitchDot (the 1015 set above), 0xA7 is wPafMediaID and 0x10B is dwPaperAbility01.
  const std::uint8_t* r4 = l4.data() + 279;
  EXPECT_EQ(At<std::int16_t>(r4, 0x84), 620);
  EXPECT_EQ(At<std::uint16_t>(r4, 0x88), 1015);
  EXPECT_EQ(At<std::int16_t>(r4, 0x8A), 290);
  EXPECT_EQ(At<std::uint16_t>(r4, 0x8C), 193);
  EXPECT_EQ(r4[0x9A], 0x06);
  EXPECT_EQ(r4[0x9C], 2);
  EXPECT_EQ(r4[0x9D], 65);
  EXPECT_EQ(r4[0x9E], 1);
  EXPECT_EQ(At<std::uint16_t>(r4, 0xA7), 514);
  // PresetBlkPos holds six 10-byte blocks from 0xA9, so block index 5 starts at 0xA9 + 50. Its
  // value[0] sits at +2, after kind and the unused byte.
  EXPECT_EQ(r4[0xA9 + 10 * 5], 3);                      // PresetBlkPos3_3 kind
  EXPECT_EQ(At<std::uint16_t>(r4, 0xA9 + 10 * 5 + 2), 2);
  EXPECT_EQ(r4[0xF5], 18);                               // reserved_12_
  EXPECT_EQ(At<std::uint16_t>(r4, 0x105), 732);
  EXPECT_EQ(At<std::uint16_t>(r4, 0x109), 49);
  EXPECT_EQ(At<std::uint32_t>(r4, 0x10B), 0x2u);

  // RecordSize gives 0 for level 3, and the library refuses that level.
  EXPECT_EQ(table_.QMD_EnumPapers(handle, 3, nullptr, 0, &needed, &count), 0);
  // The first close succeeds; the same handle is then unknown to the library.
  EXPECT_NE(table_.QMD_Close(handle), 0);
  EXPECT_EQ(table_.QMD_Close(handle), 0);  // a closed handle is refused, not followed
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(LibraryTest, PresetFilePresentsTheCustomFormatsAfterThePresets) {
  // Opening the preset file yields its presets followed by the custom file's formats. Opening the
  // custom file yields only its own formats.
  ASSERT_EQ(Compile({SamplePaper(u"p1", 366), SamplePaper(u"p2", 367)}, "KLM71ad.qmd"), 0);
  ASSERT_EQ(Compile({SamplePaper(u"c1", 513)}, "KLM71ed.qmd"), 0);
  struct Case {
    std::u16string path;
    std::vector<std::int16_t> ids;
  };
  const std::u16string dir = platform::Utf8ToUtf16(data_dir_.string());
  // The preset file is opened by a lower-case relative name and by an absolute upper-case path,
  // and both give the same order.
  for (const Case& c : {Case{u"klm71ad.qmd", {366, 367, 513}},
                        Case{dir + u"/KLM71AD.QMD", {366, 367, 513}},
                        Case{u"KLM71ed.qmd", {513}}}) {
    QmdHandle handle = Open(c.path);
    ASSERT_NE(handle, nullptr);
    std::uint32_t count = 0;
    const auto bytes = Enum(handle, 5, &count);
    ASSERT_EQ(count, c.ids.size());
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      // nPaperSize at offset 194 of each 272-byte record shows the order.
      EXPECT_EQ(At<std::int16_t>(bytes.data() + i * 272, 194), c.ids[i]);
    }
    table_.QMD_Close(handle);
  }
  // A damaged custom file leaves the presets usable.
  auto custom = *platform::ReadWholeFile(data_dir_ / "KLM71ed.qmd");
  // Cutting one byte damages the custom file, yet the preset file still opens and lists just its
  // two presets.
  custom.resize(custom.size() - 1);
  ASSERT_TRUE(platform::WriteFileAtomic(data_dir_ / "KLM71ed.qmd", custom));
  QmdHandle handle = Open(u"klm71ad.qmd");
  std::uint32_t count = 0;
  Enum(handle, 1, &count);
  EXPECT_EQ(count, 2u);
  table_.QMD_Close(handle);
}

TEST_F(LibraryTest, DamagedFilesAreRefusedByOpen) {
  ASSERT_EQ(Compile({SamplePaper()}, "klm71ad.qmd"), 0);
  const auto good = *platform::ReadWholeFile(data_dir_ / "klm71ad.qmd");
  auto flipped = good;
  // Flipping one bit mid-file must be detected just like a truncated or empty file.
  flipped[flipped.size() / 2] ^= 0x10;
  auto truncated = good;
  truncated.resize(good.size() - 100);
  for (const auto& bytes : {flipped, truncated, std::vector<std::uint8_t>{}}) {
    ASSERT_TRUE(platform::WriteFileAtomic(data_dir_ / "bad.qmd", bytes));
    // A non-null placeholder proves that a failed Open writes null into the handle.
    QmdHandle handle = reinterpret_cast<QmdHandle>(1);
    EXPECT_EQ(table_.QMD_Open(&handle, u"bad.qmd"), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(handle, nullptr);
  }
  QmdHandle handle = nullptr;
  EXPECT_EQ(table_.QMD_Open(&handle, u"missing.qmd"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::uint32_t needed = 0, count = 0;
  // The address of a local is not a handle from QMD_Open, and EnumPapers must reject it with
  // ERROR_INVALID_HANDLE.
  int local = 0;
  EXPECT_EQ(table_.QMD_EnumPapers(&local, 5, nullptr, 0, &needed, &count), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(LibraryTest, AnsiFlavourAndTableSizeCheck) {
  auto init_a = reinterpret_cast<QmdInitializeAFn>(dlsym(library_, "QMD_InitializeA"));
  ASSERT_NE(init_a, nullptr);
  PaperDataTableA table{};
  // A size other than sizeof(PaperDataTableA), which is 40, is refused and the pointers stay
  // unset. With the right size, an ANSI path opens, and one level-1 record reports 252 bytes.
  table.size = 20;  // the 32-bit table cannot be served by this build
  EXPECT_EQ(init_a(&table), 0);
  EXPECT_EQ(table.QMD_Open, nullptr);
  table.size = sizeof table;
  ASSERT_NE(init_a(&table), 0);
  ASSERT_EQ(Compile({SamplePaper()}, "klm71ad.qmd"), 0);
  QmdHandle handle = nullptr;
  ASSERT_NE(table.QMD_Open(&handle, "klm71ad.qmd"), 0);
  std::uint32_t needed = 0, count = 0;
  EXPECT_EQ(table.QMD_EnumPapers(handle, 1, nullptr, 0, &needed, &count), 0);
  EXPECT_EQ(needed, 252u);
  EXPECT_EQ(count, 1u);
  EXPECT_NE(table.QMD_Close(handle), 0);
}

TEST_F(LibraryTest, ReaderWrapperServesBothInstallNames) {
  ASSERT_EQ(Compile({SamplePaper(u"a", 513), SamplePaper(u"b", 514)}, "klm71ad.qmd"), 0);
  // The wrapper is given .dll names but loads the .so copies in the data directory. This works for
  // the KLM71i3 name and for a different letter case of KLM71i6.
  std::filesystem::copy_file(BinDir() / "KLM71i6.so", data_dir_ / "KLM71i6.so");
  std::filesystem::copy_file(BinDir() / "KLM71i6.so", data_dir_ / "KLM71i3.so");
  // Results come back in the requested order, so levels[0] is level 4 and levels[1] is level 1.
  const std::uint32_t levels[] = {4, 1};
  auto a = ReadPaperDataA(data_dir_ / "KLM71i3.dll", "klm71ad.qmd", levels);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_TRUE(a->model_ok);
  EXPECT_EQ(+a->model.bySeriesCode, '5');
  ASSERT_EQ(a->levels.size(), 2u);
  for (const PaperLevelData& level : a->levels) {
    // For each level the wrapper's size query fails with ERROR_INSUFFICIENT_BUFFER, as expected,
    // and its fill then succeeds.
    EXPECT_FALSE(level.query_ok);
    EXPECT_EQ(level.query_error, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(level.count, 2u);
    EXPECT_TRUE(level.filled);
  }
  // Unary + promotes the small integer so that gtest prints a number and not a character.
  EXPECT_EQ(+RecordsOf<PaperRegRecord>(a->levels[0])[1].wPafMediaID, 514);
  EXPECT_EQ(+RecordsOf<PaperRecord1>(a->levels[1])[0].head.wPinOffsetLeft, 550);

  const std::uint32_t level5[] = {5};
  auto w = ReadPaperDataW(data_dir_ / "klm71i6.DLL", u"klm71ad.qmd", level5);
  ASSERT_TRUE(w);
  EXPECT_EQ(+RecordsOf<PaperRecord>(w->levels[0]).size(), 2u);
  // A library name with no file behind it fails with ERROR_MOD_NOT_FOUND. A missing .qmd fails at
  // open with ERROR_FILE_NOT_FOUND.
  auto missing = ReadPaperDataW(data_dir_ / "KLM71i9.dll", u"klm71ad.qmd", level5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ERROR_MOD_NOT_FOUND);
  auto unopened = ReadPaperDataW(data_dir_ / "KLM71i6.dll", u"none.qmd", level5);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error().code, ERROR_FILE_NOT_FOUND);
}

TEST_F(LibraryTest, CompilerLeavesNoOutputWhenTheSourceHasAProblem) {
  // A valid compile first leaves KLM71ed.qmd in place. A failing compile under the same name must
  // then remove it, not leave the old output.
  ASSERT_EQ(Compile({SamplePaper()}, "KLM71ed.qmd"), 0);
  ASSERT_TRUE(std::filesystem::exists(data_dir_ / "KLM71ed.qmd"));
  std::string text = *FormatSource(SampleHeader(), std::vector{SamplePaper()});
  // The 15 characters of "nPaperWidth=620" are replaced, making the value "62,0". The log must
  // then name the source file, the section and the key.
  text.replace(text.find("nPaperWidth=620"), 15, "nPaperWidth=62,0");
  EXPECT_NE(Compile({}, "KLM71ed.qmd", text), 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "KLM71ed.qmd"));
  const std::string log = ReadText(root_.path() / "log.txt");
  EXPECT_NE(log.find("src.txt: [Paper00] nPaperWidth: \"62,0\" is not a number"), std::string::npos)
      << log;
}

TEST_F(LibraryTest, CompilerRefusesToOverwriteItsInputOrOutputAndAnswersHelp) {
  const std::string text = *FormatSource(SampleHeader(), std::vector{SamplePaper()});
  const auto src = root_.path() / "a.txt";
  ASSERT_TRUE(platform::WriteFileAtomic(src, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  const std::string compiler = (BinDir() / "KLM71pc").string();
  const std::string log = (root_.path() / "log.txt").string();
  // The output is given as the source itself and as the same file spelled with a "." component and
  // in upper case. Both are refused with "is the input file", and the source is left unchanged.
  for (const std::string& output : {src.string(), (root_.path() / "." / "A.TXT").string()}) {
    SCOPED_TRACE(output);
    EXPECT_NE(WEXITSTATUS(std::system((compiler + " /S /L=" + log + " " + src.string() + " " + output).c_str())), 0);
    EXPECT_EQ(ReadText(src), text) << "the source was overwritten";
    EXPECT_NE(ReadText(root_.path() / "log.txt").find("is the input file"), std::string::npos);
  }
  // Nor is the compiled file replaced by the log: refused, the earlier output kept.
  const auto out = root_.path() / "out.qmd";
  ASSERT_EQ(WEXITSTATUS(std::system((compiler + " /S " + src.string() + " " + out.string()).c_str())), 0);
  const std::string compiled = ReadText(out);
  // The log path equals the output path here, and without /L in the temp root the refusal goes to
  // stderr, captured in err.txt. The earlier compiled bytes must survive.
  const std::string same_log = compiler + " /L=" + out.string() + " " + src.string() + " " + out.string() + " 2>" +
                               (root_.path() / "err.txt").string();
  EXPECT_NE(WEXITSTATUS(std::system(same_log.c_str())), 0);
  EXPECT_EQ(ReadText(out), compiled) << "the compiled file was overwritten";
  EXPECT_NE(ReadText(root_.path() / "err.txt").find("is the output file"), std::string::npos);
  // --help must exit with 0 even though no files are given.
  EXPECT_EQ(WEXITSTATUS(std::system((compiler + " --help >/dev/null").c_str())), 0);
}

}  // namespace
}  // namespace klm::paperdata
