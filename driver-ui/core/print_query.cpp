/*
 * Decides whether a queued job may print. The driver defaults are built and the job's DEVMODE is
 * merged as a check; then the spooler form is looked up on a copy of the job's public part. A job
 * is held only when the form matches exactly and a well-formed tray-form table lists no tray with
 * that form; every other outcome lets the job print.
 */
#include "driver-ui/core/print_query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver-ui/core/devmode_copy.h"
#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/core/paper_catalogue.h"
#include "driver-ui/core/shared_catalogue.h"
#include "driver-ui/core/user_formats.h"
#include "paper-data/length_units.h"
#include "platform/byte_io.h"
#include "platform/codepage.h"

namespace klm::driver {
namespace {

// 1000 micrometres, so a size matches a form within 1 mm in either direction.
constexpr std::int64_t kFormTolerance = 1000;  // micrometres

char16_t FoldCase(char16_t c) {
  // Shifts ASCII capitals and Latin-1 capitals 0xC0..0xDE (except 0xD7) up by 32; for example 0xC9
  // becomes 0xE9. Every other code unit is unchanged.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// Fills the DEVMODE from form i. Sizes are truncated to tenths of a millimetre, so a 210500 µm
// width gives 2105.
FormMatch TakeForm(std::span<const platform::FormInfo> forms, std::size_t i, DevmodePublic& d,
                   platform::FormInfo& out) {
  out = forms[i];
  // Any orientation other than 1 swaps width and length.
  const bool portrait = d.dmOrientation == 1;
  // Cut, so that the DEVMODE's size never exceeds the form's.
  const auto w = static_cast<std::int16_t>(
      std::clamp<std::int64_t>(units::TenthMmFromMicrometresTruncated(out.width_um), -32768, 32767));
  const auto h = static_cast<std::int16_t>(
      std::clamp<std::int64_t>(units::TenthMmFromMicrometresTruncated(out.height_um), -32768, 32767));
  d.dmPaperWidth = portrait ? w : h;
  d.dmPaperLength = portrait ? h : w;
  d.dmFields |= DM_FORMNAME;
  // dmPaperSize is 1-based, which matches FindFormIn's rule that paper size n is the n-th form.
  d.dmPaperSize = static_cast<std::int16_t>(i + 1);
  SetField(d.dmFormName, platform::Utf8ToUtf16(out.name));
  return FormMatch::Form;
}

// The job's public part as far as it has one; fields it lacks read as 0.
DevmodePublic JobPublicPart(std::span<const std::uint8_t> bytes) {
  DevmodePublic pub;
  // Zeroing first makes every field the job's bytes do not reach read as 0.
  std::memset(&pub, 0, sizeof pub);
  const auto header = ReadDevmodeHeader(bytes);
  if (!header) return pub;
  // Copies the smallest of the declared size, the struct size and the buffer; a 100-byte header
  // copies only 100 bytes.
  const std::size_t n = std::min({std::size_t{header->size}, sizeof pub, bytes.size()});
  std::memcpy(&pub, bytes.data(), n);
  return pub;
}

void WriteReason(DevQueryPrintInfo& info, std::u16string_view text) {
  // cchNeeded counts the terminator and is set even when there is no buffer.
  info.cchNeeded = static_cast<std::uint32_t>(text.size() + 1);
  if (!info.pszErrorStr || info.cchErrorStr == 0) return;
  // One character is kept back for the terminator: with 20 characters of room, 19 are copied.
  std::size_t n = std::min<std::size_t>(text.size(), info.cchErrorStr - 1);
  // Half a surrogate pair is no character; the cut ends before it.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::copy_n(text.data(), n, info.pszErrorStr);
  info.pszErrorStr[n] = 0;
}

}  // namespace

FormMatch FindFormIn(std::span<const platform::FormInfo> forms, DevmodePublic& d, platform::FormInfo& out) {
  if (forms.empty()) return FormMatch::Undecided;
  // Explicit dimensions take priority over paper size and form name, but only when both are
  // positive.
  if ((d.dmFields & DM_PAPERWIDTH) && (d.dmFields & DM_PAPERLENGTH) && d.dmPaperWidth > 0 &&
      d.dmPaperLength > 0) {
    std::int64_t w = units::MicrometresFromTenthMm(d.dmPaperWidth);
    std::int64_t l = units::MicrometresFromTenthMm(d.dmPaperLength);
    // The job's size is turned into form orientation before it is compared.
    if (d.dmOrientation != 1) std::swap(w, l);
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (std::llabs(forms[i].width_um - w) <= kFormTolerance &&
          std::llabs(forms[i].height_um - l) <= kFormTolerance) {
        return TakeForm(forms, i, d, out);
      }
    }
    // The custom result is zeroed, so its left and top margins are 0.
    out = platform::FormInfo{};
    out.width_um = out.right_um = static_cast<std::int32_t>(w);
    out.height_um = out.bottom_um = static_cast<std::int32_t>(l);
    return FormMatch::Custom;
  }
  if (d.dmFields & DM_PAPERSIZE) {
    // A paper index outside 1..forms.size() is not clamped; the answer is Undecided.
    if (d.dmPaperSize < 1 || static_cast<std::size_t>(d.dmPaperSize) > forms.size()) return FormMatch::Undecided;
    return TakeForm(forms, static_cast<std::size_t>(d.dmPaperSize - 1), d, out);
  }
  if (d.dmFields & DM_FORMNAME) {
    const std::u16string_view name = FieldText(d.dmFormName);
    // The first form whose name matches without regard to case wins.
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (EqualIgnoringCase(platform::Utf8ToUtf16(forms[i].name), name)) return TakeForm(forms, i, d, out);
    }
  }
  return FormMatch::Undecided;
}

