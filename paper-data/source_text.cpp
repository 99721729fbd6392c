/*
 * Converts between paper records held in memory and their editable profile-style text, in both
 * directions. SourceText indexes a whole text once: each section and key line becomes offsets into
 * its own bytes, and both are stably sorted by name without regard to ASCII case, so Value finds
 * the first occurrence with a binary search. ReadSourceHeader and ReadSourcePaper pull values
 * through Value, cut them to byte or UTF-16 limits, and stop at the first value that is missing or
 * unusable. FormatSource builds CRLF text through Writer, which keeps the first failure, and
 * WriteSource writes that text only when formatting succeeded. Three key tables drive both the
 * writing and the reading.
 */
#include "paper-data/source_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text_split.h"

namespace klm::paperdata {

// Stringizes the member name into the key text and takes its byte offset in PaperRecordHead, so a
// key's name and its place in `head` come from the same token.
#define KLM_HEAD_KEY(name, is_signed) \
  PaperNumberKey { #name, offsetof(PaperRecordHead, name), is_signed }

// Entries of one section must stand together: FormatSource opens a new section header whenever
// `section` changes. ReadSourceHeader reads the keys in this order and stops at the first bad one.
const std::array<HeaderKey, 18> kHeaderKeys = {{
    {"Version", "FormatVersion", &SourceHeader::FormatVersion},
    {"Version", "ModelVersion", &SourceHeader::ModelVersion},
    {"Version", "OutputFileName", &SourceHeader::OutputFileName},
    {"Model", "bySeriesCode", &SourceHeader::bySeriesCode},
    {"Model", "byModelCode", &SourceHeader::byModelCode},
    {"Model", "dmDeviceName", &SourceHeader::dmDeviceName},
    {"Model", "dwHeadPinNum", &SourceHeader::dwHeadPinNum},
    {"Model", "dwDeviceAbility01", &SourceHeader::dwDeviceAbility01},
    {"Model", "dwDeviceAbility02", &SourceHeader::dwDeviceAbility02},
    {"Model", "wMinCopies", &SourceHeader::wMinCopies},
    {"Model", "wMaxCopies", &SourceHeader::wMaxCopies},
    {"Model", "wMinCutEveryNum", &SourceHeader::wMinCutEveryNum},
    {"Model", "wMaxCutEveryNum", &SourceHeader::wMaxCutEveryNum},
    {"Model", "nDefaultPaperSize", &SourceHeader::nDefaultPaperSize},
    {"Model", "nDefaultPaperLength", &SourceHeader::nDefaultPaperLength},
    {"Model", "nDefaultPaperLengthRes", &SourceHeader::nDefaultPaperLengthRes},
    {"Model", "wResolutionNum", &SourceHeader::wResolutionNum},
    {"Model", "wResolutions", &SourceHeader::wResolutions},
}};

// Used in this order by the writer (after the numeric keys), by the reader, and by
// SourcePaper::operator==.
const std::array<PaperTextKey, 18> kPaperTextKeys = {{
    {"nSensorID", &SourcePaper::nSensorID},
    {"byRollWidMm", &SourcePaper::byRollWidMm},
    {"byHeadDivide", &SourcePaper::byHeadDivide},
    {"nDieStartPlus", &SourcePaper::nDieStartPlus},
    {"nDieStartRevPlus", &SourcePaper::nDieStartRevPlus},
    {"wDieStartFwdPlus", &SourcePaper::wDieStartFwdPlus},
    {"nAfterFeedPlus", &SourcePaper::nAfterFeedPlus},
    {"wPafMediaID", &SourcePaper::wPafMediaID},
    {"PresetBlkPos1_1", &SourcePaper::PresetBlkPos1_1},
    {"PresetBlkPos2_1", &SourcePaper::PresetBlkPos2_1},
    {"PresetBlkPos2_2", &SourcePaper::PresetBlkPos2_2},
    {"PresetBlkPos3_1", &SourcePaper::PresetBlkPos3_1},
    {"PresetBlkPos3_2", &SourcePaper::PresetBlkPos3_2},
    {"PresetBlkPos3_3", &SourcePaper::PresetBlkPos3_3},
    {"szSizeMM", &SourcePaper::szSizeMM},
    {"szSizeIN", &SourcePaper::szSizeIN},
    {"MediaAtrInfo", &SourcePaper::MediaAtrInfo},
    {"reserved_12_", &SourcePaper::reserved_12_},
}};

// GetHead and SetHead move exactly two bytes at each offset, so every field listed here is handled
// as a 16-bit value. The reader sets the fields in this table's order. The writer uses its own key
// list, which puts the clip keys in a different order.
const std::array<PaperNumberKey, 24> kPaperNumberKeys = {{
    KLM_HEAD_KEY(nType, true),           KLM_HEAD_KEY(nPaperSize, true),
    KLM_HEAD_KEY(nPaperWidth, true),     KLM_HEAD_KEY(nImageAreaWidth, true),
    KLM_HEAD_KEY(nPaperWidthRes, true),  KLM_HEAD_KEY(nImageAreaWidthRes, true),
    KLM_HEAD_KEY(nPaperLength, true),    KLM_HEAD_KEY(nImageAreaLength, true),
    KLM_HEAD_KEY(nPaperLengthRes, true), KLM_HEAD_KEY(nImageAreaLengthRes, true),
    KLM_HEAD_KEY(nPhysicalOffsetX, true), KLM_HEAD_KEY(nPhysicalOffsetY, true),
    KLM_HEAD_KEY(wPinOffsetLeft, false), KLM_HEAD_KEY(wPinOffsetRight, false),
    KLM_HEAD_KEY(nMaxFeed, true),        KLM_HEAD_KEY(nMaxLength, true),
    KLM_HEAD_KEY(nMinLength, true),      KLM_HEAD_KEY(wSplit, false),
    KLM_HEAD_KEY(nClipInfoLeft, true),   KLM_HEAD_KEY(nClipInfoTop, true),
    KLM_HEAD_KEY(nClipInfoRight, true),  KLM_HEAD_KEY(nClipInfoBottom, true),
    KLM_HEAD_KEY(nVirtualOffsetX, true), KLM_HEAD_KEY(nVirtualOffsetY, true),
}};
#undef KLM_HEAD_KEY

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
// Byte limit on read for header values and paper texts. kCompatibleMax is the limit for
// nCompatiblePaperSizes alone.
constexpr std::size_t kTextMax = 259;
constexpr std::size_t kCompatibleMax = 254;
// Each banner line of the written comment block is ';' followed by these stars; the static_assert
// holds their count at 54.
constexpr const char* kStars = "******************************************************";
static_assert(std::char_traits<char>::length(kStars) == 54);

std::string_view Trim(std::string_view s) { return platform::Trim(s, kBlanks); }

// memcpy reads the two bytes at a raw offset without an aligned or typed access to the struct.
std::uint16_t GetHead(const PaperRecordHead& head, std::size_t offset) {
  std::uint16_t v;
  std::memcpy(&v, reinterpret_cast<const std::byte*>(&head) + offset, sizeof v);
  return v;
}
void SetHead(PaperRecordHead& head, std::size_t offset, std::uint16_t v) {
  std::memcpy(reinterpret_cast<std::byte*>(&head) + offset, &v, sizeof v);
}

// Linear search over 24 entries, called once per numeric key while writing a paper.
const PaperNumberKey& NumberKey(std::string_view name) {
  for (const PaperNumberKey& k : kPaperNumberKeys) {
    if (name == k.key) return k;
  }
  return kPaperNumberKeys[0];  // unreachable for the names used below
}

// Quotes a value the reader would otherwise change (outer blanks, an outer
// pair of quotes); the reader strips exactly that one pair again.
std::string Quoted(std::string_view v) {
  const bool outer_blank =
      !v.empty() && (kBlanks.find(v.front()) != std::string_view::npos ||
                     kBlanks.find(v.back()) != std::string_view::npos);
  // Example: the value 'a' (with its single quotes) is written as "'a'" in double quotes; the
  // reader's Unquote strips only the outer double quotes and gives back 'a'. A value with
  // mismatched ends, such as "x', is not an outer pair, so it is written bare.
  const bool outer_quotes =
      v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  if (outer_blank || outer_quotes) return "\"" + std::string(v) + "\"";
  return std::string(v);
}

// Collects CRLF-terminated lines. After a failure it keeps writing, but FormatSource then returns
// only the recorded error.
class Writer {
 public:
  void Line(std::string_view s) {
    out_.append(s);
    out_.append("\r\n");
  }
  void Section(std::string_view name) { Line("[" + std::string(name) + "]"); }
  // A value holding CR or LF would split into further lines on reading. Such a key is left out and
  // the failure is recorded.
  void Key(std::string_view key, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      Fail("value of " + std::string(key) + " holds a line break");
      return;
    }
    Line(std::string(key) + "=" + Quoted(value));
  }
  // Only the first failure is kept, so the message names the earliest value that could not be
  // written.
  void Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }
  const std::string& error() const { return error_; }
  // Non-const, so FormatSource can move the finished text out.
  std::string& text() { return out_; }

