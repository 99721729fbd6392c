// A JSON document checked against a JSON Schema, for files people write by
// hand or carry between machines: the first problem comes back with the
// document path where it lies ("printers[2].port: ..."). Covers the keywords
// the package's schemas use: type, const, enum, properties, required,
// additionalProperties, items, minItems, maxItems, minimum, maximum,
// minLength, maxLength, pattern and local "$ref" ("#/$defs/NAME").
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace klm::cli {

struct SchemaProblem {
  std::string path;     // "printers[2].port"; empty for the whole document
  std::string message;  // "expected a string, found 5"
  std::string Text() const { return (path.empty() ? std::string("the document") : path) + ": " + message; }
};

// The first place where `document` breaks `schema`, in document order (so
// both are ordered); nullopt when it conforms.
std::optional<SchemaProblem> FirstSchemaProblem(const nlohmann::ordered_json& schema, const nlohmann::ordered_json& document);

// "printers" + 2 -> "printers[2]", "printers[2]" + "port" -> "printers[2].port".
std::string JsonPath(const std::string& parent, std::size_t index);
std::string JsonPath(const std::string& parent, const std::string& key);

}  // namespace klm::cli
