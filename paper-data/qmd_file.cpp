/*
 * Writes and reads the compiled QMD file: a 32-byte header, the model record, then each paper's
 * level-5 record followed directly by its level-4 record. SerializeQmd fills the header in
 * little-endian, copies the records byte for byte and stores the CRC-32 last, because that
 * checksum covers every other byte. ParseQmd checks each header field, the size implied by the
 * count and the checksum before copying anything, then requires each text field to end within its
 * array. ToLevel1 builds the shorter level-1 record from a level-5 one.
 */
#include "paper-data/qmd_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <zlib.h>

#include "platform/byte_io.h"

namespace klm::paperdata {
namespace {

constexpr std::array<char, 4> kMagic = {'K', 'Q', 'M', 'D'};
// Bytes per paper on file, the level-5 and level-4 records together; for the sample records 272 +
// 279 = 551.
constexpr std::uint32_t kPaperBytes = sizeof(PaperRecord) + sizeof(PaperRegRecord);

// Header offsets.
constexpr std::size_t kOffVersion = 4;
constexpr std::size_t kOffHeaderSize = 6;
constexpr std::size_t kOffFileSize = 8;
constexpr std::size_t kOffCrc = 12;
constexpr std::size_t kOffModelSize = 16;
constexpr std::size_t kOffPaperSize = 18;
constexpr std::size_t kOffCount = 20;
// Bytes 24 to 31, the rest of the 32-byte header, must be zero.
constexpr std::size_t kOffReserved = 24;

using platform::LoadLe16;
using platform::LoadLe32;
using platform::StoreLe16;
using platform::StoreLe32;

// The checksum covers every byte but its own four.
std::uint32_t FileCrc(std::span<const std::uint8_t> file) {
  // Hashes bytes 0 to 11, then continues from byte 16 to the end, skipping the stored checksum so
  // that writing it afterwards does not change the value.
  const std::uint32_t crc = Crc32(file.first(kOffCrc));
  return Crc32(file.subspan(kOffCrc + 4), crc);
}

template <typename Char, std::size_t N>
bool Terminated(const Char (&text)[N]) {
  // True when a zero element lies anywhere in the array, so the text ends inside its field.
  return std::find(std::begin(text), std::end(text), Char{0}) != std::end(text);
}

Error Damaged(const std::string& why) {
  return MakeError(ERROR_INVALID_DATA, "compiled paper data is damaged: " + why);
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // zlib answers its initial value for a null buffer, whatever `crc` was.
  if (bytes.empty()) return crc;
  // crc32_z takes a size_t length, so a buffer is not cut to a 32-bit length.
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

std::vector<std::uint8_t> SerializeQmd(const CompiledQmd& qmd) {
  const std::size_t size =
      kQmdHeaderSize + sizeof(ModelRecord) + qmd.papers.size() * std::size_t{kPaperBytes};
  // Zero-filled, so the reserved header bytes are zero as ParseQmd requires.
  std::vector<std::uint8_t> out(size, 0);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  StoreLe16(out, kOffVersion, kQmdFormatVersion);
  StoreLe16(out, kOffHeaderSize, kQmdHeaderSize);
  // With at most kQmdMaxPapers papers the size stays far below the 32-bit limit.
  StoreLe32(out, kOffFileSize, static_cast<std::uint32_t>(size));
  StoreLe16(out, kOffModelSize, sizeof(ModelRecord));
  StoreLe16(out, kOffPaperSize, kPaperBytes);
  StoreLe32(out, kOffCount, static_cast<std::uint32_t>(qmd.papers.size()));
  std::size_t at = kQmdHeaderSize;
  std::memcpy(out.data() + at, &qmd.model, sizeof(ModelRecord));
  at += sizeof(ModelRecord);
  for (const CompiledPaper& paper : qmd.papers) {
    std::memcpy(out.data() + at, &paper.record, sizeof(PaperRecord));
    at += sizeof(PaperRecord);
    std::memcpy(out.data() + at, &paper.reg, sizeof(PaperRegRecord));
    at += sizeof(PaperRegRecord);
  }
  // The checksum is stored only after every other byte is in place.
  StoreLe32(out, kOffCrc, FileCrc(out));
  return out;
}

Result<CompiledQmd> ParseQmd(std::span<const std::uint8_t> bytes) {
  // The header must be whole before any of its fields is read.
  if (bytes.size() < kQmdHeaderSize) return Damaged("shorter than its header");
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return Damaged("not a compiled paper-data file");
  }
  const std::uint16_t version = LoadLe16(bytes, kOffVersion);
  if (version != kQmdFormatVersion) {
    return Damaged("format version " + std::to_string(version) + ", expected " +
                   std::to_string(kQmdFormatVersion));
  }
  if (LoadLe16(bytes, kOffHeaderSize) != kQmdHeaderSize) return Damaged("wrong header size");
  if (LoadLe32(bytes, kOffFileSize) != bytes.size()) {
    return Damaged("file size " + std::to_string(bytes.size()) + ", header says " +
                   std::to_string(LoadLe32(bytes, kOffFileSize)));
  }
  if (LoadLe16(bytes, kOffModelSize) != sizeof(ModelRecord)) return Damaged("wrong model size");
  if (LoadLe16(bytes, kOffPaperSize) != kPaperBytes) return Damaged("wrong paper record size");
  if (LoadLe32(bytes, kOffReserved) != 0 || LoadLe32(bytes, kOffReserved + 4) != 0) {
    return Damaged("reserved header bytes are not zero");
  }
  const std::uint32_t count = LoadLe32(bytes, kOffCount);
  // A count above the limit is refused even when the file size matches it.
  if (count > kQmdMaxPapers) return Damaged("paper count " + std::to_string(count));
  // Computed in 64 bits so that no count can wrap around to match a short file; two papers give 32
  // + 118 + 2 × 551 = 1252.
  const std::uint64_t expected =
      kQmdHeaderSize + sizeof(ModelRecord) + std::uint64_t{count} * kPaperBytes;
  if (expected != bytes.size()) return Damaged("size does not match the paper count");
  // The checksum is checked only after the sizes agree.
  if (LoadLe32(bytes, kOffCrc) != FileCrc(bytes)) return Damaged("checksum mismatch");

  CompiledQmd qmd;
  std::size_t at = kQmdHeaderSize;
  std::memcpy(&qmd.model, bytes.data() + at, sizeof(ModelRecord));
  at += sizeof(ModelRecord);
  if (!Terminated(qmd.model.dmDeviceName)) return Damaged("device name not terminated");
  qmd.papers.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    CompiledPaper& paper = qmd.papers[i];
    std::memcpy(&paper.record, bytes.data() + at, sizeof(PaperRecord));
    at += sizeof(PaperRecord);
    std::memcpy(&paper.reg, bytes.data() + at, sizeof(PaperRegRecord));
    at += sizeof(PaperRegRecord);
    const PaperRecordHead& h = paper.record.head;
    const PaperRegRecord& r = paper.reg;
    // Each text field of both records is checked; one that fills its array without a zero is
    // refused with the paper's index.
    if (!Terminated(h.szPaperName_mm) || !Terminated(h.szPaperName_inch) ||
        !Terminated(h.szPaperWidthString_inch) || !Terminated(h.szPaperLengthString_inch) ||
        !Terminated(r.szSizeMM) || !Terminated(r.szSizeIN) || !Terminated(r.szPaperName) ||
        !Terminated(r.byReserved001)) {
      return Damaged("paper " + std::to_string(i) + " has a text without terminator");
    }
  }
  return qmd;
}

PaperRecord1 ToLevel1(const PaperRecord& record) {
  PaperRecord1 out{};
  static_assert(sizeof(PaperRecord1Head) <= sizeof(PaperRecordHead));
  // The level-1 head is copied as the leading bytes of the level-5 head; the static_assert ensures
  // it cannot read past it.
  std::memcpy(&out.head, &record.head, sizeof(PaperRecord1Head));
  // The tail fields are assigned by name because they sit at different offsets in the two records.
  out.nCompatiblePaperSizes = record.nCompatiblePaperSizes;
  out.dwPaperAbility01 = record.dwPaperAbility01;
  out.dwPaperAbility02 = record.dwPaperAbility02;
  return out;
}

}  // namespace klm::paperdata
