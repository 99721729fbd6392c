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
};

// Names the failure on stderr as "klm71: <message>"; answers exit code 1.
int Fail(const Error& error);
int Fail(const std::string& message);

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
