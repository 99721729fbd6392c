/*
 * Compiles a text source of model and paper settings into a CompiledQmd. CompileSource first
 * refuses input that is not code-page text. ScanLines then reports repeated sections or keys and
 * invisible characters, and BuildModel fills the model record from [Model]. Each numbered paper
 * section is then read, checked key by key, and turned into a paper record and a registry record
 * by BuildPaperRecords. Checker gathers problems for one record, each tied to its key, and Where
 * prefixes them with file and section. Any problem withholds the compiled result; warnings do not.
 */
#include "paper-data/qmd_compile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>

#include "platform/ascii_case.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "platform/text_split.h"

namespace klm::paperdata {
namespace {

// A 16-bit field is checked against kI16Min to kU16Max, so both its signed and unsigned readings
// pass. For example, -1 and 65535 are both accepted.
constexpr long long kI16Min = -32768, kU16Max = 65535;
constexpr long long kI32Min = -2147483648LL, kU32Max = 4294967295LL;

std::string_view TrimBlanks(std::string_view s) { return platform::Trim(s, " \t"); }

std::vector<std::string_view> SplitCommas(std::string_view s) {
  auto items = platform::Split(s, ',');
  for (auto& item : items) item = TrimBlanks(item);
  return items;
}

std::string Range(long long lo, long long hi) {
  return std::to_string(lo) + " to " + std::to_string(hi);
}

// Collects problems of one paper or of the header, each naming its key.
class Checker {
 public:
  // Parses with StrictNumber, then checks the range. Either failure records one problem under key
  // and returns nullopt, so the caller leaves its field alone or uses a default.
  std::optional<long long> Number(std::string_view key, std::string_view text, long long lo,
                                  long long hi) {
    auto v = StrictNumber(text);
    if (!v) {
      Problem(key, "\"" + std::string(text) + "\" is not a number");
      return std::nullopt;
    }
    if (*v < lo || *v > hi) {
      Problem(key, std::string(text) + " is out of range (" + Range(lo, hi) + ")");
      return std::nullopt;
    }
    return v;
  }
  // `min_count`..`max_count` comma-separated numbers, each in lo..hi.
  std::vector<long long> List(std::string_view key, std::string_view text, std::size_t min_count,
                              std::size_t max_count, long long lo, long long hi) {
    std::vector<long long> values;
    const auto items = SplitCommas(text);
    // A wrong count gives one problem and an empty result. So does the first bad item, because
    // partial values are dropped. Callers therefore compare the size with what they need. Example:
    // a range of 2 to 2 with text "1, 2, 3" reports 3 values, expected 2.
    if (items.size() < min_count || items.size() > max_count) {
      Problem(key, "\"" + std::string(text) + "\" has " + std::to_string(items.size()) +
                       " values, expected " +
                       (min_count == max_count ? std::to_string(min_count)
                                               : Range(static_cast<long long>(min_count),
                                                       static_cast<long long>(max_count))));
      return values;
    }
    for (std::string_view item : items) {
      auto v = Number(key, item, lo, hi);
      if (!v) return {};
      values.push_back(*v);
    }
    return values;
  }
  void Problem(std::string_view key, std::string what) {
    problems.emplace_back(std::string(key), std::move(what));
  }
  std::vector<std::pair<std::string, std::string>> problems;
};

template <std::size_t N>
void CopyAnsi(std::string_view text, char (&field)[N], std::uint32_t code_page) {
  // CutAnsi trims the text to at most N-1 bytes in the code page. Zero-filling the whole field
  // first leaves every field terminated, with a zero tail.
  const std::string cut = CutAnsi(text, N - 1, code_page);
  std::memset(field, 0, N);
  std::memcpy(field, cut.data(), cut.size());
}

// Example output: "custom: [Model] wMinCopies". The key part is left off when the key is empty.
std::string Where(std::string_view file, std::string_view section, std::string_view key) {
  std::string out = std::string(file) + ": [" + std::string(section) + "]";
  if (!key.empty()) out += " " + std::string(key);
  return out;
}

void BuildModel(const SourceText& text, Checker& c, ModelRecord& m) {
  // A missing or empty key is reported once and comes back empty, which every use below treats as
  // skipping that field.
  auto value = [&](const char* key) -> std::string {
    auto v = text.Value("Model", key);
    if (!v || v->empty()) {
      c.Problem(key, "missing or empty");
      return {};
    }
    return *v;
  };
  for (auto [key, field] : {std::pair{"bySeriesCode", &m.bySeriesCode},
                            std::pair{"byModelCode", &m.byModelCode}}) {
    const std::string v = value(key);
    if (v.empty()) continue;
    // Each code is stored as one byte, so the value must be exactly one character; "AB" is
    // refused.
    if (v.size() != 1) {
      c.Problem(key, "\"" + v + "\" is not a single character");
      continue;
    }
    *field = static_cast<std::uint8_t>(v[0]);
  }
  const std::string name = value("dmDeviceName");
  if (!name.empty()) {
    // The name is converted from the source's code page to UTF-16 before it is stored. Bytes that
    // have no meaning in that page are a problem, and the field keeps its value.
    auto wide = platform::ToUtf16(name, text.code_page());
    if (wide) CopyToField(*wide, m.dmDeviceName);
    else c.Problem("dmDeviceName", "not text of the ANSI code page");
  }
  // Packed fields are assigned, never bound to references: many sit on odd
  // addresses.
  auto number = [&](const char* key, long long lo, long long hi) -> std::optional<long long> {
    const std::string v = value(key);
    if (v.empty()) return std::nullopt;
    return c.Number(key, v, lo, hi);
  };
  if (auto n = number("dwHeadPinNum", 0, kU32Max)) m.dwHeadPinNum = static_cast<std::uint32_t>(*n);
  if (auto n = number("dwDeviceAbility01", 0, kU32Max)) {
    m.dwDeviceAbility01 = static_cast<std::uint32_t>(*n);
  }
  if (auto n = number("dwDeviceAbility02", 0, kU32Max)) {
    m.dwDeviceAbility02 = static_cast<std::uint32_t>(*n);
  }
  if (auto n = number("wMinCopies", 0, kU16Max)) m.wMinCopies = static_cast<std::uint16_t>(*n);
  if (auto n = number("wMaxCopies", 0, kU16Max)) m.wMaxCopies = static_cast<std::uint16_t>(*n);
  if (auto n = number("wMinCutEveryNum", 0, kU16Max)) {
    m.wMinCutEveryNum = static_cast<std::uint16_t>(*n);
  }
  if (auto n = number("wMaxCutEveryNum", 0, kU16Max)) {
    m.wMaxCutEveryNum = static_cast<std::uint16_t>(*n);
  }
  if (auto n = number("nDefaultPaperSize", kI16Min, 32767)) {
    m.nDefaultPaperSize = static_cast<std::int16_t>(*n);
  }
  if (auto n = number("nDefaultPaperLength", kI16Min, 32767)) {
    m.nDefaultPaperLength = static_cast<std::int16_t>(*n);
  }
  if (auto n = number("nDefaultPaperLengthRes", kI16Min, 32767)) {
    m.nDefaultPaperLengthRes = static_cast<std::int16_t>(*n);
  }
  const std::string count_text = value("wResolutionNum");
  const std::string list_text = value("wResolutions");
  // The count and the list are parsed only together. If either one is missing, which has already
  // been reported, neither is parsed.
  if (count_text.empty() || list_text.empty()) return;
  auto count = c.Number("wResolutionNum", count_text, 1, 5);
  if (!count) return;
  m.wResolutionNum = static_cast<std::uint16_t>(*count);
  // Each resolution is an X,Y pair. Example: wResolutionNum 3 needs exactly 6 numbers. dpi[0] and
  // dpi[1] become wXResolution and wYResolution, and dpi[2..5] go to wMoreResolutions[0..3].
  const auto n = static_cast<std::size_t>(*count) * 2;
  auto dpi = c.List("wResolutions", list_text, n, n, 1, kU16Max);
  if (dpi.size() != n) return;
  m.wXResolution = static_cast<std::uint16_t>(dpi[0]);
  m.wYResolution = static_cast<std::uint16_t>(dpi[1]);
  for (std::size_t i = 2; i < n; ++i) m.wMoreResolutions[i - 2] = static_cast<std::uint16_t>(dpi[i]);
}

// Every numeric key must be written out and fit its field; the editor's reader
// would quietly take 0 instead.
void CheckNumbers(const SourceText& text, const std::string& section, Checker& c) {
  auto check = [&](const char* key, long long lo, long long hi) {
    auto v = text.Value(section, key);
    if (!v) c.Problem(key, "missing");
    else c.Number(key, *v, lo, hi);
  };
  // The signed lower bound with the unsigned upper bound lets a 16-bit value be written either
  // way.
  for (const PaperNumberKey& k : kPaperNumberKeys) check(k.key, kI16Min, kU16Max);
  // As with the 16-bit keys, a 32-bit ability mask may be written as a signed or an unsigned
  // number.
  check("dwPaperAbility01", kI32Min, kU32Max);
  check("dwPaperAbility02", kI32Min, kU32Max);
  check("byEnergyRank", 0, 255);
  check("lblPitchDot", 0, kU16Max);
  check("markNoChkValu", 0, kU16Max);
}

// A source that is not text in a code page at all gives one sentence, not a
// "missing" for every key the compiler then cannot find.
std::optional<std::string> NotAnsiText(std::string_view bytes) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // A UTF-16 byte-order mark in either byte order is named outright.
  if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
    return "is UTF-16 text (it starts with a UTF-16 byte-order mark); the compiler reads text in the "
           "ANSI code page: save it in that encoding";
  }
  const auto nul = bytes.find('\0');
  // Input with no 0 byte is accepted here; its code page is judged line by line later.
  if (nul == std::string_view::npos) return std::nullopt;
  std::size_t zeros = 0;
  // Counts 0 bytes at odd offsets, where the high bytes of little-endian UTF-16 ASCII fall.
  // Example: "A\0B\0" has 4 bytes and 2 such zeros, and 2*2 >= 4/2, so it reads as UTF-16.
  for (std::size_t i = 1; i < bytes.size(); i += 2) zeros += bytes[i] == '\0';
  if (bytes.size() >= 4 && zeros * 2 >= bytes.size() / 2) {
    return "looks like UTF-16 text without a byte-order mark (every other byte is 0); the compiler "
           "reads text in the ANSI code page: save it in that encoding";
  }
  // Otherwise the offset of the first 0 byte is reported, counting from 0.
  return "is not a text file (it holds a 0 byte at offset " + std::to_string(nul) + ")";
}

