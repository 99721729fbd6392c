/*
 * Tests the user label format file: how its header and length bound what is parsed, that a name
 * always ends inside its field, and byte-exact round trips through serialisation. Against a fresh
 * temporary root, it also tests group filtering on read, mapping of the ".dat" file, and a failed
 * rewrite that leaves the previous file in place. Two helpers build the inputs. One builds records
 * with every unused byte zeroed. The other builds files whose header fields are overwritten after
 * serialisation, so the header can disagree with the records that follow.
 */
#include "driver-ui/core/user_formats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "driver-ui/core/driver_test_fixtures.h"
#include "platform/files.h"

namespace klm::driver {
namespace {

// The whole record is zeroed first, so unused name bytes and any padding serialise as zero and
// byte comparisons are exact; copying at most 127 characters keeps byte 127 zero.
UserFormat Format(const char* name, std::uint16_t group, std::int32_t base, std::uint32_t length) {
  UserFormat f;
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.group = group;
  f.base_paper_id = base;
  f.length_hundredth_mm = length;
  f.feed_hundredth_mm = 300;
  return f;
}

// After serialising `records` formats, the header's version text (bytes 0-3), count (little-endian
// at 4-5) and record size (6-9, copied in host order) are overwritten. For example, File(5, 2)
// claims 5 records but holds only 10 + 2 * 142 = 294 bytes.
std::vector<std::uint8_t> File(std::uint16_t header_count, std::size_t records,
                               const char* version = "2.00", std::uint32_t record_size = 142) {
  std::vector<UserFormat> formats;
  for (std::size_t i = 0; i < records; ++i) {
    // Groups alternate 0 and 1 and lengths count up from 5000, so no two records are alike.
    formats.push_back(Format(("Label " + std::to_string(i)).c_str(), i % 2, 366, 5000 + i));
  }
  auto bytes = SerializeUserFormats(formats);
  std::memcpy(bytes.data(), version, 4);
  bytes[4] = static_cast<std::uint8_t>(header_count), bytes[5] = static_cast<std::uint8_t>(header_count >> 8);
  std::memcpy(&bytes[6], &record_size, 4);
  return bytes;
}

// Each case pairs some bytes with the number of records the parser must take from them.
TEST(UserFormats, HeaderAndBytesBoundWhatIsRead) {
  struct Case { const char* what; std::vector<std::uint8_t> bytes; std::size_t taken; };
  // Truncates a copy to n bytes. The half-record case keeps 10 + 284 + 70 = 364 bytes: two whole
  // records and 70 bytes of a third, so only 2 are taken although the header says 3.
  auto cut = [](std::vector<std::uint8_t> b, std::size_t n) { b.resize(n); return b; };
  const Case cases[] = {
      {"a header of 30 records gives 23", File(30, 30), 23},
      {"the header's count when fewer", File(2, 5), 2},
      {"records missing from the file", File(5, 2), 2},
      {"a half record at the end", cut(File(3, 3), 10 + 142 * 2 + 70), 2},
      {"another version text", File(2, 2, "1.00"), 0},
      {"another record size", File(2, 2, "2.00", 141), 0},
      {"shorter than the header", cut(File(2, 2), 9), 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUserFormats(c.bytes).size(), c.taken) << c.what;
  }
}

// Offset 10 is the first record's name, right after the header. Filling all 128 name bytes with
// 'N' leaves no terminator, so the parser must zero byte 127, and the name reads back as 127
// characters.
TEST(UserFormats, NameAlwaysEndsInsideItsField) {
  auto bytes = File(1, 1);
  std::memset(&bytes[10], 'N', 128);
  const auto formats = ParseUserFormats(bytes);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].name[127], 0);
  EXPECT_EQ(UserFormatName(formats[0]), std::u16string(127, u'N'));
}

// Two records give 10 + 2 * 142 = 294 bytes. The header must be "2.00", count 2 as a little-endian
// u16, and 142 (0x8E) as a little-endian u32. Parsing and then serialising again must reproduce
// every byte.
TEST(UserFormats, RoundTripKeepsEveryByte) {
  const std::vector<UserFormat> formats = {Format("62 x 100", 0, 366, 10000), Format("Etikett", 1, 400, 2950)};
  const auto bytes = SerializeUserFormats(formats);
  ASSERT_EQ(bytes.size(), 10u + 2 * 142);
  EXPECT_EQ(std::memcmp(bytes.data(), "2.00\x02\x00\x8E\x00\x00\x00", 10), 0);
  EXPECT_EQ(SerializeUserFormats(ParseUserFormats(bytes)), bytes);
}