 private:
  std::string out_;
  std::string error_;
};

// Every caller passes a value that fits in long long. For the hex formats the value is never
// negative, so "%llx" prints it unchanged; 32 bytes hold any of these results.
std::string Printf(const char* format, long long v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Writes one Paper section: the four UTF-16 texts converted to the code page, the 24 head numbers,
// the remaining numbers and texts, then a lone "0" line and a blank line, the same way each header
// section ends.
void WritePaper(Writer& w, const SourcePaper& p, int number, std::uint32_t code_page) {
  w.Section(PaperSectionName(number));
  // A name with no form in the code page records a failure and leaves its key out.
  auto name = [&](const char* key, std::u16string_view text) {
    auto ansi = platform::FromUtf16(text, code_page);
    if (!ansi) {
      w.Fail(std::string(key) + " of " + PaperSectionName(number) +
             " has no form in the ANSI code page");
      return;
    }
    w.Key(key, *ansi);
  };
  name("szPaperName_mm", FieldText(p.head.szPaperName_mm));
  name("szPaperName_inch", FieldText(p.head.szPaperName_inch));
  name("szPaperWidthString_inch", FieldText(p.head.szPaperWidthString_inch));
  name("szPaperLengthString_inch", FieldText(p.head.szPaperLengthString_inch));
  auto number_key = [&](const char* key) {
    const PaperNumberKey& k = NumberKey(key);
    const std::uint16_t raw = GetHead(p.head, k.offset);
    // Example: nType -2 is raw 0xFFFE, becomes int16 -2 and then uint32 0xFFFFFFFE, and is printed
    // as "0xfffffffe". Reading it back parses 0xFFFFFFFE, and the 16-bit cast gives 0xFFFE again.
    // 74 prints as "0x4a".
    if (k.offset == offsetof(PaperRecordHead, nType)) {
      // Sign-extended, as the 32-bit "%x" of the value prints it.
      w.Key(key, Printf("0x%llx", static_cast<std::uint32_t>(static_cast<std::int16_t>(raw))));
    } else if (k.is_signed) {
      // Raw 0xFFFF prints as "-1". The reader parses that to 0xFFFFFFFF, and the 16-bit cast
      // restores 0xFFFF.
      w.Key(key, Printf("%lld", static_cast<std::int16_t>(raw)));
    } else {
      // Unsigned fields print their raw value; for example, 0xFFFF prints as 65535.
      w.Key(key, Printf("%lld", raw));
    }
  };
  // The file's key order. The clip keys run Left, Right, Top, Bottom here, unlike the memory order
  // of kPaperNumberKeys.
  for (const char* key :
       {"nType", "nPaperSize", "nPaperWidth", "nImageAreaWidth", "nPaperWidthRes",
        "nImageAreaWidthRes", "nPaperLength", "nImageAreaLength", "nPaperLengthRes",
        "nImageAreaLengthRes", "nPhysicalOffsetX", "nPhysicalOffsetY", "wPinOffsetLeft",
        "wPinOffsetRight", "nMaxFeed", "nMaxLength", "nMinLength", "wSplit", "nClipInfoLeft",
        "nClipInfoRight", "nClipInfoTop", "nClipInfoBottom", "nVirtualOffsetX",
        "nVirtualOffsetY"}) {
    number_key(key);
  }
  w.Key("nCompatiblePaperSizes", p.nCompatiblePaperSizes);
  // Eight hex digits, zero-padded; for example, 2 is written as 0x00000002.
  w.Key("dwPaperAbility01", Printf("0x%08llx", p.dwPaperAbility01));
  w.Key("dwPaperAbility02", Printf("0x%08llx", p.dwPaperAbility02));
  w.Key("byReserved001", p.byReserved001);
  w.Key("byEnergyRank", Printf("%lld", p.byEnergyRank));
  w.Key("lblPitchDot", Printf("%lld", p.lblPitchDot));
  w.Key("markNoChkValu", Printf("%lld", p.markNoChkValu));
  for (const PaperTextKey& k : kPaperTextKeys) w.Key(k.key, p.*k.value);
  // The reader indexes this "0" line as a key named "0" with no value; no lookup asks for it.
  w.Line("0");
  w.Line("");
}

}  // namespace