std::string_view TrimLine(std::string_view s) { return platform::Trim(s, " \t\r"); }

// Line by line: a section or a key given twice (readers take the first and
// silently drop the other, so one of them is lost), and characters no one
// would see: bytes the code page leaves undefined and control characters.
void ScanLines(const SourceText& text, std::string_view file, CompileOutcome& out) {
  const std::string_view bytes = text.bytes();
  // Names are compared in uppercase because section lookups ignore case. The map keeps each name
  // as first written, with its line, for the message.
  std::map<std::string, std::pair<std::string, int>> sections;  // upper name -> as written, line
  std::map<std::string, int> keys;                               // of the current section
  std::string section;
  bool counted = false;  // the current section is the first of its name
  int number = 0;
  // Lines split on '\n' only, so a '\r' before it stays in raw and is passed over by the checks
  // below. A last line without '\n' is still scanned, and number counts lines from 1.
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t nl = bytes.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
    const std::string_view raw = bytes.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    const auto where = [&] { return std::string(file) + ": line " + std::to_string(number); };

    // An ASCII line reads as itself in 1252 and UTF-8, so it needs no
    // conversion to be checked; most lines of a source are such.
    const bool ascii_as_is = (text.code_page() == 1252 || text.code_page() == platform::kCodePageUtf8) &&
                             std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
    std::optional<std::u16string> wide;
    if (!ascii_as_is) {
      auto converted = platform::ToUtf16(raw, text.code_page());
      if (!converted) {
        // A line the code page cannot convert gets a warning and no character check, but its
        // section or key is still read below.
        out.warnings.push_back(where() + ": bytes that are no text of code page " +
                               std::to_string(text.code_page()));
      } else {
        wide = std::move(*converted);
      }
    }
    if (ascii_as_is || wide) {
      std::size_t i = 0;
      // i counts code units from 1 so the message can name a position. The loop stops at the first
      // invisible character, so each line gets at most one such warning.
      const auto check = [&](auto units) {
        for (const auto unit : units) {
          // Widening through the unsigned type makes a byte such as 0x85 compare as 0x85, the same
          // as a UTF-16 unit would.
          const auto ch = static_cast<char16_t>(static_cast<std::make_unsigned_t<decltype(unit)>>(unit));
          ++i;
          if (ch == u'\t' || ch == u'\r') continue;
          // This catches C0 controls, DEL and the C1 range 0x80 to 0x9F; tab and carriage return
          // are allowed.
          if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(ch));
            out.warnings.push_back(where() + ": character " + std::to_string(i) + " (" + hex +
                                   ") has no visible form in code page " + std::to_string(text.code_page()));
            break;
          }
        }
      };
      if (wide) check(std::u16string_view(*wide));
      else check(raw);
    }

    const std::string_view line = TrimLine(raw);
    // Blank lines and lines starting with ';' are skipped.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view inner = line.substr(1);
      // Everything up to the last ']' names the section. A line with no ']' uses the rest of the
      // line.
      if (const auto close = inner.rfind(']'); close != std::string_view::npos) inner = inner.substr(0, close);
      section = std::string(TrimLine(inner));
      // Duplicate keys are tracked per section, so the same key in two different sections is
      // accepted.
      keys.clear();
      const auto [it, first] = sections.try_emplace(platform::AsciiUppercase(section), section, number);
      counted = first;
      // Repeated sections are problems rather than warnings, so they stop the compile.
      if (!first) {
        out.problems.push_back(std::string(file) + ": [" + section + "] at line " + std::to_string(number) +
                               " repeats [" + it->second.first + "] of line " +
                               std::to_string(it->second.second) + "; only the first would be read");
      }
      continue;
    }
    const auto eq = line.find('=');
    // Lines without '=' are ignored. So are keys before the first section and keys of a repeated
    // section, which is already reported and would not be read.
    if (eq == std::string_view::npos || !counted) continue;
    const std::string key(TrimLine(line.substr(0, eq)));
    const auto [it, first] = keys.try_emplace(platform::AsciiUppercase(key), number);
    if (!first) {
      out.problems.push_back(Where(file, section, key) + ": given at line " + std::to_string(it->second) +
                             " and again at line " + std::to_string(number) + "; only the first would be read");
    }
  }
}

}  // namespace

