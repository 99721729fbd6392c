// The user label formats as the classic page and the label-format editor
// change them: the 23-slot table of the context, at most 20 formats per
// paper group, names in the system code page. No windows here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver-ui/core/paper_catalogue.h"
#include "driver-ui/core/user_formats.h"

namespace klm::driver::prefs {

inline constexpr int kMaxFormatsPerGroup = 20;
inline constexpr int kFormatSlots = static_cast<int>(kMaxUserFormatsRead);
inline constexpr int kFixedPaperType = 11;
// Bytes of a name without its terminator.
inline constexpr std::size_t kFormatNameMaxBytes = kUserFormatNameBytes - 1;

// A paper of type 11 (flags 0x40 and 0x80 of nType ignored): its length and
// feed come from the paper, so no user format is built on it here.
bool IsFixedTypePaper(const PaperEntry& entry);
// The entry of `group` whose paper id is `id`, or nullptr.
const PaperEntry* EntryOfId(std::span<const PaperEntry> entries, std::uint8_t group, std::int32_t id);
// True when the format's base paper is a type-11 paper of the catalogue.
bool IsFixedFormat(const UserFormat& format, std::span<const PaperEntry> entries);
// How many formats stand on a type-11 paper.
int CountFixedFormats(std::span<const UserFormat> formats, std::span<const PaperEntry> entries);

// Whether a typed name can be a format's name, and why not.
enum class NameFit : std::uint8_t {
  kFits,           // also the empty text, which names nothing yet
  kBlank,          // blanks only
  kNotInCodePage,  // a character the system code page cannot hold as typed
  kTooLong,        // more than 127 bytes in the code page
};
struct FormatName {
  NameFit fit = NameFit::kFits;
  std::string bytes;  // the record's name when it fits
};
// A typed name (UTF-8) as the record keeps it, in the system code page. A
// name is refused rather than altered: a '?' for a missing character or a
// cut at 127 bytes could make two names one, and the second Save would then
// overwrite the first format.
FormatName FormatNameBytes(std::string_view utf8);
// The record's name as UTF-8.
std::string FormatNameText(const UserFormat& format);
// Byte-wise, as the names are compared when saving and deleting.
bool SameName(const UserFormat& a, const UserFormat& b);

// The context's table: `slots` (23 records) with `count` in use.
struct FormatTable {
  UserFormat* slots;
  std::int32_t* count;
  std::span<const UserFormat> used() const { return {slots, static_cast<std::size_t>(*count)}; }
};

// Slot indexes of the formats of `group`, in table order.
std::vector<int> SlotsOfGroup(const FormatTable& table, std::uint8_t group);

enum class SaveOutcome : std::uint8_t {
  kReplaced,    // a format of that name was overwritten in place
  kAppended,    // a new name went to the end of the table
  kEmptyName,   // nothing saved
  kGroupFull,   // 20 formats in the group already
  kTableFull,   // all 23 slots taken
};
struct SaveResult {
  SaveOutcome outcome;
  int slot = -1;  // where the format now is
};
// Saves `edited` into the table as a format of `group`.
SaveResult SaveFormat(FormatTable& table, const UserFormat& edited, std::uint8_t group);

// Removes the format of `group` named as `name`; the following slots move
// one place down. Its 1-based position among the group's formats, or
// nothing when there is none of that name.
std::optional<int> DeleteFormat(FormatTable& table, const UserFormat& name, std::uint8_t group);

// Formats read from a file (import, restore) made fit for the table: at most
// 20 per group, 23 in all, lengths and feeds within what the dialog allows
// (0.01 mm: length 25.4 .. 3000 mm, feed 3 .. 127 mm).
std::vector<UserFormat> FitForTable(std::vector<UserFormat> formats);

// All a format file can hold: its header and 23 records. Import and restore
// read no more, whatever the file's size.
inline constexpr std::size_t kUserFormatFileMaxBytes = kUserFormatHeaderSize + kMaxUserFormatsRead * kUserFormatRecordSize;

// The formats of `group` that a file's bytes hold, in order; records without
// a name (a file padded with zeros) are not formats. None for bytes without
// a valid header.
std::vector<UserFormat> FormatsOfFile(std::span<const std::uint8_t> bytes, std::uint8_t group);

// True for bytes that carry a valid format-file header ("2.00", record size
// 142), whatever their number of records.
bool IsUserFormatFile(std::span<const std::uint8_t> bytes);

}  // namespace klm::driver::prefs
