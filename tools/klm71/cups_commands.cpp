// "klm71 cups": the printer as CUPS sees it. The PPD is made from what a
// spooler learns through the driver's exports (the paper list and the
// default DEVMODE); margins and the continuous papers' length range, which
// no export gives, come from the paper records through the paper-data library.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver-ui/devmode_layout.h"
#include "paper-data/length_units.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/win_errors.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/cups_ppd.h"
#include "tools/klm71/driver_session.h"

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
  constexpr std::uint32_t kLiesAcross = 0x2;  // dwPaperAbility01
  const auto& r = record.head;
  const auto tenth_mm = [](int dots) { return static_cast<std::int32_t>(units::TenthMmFromDots(std::max(dots, 0), kRecordDpi)); };
  PaperShape s{r.nPaperWidth, r.nImageAreaWidth, r.nPaperLength, r.nImageAreaLength,
               tenth_mm(r.nPhysicalOffsetX), tenth_mm(r.nPhysicalOffsetY), false};
  if ((record.dwPaperAbility01 & kLiesAcross) != 0) {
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

struct Description {
  PpdInput input;
  std::vector<std::string> keywords;
};

// Everything the PPD says, asked of the driver as a spooler would.
Result<Description> Describe(const std::string& printer) {
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return s.error();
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

  std::vector<PaperShape> shapes;
  for (const auto& record : records->papers) shapes.push_back(ShapeOf(record));
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    std::uint16_t id = 0;
    std::memcpy(&id, ids.data() + at * sizeof id, sizeof id);
    if (id == kCustomPaperId) continue;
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

struct CupsOptions {
  std::string printer;
  std::string out_file;
};

}  // namespace

void AddCupsCommands(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<CupsOptions>();
  auto* cups = app.add_subcommand("cups", "The printer for CUPS: its printer description (PPD)");
  cups->require_subcommand(1);

  auto* ppd = cups->add_subcommand("ppd", "Write a printer's PPD: its papers, user label formats and cut options");
  ppd->add_option("printer", o->printer, "Printer name")->required();
  ppd->add_option("--out", o->out_file, "File to write (default: standard output)");
  ppd->callback([&context, o] { context.rc = WritePpd(context.out, o->printer, o->out_file); });
}

}  // namespace klm::cli
