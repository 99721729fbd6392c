/*
 * Answers device-capability queries for the driver. Indices with fixed answers return before any
 * paper data is read. Every other known index opens one store snapshot, reads the shared catalogue
 * and the init inputs, and builds a query DEVMODE from defaults merged with the printer's stored
 * DEVMODE and the caller's bytes. Paper lists come from ListPapers, which runs twice: once with
 * empty spans to count, then with only the requested span filled and copied to the caller's
 * buffer. Unknown indices, an unreadable catalogue or a printer without forms give
 * kCapabilityFailed.
 */
#include "driver-ui/core/capabilities.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/core/driver_strings.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/core/shared_catalogue.h"
#include "paper-data/length_units.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "platform/spooler.h"
#include "platform/store_snapshot.h"

namespace klm::driver {
namespace {

// Length goes in the high 16 bits and width in the low 16, so Extent(120, 120) is 0x00780078 and
// Extent(3974, 30000) is 0x75300F86, which stays positive.
constexpr std::int32_t Extent(std::int32_t width, std::int32_t length) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(length) << 16) | static_cast<std::uint32_t>(width));
}
constexpr std::int32_t kMinExtent = Extent(120, 120);
constexpr std::int32_t kMaxExtent = Extent(3974, 30000);

// Answers that need no paper data; nothing for the others.
std::optional<std::int32_t> ConstantAnswer(std::uint16_t index, void* output) {
  // DC_FILEDEPENDENCIES writes one zero character, an empty list, so a non-null output must hold
  // at least one char16_t.
  switch (index) {
    case DC_FIELDS: return static_cast<std::int32_t>(kDefaultFields);
    case DC_DUPLEX: return 0;
    case DC_SIZE: return kDevmodeSize;
    case DC_EXTRA: return kPrivDevmodeSize;
    case DC_VERSION: return kDmSpecVersion;
    case DC_DRIVER: return kDmDriverVersion;
    case DC_FILEDEPENDENCIES:
      if (output) std::memset(output, 0, sizeof(char16_t));
      return 0;
    case DC_TRUETYPE: return 6;
    case DC_ORIENTATION: return 90;
    case DC_COPIES: return kMaxCopies;
    case DC_PRINTRATE: return 40;
    case DC_PRINTRATEUNIT: return 4;  // inches per minute
    case DC_STAPLE: return 0;
    case DC_COLORDEVICE: return 0;
    default: return std::nullopt;
  }
}

// Indices outside this list and the constant answers fail before a store snapshot or the catalogue
// is opened.
bool IsKnownIndex(std::uint16_t index) {
  switch (index) {
    case DC_PAPERS: case DC_PAPERSIZE: case DC_MINEXTENT: case DC_MAXEXTENT: case DC_BINS:
    case DC_BINNAMES: case DC_ENUMRESOLUTIONS: case DC_PAPERNAMES: case DC_MEDIAREADY:
      return true;
    default:
      return false;
  }
}

// For these indices a printer with no forms, or whose forms cannot be counted, fails the query;
// bins, resolutions and media do not check forms.
bool NeedsForms(std::uint16_t index) {
  return index == DC_PAPERS || index == DC_PAPERSIZE || index == DC_MINEXTENT ||
         index == DC_MAXEXTENT || index == DC_PAPERNAMES;
}

void PutName(std::span<char16_t> names, std::size_t item, std::u16string_view text) {
  // A slot that does not fit whole is skipped, so the counting pass, with an empty span, writes
  // nothing and still advances the item count.
  if ((item + 1) * kPaperNameChars > names.size()) return;
  char16_t slot[kPaperNameChars];
  SetField(slot, text);
  std::memcpy(names.data() + item * kPaperNameChars, slot, sizeof slot);
}

void PutId(std::span<std::uint16_t> ids, std::size_t item, int id) {
  if (item < ids.size()) ids[item] = static_cast<std::uint16_t>(id);
}

void PutSize(std::span<std::int32_t> sizes, std::size_t item, std::int32_t width, std::int32_t length) {
  // Item 3 writes elements 6 and 7, so it needs a span of at least 8.
  if (2 * item + 1 >= sizes.size()) return;
  sizes[2 * item] = width;
  sizes[2 * item + 1] = length;
}

// The entry a DEVMODE selected; its EntryId is only trusted within the table.
const PaperEntry& SelectedEntry(const Devmode& d, const PaperCatalogue& catalogue,
                                std::span<const UserFormat> user_formats) {
  const auto entries = catalogue.Entries();
  // A negative or out-of-table EntryId falls back to resolving the entry from the DEVMODE, with
  // dmPaperSize as the fallback paper.
  if (d.priv.EntryId >= 0 && static_cast<std::size_t>(d.priv.EntryId) < entries.size()) {
    return entries[static_cast<std::size_t>(d.priv.EntryId)];
  }
  MergeInputs t;
  t.entries = entries;
  t.user_formats = user_formats;
  t.fallback_paper_id = d.pub.dmPaperSize;
  return entries[static_cast<std::size_t>(ResolveEntry(d, t).entry)];
}

