/*
 * Turns what a command reports into output: hex and UTF-8 text for raw data, failures as a stderr
 * line or a JSON object, the one line a change prints, and registry values shown or parsed from
 * options. Failures go through Fail to Report, which reads the Output that main registers with
 * ReportErrorsTo before it builds the program, so with --json every later error is JSON as well.
 * Error codes get their names and meanings from one table, kCodes, and a code not in it is given
 * as its number. ParseValue accepts exactly one of --dword, --sz and --binary and builds the
 * matching value.
 */
#include "tools/klm71/output.h"

#include <charconv>
#include <iostream>
#include <optional>

#include "platform/codepage.h"

namespace klm::cli {

// Two lowercase digits per byte, high nibble first: byte 0x3A gives "3a". An empty span gives an
// empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Stops at the first NUL; when the field has none, find gives npos and substr keeps all `units`.
std::string FieldUtf8(const char16_t* field, std::size_t units) {
  std::u16string_view text(field, units);
  return Utf8(text.substr(0, text.find(u'\0')));
}

namespace {

// Null until ReportErrorsTo is called; while it is null, Report writes the plain stderr line even
// if --json was given.
const Output* g_errors_to = nullptr;

struct CodeText {
  std::uint32_t code;
  const char* name;
  const char* meaning;
};
// Searched from the top by Find, so a code listed twice would take its first entry's name and
// meaning.
constexpr CodeText kCodes[] = {
    {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", "the file cannot be found"},
    {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND", "the path cannot be found"},
    {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", "access is denied"},
    {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE", "the handle is invalid"},
    {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY", "not enough memory"},
    {ERROR_INVALID_DATA, "ERROR_INVALID_DATA", "the data is invalid"},
    {ERROR_OUTOFMEMORY, "ERROR_OUTOFMEMORY", "out of memory"},
    {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE", "a device is not working"},
    {ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED", "the request is not supported"},
    {ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS", "the file exists"},
    {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER", "a parameter is incorrect"},
    {ERROR_DISK_FULL, "ERROR_DISK_FULL", "the disk is full"},
    {ERROR_INSUFFICIENT_BUFFER, "ERROR_INSUFFICIENT_BUFFER", "the buffer is too small"},
    {ERROR_INVALID_NAME, "ERROR_INVALID_NAME", "the name is incorrect"},
    {ERROR_MOD_NOT_FOUND, "ERROR_MOD_NOT_FOUND", "the library cannot be found"},
    {ERROR_PROC_NOT_FOUND, "ERROR_PROC_NOT_FOUND", "the entry point cannot be found"},
    {ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS", "it already exists"},
    {ERROR_BAD_EXE_FORMAT, "ERROR_BAD_EXE_FORMAT", "not a program or library of this system"},
    {ERROR_MORE_DATA, "ERROR_MORE_DATA", "more data is available"},
    {ERROR_NO_MORE_ITEMS, "ERROR_NO_MORE_ITEMS", "no more items"},
    {ERROR_DIRECTORY, "ERROR_DIRECTORY", "the name is not a folder"},
    {ERROR_BADDB, "ERROR_BADDB", "the machine store is damaged or unusable"},
    {ERROR_NO_UNICODE_TRANSLATION, "ERROR_NO_UNICODE_TRANSLATION", "text cannot be converted"},
    {ERROR_DLL_INIT_FAILED, "ERROR_DLL_INIT_FAILED", "a library refused to load"},
    {ERROR_NO_ASSOCIATION, "ERROR_NO_ASSOCIATION", "no program is associated"},
    {ERROR_TIMEOUT, "ERROR_TIMEOUT", "the operation timed out"},
    {ERROR_UNKNOWN_PORT, "ERROR_UNKNOWN_PORT", "the port is unknown"},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "ERROR_UNKNOWN_PRINTER_DRIVER", "the printer driver is unknown"},
    {ERROR_INVALID_PRINTER_NAME, "ERROR_INVALID_PRINTER_NAME", "the printer name is invalid"},
    {ERROR_INVALID_PRINTER_COMMAND, "ERROR_INVALID_PRINTER_COMMAND", "the printer command is invalid"},
    {ERROR_INVALID_FORM_NAME, "ERROR_INVALID_FORM_NAME", "the form name is invalid"},
};

const CodeText* Find(std::uint32_t code) {
  for (const CodeText& c : kCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// With JSON the error goes to stdout, the stream a script already parses. "code" and "name" appear
// only when a code is known, and the string overload of Fail never has one. Always answers 1.
int Report(std::optional<std::uint32_t> code, const std::string& message) {
  if (g_errors_to && g_errors_to->json) {
    nlohmann::json error{{"message", message}};
    if (code) {
      error["code"] = *code;
      error["name"] = ErrorName(*code);
    }
    std::cout << nlohmann::json{{"error", error}}.dump(2) << "\n";
  } else {
    std::cerr << "klm71: " << message << "\n";
  }
  return 1;
}

}  // namespace

void ReportErrorsTo(const Output* out) { g_errors_to = out; }

std::string ErrorName(std::uint32_t code) {
  const CodeText* c = Find(code);
  return c ? c->name : "error " + std::to_string(code);
}

std::string DescribeCode(std::uint32_t code) {
  const CodeText* c = Find(code);
  // A code not in the table gives "error 9999" for 9999, the same as ErrorName, with no meaning
  // added.
  return c ? std::string(c->name) + " (" + std::to_string(code) + "): " + c->meaning : "error " + std::to_string(code);
}

int Fail(const Error& error) { return Report(error.code, error.message); }

int Fail(const std::string& message) { return Report(std::nullopt, message); }

// --quiet wins over --json: a quiet change prints nothing in either form.
void Changed(const Output& out, const std::string& line) {
  if (out.quiet) return;
  if (out.json) std::cout << nlohmann::json{{"changed", line}}.dump(2) << "\n";
  else std::cout << line << "\n";
}

// `text` is written as it is, with no newline added, so callers end it themselves.
void Print(const Output& out, const nlohmann::json& j, const std::string& text) {
  if (out.json) std::cout << j.dump(2) << "\n";
  else std::cout << text;
}

namespace {
// Any type not listed here, including types other than these five, is shown as REG_NONE.
const char* TypeName(platform::RegType type) {
  switch (type) {
    case platform::RegType::Sz: return "REG_SZ";
    case platform::RegType::ExpandSz: return "REG_EXPAND_SZ";
    case platform::RegType::Binary: return "REG_BINARY";
    case platform::RegType::Dword: return "REG_DWORD";
    case platform::RegType::MultiSz: return "REG_MULTI_SZ";
    default: return "REG_NONE";
  }
}
}  // namespace

nlohmann::json ValueJson(const platform::RegValue& value) {
  nlohmann::json j{{"type", TypeName(value.type)}, {"size", value.data.size()}};
  // A DWORD that AsDword cannot read falls through to the string case and then to hex, so every
  // value gets a "value" field.
  if (value.type == platform::RegType::Dword && value.AsDword()) j["value"] = *value.AsDword();
  else if (auto text = value.AsString()) j["value"] = Utf8(*text);
  else j["value"] = Hex(value.data);
  return j;
}

std::string ValueText(const platform::RegValue& value) {
  std::string text = TypeName(value.type);
  if (value.type == platform::RegType::Dword && value.AsDword()) return text + " " + std::to_string(*value.AsDword());
  if (auto s = value.AsString()) return text + " \"" + Utf8(*s) + "\"";
  return text + " " + Hex(value.data) + " (" + std::to_string(value.data.size()) + " bytes)";
}

Result<platform::RegValue> ParseValue(const ValueArgs& args) {
  // Each non-empty option adds 1, so giving none of them, or two of them, both reach the error
  // below.
  int given = !args.dword.empty() + !args.sz.empty() + !args.binary.empty();
  if (given != 1) return MakeError(ERROR_INVALID_PARAMETER, "give exactly one of --dword, --sz, --binary");
  if (!args.dword.empty()) {
    std::string_view text = args.dword;
    int base = 10;
    // "0x1F" switches to base 16 and parses "1F" as 31. A number above 32 bits sets ec, "5k"
    // leaves `end` short, and "0x" alone leaves `text` empty; each of these is refused.
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2), base = 16;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
      return MakeError(ERROR_INVALID_PARAMETER, "--dword needs a 32-bit number, not \"" + args.dword + "\"");
    return platform::RegValue::Dword(v);
  }
  if (!args.sz.empty()) return platform::RegValue::StringUtf8(args.sz);
  // An odd length is refused before the loop, so every pair read below lies inside the string.
  if (args.binary.size() % 2)
    return MakeError(ERROR_INVALID_PARAMETER, "--binary needs an even number of hex digits");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < args.binary.size(); i += 2) {
    std::uint8_t b = 0;
    // "0a0b" gives the bytes 0x0a and 0x0b. A pair such as "0g" stops after one digit, so the
    // `end` check refuses it.
    auto [end, ec] = std::from_chars(args.binary.data() + i, args.binary.data() + i + 2, b, 16);
    if (ec != std::errc() || end != args.binary.data() + i + 2)
      return MakeError(ERROR_INVALID_PARAMETER, "--binary: \"" + args.binary.substr(i, 2) + "\" is not a hex byte");
    bytes.push_back(b);
  }
  return platform::RegValue::Binary(bytes);
}

}  // namespace klm::cli
