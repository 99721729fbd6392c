// "klm71 config": the machine's configuration as one JSON document, for
// setting up many machines alike. `export` writes what an administrator set
// (printers, ports, default settings, user and custom label formats, locale
// overrides) and nothing that belongs to one user or one path; `apply` makes
// a machine match such a document, all or nothing.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "driver-ui/layout/devmode_fields.h"
#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/core/user_formats.h"
#include "paper-data/source_text.h"
#include "paper-size-tool/editor_program.h"
#include "paper-size-tool/editor_session.h"
#include "paper-size-tool/pipeline.h"
#include "platform/ascii_case.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/machine_root.h"
#include "platform/ports.h"
#include "platform/spooler.h"
#include "platform/store_snapshot.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/driver_session.h"
#include "tools/klm71/install.h"
#include "tools/klm71/json_schema.h"

namespace klm::cli {
namespace {

using ojson = nlohmann::ordered_json;
namespace pf = klm::platform;
namespace kd = klm::driver;
namespace fs = std::filesystem;

// Written into every exported document as "schema_version", so a document records which layout of
// the machine it describes.
constexpr int kSchemaVersion = 1;
// Looked up in the package's share directory beside the running program; apply refuses to start
// without it, since every document is first checked against it.
constexpr const char* kSchemaFile = "klm71-config.schema.json";
// The printer attributes a document names; other bits stay as they are.
constexpr std::uint32_t kNamedAttributes =
    pf::PRINTER_ATTRIBUTE_LOCAL | pf::PRINTER_ATTRIBUTE_NETWORK | pf::PRINTER_ATTRIBUTE_ENABLE_BIDI;

// A problem of the document: where it lies, and what is wrong.
Error At(const std::string& path, const std::string& message) {
  // Every problem found in a document is reported as ERROR_INVALID_DATA, with the JSON path of the
  // offending item placed before the message and a colon, so the user can find the item in the
  // file.
  return MakeError(ERROR_INVALID_DATA, path + ": " + message);
}

// Objects compared as values, whatever order their keys were written in.
bool SameValue(const ojson& a, const ojson& b) {
  // An ordered_json compares its keys in the order they were written, so {"a":1,"b":2} and
  // {"b":2,"a":1} differ as ojson. Parsing both into nlohmann::json, which keeps keys sorted,
  // makes them equal.
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// When the bytes cannot be converted from that code page, they are returned unchanged rather than
// lost.
std::string Utf8FromCodePage(const std::string& bytes, std::uint32_t code_page) {
  auto wide = pf::ToUtf16(bytes, code_page);
  return wide ? pf::Utf16ToUtf8(*wide) : bytes;
}

// ---- values: printer data --------------------------------------------------

const std::pair<pf::RegType, const char*> kTypes[] = {
    {pf::RegType::None, "REG_NONE"},     {pf::RegType::Sz, "REG_SZ"},       {pf::RegType::ExpandSz, "REG_EXPAND_SZ"},
    {pf::RegType::Binary, "REG_BINARY"}, {pf::RegType::Dword, "REG_DWORD"}, {pf::RegType::MultiSz, "REG_MULTI_SZ"}};

// Numbers and texts as themselves; any other value (or one with bytes its
// text does not show) as hex, so nothing is lost.
ojson ValueToJson(const pf::RegValue& v) {
  // A type that is not in kTypes is named REG_NONE.
  const char* type = "REG_NONE";
  for (const auto& [t, name] : kTypes)
    if (t == v.type) type = name;
  ojson j{{"type", type}};
  // Only a DWORD of exactly four bytes is shown as a number; a DWORD of any other length falls
  // through to the hex branch.
  if (v.type == pf::RegType::Dword && v.data.size() == 4) {
    j["value"] = *v.AsDword();
  } else if (auto text = v.AsString(); text && (v.type == pf::RegType::Sz || v.type == pf::RegType::ExpandSz) &&
                                        pf::RegValue::String(*text).data == v.data) {
    // The text is used only when RegValue::String of it rebuilds exactly the stored bytes, so a
    // value read back from the document writes the same data.
    j["value"] = pf::Utf16ToUtf8(*text);
  } else {
    // Any other case keeps every byte as hex.
    j["hex"] = Hex(v.data);
  }
  return j;
}

// The reverse of ValueToJson. A REG_DWORD takes a number, REG_SZ and REG_EXPAND_SZ take a text,
// and every type may be given as hex, which is the only form accepted for the others.
Result<pf::RegValue> ValueFromJson(const ojson& j, const std::string& path) {
  pf::RegValue v;
  const std::string type = j["type"].get<std::string>();
  for (const auto& [t, name] : kTypes)
    if (type == name) v.type = t;
  // Exactly one of "value" and "hex" is required; a value that has both, or neither, is refused.
  if (j.contains("value") == j.contains("hex")) return At(path, "give either \"value\" or \"hex\"");
  if (j.contains("hex")) {
    const std::string hex = j["hex"].get<std::string>();
    // Each pair of hex digits makes one byte, so "0a1b" gives the bytes 0x0A and 0x1B.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      v.data.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // Hex data keeps the type the document names, whatever that type is.
    return v;
  }
  const ojson& value = j["value"];
  if (v.type == pf::RegType::Dword) {
    // The value must be an integer from 0 to 4294967295. For example, -1, 4294967296 and 7.5 are
    // all refused here rather than wrapped.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 0xFFFFFFFFll)
      return At(JsonPath(path, std::string("value")), "a REG_DWORD takes a number from 0 to 4294967295");
    return pf::RegValue::Dword(static_cast<std::uint32_t>(value.get<std::int64_t>()));
  }
  if (v.type == pf::RegType::Sz || v.type == pf::RegType::ExpandSz) {
    if (!value.is_string()) return At(JsonPath(path, std::string("value")), "a " + type + " takes a text");
    // StringUtf8 builds a REG_SZ, so the type is set again afterwards to keep REG_EXPAND_SZ.
    pf::RegValue s = pf::RegValue::StringUtf8(value.get<std::string>());
    s.type = v.type;
    return s;
  }
  // REG_BINARY, REG_MULTI_SZ and REG_NONE have no text form here, so only hex is accepted for
  // them.
  return At(JsonPath(path, std::string("value")), "a " + type + " is given as \"hex\"");
}

// ---- the printer's default DEVMODE, field by field -------------------------

ojson DevmodeToJson(std::span<const std::uint8_t> bytes) {
  // A DEVMODE that cannot be decoded gives null, which PrinterToJson takes to mean the printer has
  // no default_settings.
  auto decoded = kd::DecodeDevmode(bytes);
  if (!decoded) return nullptr;
  ojson j = ojson::object();
  for (const auto& f : decoded->fields) {
    // Each decoded field is either an integer or a text, and it keeps that JSON type.
    if (const auto* n = std::get_if<std::int64_t>(&f.value)) j[f.name] = *n;
    else j[f.name] = std::get<std::string>(f.value);
  }
  return j;
}

// dmSize + dmDriverExtra bytes, zeros where no field lies.
Result<std::vector<std::uint8_t>> DevmodeFromJson(const ojson& j, const std::string& path) {
  // The public part of the buffer is sized by dmSize and the private part by dmDriverExtra. For
  // example, dmSize 220 with dmDriverExtra 0 gives a zeroed buffer of 220 bytes.
  const auto dm_size = j["dmSize"].get<std::int64_t>(), extra = j["dmDriverExtra"].get<std::int64_t>();
  if (dm_size < static_cast<std::int64_t>(kd::kDevmodeHeaderSize) || dm_size > 1024)
    return At(JsonPath(path, std::string("dmSize")), "a DEVMODE's public part is 72 to 1024 bytes");
  if (extra > 4096) return At(JsonPath(path, std::string("dmDriverExtra")), "at most 4096 private bytes");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(dm_size + extra), 0);
  // Every key must be a known DEVMODE field, including dmSize and dmDriverExtra, which are encoded
  // into the buffer like any other field.
  for (const auto& [name, value] : j.items()) {
    const kd::DevmodeField* field = kd::FindDevmodeField(name);
    if (!field) return At(JsonPath(path, name), "not a DEVMODE field");
    std::variant<std::int64_t, std::string> v;
    if (value.is_string()) v = value.get<std::string>();
    else v = value.get<std::int64_t>();
    // Each field is encoded into the buffer with the public size passed along; a field the encoder
    // refuses is reported under its own key.
    if (auto s = kd::EncodeDevmodeField(bytes, static_cast<std::uint16_t>(dm_size), *field, v); !s)
      return At(JsonPath(path, name), s.error().message);
  }
  return bytes;
}

// ---- custom formats: the keys of their source sections ---------------------

// Keys whose values are numbers; every other key of a paper is a text.
bool NumericKey(const std::string& key) {
  // A key is numeric if it is one of paperdata's number keys or one of these five further keys;
  // the numbers are written as JSON numbers on export.
  for (const auto& n : paperdata::kPaperNumberKeys)
    if (key == n.key) return true;
  for (const char* k : {"dwPaperAbility01", "dwPaperAbility02", "byEnergyRank", "lblPitchDot", "markNoChkValu"})
    if (key == k) return true;
  return false;
}

// The keys of section `section` of a source text, in file order.
std::vector<std::string> SectionKeys(std::string_view text, const std::string& section) {
  // The source text is scanned line by line, and the keys of the named section are collected in
  // the order they appear.
  std::vector<std::string> keys;
  bool inside = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Any line that starts with '[' begins a new section; keys are collected only inside the
      // section whose header is exactly "[section]".
      inside = line == "[" + section + "]";
      continue;
    }
    const std::size_t eq = line.find('=');
    // A key is the text before the first '='. Lines without '=', or lines that start with '=', are
    // skipped.
    if (inside && eq != std::string::npos && eq > 0) keys.push_back(line.substr(0, eq));
  }
  return keys;
}

