/*
 * Reads, writes and looks up the user paper formats stored in a small binary file. The file holds
 * a 10-byte header (the four-character version tag, a little-endian 16-bit count at offset 4 and a
 * 32-bit record size at offset 6), followed by raw UserFormat records. ParseUserFormats and
 * SerializeUserFormats convert between that layout and records. FormatsOfGroup and FormatOfNumber
 * number a group's formats from 1 in file order.
 */
#include "driver-ui/core/user_formats.h"

#include <algorithm>
#include <cstring>

#include "paper-data/catalogue_lock.h"
#include "platform/byte_io.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace klm::driver {
namespace {

constexpr std::uint8_t kVersion[4] = {'2', '.', '0', '0'};

}  // namespace

std::vector<UserFormat> ParseUserFormats(std::span<const std::uint8_t> bytes) {
  std::vector<UserFormat> out;
  // A short file, a wrong tag or a wrong record size all give an empty list rather than an error.
  if (bytes.size() < kUserFormatHeaderSize) return out;
  if (std::memcmp(bytes.data(), kVersion, 4) != 0) return out;
  const std::size_t count = platform::LoadLe16(bytes, 4);
  const std::uint32_t record_size = platform::LoadLe32(bytes, 6);
  if (record_size != kUserFormatRecordSize) return out;
  const std::size_t present = (bytes.size() - kUserFormatHeaderSize) / kUserFormatRecordSize;
  // The count is trusted only as far as whole records are present: a header claiming 10 records
  // over 3 whole ones yields 3.
  const std::size_t take = std::min({count, kMaxUserFormatsRead, present});
  if (take == 0) return out;
  out.resize(take);
  std::memcpy(out.data(), bytes.data() + kUserFormatHeaderSize, take * kUserFormatRecordSize);
  // A name must end inside its field whatever the file says.
  for (auto& f : out) f.name[kUserFormatNameBytes - 1] = 0;
  return out;
}

const UserFormat* FormatOfNumber(std::span<const UserFormat> formats, std::uint8_t group, int number) {
  if (number < 1) return nullptr;
  const auto of_group = FormatsOfGroup(formats, group);
  return static_cast<std::size_t>(number) <= of_group.size() ? of_group[static_cast<std::size_t>(number) - 1] : nullptr;
}

bool UserFormatsDiffer(std::span<const UserFormat> a, std::span<const UserFormat> b) {
  // This is a byte comparison of whole records, so bytes after a name's terminator also count as a
  // difference.
  return a.size() != b.size() || (!a.empty() && std::memcmp(a.data(), b.data(), a.size_bytes()) != 0);
}

std::vector<UserFormat> ReadUserFormats(std::optional<std::uint8_t> group,
                                        const std::filesystem::path& file) {
  auto bytes = platform::ReadWholeFile(file);
  if (!bytes) return {};
  auto records = ParseUserFormats(*bytes);
  if (group) {
    // Only the group field's low byte is compared.
    std::erase_if(records, [&](const UserFormat& f) { return (f.group & 0xFF) != *group; });
  }
  return records;
}

std::optional<MappedUserFormats> MapUserFormats(const std::filesystem::path& file) {
  std::filesystem::path dat = file;
  dat.replace_extension("DAT");
  auto bytes = platform::ReadWholeFile(dat);
  if (!bytes) return std::nullopt;
  MappedUserFormats mapped;
  // Slots past the parsed records are left filled with 0xFF bytes.
  std::memset(mapped.records.data(), 0xFF, sizeof mapped.records);
  const auto records = ParseUserFormats(*bytes);
  std::copy(records.begin(), records.end(), mapped.records.begin());
  mapped.count = static_cast<int>(records.size());
  return mapped;
}

std::vector<std::uint8_t> SerializeUserFormats(std::span<const UserFormat> records) {
  // The count field is 16 bits wide, so at most 0xFFFF records are written.
  const std::size_t n = std::min<std::size_t>(records.size(), 0xFFFF);
  std::vector<std::uint8_t> out(kUserFormatHeaderSize + n * kUserFormatRecordSize);
  std::memcpy(out.data(), kVersion, 4);
  platform::StoreLe16(out, 4, static_cast<std::uint16_t>(n));
  platform::StoreLe32(out, 6, kUserFormatRecordSize);
  if (n != 0) std::memcpy(out.data() + kUserFormatHeaderSize, records.data(), n * kUserFormatRecordSize);
  return out;
}

Status WriteUserFormats(std::span<const UserFormat> records, const std::filesystem::path& file) {
  // In an installed driver folder, a reader of several answers sees the
  // formats before or after, never both.
  auto lock = paperdata::LockCatalogueForChange(file.parent_path());
  // If the folder cannot be locked, the file is not written and the lock's error is returned.
  if (!lock) return lock.error();
  return platform::WriteFileAtomic(platform::ResolveCaseInsensitive(file),
                                   SerializeUserFormats(records));
}

std::u16string UserFormatName(const UserFormat& format) {
  const std::string_view bytes(format.name, strnlen(format.name, kUserFormatNameBytes));
  // When the ANSI conversion fails, each byte becomes the character of the same value.
  if (auto text = platform::AnsiToUtf16(bytes)) return *text;
  std::u16string latin1;
  for (unsigned char c : bytes) latin1 += static_cast<char16_t>(c);
  return latin1;
}

std::vector<const UserFormat*> FormatsOfGroup(std::span<const UserFormat> formats, std::uint8_t group) {
  std::vector<const UserFormat*> out;
  for (const UserFormat& f : formats) {
    // Only the first kMaxUserFormatsPerGroup formats of a group are numbered. The returned
    // pointers point into `formats` and are valid only as long as its storage is.
    if (out.size() == kMaxUserFormatsPerGroup) break;
    if (static_cast<std::uint8_t>(f.group & 0xFF) == group) out.push_back(&f);
  }
  return out;
}

}  // namespace klm::driver