FormMatch FindFormForDevmode(const platform::PrinterHandle* printer, DevmodePublic& devmode,
                             platform::FormInfo& form) {
  auto forms = platform::EnumForms(printer);
  if (!forms) return FormMatch::Undecided;
  return FindFormIn(*forms, devmode, form);
}

TrayFormLookup FindTrayForm(std::span<const std::uint8_t> table, std::u16string_view form_name) {
  if (table.size() < 2) return TrayFormLookup::Malformed;
  // The size word is little-endian: the bytes 0x40 0x00 give 64.
  const std::size_t size_word = table[0] | std::size_t{table[1]} << 8;
  const std::size_t end = std::min(size_word, table.size());
  std::size_t at = 2;
  // Reads one terminated string; false when it runs past the end.
  auto read_string = [&](std::u16string& s) {
    s.clear();
    for (;;) {
      if (at + 2 > end) return false;
      const auto c = static_cast<char16_t>(platform::LoadLe16(table, at));
      at += 2;
      if (c == 0) return true;
      s.push_back(c);
    }
  };
  std::u16string tray, form, third;
  for (;;) {
    if (!read_string(tray)) return TrayFormLookup::Malformed;
    // An empty tray name ends the list, so the form was not found in any tray.
    if (tray.empty()) return TrayFormLookup::NotLoaded;
    if (!read_string(form) || !read_string(third) || at + 2 > end) return TrayFormLookup::Malformed;
    at += 2;  // flag word
    // Compares code unit for code unit, so case matters here, unlike the name match in FindFormIn.
    if (form == form_name) return TrayFormLookup::Loaded;
  }
}

std::optional<std::vector<std::uint8_t>> ReadTrayFormTable(const platform::PrinterHandle* printer) {
  auto size = platform::GetPrinterData(printer, "TrayFormSize");
  if (!size) return std::nullopt;
  const auto declared = size->AsDword();
  if (!declared || *declared == 0) return std::nullopt;
  auto table = platform::GetPrinterData(printer, "TrayFormTable");
  if (!table || table->data.size() < 2) return std::nullopt;
  const std::uint32_t size_word = table->data[0] | std::uint32_t{table->data[1]} << 8;
  // A table whose own size word disagrees with "TrayFormSize" is treated as absent.
  if (size_word != *declared) return std::nullopt;
  return std::move(table->data);
}

std::u16string FormNotLoadedMessage(std::u16string_view form_name) {
  return u"The form \"" + std::u16string(form_name) + u"\" is not loaded in any tray of the printer.";
}

bool DevQueryPrint(DevQueryPrintInfo* info) {
  // Without a record or a job DEVMODE, the job may print.
  if (!info || !info->pDevMode) return true;
  const auto* printer = static_cast<const platform::PrinterHandle*>(info->hPrinter);
  const auto job = ForeignDevmodeBytes(info->pDevMode);

  const InitInputs inputs = ReadInitInputs();
  auto standalone = SharedCatalogue(printer);
  if (!standalone || !(*standalone)->catalogue.HasModelAndPapers()) return true;
  const PaperCatalogue& catalogue = (*standalone)->catalogue;
  Devmode d;
  InitDevmode(d, u"", catalogue, inputs);
  // The merged result is only a check: when the merge refuses the job, it may print.
  if (!MergeEffectiveDevmode(d, {}, job, MakeMergeInputs(printer, catalogue, inputs.UserFormats(), d.pub.dmPaperSize)))
    return true;

  // A yes/no question: the form is looked up on a private copy of the job's settings.
  DevmodePublic copy = JobPublicPart(job);
  platform::FormInfo form;
  // Custom or Undecided results let the job print; only an exact form can hold it.
  if (FindFormForDevmode(printer, copy, form) != FormMatch::Form) return true;

  const auto table = ReadTrayFormTable(printer);
  if (!table) return true;
  const std::u16string form_name = platform::Utf8ToUtf16(form.name);
  // Loaded and Malformed both let the job print; only NotLoaded holds it.
  if (FindTrayForm(*table, form_name) != TrayFormLookup::NotLoaded) return true;

  WriteReason(*info, FormNotLoadedMessage(form_name));
  return false;
}

}  // namespace klm::driver
