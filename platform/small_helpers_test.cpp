// The header-only helpers every folder shares: ASCII case, trimming and
// splitting, little-endian fields.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/byte_io.h"
#include "platform/text_split.h"

namespace klm::platform {
namespace {

using Views = std::vector<std::string_view>;

TEST(AsciiCase, OnlyAsciiLettersFold) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("QmCom1:", "qmcom1:"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC4", "\xE4"));  // Latin-1 letters compare exactly
  EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));         // 0x5B and 0x7B differ by the case bit only
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("usb001", "USB"));
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("US", "USB"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("KLM71ct.EXE", ".exe"));
  EXPECT_EQ(AsciiUppercase("klm71ed.qmd \xE4"), "KLM71ED.QMD \xE4");
  // Shorter first, then by byte, bytes above 0x7F after every ASCII one.
  EXPECT_LT(CompareIgnoringAsciiCase("zz", "aaa"), 0);
  EXPECT_LT(CompareIgnoringAsciiCase("a", "\xE4"), 0);
  EXPECT_EQ(CompareIgnoringAsciiCase("Paper", "pAPER"), 0);
}

TEST(TextSplit, TrimSplitWordsAndLines) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b \r\n");  // '\n' is not a blank
  EXPECT_EQ(Trim("  "), "");
  EXPECT_EQ(Trim("xxaxx", "x"), "a");
  EXPECT_EQ(Split("", ','), Views{""});
  EXPECT_EQ(Split("a,,b,", ','), (Views{"a", "", "b", ""}));
  EXPECT_EQ(SplitWords("  set\t1001  on \r"), (Views{"set", "1001", "on"}));
  EXPECT_EQ(SplitWords(" \t"), Views{});
  EXPECT_EQ(SplitLines(""), Views{});
  EXPECT_EQ(SplitLines("a\r\n\nb\n"), (Views{"a", "", "b"}));
  EXPECT_EQ(SplitLines("a\nb\r"), (Views{"a", "b"}));
}

TEST(ByteIo, FieldsAreLittleEndianAndTheReaderStopsAtTheEnd) {
  std::array<std::uint8_t, 6> b{};
  StoreLe16(b, 0, 0x1234);
  StoreLe32(b, 2, 0x89ABCDEF);
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}));
  EXPECT_EQ(LoadLe16(b, 0), 0x1234);
  EXPECT_EQ(LoadLe32(b, 2), 0x89ABCDEFu);

  ByteWriter w;
  w.U16(0xBEEF);
  w.Str("name");
  w.I32(-2);
  ByteReader r(w.bytes());
  EXPECT_EQ(r.U16(), 0xBEEF);
  EXPECT_EQ(r.Str(), "name");
  EXPECT_EQ(r.I32(), -2);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.U8());
  EXPECT_TRUE(r.failed());

  // A length that runs past the end fails, and so does everything after it.
  const std::array<std::uint8_t, 4> cut{0x05, 0x00, 'a', 'b'};
  ByteReader short_read(cut);
  EXPECT_FALSE(short_read.Str());
  EXPECT_FALSE(short_read.U8());
  EXPECT_TRUE(short_read.failed());
}

}  // namespace
}  // namespace klm::platform
