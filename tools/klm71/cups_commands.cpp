// "klm71 cups": the printer as CUPS sees it, and CUPS options as the driver takes them. The PPD is made from what a
// spooler learns through the driver's exports (the paper list and the
// default DEVMODE); margins and the continuous papers' length range, which
// no export gives, come from the paper records through the paper-data library.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <cups/cups.h>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/layout/devmode_layout.h"
#include "paper-data/length_units.h"
#include "platform/ascii_case.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/port_prefix.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/cups_library.h"
#include "tools/klm71/cups_ppd.h"
#include "tools/klm71/cups_queue.h"
#include "tools/klm71/devmode_file.h"
#include "tools/klm71/driver_session.h"
#include "tools/klm71/install.h"

namespace klm::cli {
namespace {

using nlohmann::json;
namespace kd = klm::driver;

// The driver lists its custom size as paper 256; the PPD's custom page size
// range stands for it instead of one fixed size.
constexpr int kCustomPaperId = 256;
// Margins of the records are dots at the head's resolution.
constexpr int kRecordDpi = 300;

using CapsFn = driver::EntryPoint<decltype(::DrvDeviceCapabilities)>;

// One paper list of DrvDeviceCapabilities: `count` elements of `element` bytes.
std::vector<std::uint8_t> PaperList(const DriverSession& driver, CapsFn caps, std::uint16_t index, int count,
                                    std::size_t element) {
  // One spare element: a driver that writes one more than it counted is caught, not overrun.
  std::vector<std::uint8_t> buffer((static_cast<std::size_t>(count) + 1) * element);
  caps(driver.printer(), driver.name(), index, buffer.data(), nullptr);
  return buffer;
}

// Where a paper's edges cannot be printed, and whether it is continuous,
// in the driver's orientation (a paper lying across has width and length
// exchanged, as the driver's paper list gives it).
struct PaperShape {
  std::int32_t width_tenth_mm, image_width_tenth_mm, length_tenth_mm, image_length_tenth_mm;
  std::int32_t offset_x_tenth_mm, offset_y_tenth_mm;
  bool continuous;
};

PaperShape ShapeOf(const paperdata::PaperRecord& record) {
  const auto& r = record.head;
  const auto tenth_mm = [](int dots) { return static_cast<std::int32_t>(units::TenthMmFromDots(std::max(dots, 0), kRecordDpi)); };
  PaperShape s{r.nPaperWidth, r.nImageAreaWidth, r.nPaperLength, r.nImageAreaLength,
               tenth_mm(r.nPhysicalOffsetX), tenth_mm(r.nPhysicalOffsetY), false};
  if (paperdata::LiesAcross(record)) {
    std::swap(s.width_tenth_mm, s.length_tenth_mm);
    std::swap(s.image_width_tenth_mm, s.image_length_tenth_mm);
    std::swap(s.offset_x_tenth_mm, s.offset_y_tenth_mm);
  }
  s.continuous = s.length_tenth_mm == 0;
  return s;
}

// Margins of a listed paper from its record's shape: the left edge is the
// record's offset, the right edge what the image width leaves; along the
// feed the offset is kept at both ends of a continuous paper.
void SetMargins(PpdPaper& paper, const PaperShape& s) {
  paper.left_tenth_mm = s.offset_x_tenth_mm;
  paper.right_tenth_mm = std::max(0, s.width_tenth_mm - s.image_width_tenth_mm - s.offset_x_tenth_mm);
  paper.top_tenth_mm = s.offset_y_tenth_mm;
  paper.bottom_tenth_mm = s.continuous || s.image_length_tenth_mm <= 0
                              ? s.offset_y_tenth_mm
                              : std::max(0, s.length_tenth_mm - s.image_length_tenth_mm - s.offset_y_tenth_mm);
}

// The filter the PPD names, beside this program (the build's bin, or the
// installed package's private folder).
constexpr const char* kRefuseFilter = "klm71-cups-refuse";

struct Description {
  PpdInput input;
  std::vector<std::string> keywords;
  std::string custom_name;  // the driver's name of its custom size (256)
  std::vector<std::string> legacy_keywords;  // what earlier PPDs called the same papers
};

// Everything the PPD says, asked of the driver as a spooler would.
Result<Description> Describe(const std::string& printer) {
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return s.error();
  driver.HoldCatalogue();
  if (auto s = driver.CheckPaperData(); !s) return s.error();
  auto caps = driver.Entry(kd::entry::DrvDeviceCapabilities);
  if (!caps) return caps.error();
  auto props = driver.Entry(kd::entry::DrvDocumentProperties);
  if (!props) return props.error();
  auto records = driver.ReadPaperRecords();
  if (!records) return records.error();

  const auto count = static_cast<int>((*caps)(driver.printer(), driver.name(), kd::DC_PAPERS, nullptr, nullptr));
  if (count <= 0)
    return MakeError(ERROR_INVALID_DATA, "the driver lists no papers for printer \"" + printer + "\"");
  const auto ids = PaperList(driver, *caps, kd::DC_PAPERS, count, sizeof(std::uint16_t));
  const auto names = PaperList(driver, *caps, kd::DC_PAPERNAMES, count, kd::kPaperNameChars * sizeof(char16_t));
  const auto sizes = PaperList(driver, *caps, kd::DC_PAPERSIZE, count, 2 * sizeof(std::int32_t));

  kd::Devmode devmode = kd::Devmode::Zeroed();
  if ((*props)(nullptr, driver.printer(), driver.name(), &devmode, nullptr, kd::DM_COPY) < 1)
    return MakeError(ERROR_INVALID_DATA, "the driver gave no default DEVMODE for printer \"" + printer + "\"");

  Description d;
  PpdInput& in = d.input;
  char16_t device_name[sizeof(paperdata::ModelRecord::dmDeviceName) / sizeof(char16_t)];
  std::memcpy(device_name, records->model.dmDeviceName, sizeof device_name);  // packed: copied out first
  in.model_name = FieldUtf8(device_name, std::size(device_name));
  if (in.model_name.empty()) in.model_name = "Koravel LM-7100";
  in.version = KLM71_VERSION;
  in.filter = (ProgramDirectory() / kRefuseFilter).string();

  std::vector<PaperShape> shapes;
  for (const auto& record : records->papers) shapes.push_back(ShapeOf(record));
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    std::uint16_t id = 0;
    std::memcpy(&id, ids.data() + at * sizeof id, sizeof id);
    if (id == kCustomPaperId) {
      d.custom_name = FieldUtf8(reinterpret_cast<const char16_t*>(names.data() + at * kd::kPaperNameChars * sizeof(char16_t)),
                                kd::kPaperNameChars);
      continue;
    }
    std::int32_t size[2] = {0, 0};
    std::memcpy(size, sizes.data() + at * sizeof size, sizeof size);
    std::u16string name(kd::kPaperNameChars, u'\0');
    std::memcpy(name.data(), names.data() + at * kd::kPaperNameChars * sizeof(char16_t),
                kd::kPaperNameChars * sizeof(char16_t));
    PpdPaper paper{id, FieldUtf8(name.data(), kd::kPaperNameChars), size[0], size[1]};
    // A catalogue paper has its record; a user format takes the margins of
    // the catalogue paper of its width (its base paper gives it that width).
    const PaperShape* shape = nullptr;
    for (std::size_t k = 0; k < shapes.size() && !shape; ++k)
      if (records->papers[k].head.nPaperSize == id) shape = &shapes[k];
    for (std::size_t k = 0; k < shapes.size() && !shape; ++k)
      if (shapes[k].width_tenth_mm == paper.width_tenth_mm) shape = &shapes[k];
    if (shape) SetMargins(paper, *shape);
    if (paper.width_tenth_mm > 0 && paper.length_tenth_mm > 0) in.papers.push_back(paper);
  }
  if (in.papers.empty())
    return MakeError(ERROR_INVALID_DATA, "the driver lists no paper with a size for printer \"" + printer + "\"");

