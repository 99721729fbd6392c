/*
 * Checks the QMD file format: the CRC-32 value and its continuation over pieces, a byte-exact
 * round trip of a two-paper sample, refusal of every truncation and every single bit flip, refusal
 * of contents that are consistent but impossible once the checksum is resealed, and where the
 * level-1 record puts its tail fields.
 */
#include "paper-data/qmd_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "paper-data/qmd_compile.h"
#include "paper-data/test_fixtures.h"
#include "platform/testing/temp_root.h"

namespace klm::paperdata {
namespace {

// A model with two sample papers, ids 513 and 514, built through BuildPaperRecords so their
// records are complete.
CompiledQmd SampleQmd() {
  CompiledQmd qmd;
  qmd.model.bySeriesCode = '5';
  qmd.model.byModelCode = '1';
  CopyToField(u"Koravel LM-7100", qmd.model.dmDeviceName);
  qmd.model.nDefaultPaperSize = 366;
  for (std::int16_t id : {513, 514}) {
    PaperBuild build = BuildPaperRecords(testing::SamplePaper(u"label", id));
    EXPECT_TRUE(build.problems.empty());
    qmd.papers.push_back(build.paper);
  }
  return qmd;
}

// Writes the checksum anew, so that a test reaches the checks behind it.
void Reseal(std::vector<std::uint8_t>& bytes) {
  // Skips bytes 12 to 15 like the file's own checksum; memcpy then writes the value in host byte
  // order.
  std::uint32_t crc = Crc32(std::span(bytes).first(12));
  crc = Crc32(std::span(bytes).subspan(16), crc);
  std::memcpy(bytes.data() + 12, &crc, 4);
}

// The checksum is the IEEE CRC-32 of existing files: its check value, and a
// checksum continued over pieces (the file is checked around its own four
// bytes) equals the one over the whole, empty pieces included.
TEST(QmdFile, ChecksumIsCrc32AndContinuesOverPieces) {
  const std::string text = "123456789";
  const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(Crc32(all), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
  // Cuts at 0 and at the full size put an empty piece on each side.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4}, text.size()}) {
    EXPECT_EQ(Crc32(all.subspan(cut), Crc32(all.first(cut))), 0xCBF43926u) << "cut at " << cut;
  }
}

TEST(QmdFile, RoundTripGivesTheSameBytes) {
  klm::testing::TempRoot root;
  const auto bytes = SerializeQmd(SampleQmd());
  // A 32-byte header, a 118-byte model and two papers of 272 + 279 bytes: 1252 in all.
  ASSERT_EQ(bytes.size(), 32u + 118u + 2u * (272u + 279u));
  auto parsed = ParseQmd(bytes);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(SerializeQmd(*parsed), bytes);
  EXPECT_EQ(+parsed->papers[1].record.head.nPaperSize, 514);
}

TEST(QmdFile, EveryTruncationAndEveryBitFlipIsRefused) {
  klm::testing::TempRoot root;
  const auto bytes = SerializeQmd(SampleQmd());
  // Every length from 0 up to one short of the whole must be refused.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto parsed = ParseQmd(std::span(bytes).first(n));
    ASSERT_FALSE(parsed) << "truncated to " << n;
    EXPECT_EQ(+parsed.error().code, ERROR_INVALID_DATA);
  }
  auto copy = bytes;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      copy[i] ^= static_cast<std::uint8_t>(1u << bit);
      ASSERT_FALSE(ParseQmd(copy)) << "byte " << i << " bit " << bit;
      // Restoring the byte before the next bit keeps each trial to a single flipped bit.
      copy[i] = bytes[i];
    }
  }
}

TEST(QmdFile, ConsistentButImpossibleContentsAreRefused) {
  klm::testing::TempRoot root;
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"newer version", [](std::vector<std::uint8_t>& b) { b[4] = 2; }},
      {"name without terminator",
       [](std::vector<std::uint8_t>& b) {
         // Writes 'x' at the 32 even offsets of the first 64 bytes from the first paper record,
         // which starts at 32 + 118.
         for (std::size_t i = 0; i < 64; i += 2) b[32 + 118 + i] = 'x';
       }},
      {"model name without terminator",
       [](std::vector<std::uint8_t>& b) {
         for (std::size_t i = 0; i < 64; i += 2) b[32 + 2 + i] = 'x';
       }},
      {"count beyond the limit, size to match",
       [](std::vector<std::uint8_t>& b) {
         // 101 papers with a file size to match, so only the paper limit can refuse it.
         const std::uint32_t count = kQmdMaxPapers + 1;
         const std::uint32_t size = 32 + 118 + count * 551;
         b.resize(size);
         std::memcpy(b.data() + 20, &count, 4);
         std::memcpy(b.data() + 8, &size, 4);
       }},
  };
  for (const Case& c : cases) {
    auto bytes = SerializeQmd(SampleQmd());
    c.damage(bytes);
    // Resealing keeps the checksum from being the reason for refusal.
    Reseal(bytes);
    EXPECT_FALSE(ParseQmd(bytes)) << c.what;
  }
}

TEST(QmdFile, LevelOneMovesTheTailFields) {
  PaperRecord r{};
  r.head.nVirtualOffsetX = 5;
  r.nCompatiblePaperSizes = 346;
  r.dwPaperAbility01 = 0x2;
  r.dwPaperAbility02 = 0x7;
  const PaperRecord1 r1 = ToLevel1(r);
  std::uint8_t raw[252];
  std::memcpy(raw, &r1, sizeof raw);
  std::int16_t compatible;
  std::uint32_t ability;
  // Reads the level-1 bytes directly: nCompatiblePaperSizes at offset 236 and dwPaperAbility01 at
  // offset 244.
  std::memcpy(&compatible, raw + 236, 2);
  std::memcpy(&ability, raw + 244, 4);
  EXPECT_EQ(compatible, 346);
  EXPECT_EQ(ability, 0x2u);
  EXPECT_EQ(+r1.dwPaperAbility02, 0x7u);
}

}  // namespace
}  // namespace klm::paperdata
