// "klm71 caps": what an application learns of a printer through the
// driver's DrvDeviceCapabilities, each answer decoded.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "driver-ui/layout/display_units.h"
#include "platform/byte_io.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/driver_session.h"

namespace klm::cli {
namespace {

using nlohmann::json;
namespace kd = klm::driver;

// One capability: its index for DrvDeviceCapabilities, the name it is printed under, and a kind
// that tells Decode how to read its output array.
struct Capability {
  std::uint16_t index;
  const char* name;
  enum Kind { Number, Ids, Sizes, Extent, Names64, Names24, Resolutions } kind;
};
// Output follows this table's order, and a capability the user names is looked up only in this
// table.
constexpr Capability kCapabilities[] = {
    {kd::DC_FIELDS, "DC_FIELDS", Capability::Number},
    {kd::DC_PAPERS, "DC_PAPERS", Capability::Ids},
    {kd::DC_PAPERSIZE, "DC_PAPERSIZE", Capability::Sizes},
    {kd::DC_MINEXTENT, "DC_MINEXTENT", Capability::Extent},
    {kd::DC_MAXEXTENT, "DC_MAXEXTENT", Capability::Extent},
    {kd::DC_BINS, "DC_BINS", Capability::Ids},
    {kd::DC_DUPLEX, "DC_DUPLEX", Capability::Number},
    {kd::DC_SIZE, "DC_SIZE", Capability::Number},
    {kd::DC_EXTRA, "DC_EXTRA", Capability::Number},
    {kd::DC_VERSION, "DC_VERSION", Capability::Number},
    {kd::DC_DRIVER, "DC_DRIVER", Capability::Number},
    {kd::DC_BINNAMES, "DC_BINNAMES", Capability::Names24},
    {kd::DC_ENUMRESOLUTIONS, "DC_ENUMRESOLUTIONS", Capability::Resolutions},
    {kd::DC_FILEDEPENDENCIES, "DC_FILEDEPENDENCIES", Capability::Number},
    {kd::DC_TRUETYPE, "DC_TRUETYPE", Capability::Number},
    {kd::DC_PAPERNAMES, "DC_PAPERNAMES", Capability::Names64},
    {kd::DC_ORIENTATION, "DC_ORIENTATION", Capability::Number},
    {kd::DC_COPIES, "DC_COPIES", Capability::Number},
    {kd::DC_PRINTRATE, "DC_PRINTRATE", Capability::Number},
    {kd::DC_PRINTRATEUNIT, "DC_PRINTRATEUNIT", Capability::Number},
    {kd::DC_MEDIAREADY, "DC_MEDIAREADY", Capability::Names64},
    {kd::DC_STAPLE, "DC_STAPLE", Capability::Number},
    {kd::DC_COLORDEVICE, "DC_COLORDEVICE", Capability::Number},
};

using platform::LoadLe16;
using platform::LoadLe32;

// A name slot of `chars` UTF-16 units, up to its terminator.
std::string NameAt(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t chars) {
  // The bytes are copied into a char16_t buffer instead of being read in place, so the UTF-16
  // units are never read through a misaligned pointer.
  std::u16string text(chars, u'\0');
  std::memcpy(text.data(), d.data() + at, chars * sizeof(char16_t));
  return FieldUtf8(text.data(), chars);
}

using CapsFn = driver::EntryPoint<decltype(::DrvDeviceCapabilities)>;

// `count` is the answer to a first call made with no buffer. Number and Extent kinds return null
// JSON, which means "no items". Element sizes are: Ids 2 bytes, Names24 and Names64 one name slot
// of UTF-16 units, Sizes and Resolutions two int32 values (8 bytes). For example, DC_PAPERS with
// count 28 gets a buffer of 29 × 2 = 58 bytes.
json Decode(const DriverSession& driver, CapsFn caps, const Capability& cap, std::int32_t count) {
  if (count <= 0 || cap.kind == Capability::Number || cap.kind == Capability::Extent) return json();
  const std::size_t element = cap.kind == Capability::Ids       ? sizeof(std::uint16_t)
                              : cap.kind == Capability::Names24 ? kd::kBinNameChars * sizeof(char16_t)
                              : cap.kind == Capability::Names64 ? kd::kPaperNameChars * sizeof(char16_t)
                                                                : 2 * sizeof(std::int32_t);
  // One spare element: a driver that writes one more than it counted is caught, not overrun.
  std::vector<std::uint8_t> buffer((static_cast<std::size_t>(count) + 1) * element);
  // The second call's return value is ignored; exactly `count` elements are decoded, as set by the
  // first call.
  caps(driver.printer(), driver.name(), cap.index, buffer.data(), nullptr);
  json items = json::array();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * element;
    switch (cap.kind) {
      case Capability::Ids: items.push_back(LoadLe16(buffer, at)); break;
      case Capability::Names24: items.push_back(NameAt(buffer, at, kd::kBinNameChars)); break;
      case Capability::Names64: items.push_back(NameAt(buffer, at, kd::kPaperNameChars)); break;
      case Capability::Sizes:
        // Sizes are cast to signed so that a negative value shows as negative; Resolutions are
        // kept as loaded.
        items.push_back({{"width", static_cast<std::int32_t>(LoadLe32(buffer, at))},
                         {"length", static_cast<std::int32_t>(LoadLe32(buffer, at + 4))}});
        break;
      case Capability::Resolutions:
        items.push_back({{"x", LoadLe32(buffer, at)}, {"y", LoadLe32(buffer, at + 4)}});
        break;
      default: break;
    }
  }
  return items;
}

// These three lists are merged into the paper table, and when their answer is 0 or less the
// catalogue is checked.
bool IsPaperList(std::uint16_t index) {
  return index == kd::DC_PAPERS || index == kd::DC_PAPERNAMES || index == kd::DC_PAPERSIZE;
}

// 0.1 mm as millimetres with one decimal, and as inches with two, as the
// driver's windows show them.
std::string Shown(std::int32_t tenth_mm, kd::DisplayUnit unit) {
  // A negative length is clamped to 0 before it becomes unsigned.
  const auto value = static_cast<std::uint32_t>(std::max(tenth_mm, 0));
  return kd::Format(kd::TenthMmToDisplay(value, unit), unit, ".");
}
std::string Millimetres(std::int32_t tenth_mm) { return Shown(tenth_mm, kd::DisplayUnit::kMillimetre); }
std::string Inches(std::int32_t tenth_mm) { return Shown(tenth_mm, kd::DisplayUnit::kInch); }

// The three paper lists side by side, one row per paper: what a person
// wants from them. Lists of unequal length are cut to the shortest.
json PaperTable(const json& ids, const json& names, const json& sizes, std::string& text) {
  json rows = json::array();
  // For example, 28 ids, 28 names and 27 sizes give 27 rows.
  const std::size_t n = std::min({ids.size(), names.size(), sizes.size()});
  text += "Papers (id, name, width x length in mm and in inches; a roll shows the current label length):\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t w = sizes[i]["width"], l = sizes[i]["length"];
    rows.push_back({{"id", ids[i]}, {"name", names[i]}, {"width_tenth_mm", w}, {"length_tenth_mm", l}});
    // snprintf cuts a row that exceeds 255 characters; a name longer than 32 characters only
    // widens its column.
    char line[256];
    std::snprintf(line, sizeof line, "  %5u  %-32s %7s x %-7s mm  %6s x %-6s in\n", ids[i].get<unsigned>(),
                  names[i].get<std::string>().c_str(), Millimetres(w).c_str(), Millimetres(l).c_str(),
                  Inches(w).c_str(), Inches(l).c_str());
    text += line;
  }
  return rows;
}