  // The custom page size spans the continuous papers: their widths, and the
  // shortest and longest label any of them allows.
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const PaperShape& s = shapes[k];
    const auto& r = records->papers[k].head;
    if (!s.continuous || s.width_tenth_mm <= 0 || r.nMaxLength <= 0) continue;
    if (!in.custom) in.custom = PpdCustomRange{s.width_tenth_mm, s.width_tenth_mm, r.nMinLength, r.nMaxLength};
    PpdCustomRange& c = *in.custom;
    c.min_width_tenth_mm = std::min<std::int32_t>(c.min_width_tenth_mm, s.width_tenth_mm);
    c.max_width_tenth_mm = std::max<std::int32_t>(c.max_width_tenth_mm, s.width_tenth_mm);
    c.min_length_tenth_mm = std::max<std::int32_t>(1, std::min<std::int32_t>(c.min_length_tenth_mm, r.nMinLength));
    c.max_length_tenth_mm = std::max<std::int32_t>(c.max_length_tenth_mm, r.nMaxLength);
  }

  const auto& p = devmode.priv;
  in.defaults.paper_id = devmode.pub.dmPaperSize;
  in.defaults.collate = p.Collate == 1;
  in.defaults.cut_every = p.CutEvery == 1 ? static_cast<int>(std::max<std::uint32_t>(p.CutEveryNum, 1)) : 0;
  in.defaults.cut_at_end = p.CutAtEnd == 1;
  in.defaults.mirror = p.Mirror == 1;
  in.defaults.cut_rear_blank = p.CutRearBlank == 1;
  in.defaults.quality = p.QualityMode == 1 ? 1 : 0;
  d.keywords = PaperKeywords(in.papers);
  d.legacy_keywords = LegacyPaperKeywords(in.papers);
  return d;
}

