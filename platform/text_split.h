// Trimming and splitting text into views of it (the views point into the
// caller's text, which must outlive them).
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace klm::platform {

inline constexpr std::string_view kAsciiBlanks = " \t\r\v\f";

// `s` without the leading and trailing characters of `blanks`.
constexpr std::string_view Trim(std::string_view s, std::string_view blanks = kAsciiBlanks) {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Every piece between `separator`s: "a,,b" is three, "" is one empty piece.
inline std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = s.find(separator);
    pieces.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    s.remove_prefix(at + 1);
  }
}

// The runs of characters that are not `blanks`.
inline std::vector<std::string_view> SplitWords(std::string_view s, std::string_view blanks = kAsciiBlanks) {
  std::vector<std::string_view> words;
  for (auto start = s.find_first_not_of(blanks); start != std::string_view::npos;
       start = s.find_first_not_of(blanks, start)) {
    const auto end = std::min(s.find_first_of(blanks, start), s.size());
    words.push_back(s.substr(start, end - start));
    start = end;
  }
  return words;
}

// The lines without their ends ('\n', and a '\r' before it or at the very
// end); a last line end starts no further line, so "" has none and "a\n" one.
inline std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace klm::platform