// `head` is compared byte for byte, so bytes after each UTF-16 terminator count too. CopyToField
// zero-fills the whole field, so two reads of the same text compare equal.
bool SourcePaper::operator==(const SourcePaper& o) const {
  if (std::memcmp(&head, &o.head, sizeof head) != 0) return false;
  for (const PaperTextKey& k : kPaperTextKeys) {
    if (this->*k.value != o.*k.value) return false;
  }
  return byReserved001 == o.byReserved001 && preset == o.preset &&
         nCompatiblePaperSizes == o.nCompatiblePaperSizes &&
         dwPaperAbility01 == o.dwPaperAbility01 && dwPaperAbility02 == o.dwPaperAbility02 &&
         byEnergyRank == o.byEnergyRank && lblPitchDot == o.lblPitchDot &&
         markNoChkValu == o.markNoChkValu;
}

std::string PaperSectionName(int k) {
  char buffer[24];
  // For example, 0 gives "Paper00", 7 gives "Paper07" and 100 gives "Paper100"; 24 bytes hold any
  // int.
  std::snprintf(buffer, sizeof buffer, "Paper%02d", k);
  return buffer;
}

namespace {

// Orders names so that the profile engine's equal ones (ASCII letters
// without regard to case, every other byte as it is) are neighbours: shorter
// first, which settles most comparisons before a byte is read.
using platform::CompareIgnoringAsciiCase;

// Strips one pair of matching quotes of either kind. For example, 'x' becomes x, while "x' is
// returned unchanged.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

SourceText::SourceText(std::string bytes, std::uint32_t code_page)
    : text_(std::move(bytes)), code_page_(code_page != 0 ? code_page : platform::AnsiCodePage()) {
  const std::string_view all(text_);
  auto span = [&](std::string_view part) {
    // An empty part becomes Span{} and is not located in text_; At then returns an empty view.
    return part.empty() ? Span{} : Span{static_cast<std::size_t>(part.data() - all.data()), part.size()};
  };
  // Lines as the profile engine reads them: '\n' ends one, blanks (CR among
  // them) around it do not count; ';' starts a comment, '[' a section header,
  // any other line is a key, the whole line when it has no '='.
  for (std::size_t pos = 0; pos < all.size();) {
    // A line ends at '\n', and the last line may run to the end of the text. Trimming removes a CR
    // before the '\n'. A CR inside a line stays, so "A=1\rB=2" is one key A with the value
    // "1\rB=2".
    const std::size_t nl = all.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? all.size() : nl;
    const std::string_view line = Trim(all.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The header name runs up to the last ']' if there is one, else to the end of the line. For
      // example, "[Paper01]]" names "Paper01]", "\t[Paper02] tail" names "Paper02", and "[Paper00"
      // names "Paper00".
      std::string_view inner = line.substr(1);
      const auto close = inner.rfind(']');
      if (close != std::string_view::npos) inner = inner.substr(0, close);
      // The new section's keys start at the current end of keys_, and each following key line adds
      // to key_count.
      sections_.push_back({span(Trim(inner)), keys_.size(), 0});
      continue;
    }
    if (sections_.empty()) continue;  // lines before the first header belong to no section
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      // A line without '=' is a key whose value is empty, so Value returns "" for it.
      keys_.push_back({span(line), Span{}});
    } else {
      // For example, "  a  =  3" gives the name "a" and the value "3"; any quotes stay on the
      // value until Value strips them.
      keys_.push_back({span(Trim(line.substr(0, eq))), span(Trim(line.substr(eq + 1)))});
    }
    ++sections_.back().key_count;
  }
  // Stable sorts: of equal names the first in the file comes first, and the
  // engine reads only that one.
  for (const Section& s : sections_) {
    const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(s.first_key);
    // Sorting is stable, so of keys whose names differ only in case, the first in the file comes
    // first, and lower_bound in Value finds it.
    std::stable_sort(first, first + static_cast<std::ptrdiff_t>(s.key_count), [&](const Key& a, const Key& b) {
      return CompareIgnoringAsciiCase(At(a.name), At(b.name)) < 0;
    });
  }
  // Sorting sections moves no keys: each Section carries its own first_key and key_count, so its
  // range in keys_ stays valid.
  std::stable_sort(sections_.begin(), sections_.end(), [&](const Section& a, const Section& b) {
    return CompareIgnoringAsciiCase(At(a.name), At(b.name)) < 0;
  });
}