int WritePpd(const Output& out, const std::string& printer, const std::string& file) {
  auto described = Describe(printer);
  if (!described) return Fail(described.error());
  const std::string ppd = FormatPpd(described->input);
  if (!file.empty()) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(ppd.data()), ppd.size());
    if (auto s = platform::WriteFileAtomic(platform::FromWindowsPath(file), bytes); !s)
      return Fail(MakeError(s.error().code, "cannot write " + file + ": " + s.error().message));
  }
  if (out.json) {
    json papers = json::array();
    for (std::size_t i = 0; i < described->input.papers.size(); ++i) {
      const PpdPaper& p = described->input.papers[i];
      papers.push_back({{"keyword", described->keywords[i]}, {"id", p.id}, {"name", p.name}});
    }
    json j{{"printer", printer}, {"papers", papers}};
    if (file.empty()) j["ppd"] = ppd;
    else j["file"] = file;
    std::cout << j.dump(2) << "\n";
  } else if (file.empty()) {
    std::cout << ppd;
  } else if (!out.quiet) {
    std::cout << "Wrote the PPD of " << printer << " (" << described->input.papers.size() << " papers) to " << file
              << "\n";
  }
  return 0;
}

using OptionList = std::vector<std::pair<std::string, std::string>>;

// The options of every -o, read as lp reads them.
// libcups' own reader: several per -o, values quoted or with backslash
// escapes, a bare NAME meaning NAME=true and noNAME NAME=false. Each -o is
// read alone and they apply in order, so a later -o overrides an earlier one.
// libcups is loaded here (cups_library.h), not at every start of klm71.
Result<OptionList> ReadOptions(const std::vector<std::string>& args) {
  auto cups = LoadCupsLibrary();
  if (!cups) return cups.error();
  OptionList options;
  for (const auto& arg : args) {
    cups_option_t* parsed = nullptr;
    const int count = (*cups)->parse_options(arg.c_str(), 0, &parsed);
    for (int i = 0; i < count; ++i) options.emplace_back(parsed[i].name, parsed[i].value);
    (*cups)->free_options(count, parsed);
    // libcups reads nothing of a word "=value" (nor what follows it).
    if (count == 0 && arg.find_first_not_of(" \t\n") != std::string::npos)
      return MakeError(ERROR_INVALID_PARAMETER, "-o " + arg + ": give name=value, such as media=12mm");
  }
  for (const auto& [name, value] : options)
    if (value.empty()) return MakeError(ERROR_INVALID_PARAMETER, "-o " + name + "=: give name=value, such as media=12mm");
  return options;
}

