// How the command prints: readable lines for people, JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

#include "platform/registry.h"

namespace klm::cli {

struct Output {
  bool json = false;
  bool quiet = false;  // no line for a change that succeeded
};

// Where failures are reported: main sets the program's output once, so that
// with --json every error is JSON too.
void ReportErrorsTo(const Output* out);

// Names the failure: "klm71: <message>" on stderr, or with --json
// {"error": {"code": ..., "name": ..., "message": ...}} on stdout. Answers
// exit code 1.
int Fail(const Error& error);
int Fail(const std::string& message);

// A platform error code as people read it: "ERROR_INVALID_DATA (13): the
// data is invalid"; codes without a name give their number.
std::string ErrorName(std::uint32_t code);
std::string DescribeCode(std::uint32_t code);

// The one line a successful change prints ("Mapped COM1: to /dev/ttyS0"),
// unless --quiet; with --json {"changed": line} instead.
void Changed(const Output& out, const std::string& line);

// `j` for scripts (--json), else `text` as it is.
void Print(const Output& out, const nlohmann::json& j, const std::string& text);

std::string Hex(std::span<const std::uint8_t> bytes);
// A registry or printer-data value as JSON: {"type": "REG_DWORD", "value": 5}.
nlohmann::json ValueJson(const platform::RegValue& value);
// The same value as one readable line: "REG_DWORD 5".
std::string ValueText(const platform::RegValue& value);

// Parses "--dword 5" / "--sz text" / "--binary 0a0b" into a value.
struct ValueArgs {
  std::string dword;
  std::string sz;
  std::string binary;
};
Result<platform::RegValue> ParseValue(const ValueArgs& args);

std::string Utf8(std::u16string_view text);
// A fixed UTF-16 field of `units` (a name slot, a reason buffer) up to its
// terminator, or all of it when it has none.
std::string FieldUtf8(const char16_t* field, std::size_t units);

}  // namespace klm::cli