Result<SourceText> SourceText::Load(const std::filesystem::path& path, std::uint32_t code_page) {
  // The path is matched without regard to case; a read failure passes its error through.
  auto bytes = platform::ReadWholeFile(platform::ResolveCaseInsensitive(path));
  if (!bytes) return bytes.error();
  return SourceText(std::string(bytes->begin(), bytes->end()), code_page);
}

const SourceText::Section* SourceText::Find(std::string_view section) const {
  // Finds the first section whose name equals `section` without regard to ASCII case. Of repeated
  // sections, only the first one's keys are ever searched.
  const auto it = std::lower_bound(sections_.begin(), sections_.end(), section,
                                   [&](const Section& s, std::string_view name) {
                                     return CompareIgnoringAsciiCase(At(s.name), name) < 0;
                                   });
  if (it == sections_.end() || CompareIgnoringAsciiCase(At(it->name), section) != 0) return nullptr;
  return &*it;
}

bool SourceText::HasSection(std::string_view section) const { return Find(section) != nullptr; }

std::optional<std::string> SourceText::Value(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return std::nullopt;
  const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(s->first_key);
  const auto last = first + static_cast<std::ptrdiff_t>(s->key_count);
  const auto it = std::lower_bound(first, last, key, [&](const Key& k, std::string_view name) {
    return CompareIgnoringAsciiCase(At(k.name), name) < 0;
  });
  if (it == last || CompareIgnoringAsciiCase(At(it->name), key) != 0) return std::nullopt;
  // Unquoting runs after the trim done at indexing, so blanks inside the quotes are kept.
  const std::string_view value = Unquote(At(it->value));
  // Values are C strings to every reader of the format: a NUL ends them.
  return std::string(value.substr(0, value.find('\0')));
}