// CUPS option names and values compare without regard to case.
constexpr auto Same = platform::EqualsIgnoringAsciiCase;

std::optional<bool> Flag(const std::string& value) {
  for (const char* yes : {"True", "On", "Yes", "1"})
    if (Same(value, yes)) return true;
  for (const char* no : {"False", "Off", "No", "0"})
    if (Same(value, no)) return false;
  return std::nullopt;
}

// A size asked for as "Custom.WxH", in 0.1 mm.
struct CustomSize {
  std::int32_t width_tenth_mm = 0, length_tenth_mm = 0;
};

// "Custom.WxH[unit]" as CUPS reads it: points without a unit, else pt, in,
// ft, mm, cm or m; inside the range of the PPD's custom page size.
Result<CustomSize> ReadCustomSize(const Description& described, std::string_view text) {
  const std::string_view size = text.substr(7);
  const std::string expected = "give Custom.WIDTHxLENGTH with a unit of mm, cm, m, in, ft or pt (such as Custom.62x100mm)";
  double width = 0, length = 0;
  int used = 0;
  const std::string copy(size);
  if (std::sscanf(copy.c_str(), "%lfx%lf%n", &width, &length, &used) != 2 || width <= 0 || length <= 0)
    return MakeError(ERROR_INVALID_PARAMETER, expected);
  const std::string unit = copy.substr(static_cast<std::size_t>(used));
  // Tenths of a millimetre per unit.
  double per_unit = 0;
  if (unit.empty() || Same(unit, "pt")) per_unit = 254.0 / 72.0;
  else if (Same(unit, "in")) per_unit = 254.0;
  else if (Same(unit, "ft")) per_unit = 254.0 * 12;
  else if (Same(unit, "mm")) per_unit = 10.0;
  else if (Same(unit, "cm")) per_unit = 100.0;
  else if (Same(unit, "m")) per_unit = 10000.0;
  else return MakeError(ERROR_INVALID_PARAMETER, expected);
  CustomSize c{static_cast<std::int32_t>(std::lround(width * per_unit)),
               static_cast<std::int32_t>(std::lround(length * per_unit))};
  if (!described.input.custom)
    return MakeError(ERROR_INVALID_PARAMETER, "the printer has no continuous paper, so no custom size");
  const PpdCustomRange& r = *described.input.custom;
  const auto mm = [](std::int32_t tenth) { return std::to_string(tenth / 10) + "." + std::to_string(tenth % 10); };
  if (c.width_tenth_mm < r.min_width_tenth_mm || c.width_tenth_mm > r.max_width_tenth_mm ||
      c.length_tenth_mm < r.min_length_tenth_mm || c.length_tenth_mm > r.max_length_tenth_mm)
    return MakeError(ERROR_INVALID_PARAMETER, "a custom size from " + mm(r.min_width_tenth_mm) + " to " +
                                                  mm(r.max_width_tenth_mm) + " mm wide and " +
                                                  mm(r.min_length_tenth_mm) + " to " + mm(r.max_length_tenth_mm) +
                                                  " mm long is expected");
  return c;
}

// The paper a PageSize or media value names: a keyword of the PPD (today's
// or an earlier one's), "Custom.WxH", or a PWG or standard media name, which
// takes the first paper of that size as CUPS's own mapping does.
using Chosen = std::variant<const PpdPaper*, CustomSize>;

