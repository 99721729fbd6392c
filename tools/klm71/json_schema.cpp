/*
 * Checks a JSON document against a JSON Schema and returns only the first place where it fails.
 * Checker walks schema and value together from the root: a local $ref first, then type, const,
 * enum, the number, string, array and object keywords in that order, recursing into items,
 * properties and additionalProperties with a path built by JsonPath. Each level returns at its
 * first problem, and values are visited in the ordered_json's key order, so the problem reported
 * is the first in document order. Checker keeps the root schema so "#/$defs/NAME" resolves against
 * it, and refuses nesting deeper than 64 levels.
 */
#include "tools/klm71/json_schema.h"

#include <regex>

namespace klm::cli {
namespace {

using json = nlohmann::ordered_json;

// Signed and unsigned integers are both "integer" and floats are "number", matching the schema's
// type names; any other kind of value is "value".
std::string TypeOf(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "number";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "value";
  }
}

bool IsType(const json& v, const std::string& type) {
  const std::string t = TypeOf(v);
  // A "number" schema also takes integers: 5 passes {"type":"number"}, while 5.0 parses as a float
  // and fails {"type":"integer"}.
  return t == type || (type == "number" && t == "integer");
}

// A value as a message shows it: short, on one line.
std::string Shown(const json& v) {
  // An indent of -1 keeps the dump on one line, and the replace handler turns bad UTF-8 into
  // replacement characters rather than throwing. Longer text keeps its first 57 characters plus
  // "...", 60 in all.
  std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

std::size_t CodePoints(const std::string& s) {
  std::size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", two bytes, counts
  // once; minLength and maxLength measure characters this way.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

class Checker {
 public:
  explicit Checker(const json& root) : root_(root) {}

  std::optional<SchemaProblem> Check(const json& schema, const json& v, const std::string& path, int depth = 0) {
    // Stops a $ref cycle, such as a definition that refers to itself, from recursing without end.
    if (depth > 64) return SchemaProblem{path, "the schema nests too deep"};
    // A schema that is not an object sets no rule here, so the value passes.
    if (!schema.is_object()) return std::nullopt;
    // Only "#/$defs/NAME" is resolved: "#/$defs/Port" looks up root_["$defs"]["Port"]. The other
    // keywords of this same schema object still apply afterwards, adding to the referenced rules.
    if (auto ref = schema.find("$ref"); ref != schema.end()) {
      const std::string target = ref->get<std::string>();
      const std::string prefix = "#/$defs/";
      if (target.rfind(prefix, 0) != 0 || !root_.contains("$defs") || !root_["$defs"].contains(target.substr(prefix.size())))
        return SchemaProblem{path, "the schema refers to " + target + ", which it does not hold"};
      if (auto p = Check(root_["$defs"][target.substr(prefix.size())], v, path, depth + 1)) return p;
    }
    if (auto type = schema.find("type"); type != schema.end()) {
      bool ok = false;
      std::string wanted;
      // A single type is wrapped in an array so both forms share one loop; ["string","integer"]
      // gives the message "expected a string or an integer".
      for (const json& t : type->is_array() ? *type : json::array({*type})) {
        ok = ok || IsType(v, t.get<std::string>());
        wanted += (wanted.empty() ? "" : " or ") + std::string(t.get<std::string>() == "integer" ? "an " : "a ") +
                  t.get<std::string>();
      }
      if (!ok) return SchemaProblem{path, "expected " + wanted + ", found " + Shown(v)};
    }
    if (auto c = schema.find("const"); c != schema.end() && *c != v)
      return SchemaProblem{path, "expected " + Shown(*c) + ", found " + Shown(v)};
    if (auto e = schema.find("enum"); e != schema.end()) {
      bool found = false;
      std::string choices;
      for (const json& choice : *e) {
        found = found || choice == v;
        choices += (choices.empty() ? "" : ", ") + Shown(choice);
      }
      if (!found) return SchemaProblem{path, Shown(v) + " is not one of " + choices};
    }
    // Both bounds are inclusive: a value equal to minimum or maximum passes.
    if (v.is_number()) {
      if (auto m = schema.find("minimum"); m != schema.end() && v < *m)
        return SchemaProblem{path, Shown(v) + " is below the least value, " + Shown(*m)};
      if (auto m = schema.find("maximum"); m != schema.end() && v > *m)
        return SchemaProblem{path, Shown(v) + " is above the greatest value, " + Shown(*m)};
    }
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      // A minLength of 1 is reported as "must not be empty"; other lengths name their count.
      if (auto m = schema.find("minLength"); m != schema.end() && CodePoints(s) < m->get<std::size_t>())
        return SchemaProblem{path, m->get<std::size_t>() == 1 ? "must not be empty"
                                                              : "needs at least " + m->dump() + " characters"};
      if (auto m = schema.find("maxLength"); m != schema.end() && CodePoints(s) > m->get<std::size_t>())
        return SchemaProblem{path, Shown(v) + " is longer than " + m->dump() + " characters"};
      // regex_search finds the pattern anywhere in the string, so a pattern must be anchored with
      // ^ and $ to constrain the whole value.
      if (auto m = schema.find("pattern"); m != schema.end() &&
                                           !std::regex_search(s, std::regex(m->get<std::string>())))
        return SchemaProblem{path, Shown(v) + " does not have the form " + m->get<std::string>()};
    }
    if (v.is_array()) {
      if (auto m = schema.find("minItems"); m != schema.end() && v.size() < m->get<std::size_t>())
        return SchemaProblem{path, "needs at least " + m->dump() + " items"};
      if (auto m = schema.find("maxItems"); m != schema.end() && v.size() > m->get<std::size_t>())
        return SchemaProblem{path, "holds " + std::to_string(v.size()) + " items, at most " + m->dump() + " are allowed"};
      if (auto items = schema.find("items"); items != schema.end())
        for (std::size_t i = 0; i < v.size(); ++i)
          if (auto p = Check(*items, v[i], JsonPath(path, i), depth + 1)) return p;
    }
    if (v.is_object()) {
      // Required keys are checked before any field's value, so a missing key is reported ahead of
      // a bad value in the same object, at the path parent.key.
      const json properties = schema.value("properties", json::object());
      if (auto required = schema.find("required"); required != schema.end())
        for (const json& key : *required)
          if (!v.contains(key.get<std::string>()))
            return SchemaProblem{JsonPath(path, key.get<std::string>()), "missing; it is required"};
      const auto additional = schema.find("additionalProperties");
      // A listed key is checked by its own schema; any other key is checked only when
      // additionalProperties is given: false rejects it, a schema object checks its value. Without
      // additionalProperties, unknown keys pass.
      for (const auto& [key, value] : v.items()) {
        const std::string at = JsonPath(path, key);
        if (properties.contains(key)) {
          if (auto p = Check(properties[key], value, at, depth + 1)) return p;
        } else if (additional != schema.end()) {
          if (additional->is_boolean() && !additional->get<bool>()) return SchemaProblem{at, "not a known field"};
          if (auto p = Check(*additional, value, at, depth + 1)) return p;
        }
      }
    }
    return std::nullopt;
  }

 private:
  // A reference: the schema given to the constructor must outlive the Checker.
  const json& root_;
};

}  // namespace

std::string JsonPath(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

std::string JsonPath(const std::string& parent, const std::string& key) {
  // Keys of letters, digits, '_' and '-' join with a dot; any other key, and the empty key, is
  // written as a quoted JSON string in brackets: "a" and "b c" give a["b c"].
  const bool plain = !key.empty() && key.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") == std::string::npos;
  if (!plain) return parent + "[" + nlohmann::json(key).dump() + "]";
  // At the top level the path is just the key: "" and "port" give "port".
  return parent.empty() ? key : parent + "." + key;
}

std::optional<SchemaProblem> FirstSchemaProblem(const nlohmann::ordered_json& schema, const nlohmann::ordered_json& document) {
  // The schema serves both as the root for $ref and as the first schema checked; the empty path
  // stands for the whole document.
  return Checker(schema).Check(schema, document, "");
}

}  // namespace klm::cli
