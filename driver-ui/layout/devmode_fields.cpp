/*
 * Describes every DEVMODE field by name, place, kind and byte width, and uses that one table both
 * to turn raw DEVMODE bytes into named values and to write a single named value back.
 * DecodeDevmode walks the whole table against a header read from the bytes. EncodeDevmodeField
 * writes one entry, typically found by name through FindDevmodeField. Private fields are placed by
 * adding a dmSize, so the private part starts wherever the stored DEVMODE says its public part
 * ends. Integers are little-endian; texts are either zero-terminated UTF-16 or fixed-width ASCII.
 */
#include "driver-ui/layout/devmode_fields.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "driver-ui/layout/devmode_layout.h"
#include "platform/byte_io.h"
#include "platform/codepage.h"

namespace klm::driver {
namespace {

// Each entry takes its name, offset and size straight from the structure, so the table cannot
// drift from the layout.
#define PUB(f, k) DevmodeField{#f, false, offsetof(DevmodePublic, f), FieldKind::k, sizeof(DevmodePublic::f)}
#define PRIV(f, k) DevmodeField{#f, true, offsetof(PrivDevmode, f), FieldKind::k, sizeof(PrivDevmode::f)}
// EXT offsets count from AppExtension yet are marked private, which holds only because Ext sits at
// offset 0 of PrivDevmode.
#define EXT(f, k) DevmodeField{#f, true, offsetof(AppExtension, f), FieldKind::k, sizeof(AppExtension::f)}
// ColorAdjustment lies inside PrivDevmode, so a member's place is the sum of both offsets; every
// member here is listed as U16 of 2 bytes.
#define COLOR(f) \
  DevmodeField{#f, true, offsetof(PrivDevmode, ColorAdjust) + offsetof(ColorAdjustment, f), \
               FieldKind::U16, 2}

// Kept in offset order: public fields, then AppExtension, then the rest of PrivDevmode.
// DecodeDevmode reports fields and missing names in this order.
constexpr DevmodeField kFields[] = {
    PUB(dmDeviceName, Text16), PUB(dmSpecVersion, U16), PUB(dmDriverVersion, U16),
    PUB(dmSize, U16), PUB(dmDriverExtra, U16), PUB(dmFields, U32), PUB(dmOrientation, I16),
    PUB(dmPaperSize, I16), PUB(dmPaperLength, I16), PUB(dmPaperWidth, I16), PUB(dmScale, I16),
    PUB(dmCopies, I16), PUB(dmDefaultSource, I16), PUB(dmPrintQuality, I16), PUB(dmColor, I16),
    PUB(dmDuplex, I16), PUB(dmYResolution, I16), PUB(dmTTOption, I16), PUB(dmCollate, I16),
    PUB(dmFormName, Text16), PUB(dmLogPixels, U16), PUB(dmBitsPerPel, U32), PUB(dmPelsWidth, U32),
    PUB(dmPelsHeight, U32), PUB(dmNup, U32), PUB(dmDisplayFrequency, U32), PUB(dmICMMethod, U32),
    PUB(dmICMIntent, U32), PUB(dmMediaType, U32), PUB(dmDitherType, U32), PUB(dmReserved1, U32),
    PUB(dmReserved2, U32), PUB(dmPanningWidth, U32), PUB(dmPanningHeight, U32),
    EXT(ExtSize, U16), EXT(ExtRequest, U16), EXT(ExtValid, U16), EXT(ExtPaperId, U16),
    EXT(ExtOption, U16), EXT(ExtFeed, U16), EXT(ExtSplit, U16), EXT(ExtLength, U32),
    EXT(ExtCutFlags, U32), EXT(ExtSignature, Ascii),
    PRIV(Signature, U32), PRIV(PrivFlags, U32),
    COLOR(caSize), COLOR(caFlags), COLOR(caIlluminantIndex), COLOR(caRedGamma),
    COLOR(caGreenGamma), COLOR(caBlueGamma), COLOR(caReferenceBlack), COLOR(caReferenceWhite),
    COLOR(caContrast), COLOR(caBrightness), COLOR(caColorfulness), COLOR(caRedGreenTint),
    PRIV(EntryId, I16), PRIV(PrevEntryId, I16), PRIV(UserFormatNo, U8), PRIV(Mirror, U8),
    PRIV(Collate, U8), PRIV(SplitKind, U8), PRIV(Halftone, U8), PRIV(Contrast, I8),
    PRIV(Brightness, I8), PRIV(Length, U32), PRIV(LengthTenthMm, U32), PRIV(DisplayLength, U32),
    PRIV(DisplayLengthMax, U32), PRIV(DisplayLengthMin, U32), PRIV(ReverseOrder, U8),
    PRIV(Unit, U8), PRIV(PaperGroup, U8), PRIV(UnitInitialised, U8), PRIV(TailCut, U8),
    PRIV(FeedInDots, U8), PRIV(Feed, U16), PRIV(TableBase, I32), PRIV(BidiEnabled, U8),
    PRIV(QualityMode, U8), PRIV(CutAtEnd, U8), PRIV(CutEvery, U8), PRIV(CutEveryNum, U32),
    PRIV(StartPrinting, U8), PRIV(CutRearBlank, U8), PRIV(DistributedPrinting, U8),
    PRIV(SetMedia, U8),
};
#undef PUB
#undef PRIV
#undef EXT
#undef COLOR

// Assembles 1, 2 or 4 bytes little-endian into 32 bits, then sign-extends the signed kinds by
// casting to their width. E.g. bytes FF FF give 65535 as U16 and -1 as I16.
std::int64_t Integer(const std::uint8_t* p, FieldKind kind) {
  std::uint32_t v = 0;
  const int n = kind == FieldKind::U8 || kind == FieldKind::I8     ? 1
                : kind == FieldKind::U16 || kind == FieldKind::I16 ? 2
                                                                   : 4;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  switch (kind) {
    case FieldKind::I8: return static_cast<std::int8_t>(v);
    case FieldKind::I16: return static_cast<std::int16_t>(v);
    case FieldKind::I32: return static_cast<std::int32_t>(v);
    default: return v;
  }
}

// An Ascii field yields exactly size characters, each unprintable byte shown as '.'; a Text16
// field is read as UTF-16LE units up to the first zero unit or the field's end, then converted to
// UTF-8.
std::string Text(const std::uint8_t* p, const DevmodeField& f) {
  if (f.kind == FieldKind::Ascii) {
    std::string s;
    for (int i = 0; i < f.size; ++i) {
      const char c = static_cast<char>(p[i]);
      s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
  }
  std::u16string s;
  // The i + 1 bound skips a trailing odd byte rather than reading past the field.
  for (int i = 0; i + 1 < f.size; i += 2) {
    const char16_t c = platform::LoadLe16({p, static_cast<std::size_t>(f.size)}, static_cast<std::size_t>(i));
    if (c == 0) break;
    s += c;
  }
  return platform::Utf16ToUtf8(s);
}

}  // namespace

std::span<const DevmodeField> DevmodeFields() { return kFields; }

// Linear scan with exact, case-sensitive comparison; the first match wins.
const DevmodeField* FindDevmodeField(std::string_view name) {
  for (const auto& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

Status EncodeDevmodeField(std::span<std::uint8_t> bytes, std::uint16_t dm_size, const DevmodeField& f,
                          const std::variant<std::int64_t, std::string>& value) {
  // Private fields follow the caller's dm_size, not kDevmodeSize, so with dmSize 212 Signature
  // lands at 212 + 32 = 244.
  const std::size_t at = f.in_private ? std::size_t{dm_size} + f.offset : f.offset;
  // Every check comes before any write, which is why a failing call leaves the bytes unchanged.
  if (at + f.size > bytes.size())
    return MakeError(ERROR_INVALID_PARAMETER, std::string(f.name) + " lies beyond the DEVMODE's " +
                                                  std::to_string(bytes.size()) + " bytes");
  std::uint8_t* p = bytes.data() + at;
  if (f.kind == FieldKind::Text16 || f.kind == FieldKind::Ascii) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return MakeError(ERROR_INVALID_PARAMETER, std::string(f.name) + " is a text");
    if (f.kind == FieldKind::Ascii) {
      const bool printable = std::all_of(text->begin(), text->end(), [](char c) { return c >= 0x20 && c < 0x7F; });
      if (text->size() != f.size || !printable)
        return MakeError(ERROR_INVALID_PARAMETER, std::string(f.name) + " takes exactly " + std::to_string(f.size) +
                                                      " printable ASCII characters");
      std::memcpy(p, text->data(), f.size);
      return {};
    }
    const std::u16string wide = platform::Utf8ToUtf16(*text);
    // One unit stays free for the terminating zero (a 64-byte dmDeviceName takes at most 31
    // units); the round trip back to UTF-8 rejects text that does not convert without loss.
    if (wide.size() > f.size / 2u - 1u || platform::Utf16ToUtf8(wide) != *text)
      return MakeError(ERROR_INVALID_PARAMETER, std::string(f.name) + " takes UTF-8 text of at most " +
                                                    std::to_string(f.size / 2 - 1) + " UTF-16 units");
    // Zeroing the whole field first clears the tail of any longer earlier text, so decoding stops
    // at the new end.
    std::memset(p, 0, f.size);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      p[2 * i] = static_cast<std::uint8_t>(wide[i] & 0xFF);
      p[2 * i + 1] = static_cast<std::uint8_t>(wide[i] >> 8);
    }
    return {};
  }
  const auto* number = std::get_if<std::int64_t>(&value);
  if (!number) return MakeError(ERROR_INVALID_PARAMETER, std::string(f.name) + " is a number");
  std::int64_t low = 0, high = 0;
  switch (f.kind) {
    case FieldKind::U8: high = 0xFF; break;
    case FieldKind::I8: low = -0x80, high = 0x7F; break;
    case FieldKind::U16: high = 0xFFFF; break;
    case FieldKind::I16: low = -0x8000, high = 0x7FFF; break;
    case FieldKind::U32: high = 0xFFFFFFFFll; break;
    // I32 is the only kind left here, since text kinds returned above.
    default: low = -0x80000000ll, high = 0x7FFFFFFF; break;
  }
  if (*number < low || *number > high)
    return MakeError(ERROR_INVALID_PARAMETER, std::string(f.name) + " takes a number from " + std::to_string(low) +
                                                  " to " + std::to_string(high));
  // The 32-bit cast keeps two's complement, so -1 written to an I16 stores FF FF; only the low
  // size bytes are written.
  const auto v = static_cast<std::uint32_t>(static_cast<std::int64_t>(*number));
  for (int i = 0; i < f.size; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return {};
}

Result<DecodedDevmode> DecodeDevmode(std::span<const std::uint8_t> bytes) {
  const auto header = ReadDevmodeHeader(bytes);
  if (!header) {
    return MakeError(ERROR_INVALID_DATA, std::to_string(bytes.size()) +
                                             " bytes hold no DEVMODE (at least 72 are needed)");
  }
  DecodedDevmode out;
  out.byte_count = bytes.size();
  out.size = header->size;
  out.driver_extra = header->driver_extra;
  // Public fields end at dmSize and private ones at dmSize + dmDriverExtra, each cut to the bytes
  // present. E.g. 300 bytes with dmSize 220 and dmDriverExtra 276 give a private end of 300, so
  // EntryId at 220 + 210 = 430 goes to missing.
  const std::size_t pub_end = std::min<std::size_t>(header->size, bytes.size());
  const std::size_t priv_end =
      std::min<std::size_t>(std::size_t{header->size} + header->driver_extra, bytes.size());
  for (const auto& f : kFields) {
    // Computed in size_t so that dmSize plus an offset cannot wrap at 16 bits.
    const std::size_t at = f.in_private ? std::size_t{header->size} + f.offset : f.offset;
    const std::size_t end = f.in_private ? priv_end : pub_end;
    if (at + f.size > end) {
      out.missing.emplace_back(f.name);
      continue;
    }
    // The zero is only a placeholder; the next line always replaces it.
    DecodedField d{f.name, f.in_private, std::int64_t{0}};
    if (f.kind == FieldKind::Text16 || f.kind == FieldKind::Ascii) d.value = Text(&bytes[at], f);
    else d.value = Integer(&bytes[at], f.kind);
    out.fields.push_back(std::move(d));
  }
  return out;
}

}  // namespace klm::driver