Result<Chosen> FindPaper(const Description& described, const std::string& value, const std::string& whole) {
  const auto& papers = described.input.papers;
  for (const auto* names : {&described.keywords, &described.legacy_keywords})
    for (std::size_t i = 0; i < names->size(); ++i)
      if (Same((*names)[i], value)) return Chosen(&papers[i]);
  // A paper by the name the driver gives it ('A B' quoted as lp quotes it).
  for (const PpdPaper& p : papers)
    if (Same(p.name, whole)) return Chosen(&p);
  if (value.size() > 7 && Same(value.substr(0, 7), "Custom.")) {
    auto custom = ReadCustomSize(described, value);
    if (!custom) return custom.error();
    return Chosen(*custom);
  }
  auto cups = LoadCupsLibrary();
  if (!cups) return cups.error();
  const pwg_media_t* media = (*cups)->media_for_pwg(value.c_str());
  if (!media) media = (*cups)->media_for_legacy(value.c_str());
  if (!media) media = (*cups)->media_for_ppd(value.c_str());
  if (media) {
    for (const PpdPaper& p : papers) {
      const PwgSize size = PwgSizeOf(p);
      // Within a point, as CUPS matches a size.
      if (std::abs(size.width - media->width) <= 34 && std::abs(size.length - media->length) <= 34) return Chosen(&p);
    }
  }
  return MakeError(ERROR_INVALID_PARAMETER,
                   "expected a paper keyword of the printer's PPD (\"klm71 cups ppd PRINTER --json\" lists them), "
                   "a paper's name, a media name of one of its sizes, or Custom.WIDTHxLENGTH with a unit (such as Custom.62x100mm)");
}