std::uint32_t ProfileIntValue(const std::optional<std::string>& value, std::int32_t fallback) {
  // The fallback is returned for a missing key only. The parser handles an empty value, which the
  // header describes as also giving the fallback.
  return value ? platform::ParseProfileInt(*value, fallback) : static_cast<std::uint32_t>(fallback);
}

std::string CutAnsi(std::string_view text, std::size_t max_bytes, std::uint32_t code_page) {
  if (text.size() <= max_bytes) return std::string(text);
  // Tries cuts of max_bytes, max_bytes-1, and so on, at most four, and takes the first whose
  // conversion starts the conversion of the whole text, which means the cut does not end inside a
  // character. If the whole text cannot be converted, or no cut qualifies, a plain byte cut is
  // used. Example: 300 single-byte characters with a limit of 259 give the first cut, 259 bytes.
  auto whole = platform::ToUtf16(text, code_page);
  if (whole) {
    // `back <= max_bytes` keeps `max_bytes - back` from wrapping below zero.
    for (std::size_t back = 0; back < 4 && back <= max_bytes; ++back) {
      std::string_view prefix = text.substr(0, max_bytes - back);
      auto part = platform::ToUtf16(prefix, code_page);
      if (part && whole->starts_with(*part)) return std::string(prefix);
    }
  }
  return std::string(text.substr(0, max_bytes));
}