// Accepts surrounding blanks, one sign, and decimal or 0x/0X hex digits; anything else fails.
// Example: " -0x1A " gives -26. "0x" alone is too short for the hex prefix, so it is read as
// decimal and fails at 'x'.
std::optional<long long> StrictNumber(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // At most 12 digits keeps v within long long (16^12 is about 2.8e14), so the later range checks
  // see the true value.
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long v = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return std::nullopt;
    v = v * base + digit;
  }
  return negative ? -v : v;
}

PaperBuild BuildPaperRecords(const SourcePaper& p, std::uint32_t code_page) {
  // Code page 0 stands for the system's ANSI code page.
  if (code_page == 0) code_page = platform::AnsiCodePage();
  PaperBuild out;
  Checker c;
  PaperRecord& rec = out.paper.record;
  PaperRegRecord& reg = out.paper.reg;
  const PaperRecordHead& h = p.head;
  rec.head = h;
  if (!TrimBlanks(p.nCompatiblePaperSizes).empty()) {
    // The list may hold 1 to 127 paper numbers, and all are checked, but only the first is stored
    // in the record.
    auto ids = c.List("nCompatiblePaperSizes", p.nCompatiblePaperSizes, 1, 127, kI16Min, 32767);
    if (!ids.empty()) rec.nCompatiblePaperSizes = static_cast<std::int16_t>(ids[0]);
  }
  rec.dwPaperAbility01 = p.dwPaperAbility01;
  rec.dwPaperAbility02 = p.dwPaperAbility02;

  reg.nType = h.nType;
  reg.nPaperSize = h.nPaperSize;
  CopyAnsi(p.szSizeMM, reg.szSizeMM, code_page);
  CopyAnsi(p.szSizeIN, reg.szSizeIN, code_page);
  // The head holds the paper name in UTF-16. It is converted to the code page for the registry
  // record, and if that fails szPaperName is left as it was.
  if (auto ansi = platform::FromUtf16(FieldText(h.szPaperName_mm), code_page)) {
    CopyAnsi(*ansi, reg.szPaperName, code_page);
  }
  CopyAnsi(p.byReserved001, reg.byReserved001, code_page);
  reg.nPaperWidth = h.nPaperWidth;
  reg.nImageAreaWidth = h.nImageAreaWidth;
  reg.lblPitchDot = p.lblPitchDot;
  reg.nPaperLength = h.nPaperLength;
  reg.markNoChkValu = p.markNoChkValu;
  reg.nImageAreaLength = h.nImageAreaLength;
  reg.nPhysicalOffsetX = h.nPhysicalOffsetX;
  reg.nPhysicalOffsetY = h.nPhysicalOffsetY;
  reg.nMaxFeed = h.nMaxFeed;
  reg.nMaxLength = h.nMaxLength;
  reg.nMinLength = h.nMinLength;
  // Assigned, never bound to references: these fields sit on odd addresses.
  auto byte = [&](const char* key, const std::string& text) {
    return static_cast<std::uint8_t>(c.Number(key, text, 0, 255).value_or(0));
  };
  auto word = [&](const char* key, const std::string& text) {
    return static_cast<std::uint16_t>(c.Number(key, text, kI16Min, kU16Max).value_or(0));
  };
  reg.byHeadDivide = byte("byHeadDivide", p.byHeadDivide);
  // byTypeLow keeps the low 8 bits of nType.
  reg.byTypeLow = static_cast<std::uint8_t>(h.nType);
  reg.byEnergyRank = p.byEnergyRank;
  reg.byRollWidMm = byte("byRollWidMm", p.byRollWidMm);
  reg.nSensorID = byte("nSensorID", p.nSensorID);
  reg.nDieStartPlus = word("nDieStartPlus", p.nDieStartPlus);
  reg.nDieStartRevPlus = word("nDieStartRevPlus", p.nDieStartRevPlus);
  reg.wDieStartFwdPlus = word("wDieStartFwdPlus", p.wDieStartFwdPlus);
  reg.nAfterFeedPlus = word("nAfterFeedPlus", p.nAfterFeedPlus);
  reg.wPafMediaID = word("wPafMediaID", p.wPafMediaID);
  const std::pair<const char*, const std::string*> blocks[6] = {
      {"PresetBlkPos1_1", &p.PresetBlkPos1_1}, {"PresetBlkPos2_1", &p.PresetBlkPos2_1},
      {"PresetBlkPos2_2", &p.PresetBlkPos2_2}, {"PresetBlkPos3_1", &p.PresetBlkPos3_1},
      {"PresetBlkPos3_2", &p.PresetBlkPos3_2}, {"PresetBlkPos3_3", &p.PresetBlkPos3_3}};
  for (int i = 0; i < 6; ++i) {
    const std::string& text = *blocks[i].second;
    // "kind,v1,v2,v3,v4": the kind a byte, the four values 16 bits.
    auto values = c.List(blocks[i].first, text, 5, 5, kI16Min, kU16Max);
    if (values.size() != 5) continue;
    // List checked all five values against the 16-bit range, so the kind's byte range is checked
    // here. Example: "3,10,20,30,40" gives kind 3 and values 10, 20, 30 and 40, while
    // "300,1,2,3,4" is refused.
    if (values[0] < 0 || values[0] > 255) {
      c.Problem(blocks[i].first, "kind " + std::to_string(values[0]) + " is out of range (0 to 255)");
      continue;
    }
    reg.PresetBlkPos[i].kind = static_cast<std::uint8_t>(values[0]);
    for (int j = 0; j < 4; ++j) reg.PresetBlkPos[i].value[j] = static_cast<std::uint16_t>(values[j + 1]);
  }
  auto media = c.List("MediaAtrInfo", p.MediaAtrInfo, 1, 16, 0, 255);
  // Takes 1 to 16 bytes; entries past the ones given are not written.
  for (std::size_t i = 0; i < media.size(); ++i) reg.MediaAtrInfo[i] = static_cast<std::uint8_t>(media[i]);
  auto reserved = c.List("reserved_12_", p.reserved_12_, 12, 12, 0, 255);
  for (std::size_t i = 0; i < reserved.size(); ++i) reg.reserved_12_[i] = static_cast<std::uint8_t>(reserved[i]);
  reg.nPaperWidthRes = static_cast<std::uint16_t>(h.nPaperWidthRes);
  reg.nPaperLengthRes = static_cast<std::uint16_t>(h.nPaperLengthRes);
  reg.wPinOffsetRight = h.wPinOffsetRight;
  reg.dwPaperAbility01 = p.dwPaperAbility01;
  reg.dwPaperAbility02 = p.dwPaperAbility02;
  // X goes in the low 16 bits and Y in the high 16 bits. Example: X -1 and Y 2 give 0x0002FFFF.
  reg.dwVirtualOffsets = static_cast<std::uint16_t>(h.nVirtualOffsetX) |
                         (std::uint32_t{static_cast<std::uint16_t>(h.nVirtualOffsetY)} << 16);
  out.problems = std::move(c.problems);
  return out;
}