// One CUPS option set on the DEVMODE an application would hand the driver;
// the names are the PPD's (tools/README.md), with media, copies, collate and
// cut for the PPD's PageSize, copies, Collate and KlmCutEvery.
Status ApplyOption(kd::Devmode& d, const Description& described, const std::string& name, const std::string& value) {
  auto bad = [&](const std::string& expected) {
    // A bare word reaches us as NAME=true (noNAME as false): only the
    // switches take it so.
    if (value == "true" || value == "false")
      return MakeError(ERROR_INVALID_PARAMETER, "-o " + name + ": give name=value, such as media=12mm");
    return MakeError(ERROR_INVALID_PARAMETER, "-o " + name + "=" + value + ": expected " + expected);
  };
  auto& p = d.priv;
  if (Same(name, "media") || Same(name, "PageSize") || Same(name, "PageRegion")) {
    const std::string first = value.substr(0, value.find(','));  // media may list a type after the size
    auto paper = FindPaper(described, first, value);
    if (!paper && (value == "true" || value == "false")) return bad("");
    if (!paper) return MakeError(ERROR_INVALID_PARAMETER, "-o " + name + "=" + value + ": " + paper.error().message);
    // The driver's custom size (256) with its width and length, which the
    // driver matches to a paper as it merges; the form name goes with the
    // paper either way (ChoosePaper), as devmode merge --paper-size sets it.
    if (const auto* custom = std::get_if<CustomSize>(&*paper)) {
      ChoosePaper(d, kCustomPaperId, platform::Utf8ToUtf16(described.custom_name));
      d.pub.dmPaperWidth = static_cast<std::int16_t>(std::min<std::int32_t>(custom->width_tenth_mm, 0x7FFF));
      d.pub.dmPaperLength = static_cast<std::int16_t>(std::min<std::int32_t>(custom->length_tenth_mm, 0x7FFF));
      d.pub.dmFields |= kd::DM_PAPERWIDTH | kd::DM_PAPERLENGTH;
      return {};
    }
    const PpdPaper& listed = *std::get<const PpdPaper*>(*paper);
    ChoosePaper(d, listed.id, platform::Utf8ToUtf16(listed.name));
    return {};
  }
  if (Same(name, "copies")) {
    int n = 0;
    if (std::sscanf(value.c_str(), "%d", &n) != 1 || std::to_string(n) != value || n < 1 || n > kd::kMaxCopies)
      return bad("a number of copies from 1 to " + std::to_string(kd::kMaxCopies));
    d.pub.dmCopies = static_cast<std::int16_t>(n);
    d.pub.dmFields |= kd::DM_COPIES;
    return {};
  }
  if (Same(name, "Collate")) {
    const auto on = Flag(value);
    if (!on) return bad("True or False");
    kd::SetCollate(d, *on);
    d.pub.dmFields |= kd::DM_COLLATE;
    return {};
  }
  if (Same(name, "KlmCutEvery") || Same(name, "cut")) {
    int n = 0;
    if (Same(value, "None")) {
      p.CutEvery = 0;
      return {};
    }
    if (std::sscanf(value.c_str(), "%d", &n) != 1 || std::to_string(n) != value || n < 0 || n > kMaxCutEvery)
      return bad("None or a number of labels from 1 to " + std::to_string(kMaxCutEvery));
    p.CutEvery = n > 0 ? 1 : 0;
    if (n > 0) p.CutEveryNum = static_cast<std::uint32_t>(n);
    return {};
  }
  struct Switch {
    const char* name;
    std::uint8_t kd::PrivDevmode::*field;
  };
  for (const Switch& s : {Switch{"KlmCutAtEnd", &kd::PrivDevmode::CutAtEnd},
                          Switch{"KlmCutRearBlank", &kd::PrivDevmode::CutRearBlank},
                          Switch{"KlmMirror", &kd::PrivDevmode::Mirror}}) {
    if (!Same(name, s.name)) continue;
    const auto on = Flag(value);
    if (!on) return bad("True or False");
    p.*s.field = *on ? 1 : 0;
    return {};
  }
  if (Same(name, "KlmQuality")) {
    if (Same(value, "Fast")) p.QualityMode = 0;
    else if (Same(value, "Fine")) p.QualityMode = 1;
    else return bad("Fast or Fine");
    return {};
  }
  if (Same(name, "Resolution")) return Same(value, "300dpi") ? Status{} : bad("300dpi, the printer's one resolution");
  return MakeError(ERROR_INVALID_PARAMETER,
                   "-o " + name + ": unknown option (media, copies, Collate, cut or KlmCutEvery, KlmCutAtEnd, "
                   "KlmCutRearBlank, KlmMirror, KlmQuality, Resolution)");
}

// The DEVMODE the driver makes of the printer's default with the options
// set, through the no-prompt entry point, as an application would get it.
int ShowOptions(const Output& out, const std::string& printer, const std::vector<std::string>& args,
                const std::string& file) {
  auto pairs = ReadOptions(args);
  if (!pairs) return Fail(pairs.error());
  auto described = Describe(printer);
  if (!described) return Fail(described.error());
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return Fail(s.error());
  auto props = driver.Entry(kd::entry::DrvDocumentProperties);
  if (!props) return Fail(props.error());
  kd::Devmode input = kd::Devmode::Zeroed();
  if ((*props)(nullptr, driver.printer(), driver.name(), &input, nullptr, kd::DM_COPY) < 1)
    return Fail("the driver gave no default DEVMODE for printer \"" + printer + "\"");
  for (const auto& [name, value] : *pairs)
    if (auto s = ApplyOption(input, *described, name, value); !s) return Fail(s.error());
  kd::Devmode made = kd::Devmode::Zeroed();
  if ((*props)(nullptr, driver.printer(), driver.name(), &made, &input, kd::DM_COPY) < 1) {
    const std::uint32_t code = GetLastError();
    return Fail(MakeError(code, "the driver refused the options: " + DescribeCode(code)));
  }
  if (!file.empty()) {
    if (auto s = platform::WriteFileAtomic(platform::FromWindowsPath(file), made.Bytes()); !s)
      return Fail(MakeError(s.error().code, "cannot write " + file + ": " + s.error().message));
  }
  std::string source = "the driver's DEVMODE for " + printer;
  for (const auto& [name, value] : *pairs) source += " " + name + "=" + value;
  return PrintDevmode(out, source, made.Bytes());
}

