/*
 * Overlays an installation-wide profile section of decimal integers onto a DEVMODE, and writes a
 * DEVMODE's values back to that section on request. ReadDefaultSettingsSource gathers the section
 * text and the user label formats. ApplyDefaultSettings parses the text once through Section and
 * reads each key into its field. ReadPaperSize and SetCutFlag handle the keys whose effects reach
 * other fields. The order of reads matters: the Y resolution is settled before a length is
 * converted with it, and SaveDefaultSettings writes the same keys only when "SaveSetting" is
 * nonzero, then clears that request.
 */
#include "driver-ui/core/default_settings.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <string>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/user_formats.h"
#include "paper-data/length_units.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace klm::driver {
namespace {

// The section as it stands in the file's bytes. Only keys present with a
// value are read, so a missing key (or file) changes nothing, not even
// through the effects a key has on other fields.
class Section {
 public:
  // The text is read once; each key is then looked up among its lines.
  explicit Section(std::string_view text) : lines_(platform::ReadProfileSection(text, kDefaultSection)) {}

  // The first line whose key matches, ignoring ASCII case, decides. A present but empty value
  // yields nothing, even if a later duplicate has one; otherwise the value is parsed with 0 as its
  // fallback.
  std::optional<std::uint32_t> Get(const char* key) const {
    for (const auto& line : lines_) {
      if (!platform::EqualsIgnoringAsciiCase(line.key, key)) continue;
      if (line.value.empty()) return std::nullopt;
      return platform::ParseProfileInt(line.value, 0);
    }
    return std::nullopt;
  }
  // Narrow fields take the low bits of what was read.
  template <typename Field>
  std::optional<std::uint32_t> Read(const char* key, Field& field) const {
    auto v = Get(key);
    // The full read value is returned, not the narrowed field, so callers such as SetCutFlag judge
    // what was written in the file; e.g. 70000 read into a 16-bit field stores 4464 but returns
    // 70000.
    if (v) field = static_cast<Field>(*v);
    return v;
  }

 private:
  // Parsed once in the constructor; Get scans it linearly for each key.
  std::vector<platform::ProfileLine> lines_;
};

void ReadPaperSize(const Section& s, Devmode& dm, const PaperCatalogue& catalogue,
                   const std::optional<std::vector<UserFormat>>& user_formats) {
  // With the key absent nothing below runs, so UserFormatNo and the applied paper keep their
  // previous values.
  const auto value = s.Read("PaperSize", dm.pub.dmPaperSize);
  if (!value) return;
  // Cleared first so that a plain catalogue id drops any user format number set before.
  dm.priv.UserFormatNo = 0;
  // The paper looked up is the narrowed field value unless a user format supplies its base paper.
  std::int64_t applied = dm.pub.dmPaperSize;
  // The number is recorded even when the group has no such record, and applied then stays the raw
  // id. In the tests, 318 with two group-0 formats records 2 and applies the second format's base
  // paper 400, while 319 records 3 and looks up 319 itself.
  if (const int number = UserFormatNumberOf(static_cast<int>(std::min<std::uint32_t>(*value, 0xFFFF)));
      number != 0 && user_formats) {
    dm.priv.UserFormatNo = static_cast<std::uint8_t>(number);
    // Numbered among the formats of the DEVMODE's paper group, as a merge
    // of this DEVMODE will number them.
    if (const UserFormat* f = FormatOfNumber(*user_formats, dm.priv.PaperGroup, number)) applied = f->base_paper_id;
  }
  // Without a model and papers the size and format number are stored, but no paper is applied.
  if (!catalogue.HasModelAndPapers()) return;
  if (auto found = FindPaper(catalogue, static_cast<int>(applied))) {
    // The last argument tells ApplyPaper whether a user format is in effect.
    ApplyPaper(dm, *found.record, found.index, catalogue.model->bySeriesCode,
               dm.priv.UserFormatNo != 0);
  }
}

// Only a key that was present changes the flag, and other bits are left as they are.
// set_when_nonzero picks the polarity: "CutAtEnd" passes false, so CutAtEnd=0 sets CUT_NOT_AT_END
// and 1 clears it, while the other keys set their flag on any nonzero value.
void SetCutFlag(AppExtension& ext, std::uint32_t flag, std::optional<std::uint32_t> value,
                bool set_when_nonzero) {
  if (!value) return;
  const bool on = (*value != 0) == set_when_nonzero;
  ext.ExtCutFlags = on ? (ext.ExtCutFlags | flag) : (ext.ExtCutFlags & ~flag);
}

}  // namespace

DefaultSettingsSource ReadDefaultSettingsSource(const std::filesystem::path& file,
                                                const std::filesystem::path& user_formats) {
  DefaultSettingsSource source;
  // An unreadable file leaves text empty, which the header states changes nothing when applied.
  if (auto bytes = platform::ReadWholeFile(file)) {
    source.text.assign(bytes->begin(), bytes->end());
  }
  if (auto mapped = MapUserFormats(user_formats)) {
    // Only the first count records are kept. The optional stays empty when the formats can't be
    // mapped, and ReadPaperSize then ignores user format numbers.
    source.user_formats.emplace(mapped->records.begin(), mapped->records.begin() + mapped->count);
  }
  return source;
}

void ReadDefaultSettings(Devmode& dm, const PaperCatalogue& catalogue,
                         const std::filesystem::path& file,
                         const std::filesystem::path& user_formats) {
  // Reads both files afresh on every call.
  ApplyDefaultSettings(dm, catalogue, ReadDefaultSettingsSource(file, user_formats));
}