// One paper as the editor writes it, key by key.
Result<ojson> PaperToJson(const paperdata::SourceHeader& header, const paperdata::SourcePaper& paper,
                          std::uint32_t code_page) {
  // The paper is cleared of its preset mark and formatted on its own, so its keys always land in
  // the section PaperSectionName(0), whatever its place in the list.
  paperdata::SourcePaper alone = paper;
  alone.preset = 0;
  // The keys are read back from the editor's own formatted text, so the JSON object has exactly
  // the keys, and the key order, that the editor writes.
  auto text = paperdata::FormatSource(header, std::span(&alone, 1), code_page);
  if (!text) return text.error();
  const paperdata::SourceText source(*text, code_page);
  const std::string section = paperdata::PaperSectionName(0);
  ojson j = ojson::object();
  for (const std::string& key : SectionKeys(*text, section)) {
    const std::string value = source.Value(section, key).value_or("");
    // Numbers are parsed with base 0, so "0x10" gives 16 and an empty value gives 0. Texts are
    // converted from the editor's code page to UTF-8.
    if (NumericKey(key)) j[key] = std::stoll(value.empty() ? "0" : value, nullptr, 0);
    else j[key] = Utf8FromCodePage(value, code_page);
  }
  return j;
}

// The keys every paper is written with, in order.
std::vector<std::string> PaperKeys(const paperdata::SourceHeader& header, std::uint32_t code_page) {
  // The keys of one formatted blank paper are taken as the full set of paper keys; PapersFromJson
  // refuses any key outside this set.
  paperdata::SourcePaper blank;
  blank.byReserved001 = "0";
  auto text = paperdata::FormatSource(header, std::span(&blank, 1), code_page);
  return text ? SectionKeys(*text, paperdata::PaperSectionName(0)) : std::vector<std::string>{};
}

