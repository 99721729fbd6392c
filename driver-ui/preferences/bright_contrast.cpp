/*
 * Recolours the sample picture for the brightness and contrast bars by rewriting only the colour
 * table of an 8-bit bitmap file. `RecolourSample` first checks the file's own headers. It then
 * copies the file and sets each of the 256 table entries to the grey that `SampleGrey` gives.
 * `SampleGrey` adjusts each channel through `AdjustChannel` and then weights them. The pixel
 * indices are left as they are, so every pixel takes the grey of its entry.
 */
#include "driver-ui/preferences/bright_contrast.h"

#include <algorithm>
#include <cstdlib>

#include "platform/byte_io.h"

namespace klm::driver::prefs {

namespace {

// A 14-byte file header and a 40-byte information header place the 256 four-byte table entries at
// offset 54.
constexpr std::size_t kFileHeader = 14, kInfoHeader = 40, kColourTable = 256 * 4;
constexpr std::size_t kTableAt = kFileHeader + kInfoHeader;

constexpr auto U32 = platform::LoadLe32;
constexpr auto U16 = platform::LoadLe16;

double Clamp255(double v) { return std::clamp(v, 0.0, 255.0); }

}  // namespace

int AdjustChannel(int v, int brightness, int contrast) {
  // Brightness comes first: for example v 100 and brightness 10 give 125.6, which truncates to
  // 125.
  const int u = static_cast<int>(Clamp255(v + 2.56 * brightness));
  const double o = 1.28 * contrast;
  const double r = contrast / 100.0;
  // With contrast 10, o is 12.8 and r is 0.1, so (125 - 12.8) / 0.9 gives 124. With -10 the value
  // becomes 0.9 * 125 + 12.8, giving 125. A contrast of 0 leaves u unchanged.
  const double w = contrast > 0 ? (u - o) / (1 - r) : (1 + r) * u - o;
  return static_cast<int>(Clamp255(w));
}

std::uint8_t SampleGrey(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int brightness, int contrast) {
  const int r = AdjustChannel(red, brightness, contrast);
  const int g = AdjustChannel(green, brightness, contrast);
  const int b = AdjustChannel(blue, brightness, contrast);
  const double grey = (0.6 * b + 0.3 * r) + 0.1 * g;
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(grey), 0, 255));
}

std::optional<std::vector<std::uint8_t>> RecolourSample(std::span<const std::uint8_t> bmp, int brightness,
                                                        int contrast) {
  if (bmp.size() < kTableAt + kColourTable || bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
  const std::uint32_t file_size = U32(bmp, 2);
  if (file_size < kTableAt + kColourTable || file_size > bmp.size()) return std::nullopt;
  const auto file = bmp.first(file_size);
  // The information-header size at offset 14 must be 40, and the bits per pixel at offset 28 must
  // be 8.
  if (U32(file, kFileHeader) != kInfoHeader || U16(file, 28) != 8) return std::nullopt;
  // The colours-used field at offset 46 may be 0, meaning the full 256, or exactly 256.
  if (const std::uint32_t used = U32(file, 46); used != 0 && used != 256) return std::nullopt;
  const auto width = static_cast<std::int32_t>(U32(file, 18));
  const auto height = static_cast<std::int32_t>(U32(file, 22));
  // A negative height is a top-down bitmap. `INT32_MIN` is excluded so that `std::abs` stays
  // defined.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  // Rows are padded to 4 bytes, so a width of 10 gives rows of 12 bytes.
  const std::uint64_t row = (static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
  const std::uint64_t pixels = row * static_cast<std::uint64_t>(std::abs(height));
  const std::uint32_t bits_at = U32(file, 10);
  if (bits_at < kTableAt + kColourTable || bits_at + pixels > file_size) return std::nullopt;

  // The copy stops at `file_size`, so any bytes past the declared file are dropped.
  std::vector<std::uint8_t> out(file.begin(), file.end());
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint8_t* entry = out.data() + kTableAt + 4 * i;  // blue, green, red, reserved
    const std::uint8_t* was = file.data() + kTableAt + 4 * i;
    const std::uint8_t grey = SampleGrey(was[2], was[1], was[0], brightness, contrast);
    // The reserved fourth byte of each entry is left as it was.
    entry[0] = entry[1] = entry[2] = grey;
  }
  return out;
}

}  // namespace klm::driver::prefs