void ApplyDefaultSettings(Devmode& dm, const PaperCatalogue& catalogue, const DefaultSettingsSource& source) {
  const Section s(source.text);
  auto& pub = dm.pub;
  auto& priv = dm.priv;
  s.Read("Resolution", pub.dmPrintQuality);
  // A resolution of 0 or below would break every length conversion.
  if (auto y = s.Get("YResolution"); y && static_cast<std::int16_t>(*y) > 0) {
    // The int16 cast keeps the low 16 bits, so -300 or 65536 both fail the test above and leave
    // the old resolution in place.
    pub.dmYResolution = static_cast<std::int16_t>(*y);
  }
  // Read after YResolution so the length is converted at the new resolution. For example, 1200
  // dots at 600 give (1200 × 25400 / 600 + 50) / 100 = 508 tenths of a millimetre.
  if (auto length = s.Get("Length")) {
    priv.Length = *length;
    priv.Ext.ExtLength = *length;
    // No length without a positive resolution (never so in a driver default).
    const std::int64_t tenth_mm =
        pub.dmYResolution > 0 ? units::TenthMmFromDots(*length, pub.dmYResolution) : 0;
    // The same converted value goes to both fields; the public one keeps only 16 bits.
    pub.dmPaperLength = static_cast<std::int16_t>(tenth_mm);
    priv.LengthTenthMm = static_cast<std::uint32_t>(tenth_mm);
  }
  // The extension copy is updated only when Feed was present.
  if (s.Read("Feed", priv.Feed)) priv.Ext.ExtFeed = priv.Feed;
  // Read after Length and Feed, so any field ApplyPaper sets wins over the values read above.
  ReadPaperSize(s, dm, catalogue, source.user_formats);
  s.Read("Orientation", pub.dmOrientation);
  s.Read("Copies", pub.dmCopies);
  // SetCollate sets both collate fields; any nonzero value, e.g. 2, collates.
  if (auto collate = s.Get("Collate")) SetCollate(dm, *collate != 0);
  s.Read("ReverseOrder", priv.ReverseOrder);
  s.Read("QualityMode", priv.QualityMode);
  s.Read("StartPrinting", priv.StartPrinting);
  s.Read("Halftone", priv.Halftone);
  s.Read("Contrast", priv.Contrast);
  s.Read("Brightness", priv.Brightness);
  // Each cut key stores its own field and, when present, also sets or clears its bit in the
  // extension flags.
  SetCutFlag(priv.Ext, CUT_TAIL, s.Read("TailCut", priv.TailCut), true);
  SetCutFlag(priv.Ext, CUT_NOT_AT_END, s.Read("CutAtEnd", priv.CutAtEnd), false);
  SetCutFlag(priv.Ext, CUT_EVERY, s.Read("CutEvery", priv.CutEvery), true);
  // Masked rather than narrowed through Read, e.g. 300 stores 44.
  if (auto n = s.Get("CutEveryNum")) priv.CutEveryNum = *n & 0xFF;
  SetCutFlag(priv.Ext, CUT_MIRROR, s.Read("Mirror", priv.Mirror), true);
  s.Read("Unit", priv.Unit);
  s.Read("CutRearBlank", priv.CutRearBlank);
  s.Read("DistributedPrinting", priv.DistributedPrinting);
}

bool SaveDefaultSettings(const DevmodePublic* pub, const PrivDevmode* priv,
                         const PaperCatalogue& catalogue, bool applied,
                         const std::filesystem::path& file) {
  // These refusals return before the file is touched, so a pending "SaveSetting" request survives
  // them.
  if (pub == nullptr || priv == nullptr || !catalogue.HasModelAndPapers()) return false;
  // An absent or zero request writes nothing, not even the reset below.
  if (platform::GetProfileInt(file, kDefaultSection, "SaveSetting", 0) == 0) return false;
  auto write = [&](const char* key, const std::string& value) {
    return platform::WriteProfileString(file, kDefaultSection, key, value);
  };
  bool written = false;
  if (applied) {
    // u writes each field through the unsigned type of its own width, e.g. a 16-bit -1 as 65535,
    // which Read narrows back to the same bits. i writes Contrast and Brightness as signed ints,
    // e.g. -5.
    auto u = [](auto v) { return std::to_string(static_cast<std::make_unsigned_t<decltype(v)>>(v)); };
    auto i = [](auto v) { return std::to_string(static_cast<int>(v)); };
    const std::pair<const char*, std::string> values[] = {
        {"Length", u(priv->Length)},
        {"Feed", u(priv->Feed)},
        {"PaperSize", u(pub->dmPaperSize)},
        {"Resolution", u(pub->dmPrintQuality)},
        {"YResolution", u(pub->dmYResolution)},
        {"Orientation", u(pub->dmOrientation)},
        {"Copies", u(pub->dmCopies)},
        {"Collate", u(priv->Collate)},
        {"ReverseOrder", u(priv->ReverseOrder)},
        {"QualityMode", u(priv->QualityMode)},
        {"StartPrinting", u(priv->StartPrinting)},
        {"Halftone", u(priv->Halftone)},
        {"Contrast", i(priv->Contrast)},
        {"Brightness", i(priv->Brightness)},
        {"TailCut", u(priv->TailCut)},
        {"CutAtEnd", u(priv->CutAtEnd)},
        {"CutEvery", u(priv->CutEvery)},
        {"CutEveryNum", u(priv->CutEveryNum)},
        {"Mirror", u(priv->Mirror)},
        {"Unit", u(priv->Unit)},
        {"CutRearBlank", u(priv->CutRearBlank)},
        {"DistributedPrinting", u(priv->DistributedPrinting)},
    };
    written = true;
    // write is called before the &&, so every key is attempted even after one fails; written ends
    // true only if all succeeded.
    for (const auto& [key, value] : values) written = write(key, value) && written;
  }
  (void)write("SaveSetting", "0");
  return written;
}

}  // namespace klm::driver