// The papers of `formats`, read back through the editor's own reader.
Result<std::vector<paperdata::SourcePaper>> PapersFromJson(const ojson& formats, const paperdata::SourceHeader& header,
                                                           std::uint32_t code_page) {
  // Each format becomes a section of a source text like the editor's, with CRLF lines and quoted
  // values, so the editor's own reader parses and checks them.
  const std::vector<std::string> known = PaperKeys(header, code_page);
  std::string text;
  for (std::size_t k = 0; k < formats.size(); ++k) {
    const std::string path = JsonPath("custom_formats", k);
    text += "[" + paperdata::PaperSectionName(static_cast<int>(k)) + "]\r\n";
    for (const auto& [key, value] : formats[k].items()) {
      if (std::find(known.begin(), known.end(), key) == known.end())
        return At(JsonPath(path, key), "not a key of a paper format");
      // Numbers are written as their JSON text, so 341 becomes "341", and the reader parses that
      // text.
      const std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
      // A line break inside a value would split it into further lines of the source text, so such
      // values are refused.
      if (shown.find_first_of("\r\n") != std::string::npos) return At(JsonPath(path, key), "holds a line break");
      // Values are written in the editor's code page. A value that cannot be represented in that
      // code page is refused rather than mangled.
      auto bytes = pf::NameInCodePage(pf::Utf8ToUtf16(shown), code_page);
      if (!bytes) return At(JsonPath(path, key), "cannot be written in code page " + std::to_string(code_page));
      text += key + "=\"" + *bytes + "\"\r\n";
    }
  }
  const paperdata::SourceText source(text, code_page);
  std::vector<paperdata::SourcePaper> papers(formats.size());
  for (std::size_t k = 0; k < formats.size(); ++k) {
    // Each paper is read back by its index in the text, so the reader's own checks decide what a
    // valid paper is.
    const auto outcome =
        paperdata::ReadSourcePaper(source, static_cast<int>(k), papers[k], 0, static_cast<int>(k));
    // When the reader names no key for its problem, the problem is reported at nPaperSize.
    if (!outcome.read)
      return At(JsonPath(JsonPath("custom_formats", k), outcome.failed_key.empty() ? std::string("nPaperSize")
                                                                                  : outcome.failed_key),
                outcome.problem);
  }
  return papers;
}

// The editor as KLM71ct starts in the driver's folder: its files, code page
// and pipeline.
ct::EditorSession EditorOfMachine() {
  // The session is made from the KLM71ct folder inside the driver data directory; the files, code
  // page and pipeline used by export and apply all come from it.
  return ct::MakeSession(pf::DriverDataDirectory() / "KLM71ct", "/m");
}

// The header is kept alongside the papers, because formatting, reading and registering papers all
// need it.
struct CustomFormats {
  paperdata::SourceHeader header;
  std::vector<paperdata::SourcePaper> papers;  // the custom ones, in the editor's order
};

// The preset and custom sources are loaded together, and only the papers whose preset is 0 are
// kept as custom formats.
Result<CustomFormats> ReadCustomFormats(const ct::EditorSession& editor) {
  bool refused = false;
  auto list = ct::LoadPaperList(editor.files.preset_source(), editor.files.custom_source(), ct::Unit::Millimetres,
                                editor.code_page, refused);
  if (!list) return list.error();
  CustomFormats c{list->header, {}};
  for (const auto& p : list->papers)
    if (p.preset == 0) c.papers.push_back(p);
  return c;
}

// ---- the machine as a document ----------------------------------------------

ojson AttributesToJson(std::uint32_t a) {
  // The three named attribute bits are listed in a fixed order; any other bits are not shown.
  ojson j = ojson::array();
  if (a & pf::PRINTER_ATTRIBUTE_LOCAL) j.push_back("local");
  if (a & pf::PRINTER_ATTRIBUTE_NETWORK) j.push_back("network");
  if (a & pf::PRINTER_ATTRIBUTE_ENABLE_BIDI) j.push_back("bidirectional");
  return j;
}

// Bits outside kNamedAttributes are kept from `others`, and the named ones are taken from the
// list. For example, others = LOCAL|X with ["network"] gives NETWORK|X. Unknown names are ignored.
std::uint32_t AttributesFromJson(const ojson& j, std::uint32_t others) {
  std::uint32_t a = others & ~kNamedAttributes;
  for (const auto& name : j) {
    if (name == "local") a |= pf::PRINTER_ATTRIBUTE_LOCAL;
    if (name == "network") a |= pf::PRINTER_ATTRIBUTE_NETWORK;
    if (name == "bidirectional") a |= pf::PRINTER_ATTRIBUTE_ENABLE_BIDI;
  }
  return a;
}

// The printer is opened by name and read in full, together with every printer data value;
// ScopedPrinter closes it on every return path, including early returns on error.
Result<ojson> PrinterToJson(const pf::PrinterInfo& info) {
  auto opened = pf::OpenPrinter(info.name);
  if (!opened) return opened.error();
  pf::ScopedPrinter printer(*opened);
  auto full = pf::GetPrinter(printer.get());
  if (!full) return full.error();
  ojson data = ojson::object();
  auto names = pf::ListPrinterData(printer.get());
  if (!names) return names.error();
  for (const auto& n : *names) {
    auto v = pf::GetPrinterData(printer.get(), n);
    if (!v) return v.error();
    data[n] = ValueToJson(*v);
  }
  // Keys keep this insertion order in ordered_json, which fixes the key order of the exported
  // document.
  ojson j{{"name", full->name}, {"port", full->port}, {"attributes", AttributesToJson(full->attributes)},
          {"printer_data", data}};
  // The printer's own default; each user's default is that user's.
  if (ojson settings = DevmodeToJson(full->devmode); !settings.is_null()) j["default_settings"] = settings;
  return j;
}