// The printer an existing queue stands for (lpadmin's description, which
// "cups add" sets to the printer's name); nothing when CUPS has no such queue.
Result<std::optional<std::string>> QueueDescription(const std::string& server, const std::string& queue) {
  auto cups = LoadCupsLibrary();
  if (!cups) return cups.error();
  if (!server.empty()) (*cups)->set_server(server.c_str());
  cups_dest_t* dest = (*cups)->get_named_dest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
  if (dest == nullptr) return std::optional<std::string>();
  const char* info = (*cups)->get_option("printer-info", dest->num_options, dest->options);
  std::string description = info ? info : "";
  (*cups)->free_dests(1, dest);
  return std::optional<std::string>(description);
}

// Without --device-uri: the serial device the printer's COM port is mapped to.
Result<std::string> DefaultDeviceUri(const std::string& printer) {
  auto opened = platform::OpenPrinter(printer);
  if (!opened) return opened.error();
  platform::ScopedPrinter handle(*opened);
  auto info = platform::GetPrinter(handle.get());
  if (!info) return info.error();
  const bool serial = platform::IsSerialPortName(info->port);
  auto device = platform::PortDevice(info->port);
  if (!serial || !device)
    return MakeError(ERROR_INVALID_PARAMETER, "printer \"" + printer + "\" is on port " + info->port +
                                                  ", which is no serial port mapped to a device; give --device-uri "
                                                  "(or map the port with \"klm71 port map\")");
  return "serial:" + *device;
}

struct AddOptions {
  std::string device_uri;
  std::string queue;
  std::string server;  // lpadmin's -h
};

// Creates the CUPS queue with the printer's PPD through lpadmin, which
// reports its own errors on standard error.
int AddQueue(const Output& out, const std::string& printer, const AddOptions& options) {
  auto described = Describe(printer);
  if (!described) return Fail(described.error());
  std::string uri = options.device_uri;
  if (uri.empty()) {
    auto found = DefaultDeviceUri(printer);
    if (!found) return Fail(found.error());
    uri = *found;
  }
  const std::string queue = options.queue.empty() ? CupsQueueName(printer) : options.queue;
  if (queue.empty() || queue != CupsQueueName(queue))
    return Fail(MakeError(ERROR_INVALID_PARAMETER, "\"" + queue + "\" cannot name a CUPS queue (no blanks, '/', "
                                                                    "'\\', '?', quotes, '#' or '@', at most 127 bytes)"));
  // Two printers whose names meet in one queue name ("A B", "A_B") must not
  // take over each other's queue; CUPS also matches queue names without case.
  auto queued = QueueDescription(options.server, queue);
  if (!queued) return Fail(queued.error());
  if (const auto& existing = *queued; existing && *existing != printer)
    return Fail(MakeError(ERROR_ALREADY_EXISTS,
                          "CUPS queue \"" + queue + "\" exists already for " +
                              (existing->empty() ? std::string("something else") : "printer \"" + *existing + "\"") +
                              "; give printer \"" + printer + "\" another with --queue NAME"));
  auto lpadmin = platform::FindProgram("lpadmin");
  if (!lpadmin)
    return Fail(MakeError(lpadmin.error().code, "lpadmin is not installed (Debian package cups-client)"));

  std::string pattern = (std::filesystem::temp_directory_path() / "klm71-XXXXXX.ppd").string();
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) return Fail("cannot make a temporary file for the PPD in " + std::filesystem::temp_directory_path().string());
  ::close(fd);
  const std::filesystem::path ppd_file = pattern;
  const std::string ppd = FormatPpd(described->input);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(ppd.data()), ppd.size());
  std::vector<std::string> args;
  if (!options.server.empty()) args = {"-h", options.server};
  args.insert(args.end(), {"-p", queue, "-D", printer, "-E", "-v", uri, "-P", ppd_file.string()});
  int rc = 0;
  if (auto s = platform::WriteFileAtomic(ppd_file, bytes); !s) {
    rc = Fail(MakeError(s.error().code, "cannot write " + ppd_file.string() + ": " + s.error().message));
  } else if (auto started = platform::StartProgram(*lpadmin, args, {}); !started) {
    rc = Fail(MakeError(started.error().code, "cannot start lpadmin: " + started.error().message));
  } else if (!platform::WaitForProcess(*started, platform::kInfinite) || started->exit_code() != 0) {
    rc = Fail(MakeError(ERROR_GEN_FAILURE, "lpadmin could not add queue \"" + queue + "\" (exit " +
                                               std::to_string(started->exit_code()) + ")"));
  }
  std::error_code ignored;
  std::filesystem::remove(ppd_file, ignored);
  if (rc != 0) return rc;
  Changed(out, "Added CUPS queue " + queue + " for printer " + printer + " on " + uri + " (" +
                   std::to_string(described->input.papers.size()) +
                   " papers). The queue gives applications the printer's papers and options (see \"klm71 cups "
                   "options\"); it does not print yet: each job is refused, so no label is wasted");
  return 0;
}