// A user format's name; the code page is asked once per list, as asking the
// locale costs more than converting a name.
std::u16string FormatName(const UserFormat& f, std::uint32_t code_page) {
  // The name is read up to its first NUL or the whole field; if conversion fails, UserFormatName
  // supplies it.
  const std::string_view bytes(f.name, strnlen(f.name, sizeof f.name));
  if (auto text = platform::ToUtf16(bytes, code_page)) return *text;
  return UserFormatName(f);
}

template <typename T>
void CopyOut(void* output, const std::vector<T>& values) {
  // An empty vector copies nothing, so the DC_PAPERS branch can pass all three vectors while only
  // one was sized.
  if (output && !values.empty()) std::memcpy(output, values.data(), values.size() * sizeof(T));
}

}  // namespace

// Lists, in order, the catalogue entries of the DEVMODE's group from TableBase on, then one
// custom-size entry, then the user formats of that group. The returned count is the same whether
// or not any span is given. Without a DEVMODE, group 0, mm names and base 0 are used.
int ListPapers(const PaperCatalogue& catalogue, std::span<const UserFormat> user_formats,
               const Devmode* devmode, const PaperListOut& out) {
  const auto entries = catalogue.Entries();
  const std::uint8_t group = devmode && devmode->priv.PaperGroup == 1 ? 1 : 0;
  const bool inches = devmode && devmode->priv.Unit == 1;
  std::size_t base = 0;
  // TableBase is used only when it is positive and inside the table; otherwise the list starts at
  // entry 0.
  if (devmode && devmode->priv.TableBase > 0 && static_cast<std::size_t>(devmode->priv.TableBase) < entries.size()) {
    base = static_cast<std::size_t>(devmode->priv.TableBase);
  }
  const auto formats = FormatsOfGroup(user_formats, group);
  // The code page is needed only for user-format names: 0 when no names are asked for or no
  // formats exist, else the caller's page, else the locale's.
  const std::uint32_t code_page = out.names.empty() || formats.empty() ? 0
                                  : out.code_page != 0                ? out.code_page
                                                                      : platform::AnsiCodePage();

  std::size_t item = 0;
  for (std::size_t i = base; i < entries.size(); ++i) {
    const PaperEntry& e = entries[i];
    if (e.Group != group) continue;
    // A fixed-length paper keeps its own length; otherwise the DEVMODE's LengthTenthMm is used,
    // clamped so 0x80000000 becomes 0x7FFFFFFF, or 0 without a DEVMODE.
    const std::int32_t length = HasFixedLength(e) ? e.Length
                                : devmode ? static_cast<std::int32_t>(std::min<std::uint32_t>(devmode->priv.LengthTenthMm, 0x7FFFFFFF))
                                          : 0;
    PutSize(out.sizes, item, e.Width, length);
    if (!out.names.empty()) {
      PutName(out.names, item, inches ? FieldText(e.Record.head.szPaperName_inch) : FieldText(e.Record.head.szPaperName_mm));
    }
    PutId(out.ids, item, e.PaperId);
    ++item;
  }

  // The custom entry takes the width of the selected entry and the DEVMODE's length; without a
  // DEVMODE or with an empty table, the default size is used.
  if (devmode && !entries.empty()) {
    PutSize(out.sizes, item, SelectedEntry(*devmode, catalogue, user_formats).Width,
            static_cast<std::int32_t>(std::min<std::uint32_t>(devmode->priv.LengthTenthMm, 0x7FFFFFFF)));
  } else {
    PutSize(out.sizes, item, kDefaultPaperWidthTenthMm, kDefaultPaperLengthTenthMm);
  }
  // A missing driver string gives the custom entry an empty name.
  if (!out.names.empty()) PutName(out.names, item, LoadDriverString(kStringCustomSize).value_or(u""));
  PutId(out.ids, item, kCustomPaperId);
  ++item;

  for (std::size_t k = 0; k < formats.size(); ++k, ++item) {
    const UserFormat& f = *formats[k];
    // Cut, as ListPapers promises; a merge rounds the same length.
    std::int32_t length = static_cast<std::int32_t>(
        std::min<std::int64_t>(units::TenthMmFromHundredthMmTruncated(f.length_hundredth_mm), 0x7FFFFFFF));
    std::int32_t width = 0;
    // The width comes from the first entry of the same group, from base on, with the format's base
    // paper id; when none is found the width stays 0 and the format's own length is kept.
    for (std::size_t i = base; i < entries.size(); ++i) {
      const PaperEntry& e = entries[i];
      if (e.Group == group && e.PaperId == f.base_paper_id) {
        width = e.Width;
        if (HasFixedLength(e)) length = e.Length;
        break;
      }
    }
    PutSize(out.sizes, item, width, length);
    if (!out.names.empty()) PutName(out.names, item, FormatName(f, code_page));
    // User-format ids are numbered from 1 in the order FormatsOfGroup returns them.
    PutId(out.ids, item, UserFormatPaperId(static_cast<int>(k) + 1));
  }
  return static_cast<int>(item);
}

