// The kept catalogue: read once while its files keep their identity, read
// again at the very next call after any of them was replaced, whatever way.
#include "driver-ui/core/shared_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "driver-ui/core/capabilities.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/core/paper_data_library.h"
#include "driver-ui/core/user_formats.h"
#include "paper-data/qmd_compile.h"
#include "paper-data/qmd_file.h"
#include "paper-data/test_fixtures.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> CustomFile(int papers) {
  std::vector<paperdata::SourcePaper> list;
  for (int i = 0; i < papers; ++i) {
    list.push_back(paperdata::testing::SamplePaper(u"custom " + std::u16string(1, u'A' + i),
                                                   static_cast<std::int16_t>(513 + i)));
  }
  auto text = paperdata::FormatSource(paperdata::testing::SampleHeader(), list, 1252);
  auto outcome = paperdata::CompileSource(paperdata::SourceText(*text, 1252), "custom");
  EXPECT_TRUE(outcome.qmd);
  return outcome.qmd ? paperdata::SerializeQmd(*outcome.qmd) : std::vector<std::uint8_t>{};
}

// The same file with the first paper's name changed in one character: same
// size, valid checksum.
std::vector<std::uint8_t> Renamed(const std::vector<std::uint8_t>& bytes, char16_t first) {
  auto qmd = paperdata::ParseQmd(bytes);
  EXPECT_TRUE(qmd);
  if (!qmd) return bytes;
  qmd->papers[0].record.head.szPaperName_mm[0] = first;
  return paperdata::SerializeQmd(*qmd);
}

void WriteInPlace(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Files changed a moment ago are read on every call; this waits until their
// times can tell the next change, so that the catalogue is kept.
void LetSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

class SharedCatalogueTest : public ::testing::Test {
 public:  // the table of changes works on the fixture
  void SetUp() override {
    auto opened = platform::OpenPrinter(testing::kPrinterName);
    ASSERT_TRUE(opened);
    printer_.emplace(*opened);
    preset_ = *platform::ReadWholeFile(data_file());
  }

  fs::path data_file() const { return machine_.data_file(); }
  fs::path custom_file() const { return data_file().parent_path() / "klm71ed.qmd"; }
  std::shared_ptr<const StandaloneCatalogue> Read() {
    auto read = SharedCatalogue(printer_->get());
    EXPECT_TRUE(read) << read.error().message;
    return read ? *read : nullptr;
  }
  static std::u16string FirstName(const StandaloneCatalogue& c) {
    return std::u16string(FieldText(c.catalogue.papers[0].head.szPaperName_mm));
  }
  std::int32_t PaperCount() {
    return DeviceCapabilities(printer_->get(), u"LM-7100", DC_PAPERS, nullptr, {});
  }

  testing::ShippedMachine machine_;
  std::optional<platform::ScopedPrinter> printer_;
  std::vector<std::uint8_t> preset_;
  std::size_t preset_count_ = 0;
};

TEST_F(SharedCatalogueTest, UnchangedFilesAreReadOnce) {
  LetSettle();
  auto first = Read();
  auto second = Read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.get(), second.get());
  // Named in another case or with '\', the data file is the same file.
  std::string windows = data_file().string();
  std::replace(windows.begin(), windows.end(), '/', '\\');
  auto again = SharedCatalogue(windows);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->catalogue.count, first->catalogue.count);
}

// Each change is made right after a call, within the same second as the
// previous write, and once more after the kept catalogue had settled.
TEST_F(SharedCatalogueTest, TheNextCallSeesEveryReplacement) {
  struct Change {
    const char* what;
    std::function<void(SharedCatalogueTest&, char16_t)> apply;
    // What the catalogue shows afterwards.
    std::function<bool(const StandaloneCatalogue&, char16_t)> shows;
  };
  const auto preset_renamed = [](const StandaloneCatalogue& c, char16_t mark) { return FirstName(c)[0] == mark; };
  const Change changes[] = {
      {"preset renamed over, same size",
       [](SharedCatalogueTest& t, char16_t mark) {
         ASSERT_TRUE(platform::WriteFileAtomic(t.data_file(), Renamed(t.preset_, mark)));
       },
       preset_renamed},
      {"preset rewritten in place, same size",
       [](SharedCatalogueTest& t, char16_t mark) { WriteInPlace(t.data_file(), Renamed(t.preset_, mark)); },
       preset_renamed},
      {"custom file added, then renamed over with one paper more",
       [](SharedCatalogueTest& t, char16_t mark) {
         ASSERT_TRUE(platform::WriteFileAtomic(t.custom_file(), CustomFile(mark % 2 ? 3 : 4)));
       },
       [&](const StandaloneCatalogue& c, char16_t mark) {
         return c.catalogue.count == static_cast<std::int32_t>(preset_count_) + (mark % 2 ? 3 : 4);
       }},
  };
  preset_count_ = static_cast<std::size_t>(Read()->catalogue.count);
  char16_t mark = u'a';
  for (const Change& change : changes) {
    for (const bool settle : {false, true}) {
      if (settle) LetSettle();
      auto before = Read();
      if (settle) {
        EXPECT_EQ(Read().get(), before.get()) << change.what << ": kept";
      }
      ++mark;
      change.apply(*this, mark);
      auto after = Read();
      ASSERT_TRUE(after);
      EXPECT_TRUE(change.shows(*after, mark)) << change.what << (settle ? ", settled" : ", at once");
    }
  }
}