std::u16string CutUtf16(std::u16string_view text, std::size_t max_units) {
  if (text.size() <= max_units) return std::u16string(text);
  std::size_t n = max_units;
  // Never end on the high half of a surrogate pair.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return std::u16string(text.substr(0, n));
}

Result<std::string> FormatSource(const SourceHeader& header, std::span<const SourcePaper> papers,
                                 std::uint32_t code_page) {
  if (code_page == 0) code_page = platform::AnsiCodePage();
  Writer w;
  // dmDeviceName goes into a comment line directly, not through Writer::Key, so its line breaks
  // are checked here.
  if (header.dmDeviceName.find_first_of("\r\n") != std::string::npos) {
    return MakeError(ERROR_INVALID_DATA, "dmDeviceName holds a line break");
  }
  w.Line(std::string(";") + kStars);
  w.Line(";");
  w.Line(";\t" + header.dmDeviceName + " QMD Source File");
  w.Line(";");
  w.Line(";\tPaper formats of Koravel Industries, Ltd. printers. Edited by the paper-format editor.");
  w.Line(";");
  w.Line(std::string(";") + kStars);
  w.Line("");
  std::string_view section;
  for (const HeaderKey& k : kHeaderKeys) {
    // Compares contents (string_view against a C string). Every section after the first is
    // preceded by the "0" line and blank line that close the previous one.
    if (section != k.section) {
      if (!section.empty()) {
        w.Line("0");
        w.Line("");
      }
      section = k.section;
      w.Section(section);
    }
    w.Key(k.key, header.*k.value);
  }
  w.Line("0");
  w.Line("");
  int number = 0;
  for (const SourcePaper& paper : papers) {
    // Papers with a preset flag are skipped, and numbering counts only the papers written. For
    // example, {preset, a, preset, b} gives Paper00 = a and Paper01 = b, so the sections stay
    // contiguous for the reader.
    if (paper.preset != 0) continue;
    WritePaper(w, paper, number++, code_page);
  }
  // One check after all writing: any recorded failure discards the whole text.
  if (!w.error().empty()) return MakeError(ERROR_INVALID_DATA, w.error());
  return std::move(w.text());
}

Status WriteSource(const std::filesystem::path& path, const SourceHeader& header,
                   std::span<const SourcePaper> papers, std::uint32_t code_page) {
  // On a formatting failure nothing is written. Otherwise the file is replaced in one atomic
  // write, and a write error has the path added to its message.
  auto text = FormatSource(header, papers, code_page);
  if (!text) return text.error();
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  auto written = platform::WriteFileAtomic(platform::ResolveCaseInsensitive(path),
                                           std::span(data, text->size()));
  if (!written) {
    return MakeError(written.error().code,
                     "cannot write " + path.string() + ": " + written.error().message);
  }
  return {};
}

bool ReadSourceHeader(const SourceText& text, SourceHeader& header) {
  for (const HeaderKey& k : kHeaderKeys) {
    auto v = text.Value(k.section, k.key);
    // The lookup's default (a lone 0x01) counts as missing, as it always did.
    if (!v || v->empty() || *v == "\x01") return false;
    // Each value is cut to 259 bytes of the text's code page before it is stored.
    header.*k.value = CutAnsi(*v, kTextMax, text.code_page());
  }
  return true;
}

