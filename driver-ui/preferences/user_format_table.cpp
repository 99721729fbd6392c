/*
 * Keeps the user label formats in the context's fixed table and checks typed names and imported
 * format files. SaveFormat and DeleteFormat find a group's formats through SlotsOfGroup, which
 * matches the low byte of each record's group, and SameName, which compares names byte-wise. The
 * table's count is state they share: SaveFormat appends at it, and DeleteFormat shifts later slots
 * down and zeroes the freed one. An import runs IsUserFormatFile, then FormatsOfFile, then
 * FitForTable, which caps the formats per group and in all, terminates names and clamps lengths
 * and feeds.
 */
#include "driver-ui/preferences/user_format_table.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/codepage.h"
#include "platform/locale.h"

namespace klm::driver::prefs {
namespace {

// 0.01 mm: what the editor's fields accept.
constexpr std::uint32_t kLengthMin = kMinLengthTenthMm * 10, kLengthMax = kMaxLengthTenthMm * 10;
constexpr std::uint32_t kFeedMin = kMinFeedTenthMm * 10, kFeedMax = kMaxFeedTenthMm * 10;

// strnlen stops at kUserFormatNameBytes, so a name that fills every byte without a terminator
// still gives a view of full length and no read past the record.
std::string_view NameOf(const UserFormat& f) { return {f.name, strnlen(f.name, kUserFormatNameBytes)}; }

}  // namespace

// Masking with ~0xC0 clears only bits 6 and 7, so 0x4B and 0xCB both reduce to 0x0B (11) and count
// as fixed, while 0x2B does not.
bool IsFixedTypePaper(const PaperEntry& entry) { return (entry.Record.head.nType & ~0xC0) == kFixedPaperType; }

// Terminator entries are skipped, and the first match in catalogue order wins.
const PaperEntry* EntryOfId(std::span<const PaperEntry> entries, std::uint8_t group, std::int32_t id) {
  for (const PaperEntry& e : entries)
    if (!e.IsTerminator() && e.Group == group && e.PaperId == id) return &e;
  return nullptr;
}

// Unlike EntryOfId, the group is not compared, so a type-11 entry with that paper id in any group
// makes the format fixed.
bool IsFixedFormat(const UserFormat& format, std::span<const PaperEntry> entries) {
  for (const PaperEntry& e : entries)
    if (!e.IsTerminator() && e.PaperId == format.base_paper_id && IsFixedTypePaper(e)) return true;
  return false;
}

int CountFixedFormats(std::span<const UserFormat> formats, std::span<const PaperEntry> entries) {
  return static_cast<int>(
      std::count_if(formats.begin(), formats.end(), [&](const UserFormat& f) { return IsFixedFormat(f, entries); }));
}

// An empty input returns the default {kFits, no bytes}.
FormatName FormatNameBytes(std::string_view utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  if (text.empty()) return {};
  // Blanks of the Latin and the East Asian scripts alike.
  const bool blank = std::all_of(text.begin(), text.end(),
                                 [](char16_t ch) { return ch <= u' ' || ch == u'\u00A0' || ch == u'\u3000'; });
  if (blank) return {NameFit::kBlank, {}};
  auto bytes = platform::NameInCodePage(text, platform::AnsiCodePage());
  if (!bytes) return {NameFit::kNotInCodePage, {}};
  // The limit counts code-page bytes, not characters, so each byte of a multi-byte character
  // counts against it.
  if (bytes->size() > kFormatNameMaxBytes) return {NameFit::kTooLong, {}};
  return {NameFit::kFits, std::move(*bytes)};
}

std::string FormatNameText(const UserFormat& format) { return platform::Utf16ToUtf8(UserFormatName(format)); }

// Each side stops at its first zero byte, so bytes after the terminator do not matter, and case is
// significant.
bool SameName(const UserFormat& a, const UserFormat& b) { return NameOf(a) == NameOf(b); }

std::vector<int> SlotsOfGroup(const FormatTable& table, std::uint8_t group) {
  std::vector<int> out;
  for (int i = 0; i < *table.count; ++i)
    if ((table.slots[i].group & 0xFF) == group) out.push_back(i);
  return out;
}

SaveResult SaveFormat(FormatTable& table, const UserFormat& edited, std::uint8_t group) {
  const std::vector<int> slots = SlotsOfGroup(table, group);
  int slot = -1;
  for (int s : slots)
    if (SameName(table.slots[s], edited)) {
      slot = s;
      break;
    }
  // A name already in the group is replaced even when the group or the table is full. Only a new
  // name meets these limits, and the group limit is tested first.
  if (slot < 0 && static_cast<int>(slots.size()) >= kMaxFormatsPerGroup) return {SaveOutcome::kGroupFull};
  // The table has 23 slots whatever the groups hold; a 24th is never written.
  if (slot < 0 && *table.count >= kFormatSlots) return {SaveOutcome::kTableFull};
  // This runs after the full checks, so an empty name in a full group reports kGroupFull, not
  // kEmptyName.
  if (NameOf(edited).empty()) return {SaveOutcome::kEmptyName};
  const bool append = slot < 0;
  if (append) slot = (*table.count)++;
  UserFormat& target = table.slots[slot];
  target = edited;
  // The whole record is copied, then the last name byte is forced to zero so the stored name is
  // always terminated. The group is overwritten, whatever edited.group held.
  target.name[kUserFormatNameBytes - 1] = 0;
  target.group = group;
  return {append ? SaveOutcome::kAppended : SaveOutcome::kReplaced, slot};
}

std::optional<int> DeleteFormat(FormatTable& table, const UserFormat& name, std::uint8_t group) {
  const std::vector<int> slots = SlotsOfGroup(table, group);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const int s = slots[k];
    if (!SameName(table.slots[s], name)) continue;
    // Records of every group after slot s move down, so other groups' slot indexes change too. For
    // the last slot, count - s - 1 is 0 and nothing moves.
    std::memmove(&table.slots[s], &table.slots[s + 1], sizeof(UserFormat) * static_cast<std::size_t>(*table.count - s - 1));
    --*table.count;
    // Zeroes the slot that was last, so no stale copy stays past count.
    std::memset(&table.slots[*table.count], 0, sizeof(UserFormat));
    // The position counts only the group's slots. For slots {2, 5, 9} and a match at 5, it returns
    // 2.
    return static_cast<int>(k) + 1;
  }
  return std::nullopt;
}

