/*
 * Checks CopyDevmode and WriteOutDevmode against hand-built buffers. Foreign builds a DEVMODE with
 * any header and any number of bytes present, filling public bytes with 0x11 and private bytes
 * with 0x22 so a test can see which part landed where. Driver builds the driver's own zeroed 220 +
 * 276 byte DEVMODE. The copy tests check both the returned count and that the destination's header
 * keeps its own sizes and versions.
 */
#include "driver-ui/core/devmode_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver-ui/core/driver_test_fixtures.h"

namespace klm::driver {
namespace {

using testing::ReadLe;

// A foreign DEVMODE: public bytes 0x11, private bytes 0x22, the header as given.
std::vector<std::uint8_t> Foreign(std::uint16_t size, std::uint16_t version, std::uint16_t extra,
                                  std::size_t present = SIZE_MAX) {
  // Public part then private part, dmSize + dmDriverExtra bytes in all. The header fields at
  // 64..71 are written over the 0x11 fill, with a driver version of 0x1234 that the destination
  // tests look for.
  std::vector<std::uint8_t> b(std::size_t{size} + extra, 0x11);
  std::fill(b.begin() + size, b.end(), 0x22);
  b[64] = static_cast<std::uint8_t>(version), b[65] = static_cast<std::uint8_t>(version >> 8);
  b[66] = 0x34, b[67] = 0x12;
  b[68] = static_cast<std::uint8_t>(size), b[69] = static_cast<std::uint8_t>(size >> 8);
  b[70] = static_cast<std::uint8_t>(extra), b[71] = static_cast<std::uint8_t>(extra >> 8);
  // Cutting the buffer below its declared sizes models a header that claims more than is there; 71
  // bytes leaves no complete header.
  if (present < b.size()) b.resize(present);
  return b;
}

// Everything but the header is zero, so a byte still at 0 after a copy shows that nothing reached
// it.
Devmode Driver() {
  Devmode d = Devmode::Zeroed();
  d.pub.dmSpecVersion = kDmSpecVersion;
  d.pub.dmDriverVersion = kDmDriverVersion;
  d.pub.dmSize = kDevmodeSize;
  d.pub.dmDriverExtra = kPrivDevmodeSize;
  return d;
}

// Into the driver's DEVMODE the count is the smaller public part plus the smaller private part,
// cut to the bytes present: 220 + min(100, 276) = 320, 220 + min(400, 276) = 496, and with only
// 300 of 496 declared bytes present, 300.
TEST(CopyDevmode, SizesAndSpecVersionsIntoTheDriverDevmode) {
  struct Case {
    const char* what;
    std::uint16_t size, version, extra;
    std::size_t present;
    int copied;
  };
  const Case cases[] = {
      {"188-byte public part", 188, 0x0320, 0, SIZE_MAX, 188},
      {"212-byte public part with dmSpecVersion 0", 212, 0, 0, SIZE_MAX, 212},
      {"unknown size and dmSpecVersion 0 is refused", 200, 0, 0, SIZE_MAX, -1},
      {"unknown size with a dmSpecVersion", 200, 0x0400, 0, SIZE_MAX, 200},
      {"another driver's private part up to the smaller extra", 220, 0x0401, 100, SIZE_MAX, 320},
      {"a larger private part is cut to ours", 220, 0x0401, 400, SIZE_MAX, 496},
      {"declared sizes beyond the bytes present", 220, 0x0401, 276, 300, 300},
      {"public part beyond the bytes present", 220, 0x0401, 276, 150, 150},
      {"no header", 220, 0x0401, 276, 71, -1},
      {"dmSize 0", 0, 0x0401, 276, SIZE_MAX, -1},
      {"dmSize below the header", 71, 0x0401, 276, SIZE_MAX, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto source = Foreign(c.size, c.version, c.extra, c.present);
    Devmode dm = Driver();
    EXPECT_EQ(CopyDevmode(source, dm.Bytes()), c.copied);
    // The destination header never changes, whether the copy succeeds or is refused.
    EXPECT_EQ(dm.pub.dmSpecVersion, 0x0401);
    EXPECT_EQ(dm.pub.dmSize, 220);
    EXPECT_EQ(dm.pub.dmDriverExtra, 276);
    EXPECT_EQ(dm.pub.dmDriverVersion, 0x0500);
    if (c.copied < 0) continue;
    const auto bytes = dm.Bytes();
    // The public bytes copied, cut by the bytes present: with 150 present this is 150, and byte
    // 150 must still be zero.
    const int pub = std::min<int>({c.size, 220, c.copied});
    EXPECT_EQ(bytes[pub - 1], 0x11);
    if (pub < 220) {
      EXPECT_EQ(bytes[pub], 0);
    }
    // Whatever was copied beyond the public part is private and lands at 220, the destination's
    // dmSize. The last private byte must be 0x22 and the one after it must still be 0.
    const int priv = c.copied - pub;
    if (priv > 0) {
      EXPECT_EQ(bytes[220 + priv - 1], 0x22);
    }
    if (priv < 276) {
      EXPECT_EQ(bytes[220 + priv], 0);
    }
  }
}

// The destination's dmSpecVersion is rewritten from its dmSize: 188, 212 and 220 give 0x0320,
// 0x0400 and 0x0401. A size with no version of its own keeps a nonzero version, and the copy is
// refused when that version is 0.
TEST(CopyDevmode, DestinationSpecVersionFollowsItsSize) {
  struct Case { std::uint16_t size, version; int copied; std::uint16_t version_after; };
  const Case cases[] = {{188, 0, 188, 0x0320}, {212, 0, 212, 0x0400}, {220, 0, 220, 0x0401},
                        {150, 0x0399, 150, 0x0399}, {150, 0, -1, 0}, {0, 0x0401, -1, 0}, {71, 0x0401, -1, 0}};
  const Devmode source = Driver();
  for (const auto& c : cases) {
    auto dest = Foreign(c.size, c.version, c.size < 72 ? 100 : 0);  // room for the header
    EXPECT_EQ(CopyDevmode(source.Bytes(), dest), c.copied) << c.size;
    // The copy count equals dmSize, as the destination has no private part.
    if (c.copied > 0) {
      EXPECT_EQ(ReadLe(&dest[64], 2), c.version_after) << c.size;
      EXPECT_EQ(ReadLe(&dest[66], 2), 0x1234u);  // the destination's driver version stays
      EXPECT_EQ(ReadLe(&dest[68], 2), c.size);
    }
  }
}

// Source and destination are the very same bytes. All 496 are copied, and the Feed set beforehand
// survives.
TEST(CopyDevmode, SameBufferIsSafe) {
  Devmode dm = Driver();
  dm.priv.Feed = 71;
  EXPECT_EQ(CopyDevmode(dm.Bytes(), dm.Bytes()), 496);
  EXPECT_EQ(dm.priv.Feed, 71);
}

TEST(WriteOutDevmode, WholeWithoutInputAndInTheCallersShapeWithIt) {
  Devmode working = Driver();
  working.priv.Signature = kPrivSignature;
  working.pub.dmPaperSize = 366;

  // The 0xEE fill shows any byte the call leaves unwritten. Then 300 bytes cannot hold the
  // 496-byte working DEVMODE, so that call fails.
  std::vector<std::uint8_t> out(496, 0xEE);
  ASSERT_TRUE(WriteOutDevmode(working, std::nullopt, out));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), working.Bytes().begin()));
  std::vector<std::uint8_t> small(300);
  EXPECT_FALSE(WriteOutDevmode(working, std::nullopt, small));