struct CupsOptions {
  std::string printer;
  std::string out_file;
  std::vector<std::string> options;
  AddOptions add;
};

}  // namespace

void AddCupsCommands(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<CupsOptions>();
  auto* cups = AddGroup(app, "cups", "The printer for CUPS: its printer description (PPD) and options");

  if (context.Builds(*cups, "ppd")) {
    auto* ppd = AddCommand(*cups, context, "ppd",
        "Write a printer's PPD: its papers, user label formats and cut options", Access::kReads);
    ppd->add_option("printer", o->printer, "Printer name")->required();
    ppd->add_option("--out", o->out_file, "File to write (default: standard output)");
    ppd->callback([&context, o] { context.rc = WritePpd(context.out, o->printer, o->out_file); });
  }

  if (context.Builds(*cups, "add")) {
    auto* add = AddCommand(*cups, context, "add",
        "Create the printer's CUPS queue with its PPD (through lpadmin): papers and options for applications; "
        "jobs sent to it are refused (no renderer yet)", Access::kChanges);
    add->add_option("printer", o->printer, "Printer name")->required();
    add->add_option("--device-uri", o->add.device_uri,
                    "Where CUPS sends the jobs (default: serial: and the device the printer's COM port is mapped to)");
    add->add_option("--queue", o->add.queue, "Queue name (default: the printer's name, blanks and the like as '_')");
    add->add_option("--server", o->add.server, "CUPS server as host[:port] (default: lpadmin's)");
    add->callback([&context, o] { context.rc = AddQueue(context.out, o->printer, o->add); });
  }

  if (context.Builds(*cups, "options")) {
    auto* options = AddCommand(*cups, context, "options",
        "Print the DEVMODE the driver makes of CUPS options (-o media=12mm -o cut=2), as devmode show does",
        Access::kReads);
    options->add_option("printer", o->printer, "Printer name")->required();
    options->add_option("-o", o->options, "name=value: media (a PPD keyword, a media name or Custom.WxH with a unit), "
                                          "copies, Collate, cut, KlmCutAtEnd, KlmCutRearBlank, KlmMirror, KlmQuality, "
                                          "Resolution")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    options->add_option("--out", o->out_file, "Also write the DEVMODE to this file");
    options->callback(
        [&context, o] { context.rc = ShowOptions(context.out, o->printer, o->options, o->out_file); });
  }
}

}  // namespace klm::cli