CompileOutcome CompileSource(const SourceText& text, std::string_view file_label) {
  CompileOutcome out;
  // Input that is not code-page text stops here with that single problem.
  if (auto what = NotAnsiText(text.bytes())) {
    out.problems.push_back(std::string(file_label) + ": " + *what);
    return out;
  }
  ScanLines(text, file_label, out);
  CompiledQmd qmd;
  {
    Checker c;
    BuildModel(text, c, qmd.model);
    for (auto& [key, what] : c.problems) out.problems.push_back(Where(file_label, "Model", key) + ": " + what);
  }
  // A paper number names one paper: the driver lists each once and selects by it.
  std::map<int, std::string> numbered;  // nPaperSize -> first section
  int k = 0;
  for (;; ++k) {
    const std::string section = PaperSectionName(k);
    // Papers are read in index order up to the first missing section, so k ends at that index.
    if (!text.HasSection(section)) break;
    // Past kQmdMaxPapers, the first extra section is reported and reading stops.
    if (k >= static_cast<int>(kQmdMaxPapers)) {
      out.problems.push_back(Where(file_label, section, "") + ": more than " +
                             std::to_string(kQmdMaxPapers) + " papers");
      break;
    }
    SourcePaper paper;
    PaperReadOutcome read = ReadSourcePaper(text, k, paper, 0, 0);
    // A paper that cannot be read is reported and skipped; the papers after it are still checked.
    if (!read.read) {
      out.problems.push_back(Where(file_label, section, read.failed_key) + ": " + read.problem);
      continue;
    }
    Checker c;
    CheckNumbers(text, section, c);
    PaperBuild build = BuildPaperRecords(paper, text.code_page());
    for (auto& problem : build.problems) c.problems.push_back(std::move(problem));
    // The first section with a given number keeps it, and any later one is reported against it.
    const auto [first, fresh] = numbered.try_emplace(paper.head.nPaperSize, section);
    if (!fresh)
      c.problems.emplace_back("nPaperSize", std::to_string(paper.head.nPaperSize) + " is the number of [" +
                                                first->second + "] already; each paper needs its own");
    for (auto& [key, what] : c.problems) out.problems.push_back(Where(file_label, section, key) + ": " + what);
    // Papers with problems are still added so that later papers are still checked; the whole
    // result is dropped below if any problem was found.
    qmd.papers.push_back(build.paper);
  }
  // Papers are numbered without gaps; one after a gap would be lost.
  for (int later = k + 1; later < static_cast<int>(kQmdMaxPapers); ++later) {
    if (text.HasSection(PaperSectionName(later))) {
      const std::string missing = later == k + 1 ? PaperSectionName(k)
                                                 : PaperSectionName(k) + " to " + PaperSectionName(later - 1);
      out.problems.push_back(Where(file_label, PaperSectionName(later), "") + ": follows a gap in the paper numbering (" +
                             missing + (later == k + 1 ? " is" : " are") +
                             " missing); papers are numbered from Paper00 without gaps");
      break;
    }
  }
  // Only a source without problems yields a compiled file; warnings from ScanLines do not prevent
  // it.
  if (out.problems.empty()) out.qmd = std::move(qmd);
  return out;
}

}  // namespace klm::paperdata
