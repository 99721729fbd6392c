/*
 * Tests the download-address helpers in layers: the model code taken from a record, the OS text,
 * the full address, and the cut at a character boundary. It ends with one run against this
 * machine's locale overrides and real version query. Only ThisMachine needs the temporary root and
 * the overrides; every other test calls the pure functions directly.
 */
#include "driver-ui/core/download_url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "platform/testing/temp_root.h"

namespace klm::driver {
namespace {

// Builds a version the way the OS query would report it. The defaults make an NT workstation, so
// only the cases that vary the product type or platform id pass them.
std::optional<platform::OsVersion> Os(std::uint32_t major, std::uint32_t minor,
                                      std::uint8_t product = platform::kProductWorkstation,
                                      std::uint32_t platform_id = platform::kPlatformNt) {
  platform::OsVersion v;
  v.major = major;
  v.minor = minor;
  v.product_type = product;
  v.platform_id = platform_id;
  return v;
}

TEST(DownloadUrl, ModelCodeIsTheRecordsFirstTwoBytesLittleEndian) {
  const std::vector<std::uint8_t> record = {0x35, 0x31, 0x4C, 0x4D};
  // 0x35 is the low byte and 0x31 the high byte, giving 0x3135; the bytes after the second are
  // ignored, and fewer than two bytes give nothing.
  EXPECT_EQ(ModelCodeFromRecord(record), 0x3135);
  EXPECT_EQ(ModelCodeFromRecord(std::vector<std::uint8_t>{0x01, 0x00}), 0x0001);
  EXPECT_EQ(ModelCodeFromRecord(std::vector<std::uint8_t>{0x35}), std::nullopt);
  EXPECT_EQ(ModelCodeFromRecord({}), std::nullopt);
}

TEST(DownloadUrl, OsText) {
  struct Case {
    const char* what;
    std::optional<platform::OsVersion> os;
    const char* text;
  };
  // Covers each suffix rule: only 5.2 as a workstation gets _x64 and only 4.0 on the NT platform
  // gets _NT, while a non-NT 4.10 or any other version gets none. A two-digit minor is printed in
  // full.
  const Case cases[] = {
      {"5.2 workstation", Os(5, 2), "W5_2_x64"},
      {"5.2 server", Os(5, 2, 3), "W5_2"},
      {"6.1", Os(6, 1), "W6_1"},
      {"4.0 NT", Os(4, 0), "W4_0_NT"},
      {"4.10 not NT", Os(4, 10, 1, 1), "W4_10"},
      {"a kernel 6.18", Os(6, 18), "W6_18"},
      {"failed query", std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OsText(c.os), c.text) << c.what;
}

TEST(DownloadUrl, Address) {
  const std::string page(kDownloadPage);
  struct Case {
    const char* what;
    std::uint16_t code;
    std::string country, language;
    std::optional<platform::OsVersion> os;
    std::string url;
  };
  // Hex is upper-case without padding, and code 0 prints as "0". An empty locale and a failed
  // query leave their values empty but keep every key.
  const Case cases[] = {
      {"the documented record and a 64-bit 5.2 workstation", 0x3135, "DEU", "DEU", Os(5, 2),
       page + "?model=3135&country=DEU&gengo=DEU&os=W5_2_x64&c=0&m=0&y=0&k=0"},
      {"hex without leading zeros", 0x00AB, "USA", "ENU", Os(6, 1),
       page + "?model=AB&country=USA&gengo=ENU&os=W6_1&c=0&m=0&y=0&k=0"},
      {"largest code", 0xFFFF, "JPN", "JPN", Os(4, 0), page + "?model=FFFF&country=JPN&gengo=JPN&os=W4_0_NT&c=0&m=0&y=0&k=0"},
      {"no locale, failed query", 0, "", "", std::nullopt, page + "?model=0&country=&gengo=&os=&c=0&m=0&y=0&k=0"},
      {"locale items beyond 15 characters are cut", 0x3135, "ABCDEFGHIJKLMNOPQ", "abcdefghijklmnopq", Os(6, 1),
       page + "?model=3135&country=ABCDEFGHIJKLMNO&gengo=abcdefghijklmno&os=W6_1&c=0&m=0&y=0&k=0"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildDownloadUrl(c.code, c.country, c.language, c.os), c.url) << c.what;
}

TEST(DownloadUrl, LongAddressIsCutAtACharacter) {
  // 110 characters of room with empty texts; "é" is two bytes, one character.
  std::string page;
  // A hundred two-byte characters make a page of 200 bytes but 100 characters. With empty texts
  // the room is 110 characters, so only the next ten, "?model=313", survive.
  for (int i = 0; i < 100; ++i) page += "\xC3\xA9";
  const std::string url = BuildDownloadUrl(0x3135, "", "", std::nullopt, page);
  EXPECT_EQ(url, page + "?model=313");
  // The 110th character is two bytes: kept whole, and nothing after it.
  const std::string exact = std::string(109, 'a') + "\xC3\xA9";
  EXPECT_EQ(BuildDownloadUrl(0x3135, "", "", std::nullopt, exact), exact);
  // Here the page is 109 characters, so the room leaves just the "?".
  EXPECT_EQ(BuildDownloadUrl(0x3135, "", "", std::nullopt, std::string(108, 'a') + "\xC3\xA9"),
            std::string(108, 'a') + "\xC3\xA9?");
  // The locale's texts widen the room by their length.
  const std::string url3 = BuildDownloadUrl(0x3135, "\xC3\xA9\xC3\xA9", "", std::nullopt, page);
  // A two-character country widens the room to 112 characters: the 100-character page plus the 12
  // characters of "?model=3135&".
  EXPECT_EQ(url3, page + "?model=3135&");
}

TEST(DownloadUrl, ThisMachine) {
  klm::testing::TempRoot root;
  ASSERT_TRUE(platform::SetLocaleOverride("country-abbrev", "DEU"));
  ASSERT_TRUE(platform::SetLocaleOverride("language-abbrev", "DEU"));
  const std::vector<std::uint8_t> record = {0x35, 0x31};
  auto url = DownloadUrl(record);
  ASSERT_TRUE(url);
  auto os = platform::QueryOsVersion();
  ASSERT_TRUE(os);
  // The os value goes through OsText of a second query, so the expectation holds on any host.
  EXPECT_EQ(*url, std::string(kDownloadPage) + "?model=3135&country=DEU&gengo=DEU&os=" + OsText(*os) + "&c=0&m=0&y=0&k=0");
  // A one-byte record has no model code, so no address is built.
  EXPECT_EQ(DownloadUrl(std::span<const std::uint8_t>(record).first(1)), std::nullopt);
}

}  // namespace
}  // namespace klm::driver