// Each test gets a fresh TempRoot, and SetUp creates the driver data directory so that writes to
// the default file have a folder.
class UserFormatFiles : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(platform::DriverDataDirectory()); }
  klm::testing::TempRoot root_;
};

// "b" has group 0x0101, whose low byte is 1, so it is read as group 1 beside "c"; a missing file
// reads as an empty list, not an error.
TEST_F(UserFormatFiles, ReadFiltersByGroupLowByte) {
  std::vector<UserFormat> formats = {Format("a", 0, 366, 1), Format("b", 0x0101, 366, 2),
                                     Format("c", 1, 366, 3), Format("d", 0, 366, 4)};
  ASSERT_TRUE(WriteUserFormats(formats));
  EXPECT_EQ(ReadUserFormats(std::nullopt).size(), 4u);
  const auto group1 = ReadUserFormats(1);
  ASSERT_EQ(group1.size(), 2u);
  EXPECT_STREQ(group1[0].name, "b");
  EXPECT_STREQ(group1[1].name, "c");
  EXPECT_TRUE(ReadUserFormats(std::nullopt, root_.path() / "missing.dat").empty());
}

// The file is written as "list.dat", but "list.org" is mapped, so the extension is replaced before
// reading. Of the 23 slots, two are filled and the remaining 21 * 142 bytes must all still be
// 0xFF.
TEST_F(UserFormatFiles, MapReadsTheDatFileAndPrefillsTheRest) {
  const std::vector<UserFormat> formats = {Format("a", 0, 366, 1), Format("b", 0, 400, 2)};
  ASSERT_TRUE(WriteUserFormats(formats, root_.path() / "list.dat"));
  auto mapped = MapUserFormats(root_.path() / "list.org");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->count, 2);
  EXPECT_EQ(mapped->records[1].base_paper_id, 400);
  const auto* rest = reinterpret_cast<const std::uint8_t*>(&mapped->records[2]);
  for (std::size_t i = 0; i < 21 * sizeof(UserFormat); ++i) ASSERT_EQ(rest[i], 0xFF);
  EXPECT_FALSE(MapUserFormats(root_.path() / "none"));

  // A malformed file maps as no formats.
  std::ofstream(root_.path() / "bad.dat", std::ios::binary) << "2.0";
  // The three bytes "2.0" are too short for the 10-byte header, yet the file exists, so it maps
  // with a count of 0 rather than as nothing.
  auto bad = MapUserFormats(root_.path() / "bad.dat");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->count, 0);
}

// With the folder and file made read-only, the rewrite must fail. Permissions are restored before
// checking, so the file can be read and cleaned up. The old bytes must be intact, and the folder
// must hold only the file, with no temporary left behind.
TEST_F(UserFormatFiles, FailedRewriteKeepsThePreviousFormats) {
  const std::vector<UserFormat> before = {Format("kept", 0, 366, 1)};
  ASSERT_TRUE(WriteUserFormats(before));
  const auto file = UserFormatsFile();
  const auto bytes_before = *platform::ReadWholeFile(file);

  // The folder refuses new files: the temporary cannot be made, so nothing changes.
  const auto folder = file.parent_path();
  ::chmod(folder.c_str(), 0555);
  ::chmod(file.c_str(), 0444);
  const std::vector<UserFormat> after = {Format("new", 0, 400, 2), Format("newer", 0, 400, 3)};
  EXPECT_FALSE(WriteUserFormats(after));
  ::chmod(folder.c_str(), 0755);
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(*platform::ReadWholeFile(file), bytes_before);
  std::size_t entries = 0;
  // Counts every entry in the folder, whatever its kind.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";

  // With write access back, the same rewrite succeeds and both new records read back.
  ASSERT_TRUE(WriteUserFormats(after));
  EXPECT_EQ(ReadUserFormats(std::nullopt).size(), 2u);
}

}  // namespace
}  // namespace klm::driver
