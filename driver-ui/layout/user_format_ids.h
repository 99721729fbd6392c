// Which DEVMODE paper ids select a user label format, and the bounds of a
// label's length and feed margin: what a reader of stored DEVMODEs and the
// length texts need, beside the layout. The formats themselves are read by
// driver-ui/core/user_formats.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klm::driver {

inline constexpr int kFirstUserFormatId = 317;  // dmPaperSize of the first format
inline constexpr int kLastUserFormatId = 336;   // 20 formats per paper group
inline constexpr std::size_t kMaxUserFormatsPerGroup = kLastUserFormatId - kFirstUserFormatId + 1;

// A format's number (UserFormatNo, 1-20; 0 is none) is its place among the
// formats of the DEVMODE's paper group, and dmPaperSize 316 + number selects
// it. Only 317-336 select a format: a group holds at most 20, whatever the
// file's 23 records allow.
constexpr bool IsUserFormatPaperId(int paper_id) {
  return paper_id >= kFirstUserFormatId && paper_id <= kLastUserFormatId;
}
// 1-20 for a user-format paper id, else 0.
constexpr int UserFormatNumberOf(int paper_id) {
  return IsUserFormatPaperId(paper_id) ? paper_id - (kFirstUserFormatId - 1) : 0;
}
// The paper id of format number 1-20 (the caller has checked the number).
constexpr std::int16_t UserFormatPaperId(int number) {
  return static_cast<std::int16_t>(kFirstUserFormatId - 1 + number);
}

// A label's length, 0.1 mm (25.4 mm to 3 m), and a feed margin's (3 to 127
// mm), wherever a length is taken in: merges, windows, format files. The
// windows show them in their unit through display_units.h.
inline constexpr std::int32_t kMinLengthTenthMm = 254;
inline constexpr std::int32_t kMaxLengthTenthMm = 30000;
inline constexpr std::int32_t kMinFeedTenthMm = 30;
inline constexpr std::int32_t kMaxFeedTenthMm = 1270;

}  // namespace klm::driver