PaperReadOutcome ReadSourcePaper(const SourceText& text, int k, SourcePaper& target,
                                 std::int32_t preset, int position) {
  PaperReadOutcome out;
  const std::string section = PaperSectionName(k);
  // A failed read returns with `read` false and `list_full` unset, naming the key that stopped it.
  auto fail = [&](std::string_view key, std::string problem) {
    out.failed_key = key;
    out.problem = std::move(problem);
    return out;
  };
  // A missing section sets no key name, and `target` is left untouched.
  if (!text.HasSection(section)) return fail("", "section " + section + " is missing");
  // Set before any value is read, so `preset` is stored even when a later key fails.
  target.preset = preset;
  auto get = [&](const char* key) -> std::optional<std::string> {
    auto v = text.Value(section, key);
    if (v) return CutAnsi(*v, kTextMax, text.code_page());
    return v;
  };
  // Names must be present, non-empty and convertible. CopyToField cuts them to the field length
  // minus one and terminates them.
  auto utf16 = [&](const char* key, bool empty_ok, auto& field) -> bool {
    auto v = get(key);
    if (!v) return false;
    if (v->empty() && !empty_ok) return false;
    auto wide = platform::ToUtf16(*v, text.code_page());
    if (!wide) return false;
    CopyToField(*wide, field);
    return true;
  };
  for (auto [key, empty_ok, field] :
       {std::tuple{"szPaperName_mm", false, &target.head.szPaperName_mm},
        std::tuple{"szPaperName_inch", false, &target.head.szPaperName_inch}}) {
    if (!utf16(key, empty_ok, *field)) {
      return fail(key, "missing, empty or not text of the ANSI code page");
    }
  }
  for (auto [key, field] :
       {std::pair{"szPaperWidthString_inch", &target.head.szPaperWidthString_inch},
        std::pair{"szPaperLengthString_inch", &target.head.szPaperLengthString_inch}}) {
    // Inch strings must exist and convert but may be empty.
    if (!utf16(key, true, *field)) return fail(key, "missing or not text of the ANSI code page");
  }
  for (const PaperNumberKey& n : kPaperNumberKeys) {
    // Missing or unparseable numbers read as 0 and are cut to 16 bits. For example, "0x26c" gives
    // 620, and 70000 gives 4464.
    SetHead(target.head, n.offset, static_cast<std::uint16_t>(ProfileIntValue(get(n.key), 0)));
  }
  auto reserved = get("byReserved001");
  if (!reserved || reserved->empty()) return fail("byReserved001", "missing or empty");
  target.byReserved001 = *reserved;
  // Read through Value rather than get, so its own 254-byte limit applies. An empty value is
  // accepted, but a missing key is not.
  auto compatible = text.Value(section, "nCompatiblePaperSizes");
  if (!compatible) return fail("nCompatiblePaperSizes", "missing");
  target.nCompatiblePaperSizes = CutAnsi(*compatible, kCompatibleMax, text.code_page());
  target.dwPaperAbility01 = ProfileIntValue(get("dwPaperAbility01"), 0);
  target.dwPaperAbility02 = ProfileIntValue(get("dwPaperAbility02"), 0);
  target.byEnergyRank = static_cast<std::uint8_t>(ProfileIntValue(get("byEnergyRank"), 0));
  target.lblPitchDot = static_cast<std::uint16_t>(ProfileIntValue(get("lblPitchDot"), 0));
  target.markNoChkValu = static_cast<std::uint16_t>(ProfileIntValue(get("markNoChkValu"), 0));
  for (const PaperTextKey& t : kPaperTextKeys) {
    auto v = get(t.key);
    // Every text key must be present and non-empty; the first that is not ends the read.
    if (!v || v->empty()) return fail(t.key, "missing or empty");
    target.*t.value = *v;
  }
  // Positions 0 to 99 are read. Position 99 also reports the list as full (99 > 98). From position
  // 100 on, the read is refused even though `target` already holds the section's values.
  if (position < kMaxListPapers) {
    out.list_full = position > kMaxListPapers - 2;
    out.read = true;
  } else {
    out.list_full = true;
    out.refused_full = true;
    out.problem = "the list holds " + std::to_string(kMaxListPapers) + " papers";
  }
  return out;
}

}  // namespace klm::paperdata