TEST_F(SharedCatalogueTest, TheUserFormatFileIsSeenByTheNextQuery) {
  LetSettle();
  const std::int32_t without = PaperCount();
  ASSERT_GT(without, 0);
  UserFormat format;
  std::memset(&format, 0, sizeof format);
  std::strcpy(format.name, "Mine");
  format.base_paper_id = 366;
  format.length_hundredth_mm = 5000;
  ASSERT_TRUE(WriteUserFormats(std::vector<UserFormat>{format}));
  EXPECT_EQ(PaperCount(), without + 1);
  LetSettle();
  EXPECT_EQ(PaperCount(), without + 1);
  ASSERT_TRUE(WriteUserFormats(std::vector<UserFormat>{format, format}));
  EXPECT_EQ(PaperCount(), without + 2);
}

// A damaged file is reported on every call, as a fresh read reports it, and
// the repaired file is read at once.
TEST_F(SharedCatalogueTest, ADamagedFileIsReportedUntilReplaced) {
  LetSettle();
  ASSERT_TRUE(Read());
  auto damaged = preset_;
  damaged[200] ^= 0xFF;
  WriteInPlace(data_file(), damaged);
  for (int call = 0; call < 2; ++call) {
    auto read = SharedCatalogue(printer_->get());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ERROR_INVALID_DATA);
    EXPECT_EQ(PaperCount(), kCapabilityFailed);
    LetSettle();
  }
  ASSERT_TRUE(platform::WriteFileAtomic(data_file(), preset_));
  EXPECT_TRUE(Read());
  EXPECT_GT(PaperCount(), 0);
}

// The paper-data library stays loaded: once read, removing its file changes
// nothing until it is let go, as when KLM71ui unloads.
TEST_F(SharedCatalogueTest, TheLibraryStaysLoadedUntilLetGo) {
  ReleasePaperDataLibrary();
  ASSERT_TRUE(Read());
  fs::remove(platform::DriverDataDirectory() / "KLM71i6.so");
  ASSERT_TRUE(platform::WriteFileAtomic(data_file(), Renamed(preset_, u'z')));
  EXPECT_TRUE(Read());
  ReleasePaperDataLibrary();
  ASSERT_TRUE(platform::WriteFileAtomic(data_file(), Renamed(preset_, u'y')));
  auto read = SharedCatalogue(printer_->get());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ERROR_MOD_NOT_FOUND);
}

// A print server asks from many threads while the catalogue is replaced:
// every answer is one of the two catalogues', whole.
TEST_F(SharedCatalogueTest, ThreadsAskWhileTheCatalogueIsReplaced) {
  ASSERT_TRUE(platform::WriteFileAtomic(custom_file(), CustomFile(3)));
  const std::int32_t small = PaperCount();
  ASSERT_TRUE(platform::WriteFileAtomic(custom_file(), CustomFile(5)));
  const std::int32_t large = PaperCount();
  ASSERT_EQ(large, small + 2);
  std::vector<std::vector<std::uint16_t>> answers(2, std::vector<std::uint16_t>(static_cast<std::size_t>(large)));
  ASSERT_TRUE(platform::WriteFileAtomic(custom_file(), CustomFile(3)));
  DeviceCapabilities(printer_->get(), u"LM-7100", DC_PAPERS, answers[0].data(), {});
  ASSERT_TRUE(platform::WriteFileAtomic(custom_file(), CustomFile(5)));
  DeviceCapabilities(printer_->get(), u"LM-7100", DC_PAPERS, answers[1].data(), {});

  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      auto opened = platform::OpenPrinter(testing::kPrinterName);
      if (!opened) return (void)++wrong;
      platform::ScopedPrinter printer(*opened);
      for (int call = 0; call < 60 && !stop; ++call) {
        std::vector<std::uint16_t> ids(static_cast<std::size_t>(large), 0);
        const std::int32_t n = DeviceCapabilities(printer.get(), u"LM-7100", DC_PAPERS, ids.data(), {});
        const bool is_small = n == small && std::equal(ids.begin(), ids.begin() + small, answers[0].begin());
        const bool is_large = n == large && ids == answers[1];
        if (!is_small && !is_large) ++wrong;
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(platform::WriteFileAtomic(custom_file(), CustomFile(i % 2 ? 3 : 5)));
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace klm::driver