  // An older caller gets its own version and size, our private part behind it.
  const auto caller = Foreign(188, 0x0320, 0);
  // Room for the caller's 188-byte public part plus the driver's 276-byte private part. The header
  // takes the caller's version and size but the working DEVMODE's driver version and
  // dmDriverExtra, and Signature sits at 188 + 32 rather than 220 + 32.
  std::vector<std::uint8_t> older(188 + 276, 0xEE);
  ASSERT_TRUE(WriteOutDevmode(working, std::span<const std::uint8_t>(caller), older));
  EXPECT_EQ(ReadLe(&older[64], 2), 0x0320u);
  EXPECT_EQ(ReadLe(&older[66], 2), 0x0500u);
  EXPECT_EQ(ReadLe(&older[68], 2), 188u);
  EXPECT_EQ(ReadLe(&older[70], 2), 276u);
  EXPECT_EQ(ReadLe(&older[78], 2), 366u);
  EXPECT_EQ(ReadLe(&older[188 + 32], 4), kPrivSignature);

  // A caller at the current version and size is no older, so the output is the working DEVMODE
  // unchanged.
  const auto current = Foreign(220, 0x0401, 0);
  std::vector<std::uint8_t> same(496, 0xEE);
  ASSERT_TRUE(WriteOutDevmode(working, std::span<const std::uint8_t>(current), same));
  EXPECT_TRUE(std::equal(same.begin(), same.end(), working.Bytes().begin()));

  // A caller's header that cannot be one: the output is the working DEVMODE
  // whole, never our private part on its header.
  for (std::uint16_t size : {0, 8, 71}) {
    const auto broken = Foreign(size, 0x0401, 276);
    std::vector<std::uint8_t> whole(496, 0xEE);
    ASSERT_TRUE(WriteOutDevmode(working, std::span<const std::uint8_t>(broken), whole)) << size;
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), working.Bytes().begin())) << size;
  }
}

}  // namespace
}  // namespace klm::driver