std::vector<UserFormat> FitForTable(std::vector<UserFormat> formats) {
  std::vector<UserFormat> out;
  std::map<int, int> per_group;
  for (UserFormat f : formats) {
    // The total cap stops the loop, while a full group only skips records. Example: 20 formats of
    // group 0, then 5 of group 1, keeps all 20 and the first 3 of group 1.
    if (static_cast<int>(out.size()) >= kFormatSlots) break;
    if (++per_group[f.group & 0xFF] > kMaxFormatsPerGroup) continue;
    f.name[kUserFormatNameBytes - 1] = 0;
    // A length below the minimum is raised to it, and one above the maximum is lowered to it.
    f.length_hundredth_mm = std::clamp<std::uint32_t>(f.length_hundredth_mm, kLengthMin, kLengthMax);
    f.feed_hundredth_mm = std::clamp<std::uint32_t>(f.feed_hundredth_mm, kFeedMin, kFeedMax);
    out.push_back(f);
  }
  return out;
}

bool IsUserFormatFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kUserFormatHeaderSize) return false;
  // The header as the writer makes it; the records themselves are read by ParseUserFormats.
  const std::vector<UserFormat> none;
  const std::vector<std::uint8_t> empty = SerializeUserFormats(none);
  // The header is compared with what the writer makes for no formats. Bytes 0–3 and 6–9 must
  // match, and bytes 4 and 5 are not compared.
  return std::memcmp(bytes.data(), empty.data(), 4) == 0 && std::memcmp(bytes.data() + 6, empty.data() + 6, 4) == 0;
}

std::vector<UserFormat> FormatsOfFile(std::span<const std::uint8_t> bytes, std::uint8_t group) {
  if (!IsUserFormatFile(bytes)) return {};
  std::vector<UserFormat> formats = ParseUserFormats(bytes);
  // Records of other groups and records whose name starts with a zero byte are dropped, keeping
  // the order of the file.
  std::erase_if(formats, [&](const UserFormat& f) { return (f.group & 0xFF) != group || f.name[0] == 0; });
  return formats;
}

}  // namespace klm::driver::prefs