// Export writes this document, and apply uses the same shape to describe the current machine, so
// MakePlan can compare the two item by item.
Result<ojson> MachineToJson() {
  ojson doc{{"schema_version", kSchemaVersion}};
  auto printers = pf::EnumPrinters();
  if (!printers) return printers.error();
  doc["printers"] = ojson::array();
  for (const auto& p : *printers) {
    if (p.driver != kDriverName) continue;  // other drivers' printers are theirs
    auto j = PrinterToJson(p);
    if (!j) return j.error();
    doc["printers"].push_back(*j);
  }
  auto ports = pf::ListPorts();
  if (!ports) return ports.error();
  doc["port_map"] = ojson::array();
  // Each mapping of a port to a device becomes one entry.
  for (const auto& m : *ports) doc["port_map"].push_back({{"port", m.port}, {"device", m.device}});

  doc["user_formats"] = ojson::array();
  // User format names are converted to UTF-8, and the numbers are widened to plain integer types
  // so they serialise as numbers.
  for (const auto& f : kd::ReadUserFormats(std::nullopt)) {
    doc["user_formats"].push_back({{"name", pf::Utf16ToUtf8(kd::UserFormatName(f))},
                                   {"paper_group", f.group},
                                   {"base_paper", std::int32_t{f.base_paper_id}},
                                   {"length_hundredth_mm", std::uint32_t{f.length_hundredth_mm}},
                                   {"feed_hundredth_mm", std::uint32_t{f.feed_hundredth_mm}}});
  }
  // Custom formats are written in the editor's code page, the same one PapersFromJson reads them
  // back in.
  const ct::EditorSession editor = EditorOfMachine();
  auto custom = ReadCustomFormats(editor);
  if (!custom) return custom.error();
  doc["custom_formats"] = ojson::array();
  for (const auto& p : custom->papers) {
    auto j = PaperToJson(custom->header, p, editor.code_page);
    if (!j) return j.error();
    doc["custom_formats"].push_back(*j);
  }
  auto overrides = pf::ListLocaleOverrides();
  if (!overrides) return overrides.error();
  doc["locale_overrides"] = ojson::object();
  // Locale overrides are stored as an object of item to value, with both given as texts.
  for (const auto& o : *overrides) doc["locale_overrides"][o.item] = o.value;
  return doc;
}

// ---- reading and checking a document ----------------------------------------

Result<ojson> ReadSchema() {
  // The schema file is looked up relative to the running program, not to the current directory.
  const fs::path file = PackageShareDirectory(ProgramDirectory()) / kSchemaFile;
  std::ifstream in(file);
  if (!in) return MakeError(ERROR_FILE_NOT_FOUND, "cannot read the configuration schema " + file.string());
  try {
    // A schema that fails to parse is reported as damaged rather than thrown.
    return ojson::parse(in);
  } catch (const ojson::exception& e) {
    return MakeError(ERROR_INVALID_DATA, "the configuration schema " + file.string() + " is damaged: " + e.what());
  }
}

Result<ojson> ReadDocument(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // The whole file is read first so that a parse error can be located within its text.
  if (!in) return MakeError(ERROR_FILE_NOT_FOUND, "cannot read " + file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return ojson::parse(text);
  } catch (const ojson::parse_error& e) {
    // Where a person looks for it: the line and column.
    const std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const auto nl = text.rfind('\n', at == 0 ? 0 : at - 1);
    const auto column = at - (nl == std::string::npos || at == 0 ? 0 : nl + 1) + 1;
    std::string what = e.what();
    // Only the part of the library's message after its last ": " is kept, because the line and
    // column replace its position prefix.
    if (auto colon = what.rfind(": "); colon != std::string::npos) what = what.substr(colon + 2);
    return MakeError(ERROR_INVALID_DATA, file + ": not JSON, at line " + std::to_string(line) + ", column " +
                                             std::to_string(column) + ": " + what);
  }
}

// Ports compare without a trailing colon and without regard to case, so "com1:" and "COM1" both
// give "COM1".
std::string PortKey(std::string port) {
  if (!port.empty() && port.back() == ':') port.pop_back();
  for (char& c : port) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return port;
}