// Every capability, or one (by number or by name such as "DC_PAPERS").
int ShowCapabilities(const Output& out, const std::string& printer, const std::string& which) {
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return Fail(s.error());
  driver.HoldCatalogue();
  auto caps = driver.Entry(kd::entry::DrvDeviceCapabilities);
  if (!caps) return Fail(caps.error());
  json result = json::object();
  std::string text;
  // With no filter there is nothing to look up, so `found` starts out true.
  bool found = which.empty();
  for (const auto& cap : kCapabilities) {
    // A capability matches on its name or on the decimal text of its index.
    if (!which.empty() && which != cap.name && which != std::to_string(cap.index)) continue;
    found = true;
    // Null output buffer: this call only asks how many elements, or what value, the driver
    // answers.
    auto count = static_cast<std::int32_t>((*caps)(driver.printer(), driver.name(), cap.index, nullptr, nullptr));
    // The catalogue is read again only when the driver could not answer from
    // it, to say what is wrong with it: a second read on every call would
    // double the command's own work.
    if (IsPaperList(cap.index) && count <= 0)
      if (auto s = driver.CheckPaperData(); !s) return Fail(s.error());
    json entry{{"index", cap.index}, {"answer", count}};
    // The extent is packed with the width in the low 16 bits and the length in the high 16 bits:
    // 0x00C80064 gives width 100 and length 200.
    if (cap.kind == Capability::Extent && count != kd::kCapabilityFailed)
      entry["extent"] = {{"width", count & 0xFFFF}, {"length", (static_cast<std::uint32_t>(count) >> 16) & 0xFFFF}};
    if (json items = Decode(driver, *caps, cap, count); !items.is_null()) entry["items"] = items;
    result[cap.name] = entry;
    // The text output always shows the raw answer, whatever the kind.
    text += std::string(cap.name) + " = " + std::to_string(count);
    if (entry.contains("extent"))
      text += " (" + entry["extent"]["width"].dump() + " x " + entry["extent"]["length"].dump() + ")";
    text += "\n";
    // Without an index the paper lists become one table below.
    if (entry.contains("items") && !(which.empty() && IsPaperList(cap.index)))
      for (const auto& item : entry["items"])
        text += "    " + (item.is_string() ? item.get<std::string>() : item.dump()) + "\n";
  }
  // An unknown capability is reported only after the whole table has been searched.
  if (!found) return Fail("unknown capability \"" + which + "\" (give a number or a name such as DC_PAPERS)");
  if (which.empty()) {
    // A list with no items yields an empty array, so the table then has no rows.
    auto items = [&](const char* name) { return result[name].value("items", json::array()); };
    result["papers"] = PaperTable(items("DC_PAPERS"), items("DC_PAPERNAMES"), items("DC_PAPERSIZE"), text);
  }
  if (out.json) std::cout << result.dump(2) << "\n";
  else std::cout << text;
  return 0;
}

struct CapsOptions {
  std::string printer;
  std::string which;
};

}  // namespace

void AddCapsCommand(CLI::App& app, CommandContext& context) {
  // The options live behind a shared_ptr held by the callback, so they outlive this function. The
  // callback captures `context` by reference, so the context must outlive the parse.
  auto o = std::make_shared<CapsOptions>();
  auto* caps = AddCommand(app, context, "caps", "Ask the driver for a printer's capabilities, decoded", Access::kReads);
  caps->add_option("printer", o->printer, "Printer name")->required();
  caps->add_option("capability", o->which, "A number or a name such as DC_PAPERS (default: all)");
  caps->callback([&context, o] { context.rc = ShowCapabilities(context.out, o->printer, o->which); });
}

}  // namespace klm::cli
