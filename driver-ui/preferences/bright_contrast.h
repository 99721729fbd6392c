// The Advanced sheet's brightness and contrast sample: an 8-bit bitmap file
// whose 256-entry colour table is recoloured for the two bars' values, so
// the picture shows what the settings do to greys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace klm::driver::prefs {

// One colour-table channel v (0-255) adjusted for brightness and contrast
// (-20..20): brightness first (2.56 per step), then contrast around the
// middle; each step clamped to 0..255 and truncated.
int AdjustChannel(int v, int brightness, int contrast);

// The grey an entry becomes: its three adjusted channels weighted 0.6 blue,
// 0.3 red and 0.1 green, summed in that order in double precision, truncated.
std::uint8_t SampleGrey(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int brightness, int contrast);

// A copy of the sample file `bmp` with every colour-table entry recoloured.
// Nothing unless the bytes hold a complete 8-bit bitmap file as its own
// headers describe it (file size, a 40-byte information header, 256
// colours, pixel rows inside the file): a damaged sample shows no sample.
std::optional<std::vector<std::uint8_t>> RecolourSample(std::span<const std::uint8_t> bmp, int brightness,
                                                        int contrast);

}  // namespace klm::driver::prefs