// Printer names compare without regard to (ASCII) case, as the spooler's do.
std::string NameKey(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Everything a document asks that the schema cannot see, checked before
// anything changes.
Status CheckDocument(const ojson& doc, const ct::EditorSession& editor, const paperdata::SourceHeader& header) {
  // Printer names are checked for clashes on their lower-cased form, so "LM-7100" and "lm-7100" in
  // one document are refused, and the error names where the first one appears.
  std::map<std::string, std::string> names;
  for (std::size_t i = 0; i < doc.value("printers", ojson::array()).size(); ++i) {
    const ojson& p = doc["printers"][i];
    const std::string path = JsonPath("printers", i);
    const std::string name = p["name"].get<std::string>();
    if (auto [it, fresh] = names.emplace(NameKey(name), path); !fresh)
      return At(JsonPath(path, std::string("name")), "\"" + name + "\" is named by " + it->second + " already");
    const std::string port = p["port"].get<std::string>();
    if (auto s = pf::CheckPrinterPortName(port); !s)
      return At(JsonPath(path, std::string("port")), "no such port \"" + port + "\": " + s.error().message);
    // Every printer data value and every default DEVMODE is built here as apply would build it, so
    // later code can dereference their results without checking.
    const ojson data = p.value("printer_data", ojson::object());
    for (const auto& [value_name, value] : data.items())
      if (auto v = ValueFromJson(value, JsonPath(JsonPath(path, std::string("printer_data")), value_name)); !v)
        return v.error();
    if (p.contains("default_settings"))
      if (auto d = DevmodeFromJson(p["default_settings"], JsonPath(path, std::string("default_settings"))); !d)
        return d.error();
  }
  // Two mappings of the same port by PortKey, such as "COM2:" and "com2", are refused.
  std::set<std::string> ports;
  for (std::size_t i = 0; i < doc.value("port_map", ojson::array()).size(); ++i) {
    const std::string port = doc["port_map"][i]["port"].get<std::string>();
    const std::string path = JsonPath(JsonPath("port_map", i), std::string("port"));
    if (auto s = pf::CheckDevicePortName(port); !s) return At(path, "no such port \"" + port + "\": " + s.error().message);
    if (!ports.insert(PortKey(port)).second) return At(path, "port \"" + port + "\" is mapped twice");
  }
  const ojson locale = doc.value("locale_overrides", ojson::object());
  // User format names are checked in the code page the document sets, if it sets one, and
  // otherwise in the current ANSI code page.
  std::uint32_t code_page = pf::AnsiCodePage();
  // measure must be exactly the text "0" or "1".
  if (locale.contains("measure") && locale["measure"] != "0" && locale["measure"] != "1")
    return At("locale_overrides.measure", "0 (metric) or 1 (U.S.) is expected");
  if (locale.contains("codepage")) {
    const std::string text = locale["codepage"].get<std::string>();
    char* end = nullptr;
    // The code page must be all digits, nonzero, and able to convert "A"; for example "932x", "0"
    // and unknown numbers are refused.
    code_page = static_cast<std::uint32_t>(std::strtoul(text.c_str(), &end, 10));
    if (*end != '\0' || code_page == 0 || !pf::ToUtf16("A", code_page))
      return At("locale_overrides.codepage", "\"" + text + "\" is no code page this system knows");
  }
  for (std::size_t i = 0; i < doc.value("user_formats", ojson::array()).size(); ++i) {
    const std::string name = doc["user_formats"][i]["name"].get<std::string>();
    auto bytes = pf::NameInCodePage(pf::Utf8ToUtf16(name), code_page);
    // The name, in that code page, must be shorter than kUserFormatNameBytes, because WriteFormats
    // copies it into a fixed-size name field.
    if (!bytes || bytes->size() >= kd::kUserFormatNameBytes)
      return At(JsonPath(JsonPath("user_formats", i), std::string("name")),
                "\"" + name + "\" cannot be written in code page " + std::to_string(code_page) + " in 127 bytes");
  }
  // Two custom formats with the same nPaperSize are refused, and the error names the first one.
  std::map<std::int64_t, std::string> numbers;
  const ojson customs = doc.value("custom_formats", ojson::array());
  for (std::size_t i = 0; i < customs.size(); ++i) {
    const std::int64_t number = customs[i]["nPaperSize"].get<std::int64_t>();
    const std::string path = JsonPath(JsonPath("custom_formats", i), std::string("nPaperSize"));
    if (auto [it, fresh] = numbers.emplace(number, path); !fresh)
      return At(path, "paper " + std::to_string(number) + " is given by " + it->second + " already");
  }
  // The custom formats are parsed once by the same path WriteFormats uses, so a format that would
  // fail there fails here, before anything changes.
  if (auto papers = PapersFromJson(customs, header, editor.code_page); !papers) return papers.error();
  return {};
}

// ---- what changes ------------------------------------------------------------

struct Change {
  std::string action;  // "add", "change", "remove"
  std::string item;    // "printer \"LM-7100\""
  std::string detail;  // "port COM1: -> COM2:"
};

// MakePlan fills the plan; StoreChanges and WriteFormats carry it out, in that order.
struct Plan {
  std::vector<Change> changes;
  // What the machine becomes, section by section (empty: left as it is).
  std::vector<ojson> remove_printers, add_printers, change_printers;
  std::optional<ojson> user_formats, custom_formats;
  ojson set_locale = ojson::object(), remove_locale = ojson::array();
  ojson set_ports = ojson::array(), remove_ports = ojson::array();
};

// A list kept by name: entries the document names replace those of that
// name in place, new ones follow, and --prune keeps only the document's.
ojson MergeList(const ojson& current, const ojson& wanted, bool prune, const std::function<std::string(const ojson&)>& key) {
  // Without --prune, entries the document does not name are kept. For example, current [A, B] and
  // wanted [B', C] give [A, B', C]; with prune the result is [B', C].
  if (prune) return wanted;
  ojson result = current;
  for (const auto& w : wanted) {
    bool replaced = false;
    for (auto& r : result)
      if (key(r) == key(w)) r = w, replaced = true;
    if (!replaced) result.push_back(w);
  }
  return result;
}

// Entries are matched by key: an entry only in `after` is an add, one that differs is a change,
// and one only in `before` is a remove.
void ListChanges(Plan& plan, const char* what, const ojson& before, const ojson& after,
                 const std::function<std::string(const ojson&)>& key, const std::function<std::string(const ojson&)>& label) {
  for (const auto& a : after) {
    const auto found = std::find_if(before.begin(), before.end(), [&](const ojson& b) { return key(b) == key(a); });
    if (found == before.end()) plan.changes.push_back({"add", std::string(what) + " " + label(a), ""});
    else if (!SameValue(*found, a)) plan.changes.push_back({"change", std::string(what) + " " + label(a), ""});
  }
  for (const auto& b : before)
    if (std::none_of(after.begin(), after.end(), [&](const ojson& a) { return key(a) == key(b); }))
      plan.changes.push_back({"remove", std::string(what) + " " + label(b), ""});
}

// The document's printer as export would write it once applied, so that
// comparing it with the machine's says whether anything changes.
ojson Canonical(const ojson& wanted, const ojson* current) {
  // The result starts from the machine's printer, or from an empty printer for a new one. A new
  // printer without attributes gets local and bidirectional, as StoreChanges gives it.
  ojson p = current ? *current : ojson{{"name", wanted["name"]}, {"port", ""}, {"attributes", ojson::array()},
                                       {"printer_data", ojson::object()}};
  p["port"] = wanted["port"];
  if (wanted.contains("attributes")) p["attributes"] = wanted["attributes"];
  else if (!current) p["attributes"] = AttributesToJson(pf::PRINTER_ATTRIBUTE_LOCAL | pf::PRINTER_ATTRIBUTE_ENABLE_BIDI);
  // Printer data is merged over the machine's values, never replacing the whole set, because
  // SetPrinter only sets values and never deletes them.
  const ojson data = wanted.value("printer_data", ojson::object());
  for (const auto& [n, v] : data.items())
    p["printer_data"][n] = ValueToJson(*ValueFromJson(v, ""));
  if (wanted.contains("default_settings"))
    p["default_settings"] = DevmodeToJson(*DevmodeFromJson(wanted["default_settings"], ""));
  return p;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The document is compared with MachineToJson of the machine now. Every difference becomes a
// Change for the user to read and an entry in the section that StoreChanges or WriteFormats will
// carry out.
Plan MakePlan(const ojson& current, const ojson& doc, bool prune) {
  Plan plan;
  // Locale first: the code page it sets is the one the formats are written in.
  const ojson locale = doc.value("locale_overrides", ojson::object());
  // Only overrides that are new or different go into set_locale; an equal one is skipped by the
  // continue.
  for (const auto& [item, value] : locale.items()) {
    const ojson& now = current["locale_overrides"];
    if (!now.contains(item)) plan.changes.push_back({"add", "locale override " + item, value.get<std::string>()});
    else if (now[item] != value)
      plan.changes.push_back({"change", "locale override " + item, now[item].get<std::string>() + " -> " + value.get<std::string>()});
    else continue;
    plan.set_locale[item] = value;
  }
  // With --prune, an override the document omits is listed for removal.
  if (prune)
    for (const auto& [item, value] : current["locale_overrides"].items())
      if (!locale.contains(item)) {
        plan.changes.push_back({"remove", "locale override " + item, ""});
        plan.remove_locale.push_back(item);
      }

  const ojson ports = doc.value("port_map", ojson::array());
  // A port already mapped to the same device is left alone; otherwise it is an add or a change,
  // and in both cases it is mapped again.
  for (const auto& m : ports) {
    const auto& now = current["port_map"];
    auto found = std::find_if(now.begin(), now.end(), [&](const ojson& n) {
      return PortKey(n["port"]) == PortKey(m["port"]);
    });
    if (found != now.end() && (*found)["device"] == m["device"]) continue;
    plan.changes.push_back({found == now.end() ? "add" : "change", "port " + m["port"].get<std::string>(),
                            "-> " + m["device"].get<std::string>()});
    plan.set_ports.push_back(m);
  }
  if (prune)
    for (const auto& n : current["port_map"])
      if (std::none_of(ports.begin(), ports.end(), [&](const ojson& m) { return PortKey(m["port"]) == PortKey(n["port"]); })) {
        plan.changes.push_back({"remove", "port " + n["port"].get<std::string>(), ""});
        plan.remove_ports.push_back(n);
      }

  const ojson printers = doc.value("printers", ojson::array());
  const auto named = [](const ojson& p) { return NameKey(p["name"].get<std::string>()); };
  // With --prune, printers of this driver that the document does not name, compared without regard
  // to case, are removed.
  if (prune)
    for (const auto& c : current["printers"])
      if (std::none_of(printers.begin(), printers.end(), [&](const ojson& p) { return named(p) == named(c); })) {
        plan.changes.push_back({"remove", "printer " + Quoted(c["name"]), ""});
        plan.remove_printers.push_back(c);
      }
  for (const auto& p : printers) {
    const auto& now = current["printers"];
    auto found = std::find_if(now.begin(), now.end(), [&](const ojson& c) { return named(c) == named(p); });
    // A printer the machine lacks is added whole, with no field-by-field detail.
    if (found == now.end()) {
      plan.changes.push_back({"add", "printer " + Quoted(p["name"]), "on " + p["port"].get<std::string>()});
      plan.add_printers.push_back(p);
      continue;
    }
    // A printer whose canonical form equals its export form needs no change and gets no Change
    // entry.
    const ojson after = Canonical(p, &*found);
    if (SameValue(after, *found)) continue;
    std::string detail;
    // Details are joined with "; ", such as "port COM1: -> COM2:; printer data "X"".
    const auto add = [&detail](const std::string& s) { detail += (detail.empty() ? "" : "; ") + s; };
    if (after["port"] != (*found)["port"])
      add("port " + (*found)["port"].get<std::string>() + " -> " + after["port"].get<std::string>());
    if (!SameValue(after["attributes"], (*found)["attributes"])) add("attributes " + after["attributes"].dump());
    // Only added or changed data values are listed, because values the document omits are never
    // removed.
    for (const auto& [n, v] : after["printer_data"].items())
      if (!(*found)["printer_data"].contains(n) || !SameValue((*found)["printer_data"][n], v)) add("printer data " + Quoted(n));
    if (after.contains("default_settings")) {
      std::string fields;
      for (const auto& [n, v] : after["default_settings"].items()) {
        // Each changed field is listed as "name before -> after", with "-" when the field was
        // absent; for example "dmPaperSize 366 -> 345".
        const ojson& before = found->value("default_settings", ojson::object());
        if (!before.contains(n) || before[n] != v)
          fields += (fields.empty() ? "" : ", ") + n + " " + (before.contains(n) ? before[n].dump() : "-") + " -> " + v.dump();
      }
      if (!fields.empty()) add("default settings (" + fields + ")");
    }
    plan.changes.push_back({"change", "printer " + Quoted(p["name"]), detail});
    ojson change = p;
    // The machine's spelling of the name is used, so the name is found even when the document's
    // case differs.
    change["name"] = (*found)["name"];  // the machine's spelling
    plan.change_printers.push_back(change);
  }

  // User formats are told apart by name and paper group together, so the same name in two groups
  // makes two entries.
  const auto format_key = [](const ojson& f) { return f["name"].get<std::string>() + "\n" + f["paper_group"].dump(); };
  if (doc.contains("user_formats") || prune) {
    const ojson after = MergeList(current["user_formats"], doc.value("user_formats", ojson::array()), prune, format_key);
    if (!SameValue(after, current["user_formats"])) {
      const std::size_t before = plan.changes.size();
      ListChanges(plan, "user format", current["user_formats"], after, format_key,
                  [](const ojson& f) { return Quoted(f["name"]); });
      // A list that differs with no add, change or remove has only been reordered, and gets one
      // entry saying so.
      if (plan.changes.size() == before) plan.changes.push_back({"change", "user formats", "their order"});
      plan.user_formats = after;
    }
  }
  // Custom formats are told apart by their paper number alone.
  const auto paper_key = [](const ojson& f) { return f["nPaperSize"].dump(); };
  if (doc.contains("custom_formats") || prune) {
    const ojson after = MergeList(current["custom_formats"], doc.value("custom_formats", ojson::array()), prune, paper_key);
    if (!SameValue(after, current["custom_formats"])) {
      const std::size_t before = plan.changes.size();
      ListChanges(plan, "custom format", current["custom_formats"], after, paper_key, [](const ojson& f) {
        return f["nPaperSize"].dump() + " " + Quoted(f.value("szPaperName_mm", std::string()));
      });
      if (plan.changes.size() == before) plan.changes.push_back({"change", "custom formats", "their order"});
      plan.custom_formats = after;
    }
  }
  return plan;
}

// ---- making the machine match -------------------------------------------------

// A file of the driver's folder as it was, put back if the apply fails.
struct SavedFile {
  fs::path path;
  std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: there was none
};

// The path is resolved without regard to case, so the file that actually exists is the one saved;
// a file that cannot be read counts as absent.
SavedFile Save(const fs::path& path) {
  const fs::path found = pf::ResolveCaseInsensitive(path);
  auto bytes = pf::ReadWholeFile(found);
  return {found, bytes ? std::optional(*bytes) : std::nullopt};
}

// Files are written back whole, and files that did not exist before are removed; errors here are
// ignored.
void Restore(const std::vector<SavedFile>& files) {
  for (const auto& f : files) {
    std::error_code ec;
    if (f.bytes) (void)pf::WriteFileAtomic(f.path, *f.bytes);
    else fs::remove(f.path, ec);
  }
}

// A printer that has just been added already has its port, so the port is set only when changing
// an existing printer.
Status SetPrinter(const ojson& p, bool added) {
  const std::string name = p["name"].get<std::string>();
  auto opened = pf::OpenPrinter(name, pf::PRINTER_ALL_ACCESS);
  if (!opened) return opened.error();
  pf::ScopedPrinter printer(*opened);
  auto info = pf::GetPrinter(printer.get());
  if (!info) return info.error();
  if (!added && info->port != p["port"].get<std::string>())
    if (auto s = pf::SetPrinterPort(printer.get(), p["port"].get<std::string>()); !s) return s;
  if (p.contains("attributes"))
    if (auto s = pf::SetPrinterAttributes(printer.get(), AttributesFromJson(p["attributes"], info->attributes)); !s) return s;
  const ojson data = p.value("printer_data", ojson::object());
  // Data values are set one at a time; values the document omits stay on the printer.
  for (const auto& [n, v] : data.items())
    if (auto s = pf::SetPrinterData(printer.get(), n, *ValueFromJson(v, "")); !s) return s;
  if (p.contains("default_settings"))
    if (auto s = pf::SetPrinterDevmode(printer.get(), *DevmodeFromJson(p["default_settings"], "")); !s) return s;
  return {};
}

// The order is locale, ports, removed printers, added printers, then changed printers. The first
// failure stops the sequence and is returned.
Status StoreChanges(const Plan& plan) {
  for (const auto& [item, value] : plan.set_locale.items())
    if (auto s = pf::SetLocaleOverride(item, value.get<std::string>()); !s) return s;
  for (const auto& item : plan.remove_locale)
    if (auto s = pf::SetLocaleOverride(item.get<std::string>(), ""); !s) return s;
  for (const auto& m : plan.set_ports)
    if (auto s = pf::MapPort(m["port"].get<std::string>(), m["device"].get<std::string>()); !s) return s;
  for (const auto& m : plan.remove_ports)
    if (auto s = pf::UnmapPort(m["port"].get<std::string>()); !s) return s;
  for (const auto& p : plan.remove_printers)
    if (auto s = pf::DeletePrinter(p["name"].get<std::string>()); !s) return s;
  for (const auto& p : plan.add_printers) {
    // A new printer without attributes gets local and bidirectional, with no other bits set.
    pf::NewPrinter added{p["name"], kDriverName, p["port"],
                         AttributesFromJson(p.value("attributes", ojson{"local", "bidirectional"}), 0)};
    if (auto s = pf::AddPrinter(added); !s) return s;
    // As a spooler adds one: the driver sets up its data, which the document then sets.
    RaiseInitialiseEvent(added.name);
    if (auto s = SetPrinter(p, true); !s) return s;
  }
  for (const auto& p : plan.change_printers)
    if (auto s = SetPrinter(p, false); !s) return s;
  return {};
}

// User formats are written in the ANSI code page; CheckDocument has already checked that each name
// fits the record's name field.
Status WriteFormats(const Plan& plan, const ct::EditorSession& editor, const paperdata::SourceHeader& header) {
  if (plan.user_formats) {
    std::vector<kd::UserFormat> records;
    for (const auto& f : *plan.user_formats) {
      kd::UserFormat r{};
      const auto name = pf::NameInCodePage(pf::Utf8ToUtf16(f["name"].get<std::string>()), pf::AnsiCodePage());
      if (!name) return name.error();
      std::copy(name->begin(), name->end(), r.name);
      r.group = f["paper_group"].get<std::uint16_t>();
      r.base_paper_id = f["base_paper"].get<std::int32_t>();
      r.length_hundredth_mm = f["length_hundredth_mm"].get<std::uint32_t>();
      r.feed_hundredth_mm = f["feed_hundredth_mm"].get<std::uint32_t>();
      records.push_back(r);
    }
    // The whole list is written at once, replacing the one there.
    if (auto s = kd::WriteUserFormats(records); !s) return s;
  }
  if (plan.custom_formats) {
    // The papers are rebuilt from the planned list, which after merging may hold entries the
    // document itself did not give.
    auto papers = PapersFromJson(*plan.custom_formats, header, editor.code_page);
    if (!papers) return papers.error();
    // The editor's own pipeline: compiled, converted and placed together or not at all.
    if (auto s = ct::RegisterFormats(editor.pipeline, header, *papers, editor.files.data_folder); !s)
      return MakeError(s.error().code, "registering the custom formats failed: " + s.error().message);
  }
  return {};
}

Status Apply(const Plan& plan, const ct::EditorSession& editor, const paperdata::SourceHeader& header) {
  // This command's own change (it is declared kChangesInSteps), committed
  // only after the files it places are in place.
  pf::StoreChange change;
  if (auto s = StoreChanges(plan); !s) return s;
  // Files are changed last, each replaced whole; they are put back if
  // anything after them fails, and the store's changes roll back.
  std::vector<SavedFile> saved = {Save(kd::UserFormatsFile())};
  const auto names = ct::TargetNames(editor.files.prefix, header);
  for (const auto& n : {names.source, names.compiled, names.command}) saved.push_back(Save(editor.files.data_folder / n));
  Status written = WriteFormats(plan, editor, header);
  // The store is committed only after the files are in place; if the commit itself fails, the
  // files are restored as well.
  if (written) written = change.Commit();
  if (!written) Restore(saved);
  return written;
}

// ---- the commands ---------------------------------------------------------------

int Export(const Output& out, const std::string& file) {
  // The same document is written to standard output when no --out file is given.
  auto doc = MachineToJson();
  if (!doc) return Fail(doc.error());
  // The document is written with two-space indentation and a final newline.
  const std::string text = doc->dump(2) + "\n";
  if (file.empty()) {
    std::cout << text;
    return 0;
  }
  // The file is replaced whole, so a failed write leaves any earlier export intact.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto s = pf::WriteFileAtomic(fs::path(file), bytes); !s)
    return Fail(MakeError(s.error().code, "cannot write " + file + ": " + s.error().message));
  // With --quiet the text line is empty, while --json still gets the file and the printer count.
  Print(out, ojson{{"file", file}, {"printers", (*doc)["printers"].size()}},
        out.quiet ? "" : "Wrote the configuration (" + std::to_string((*doc)["printers"].size()) + " printers, " +
                             std::to_string((*doc)["user_formats"].size()) + " user formats, " +
                             std::to_string((*doc)["custom_formats"].size()) + " custom formats) to " + file + "\n");
  return 0;
}

// Everything is read and checked before the machine is touched: the schema, the document against
// the schema, CheckDocument, and then the plan. A failure at any of these steps changes nothing.
int ApplyFile(const Output& out, const std::string& file, bool dry_run, bool prune) {
  auto schema = ReadSchema();
  if (!schema) return Fail(schema.error());
  auto doc = ReadDocument(file);
  if (!doc) return Fail(doc.error());
  if (auto problem = FirstSchemaProblem(*schema, *doc))
    return Fail(MakeError(ERROR_INVALID_DATA, file + ": " + problem->Text()));
  const ct::EditorSession editor = EditorOfMachine();
  auto custom = ReadCustomFormats(editor);
  if (!custom) return Fail(custom.error());
  if (auto s = CheckDocument(*doc, editor, custom->header); !s)
    return Fail(MakeError(s.error().code, file + ": " + s.error().message));
  auto current = MachineToJson();
  if (!current) return Fail(current.error());
  const Plan plan = MakePlan(*current, *doc, prune);

  ojson listed = ojson::array();
  std::string text;
  for (const auto& c : plan.changes) {
    listed.push_back({{"action", c.action}, {"item", c.item}, {"detail", c.detail}});
    text += "  " + c.action + " " + c.item + (c.detail.empty() ? "" : ": " + c.detail) + "\n";
  }
  // A document that already matches the machine exits 0 with "applied" false.
  if (plan.changes.empty()) {
    Print(out, ojson{{"file", file}, {"changes", listed}, {"applied", false}},
          "The machine matches " + file + " already: nothing to change.\n");
    return 0;
  }
  // For example, "1 change" or "3 changes".
  const std::string heading = std::to_string(plan.changes.size()) + (plan.changes.size() == 1 ? " change" : " changes");
  if (dry_run) {
    Print(out, ojson{{"file", file}, {"changes", listed}, {"applied", false}, {"dry_run", true}},
          heading + " would make the machine match " + file + ":\n" + text + "Nothing was changed (--dry-run).\n");
    return 0;
  }
  // In text mode the planned changes are listed before they are made.
  if (!out.json && !out.quiet) std::cout << heading + " make the machine match " + file + ":\n" + text;
  // After the locale changes, the editor's code page is the new one.
  if (auto s = Apply(plan, editor, custom->header); !s)
    return Fail(MakeError(s.error().code, s.error().message + "; nothing was changed"));
  // JSON output is printed only after the apply has succeeded.
  if (out.json) std::cout << ojson{{"file", file}, {"changes", listed}, {"applied", true}}.dump(2) << "\n";
  else Changed(out, "Applied " + file + " (" + heading + ")");
  return 0;
}

struct ConfigOptions {
  std::string file;
  bool dry_run = false;
  bool prune = false;
};

}  // namespace

void AddConfigCommands(CLI::App& app, CommandContext& context) {
  // Both subcommands share one ConfigOptions; the shared_ptr held by the callbacks keeps it alive
  // as long as they are.
  auto o = std::make_shared<ConfigOptions>();
  auto* config = AddGroup(app, "config", "The machine's configuration as one JSON document, for many machines alike");

  // Only the subcommand named on the command line is built, or all of them when help is being
  // built.
  if (context.Builds(*config, "export")) {
    auto* exported = AddCommand(*config, context, "export",
        "Write the printers, ports, default settings, label formats and locale overrides as JSON", Access::kReads);
    exported->add_option("--out", o->file, "File to write (default: standard output)");
    exported->callback([&context, o] { context.rc = Export(context.out, o->file); });
  }

  if (context.Builds(*config, "apply")) {
    // kChangesInSteps, because Apply commits the store itself, after the format files are placed.
    auto* apply = AddCommand(*config, context, "apply",
        "Make this machine match a document of \"config export\": all of it or nothing", Access::kChangesInSteps);
    apply->add_option("file", o->file, "The JSON document")->required();
    apply->add_flag("--dry-run", o->dry_run, "Show what would change, change nothing");
    apply->add_flag("--prune", o->prune, "Also remove printers, formats, ports and locale overrides the document does not name");
    apply->callback([&context, o] { context.rc = ApplyFile(context.out, o->file, o->dry_run, o->prune); });
  }
}

}  // namespace klm::cli