// The printer record is read only when a handle is given. The merge's result is discarded: the
// DEVMODE is returned as the merge leaves it.
Devmode BuildQueryDevmode(const platform::PrinterHandle* printer, std::u16string_view device_name,
                          const PaperCatalogue& catalogue, const InitInputs& inputs,
                          std::span<const std::uint8_t> devmode) {
  Devmode d;
  InitDevmode(d, device_name, catalogue, inputs);
  // The printer's record is read once, for its default and the merge inputs.
  std::optional<platform::PrinterInfo> info;
  if (printer) {
    if (auto read = platform::GetPrinter(printer)) info = std::move(*read);
  }
  (void)MergeEffectiveDevmode(d, info ? std::span<const std::uint8_t>(info->devmode) : std::span<const std::uint8_t>(),
                        devmode,
                        MakeMergeInputs(printer, info ? &*info : nullptr, catalogue, inputs.UserFormats(),
                                        d.pub.dmPaperSize));
  return d;
}

std::int32_t DeviceCapabilities(const platform::PrinterHandle* printer, std::u16string_view device_name,
                                std::uint16_t index, void* output, std::span<const std::uint8_t> devmode) {
  // Constant answers need neither the catalogue nor the store, so they come first.
  if (auto constant = ConstantAnswer(index, output)) return *constant;
  if (!IsKnownIndex(index)) return kCapabilityFailed;

  // Every read of the machine store below shares one transaction.
  const platform::StoreSnapshot snapshot;
  auto standalone = SharedCatalogue(printer);
  if (!standalone || !(*standalone)->catalogue.HasModelAndPapers()) return kCapabilityFailed;
  const PaperCatalogue& catalogue = (*standalone)->catalogue;
  const InitInputs inputs = ReadInitInputs();
  const std::span<const UserFormat> user_formats = inputs.UserFormats();
  const Devmode d = BuildQueryDevmode(printer, device_name, catalogue, inputs, devmode);

  if (NeedsForms(index)) {
    auto forms = platform::CountForms(printer);
    if (!forms || *forms == 0) return kCapabilityFailed;
  }

  switch (index) {
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES: {
      // With no output buffer only the count is returned; otherwise it sizes the one vector this
      // index needs.
      const int count = ListPapers(catalogue, user_formats, &d, {});
      if (!output) return count;
      const auto n = static_cast<std::size_t>(count);
      std::vector<char16_t> names;
      std::vector<std::uint16_t> ids;
      std::vector<std::int32_t> sizes;
      PaperListOut out;
      out.code_page = inputs.ansi_code_page;
      // Each index sizes exactly one vector and points one span at it; the others stay empty and
      // CopyOut skips them.
      if (index == DC_PAPERNAMES) names.resize(n * kPaperNameChars), out.names = names;
      if (index == DC_PAPERS) ids.resize(n), out.ids = ids;
      if (index == DC_PAPERSIZE) sizes.resize(2 * n), out.sizes = sizes;
      ListPapers(catalogue, user_formats, &d, out);
      CopyOut(output, names);
      CopyOut(output, ids);
      CopyOut(output, sizes);
      return count;
    }
    case DC_MINEXTENT: return kMinExtent;
    case DC_MAXEXTENT: return kMaxExtent;
    case DC_BINS:
      if (output) {
        // Only one bin is reported, the form source.
        const std::uint16_t bin = kBinFormSource;
        std::memcpy(output, &bin, sizeof bin);
      }
      return 1;
    case DC_BINNAMES: {
      if (!output) return 1;
      const auto name = LoadDriverString(kStringBinName);
      if (!name) return kCapabilityFailed;
      // A bin name fills its 24-character slot; a name of 24 has no terminator.
      std::vector<char16_t> slot(kBinNameChars, 0);
      // A shorter name is zero-padded to the full slot.
      std::copy_n(name->begin(), std::min(name->size(), kBinNameChars), slot.begin());
      CopyOut(output, slot);
      return 1;
    }
    case DC_ENUMRESOLUTIONS:
      // One resolution, written as an X and a Y pair of the default value.
      CopyOut(output, std::vector<std::int32_t>{kDefaultResolution, kDefaultResolution});
      return 1;
    case DC_MEDIAREADY: {
      if (!output) return 1;
      // The media is the paper the query DEVMODE selects by dmPaperSize; its name follows the
      // DEVMODE's unit, as in ListPapers.
      const FoundPaper found = FindPaper(catalogue, d.pub.dmPaperSize);
      if (!found) return kCapabilityFailed;
      const auto& head = found.record->head;
      char16_t name[kMediaNameChars];
      SetField(name, d.priv.Unit == 1 ? FieldText(head.szPaperName_inch) : FieldText(head.szPaperName_mm));
      // n counts the terminator, so the caller's buffer must hold the name plus one character, up
      // to kMediaNameChars.
      const std::size_t n = FieldText(name).size() + 1;
      std::memcpy(output, name, n * sizeof(char16_t));
      return 1;
    }
    default:
      return kCapabilityFailed;
  }
}

}  // namespace klm::driver
