/*
 * Converts between the dialog's values, in thousandths of a millimetre or inch, and a
 * SourcePaper's stored fields: 0.1 mm, 300-dpi dots, head pin offsets and text keys. ParseInput
 * turns the texts into a PaperInput. ApplyInput writes it into a paper, and CheckInput takes the
 * names from such a filled paper and checks names and bounds. DisplayTexts and the list texts turn
 * stored fields back into shown values. FreePaperSize and StoredValueProblem guard paper numbers
 * and imported values.
 */
#include "paper-size-tool/paper_derivation.h"

#include <vector>

#include <algorithm>
#include <cstdio>

#include "paper-data/length_units.h"

#include "platform/codepage.h"
#include "resources/resource_library.h"

namespace klm::ct {

namespace {

using paperdata::FieldText;

// Bounds in thousandths of the unit.
struct Bounds {
  Thousandths width_min, width_max, length_min, length_max, gap_min, gap_max, pitch_min, tape_end_max;
};
// Width 12 to 106 mm, length 6 to 1000 mm, gap 2 to 1000 mm, label pitch at least 25.4 mm, and an
// end margin on a continuous tape of at most 127 mm.
constexpr Bounds kMmBounds{12000, 106000, 6000, 1000000, 2000, 1000000, 25400, 127000};
// The same limits in thousandths of an inch; the pitch minimum is a whole inch.
constexpr Bounds kInchBounds{470, 4170, 240, 39370, 80, 39370, 1000, 5000};
const Bounds& BoundsOf(Unit unit) { return unit == Unit::Inches ? kInchBounds : kMmBounds; }

// A value of 0.1 mm, 0.001 unit or dots into a 16-bit field (the file's width).
std::int16_t Field16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Thousandths of the unit -> 0.1 mm and dots.
std::int64_t TenthMm(Thousandths v, Unit unit) { return unit == Unit::Inches ? Rdiv(v * 254, 3) : Rdiv(v, 2); }
// Dots are at 300 per inch. The millimetre path goes through the rounded 0.1 mm value first, so
// length and width dots match the stored 0.1 mm fields.
std::int64_t Dots(Thousandths v, Unit unit) {
  return unit == Unit::Inches ? Rdiv(v * 300, 3) : Rdiv(Tdiv(Rdiv(v, 2) * 3000, 254), 1);
}
// Margins are converted from the typed value, not from the rounded 0.1 mm.
std::int64_t MarginDots(Thousandths v, Unit unit) {
  return unit == Unit::Inches ? Rdiv(v * 300, 3) : Rdiv(Tdiv(v * 3000, 254), 3);
}

// Shown lengths, each to the nearest shown step (0.1 mm or 0.01 inch) as
// thousandths of the unit; a negative length shows as 0.
constexpr std::int64_t kRecordDpi = 300;
Thousandths ShownTenthMm(std::int64_t tenth_mm, Unit unit) {
  if (tenth_mm < 0) return 0;
  // For example, 1060 (0.1 mm) shows as 106000 thousandths of a millimetre.
  return unit == Unit::Inches ? units::HundredthInchFromTenthMm(tenth_mm) * 10 : tenth_mm * 100;
}
Thousandths ShownDots(std::int64_t dots, Unit unit) {
  if (dots < 0) return 0;
  return unit == Unit::Inches ? units::HundredthInchFromDots(dots, kRecordDpi) * 10
                              : units::TenthMmFromDots(dots, kRecordDpi) * 100;
}
// A length in 0.00001 mm.
Thousandths ShownHundredThousandthMm(std::int64_t v, Unit unit) {
  if (v < 0) return 0;
  // A 0.01-inch step is 25400 units of 0.00001 mm and a 0.1 mm step is 10000; adding half of
  // either rounds to the nearest step.
  return unit == Unit::Inches ? (v + 12700) / 25400 * 10 : (v + 5000) / 10000 * 100;
}

std::string InchText(Thousandths v, Unit unit) {
  // From millimetres as the dialog showed them: one decimal, then inches.
  const Thousandths inches = unit == Unit::Inches ? v : ShownTenthMm(Rdiv(v, 2), Unit::Inches);
  return FormatThousandths(inches, 2, '.') + kInchMark;
}

std::string RangeLine(Thousandths low, Thousandths high, Unit unit, char decimal) {
  const int d = Decimals(unit);
  const std::string mark = unit == Unit::Inches ? std::string(1, kInchMark) : std::string("mm");
  // The bounds become a second message line such as "( low - high )", each with the unit mark.
  return "\n( " + FormatThousandths(low, d, decimal) + mark + " - " + FormatThousandths(high, d, decimal) + mark + " )";
}

}  // namespace

// Rules are checked in order and only the first violation is reported. For example,
// nPaperWidth=1100 gives "nPaperWidth=1100 is outside 120 to 1060 (0.1 mm)".
std::optional<std::string> StoredValueProblem(const SourcePaper& paper) {
  struct Rule {
    const char* key;
    int value, low, high;
    const char* unit;
  };
  // The check's bounds in millimetres, in the file's 0.1 mm.
  std::vector<Rule> rules = {{"nPaperSize", paper.head.nPaperSize, kFirstCustomPaperSize, kLastCustomPaperSize, ""},
                             {"nPaperWidth", paper.head.nPaperWidth, 120, 1060, " (0.1 mm)"}};
  // The length is checked only for fixed-length papers, since continuous tapes store 0.
  if (paper.head.nType == kFixedLength) rules.push_back({"nPaperLength", paper.head.nPaperLength, 60, 10000, " (0.1 mm)"});
  for (const Rule& r : rules)
    if (r.value < r.low || r.value > r.high)
      return std::string(r.key) + "=" + std::to_string(r.value) + " is outside " + std::to_string(r.low) + " to " +
             std::to_string(r.high) + r.unit;
  return std::nullopt;
}

bool IsContinuous(const SourcePaper& paper) {
  const std::int16_t type = paper.head.nType;
  // A paper of any other type counts as continuous when its stored length is 0.
  return type == kContinuousTape || (type != kFixedLength && paper.head.nPaperLength == 0);
}

PaperInput ParseInput(std::string name, bool continuous, const PaperTexts& texts, Unit unit, char decimal) {
  PaperInput in;
  in.name = std::move(name);
  in.continuous = continuous;
  in.unit = unit;
  in.width = ParseThousandths(texts.width, decimal);
  // The length is parsed even for a continuous tape; ApplyInput ignores it there.
  in.length = ParseThousandths(texts.length, decimal);
  in.roll_margin = ParseThousandths(texts.roll_margin, decimal);
  in.gap = ParseThousandths(texts.gap, decimal);
  in.side_margin = ParseThousandths(texts.side_margin, decimal);
  in.end_margin = ParseThousandths(texts.end_margin, decimal);
  return in;
}

std::optional<std::string> StoredName(std::string_view utf8_name, std::uint32_t code_page) {
  auto ansi = platform::NameInCodePage(platform::Utf8ToUtf16(utf8_name), code_page);
  if (!ansi) return std::nullopt;
  // Fails when the name has no form in the code page; otherwise the name is cut to kMaxNameBytes
  // bytes of that code page.
  return paperdata::CutAnsi(*ansi, kMaxNameBytes, code_page);
}

bool ApplyInput(const PaperInput& in, SourcePaper& paper, std::uint32_t code_page) {
  auto name = StoredName(in.name, code_page);
  // Nothing is written when the name cannot be stored, so the paper stays as it was.
  if (!name) return false;
  auto wide = platform::ToUtf16(*name, code_page);
  if (!wide) return false;
  auto& h = paper.head;
  paperdata::CopyToField(*wide, h.szPaperName_mm);
  paperdata::CopyToField(*wide, h.szPaperName_inch);
  paperdata::CopyToField(platform::Utf8ToUtf16(InchText(in.width, in.unit)), h.szPaperWidthString_inch);
  paperdata::CopyToField(platform::Utf8ToUtf16(InchText(in.length, in.unit)), h.szPaperLengthString_inch);
  h.nType = in.continuous ? kContinuousTape : kFixedLength;
  paper.wPafMediaID = std::to_string(h.nPaperSize);
  h.nMaxFeed = in.continuous ? 1500 : 0;
  h.nMaxLength = in.continuous ? 30000 : 0;
  // A continuous tape gets fixed feed and length limits; a fixed-length paper stores 0 for all
  // three.
  h.nMinLength = in.continuous ? 250 : 0;

  const Unit u = in.unit;
  const Thousandths W = in.width, L = in.length, R = in.roll_margin, G = in.gap, X = in.side_margin,
                    Y = in.end_margin;
  // The image width is the paper width less both side margins.
  const std::int64_t image_width_dots = Dots(W - 2 * X, u);
  h.nPaperWidth = Field16(TenthMm(W, u));
  h.nImageAreaWidth = Field16(TenthMm(W - 2 * X, u));
  h.nPaperWidthRes = Field16(Dots(W, u));
  h.nImageAreaWidthRes = Field16(image_width_dots);
  std::int64_t length_dots = 0;
  if (in.continuous) {
    h.nPaperLength = h.nImageAreaLength = h.nPaperLengthRes = h.nImageAreaLengthRes = 0;
  } else {
    length_dots = Dots(L, u);
    h.nPaperLength = Field16(TenthMm(L, u));
    h.nImageAreaLength = Field16(TenthMm(L - 2 * Y, u));
    h.nPaperLengthRes = Field16(length_dots);
    h.nImageAreaLengthRes = Field16(Dots(L - 2 * Y, u));
  }
  const std::int64_t offset_x = MarginDots(X, u);
  const std::int64_t offset_y = MarginDots(Y, u);
  h.nPhysicalOffsetX = Field16(offset_x);
  h.nPhysicalOffsetY = Field16(offset_y);

  // The head has 1296 pins; the label's left edge sits at pin 1281.9 less
  // its distance from the roll's left edge (0.0847 mm per pin).
  std::int64_t pin_left = 0;
  if (u == Unit::Millimetres) {
    // 128190 is pin 1281.9 in hundredths of a pin. The offset term moves it left by the width plus
    // roll margin less the side margin, and the result is scaled to whole pins. The inch branch
    // first converts the same distance to micrometres.
    pin_left = Rdiv(128190 + Tdiv((X - R - W) * 1000, 847), 2);
  } else {
    const std::int64_t um = Rdiv((R - X + W) * 254, 1);
    pin_left = Rdiv(128190 - Tdiv(um * 1000, 847), 2);
  }
  h.wPinOffsetLeft = static_cast<std::uint16_t>(pin_left);
  // The right offset is the pins left over after the left offset and the image width.
  h.wPinOffsetRight = static_cast<std::uint16_t>(1296 - pin_left - image_width_dots);
  // The roll width in whole millimetres is the width plus two roll margins, rounded by adding half
  // before dividing. For example, W 50000 and R 1500 give 53.
  paper.byRollWidMm = std::to_string(u == Unit::Inches ? Tdiv((W + 2 * R) * 254 + 5000, 10000)
                                                         : Tdiv(W + 2 * R + 500, 1000));
  if (in.continuous) {
    paper.lblPitchDot = 0;
  } else {
    const std::int64_t g = u == Unit::Inches ? Tdiv(G * 254, 10) : G;  // 0.001 mm
    // The gap is in micrometres. Above 700 mm it is rounded to dots through a coarser scale, and
    // the label pitch is the length dots plus gap dots.
    const std::int64_t gap_dots = g > 700000 ? Rdiv(Tdiv(g * 300, 254), 2) : Rdiv(Tdiv(g * 3000, 254), 3);
    paper.lblPitchDot = static_cast<std::uint16_t>(length_dots + gap_dots);
  }
  paper.markNoChkValu = static_cast<std::uint16_t>(offset_x + 175);
  // The choice depends on whether the stored width exceeds 66.0 mm.
  paper.byHeadDivide = h.nPaperWidth > 660 ? "0x0a" : "0x06";
  paper.szSizeMM = paperdata::CutAnsi(*name, 15, code_page);
  const auto y = static_cast<std::uint16_t>(h.nPhysicalOffsetY);
  // The end margin in dots is stored low byte first, then high byte, then ten zeros. For example,
  // 300 dots gives "44,1,0,0,0,0,0,0,0,0,0,0".
  paper.reserved_12_ = std::to_string(y & 0xFF) + "," + std::to_string(y >> 8) + ",0,0,0,0,0,0,0,0,0,0";
  return true;
}

std::optional<Refusal> CheckName(const PaperInput& in, const CheckTexts& texts, std::uint32_t code_page) {
  if (in.name.empty() || in.name.front() == ' ')
    return Refusal{1108, 1209, res::FormatOne(texts.out_of_range, texts.rule[9])};
  if (!platform::CodePageHoldsName(platform::Utf8ToUtf16(in.name), code_page))
    return Refusal{1108, 1210, res::FormatOne(texts.out_of_range, texts.rule[10])};
  return std::nullopt;
}

std::optional<Refusal> CheckInput(const PaperInput& in, const SourcePaper& applied,
                                  std::span<const SourcePaper> papers, int edited_size,
                                  const CheckTexts& texts, char decimal, std::uint32_t code_page) {
  auto range_refusal = [&](std::uint32_t rule, Thousandths low, Thousandths high) {
    // The rule number selects its text from texts.rule by its offset from 1200.
    Refusal r{1108, rule, res::FormatOne(texts.out_of_range, texts.rule[rule - 1200])};
    r.text += RangeLine(low, high, in.unit, decimal);
    return r;
  };
  if (auto refusal = CheckName(in, texts, code_page)) return refusal;
  const auto name_mm = FieldText(applied.head.szPaperName_mm);
  const auto name_inch = FieldText(applied.head.szPaperName_inch);
  for (const SourcePaper& other : papers) {
    const auto other_mm = FieldText(other.head.szPaperName_mm);
    const auto other_inch = FieldText(other.head.szPaperName_inch);
    const bool match = name_mm == other_mm || name_mm == other_inch || name_inch == other_mm ||
                       name_inch == other_inch;
    // Names are compared across both unit fields. Only the paper whose number equals edited_size
    // is exempt; a negative edited_size exempts none.
    if (match && !(edited_size >= 0 && other.head.nPaperSize == edited_size))
      return Refusal{1106, 0, texts.same_name};
  }
  const Bounds& b = BoundsOf(in.unit);
  const bool inches = in.unit == Unit::Inches;
  const Thousandths W = in.width, L = in.length, R = in.roll_margin, G = in.gap, X = in.side_margin,
                    Y = in.end_margin;
  if (W < b.width_min || W > b.width_max) return range_refusal(1201, b.width_min, b.width_max);
  if (!in.continuous && (L < b.length_min || L > b.length_max))
    return range_refusal(1202, b.length_min, b.length_max);
  const Thousandths roll_max = Tdiv(b.width_max - W, 2);
  // The allowed roll margin is half the width left below width_max. For example, a 100 mm width
  // allows 3 mm, and the message shows 50 thousandths less, clamped at 0.
  if (R < 0 || R > roll_max) return range_refusal(1203, 0, std::max<Thousandths>(roll_max - (inches ? 5 : 50), 0));
  if (!in.continuous) {
    if (G < b.gap_min || G > b.gap_max) return range_refusal(1204, b.gap_min, b.gap_max);
    // A pitch too short is reported as a length problem. For example, L 20000 and G 3000 sum to
    // 23000, below 25400, so the message asks for 22400 to the maximum length.
    if (L + G < b.pitch_min) return range_refusal(1202, b.pitch_min - G, b.length_max);
  }
  // Side margins must leave at least 0.2 mm (or 0.02 inch) of image width.
  const Thousandths side_max = inches ? (W - 20) / 2 : Tdiv(W - 200, 2);
  if (X < 0 || X > side_max) return range_refusal(1205, 0, side_max);
  // Fixed-length papers likewise keep at least 0.2 mm (or 0.02 inch) of image length; continuous
  // tapes use the fixed tape bound.
  const Thousandths end_max = in.continuous ? b.tape_end_max : (inches ? (L - 20) / 2 : Tdiv(L - 200, 2));
  if (Y < 0 || Y > end_max) return range_refusal(1206, 0, end_max);
  return std::nullopt;
}

std::optional<int> FreePaperSize(std::span<const SourcePaper> papers) {
  // Returns the lowest custom number no paper uses, or nullopt when every number in the range is
  // taken.
  for (int size = kFirstCustomPaperSize; size <= kLastCustomPaperSize; ++size) {
    bool used = false;
    for (const SourcePaper& p : papers) used = used || p.head.nPaperSize == size;
    if (!used) return size;
  }
  return std::nullopt;
}

// Reverses ApplyInput's derivation from the stored fields, rounding each value to the shown step;
// any negative result shows as 0.
PaperTexts DisplayTexts(const SourcePaper& paper, Unit unit, char decimal) {
  const auto& h = paper.head;
  const int d = Decimals(unit);
  const std::int64_t width_tenth_mm = std::max<std::int64_t>(h.nPaperWidth, 0);
  const std::int64_t side_tenth_mm = std::max<std::int64_t>(units::TenthMmFromDots(std::max<int>(h.nPhysicalOffsetX, 0), kRecordDpi), 0);
  // The roll margin from the label's left pin (1281.9 less the pin, 0.0847
  // mm a pin) and the shown side margin and width, in 0.00001 mm.
  const std::int64_t roll = (12819 - 10 * std::int64_t{h.wPinOffsetLeft}) * 847 + (side_tenth_mm - width_tenth_mm) * 10000;
  PaperTexts t;
  t.width = FormatThousandths(ShownTenthMm(h.nPaperWidth, unit), d, decimal);
  t.length = FormatThousandths(ShownTenthMm(h.nPaperLength, unit), d, decimal);
  t.side_margin = FormatThousandths(ShownDots(h.nPhysicalOffsetX, unit), d, decimal);
  t.end_margin = FormatThousandths(ShownDots(h.nPhysicalOffsetY, unit), d, decimal);
  t.roll_margin = FormatThousandths(ShownHundredThousandthMm(roll, unit), d, decimal);
  // The gap is the label pitch less the length in dots. A continuous tape stores both as 0 and so
  // shows 0.
  t.gap = FormatThousandths(ShownDots(std::int64_t{paper.lblPitchDot} - h.nPaperLengthRes, unit), d, decimal);
  return t;
}

namespace {
// The bounds arrive in whole millimetres and are scaled to 0.1 mm before conversion.
std::string RangeText(int low_mm, int high_mm, Unit unit, char decimal) {
  const int d = Decimals(unit);
  return "[ " + FormatThousandths(ShownTenthMm(low_mm * 10, unit), d, decimal) + " - " +
         FormatThousandths(ShownTenthMm(high_mm * 10, unit), d, decimal) + " ]";
}
std::string ListText(std::int64_t tenth_mm, Unit unit, char decimal) {
  if (unit == Unit::Inches) return WithUnit(FormatThousandths(ShownTenthMm(tenth_mm, unit), 2, decimal), unit);
  // Millimetres show the stored 0.1 mm exactly; inches are rounded to 0.01 inch.
  return WithUnit(FormatThousandths(tenth_mm * 100, 1, decimal), unit);
}
}  // namespace

// The same 12 to 106 mm and 6 to 1000 mm bounds as the stored-value check.
std::string WidthRangeText(Unit unit, char decimal) { return RangeText(12, 106, unit, decimal); }
std::string LengthRangeText(Unit unit, char decimal) { return RangeText(6, 1000, unit, decimal); }

std::string ListWidthText(const SourcePaper& paper, Unit unit, char decimal) {
  return ListText(paper.head.nPaperWidth, unit, decimal);
}
std::string ListLengthText(const SourcePaper& paper, Unit unit, char decimal) {
  // Continuous papers show "--" with the unit instead of a length.
  if (IsContinuous(paper)) return WithUnit("--", unit);
  return ListText(paper.head.nPaperLength, unit, decimal);
}

std::string DisplayName(const SourcePaper& paper, Unit unit) {
  return platform::Utf16ToUtf8(unit == Unit::Inches ? FieldText(paper.head.szPaperName_inch)
                                                    : FieldText(paper.head.szPaperName_mm));
}

}  // namespace klm::ct
