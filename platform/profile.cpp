/*
 * Reads and writes INI-style profile text. Every reader sends each line through Classify, which
 * sorts it into blank, comment, section header or key line. Only the first section with a matching
 * name counts: the next header of any name ends it. Values are trimmed and unquoted.
 * GetProfileString cuts them to a buffer size, and GetProfileInt parses them with wrapping 32-bit
 * arithmetic. WriteProfileString locks the folder, reads the file into lines that keep their own
 * ends, replaces or inserts one line, and replaces the file atomically.
 */
#include "platform/profile.h"

#include <fcntl.h>

#include <optional>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/text_split.h"

namespace klm::platform {

namespace {

// Characters ParseInteger skips before the sign.
constexpr std::string_view kBlanks = " \t\r\v\f";


// Each line keeps its own end, so a rewrite reproduces untouched lines byte for byte even in a
// file mixing LF and CR LF.
struct Line {
  std::string text;  // without its line end
  std::string eol;   // "\r\n", "\n", or "" for a last line without one
};

// For example, "a\r\nb\nc" gives {a,"\r\n"}, {b,"\n"}, {c,""}. Text ending in '\n' gets no empty
// final line, and a '\r' not followed by '\n' stays in the text.
std::vector<Line> SplitLinesWithEnds(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back({std::string(text), ""});
      break;
    }
    bool cr = nl > 0 && text[nl - 1] == '\r';
    lines.push_back({std::string(text.substr(0, cr ? nl - 1 : nl)), cr ? "\r\n" : "\n"});
    text.remove_prefix(nl + 1);
  }
  return lines;
}

enum class Kind { kBlank, kComment, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kBlank;
  std::string_view name;   // section or key name
  std::string_view value;  // trimmed; empty for a key line without '='
};

// Trimming first lets indented headers and comments count. A header without ']' takes the rest of
// the line as its name, and the last ']' closes it, so "[a]b]" names "a]b". A key line without '='
// uses the whole trimmed line as its name and has an empty value.
Parsed Classify(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty()) return {};
  if (t.front() == ';') return {Kind::kComment, {}, {}};
  if (t.front() == '[') {
    std::string_view inner = t.substr(1);
    auto close = inner.rfind(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    return {Kind::kSection, Trim(inner), {}};
  }
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return {Kind::kKey, t, {}};
  return {Kind::kKey, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Strips only a matching pair of at least two characters, so "\"abc" and a lone quote stay
// unchanged.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Keeps at most buffer_size - 1 bytes, leaving room for a terminator: buffer 3 turns "1.00" into
// "1.". Zero is handled first because buffer_size - 1 would wrap.
std::string Cut(std::string_view s, std::size_t buffer_size) {
  if (buffer_size == 0) return {};
  return std::string(s.substr(0, buffer_size - 1));
}

// Integer text as the platform's string-to-integer call reads it with base 0.
std::uint32_t ParseInteger(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && kBlanks.find(s[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  unsigned base = 10;
  // A prefix needs a character after the '0', so "0" alone is read as decimal.
  if (i + 1 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    else if (p == 'o' || p == 'O') base = 8;
    else if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i += 2;
  }
  std::uint32_t value = 0;  // wraps like the platform's 32-bit accumulator
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    // A digit outside the base ends reading: "12ab" stops at 'a' (10 is not below 10) and gives
    // 12, while "0x4a" gives 4*16+10 = 74.
    if (digit >= base) break;
    value = value * base + digit;
  }
  // Negation is modulo 2^32, so "-5" gives 0xFFFFFFFB.
  return negative ? 0u - value : value;
}

// CR or LF in a name or value would split the written line in two.
bool BreaksLines(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  bool in_section = false;
  for (const Line& line : SplitLinesWithEnds(text)) {
    Parsed p = Classify(line.text);
    if (p.kind == Kind::kSection) {
      // A second header of any name ends the first matching section, so a later section of the
      // same name is never searched.
      if (in_section) return std::nullopt;  // only the first section of that name counts
      in_section = EqualsIgnoringAsciiCase(p.name, section);
    } else if (in_section && p.kind == Kind::kKey && EqualsIgnoringAsciiCase(p.name, key)) {
      return std::string(Unquote(p.value));
    }
  }
  return std::nullopt;
}

std::vector<ProfileLine> ReadProfileSection(std::string_view text, std::string_view section) {
  std::vector<ProfileLine> lines;
  bool in_section = false;
  // Lines as views of `text` itself, so that the keys can point into it.
  while (!text.empty()) {
    // min turns npos into the text size, so a last line without '\n' is taken whole.
    const std::size_t nl = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, nl);
    // '\r' is dropped only before a '\n', matching SplitLinesWithEnds, which leaves it on an
    // unterminated last line.
    if (!line.empty() && line.back() == '\r' && nl < text.size()) line.remove_suffix(1);
    text.remove_prefix(std::min(nl + 1, text.size()));
    Parsed p = Classify(line);
    if (p.kind == Kind::kSection) {
      if (in_section) break;  // only the first section of that name counts
      in_section = EqualsIgnoringAsciiCase(p.name, section);
    } else if (in_section && p.kind == Kind::kKey) {
      // Every key line is kept, duplicates included. The name is a view into the caller's text,
      // which must outlive the result; the value is copied.
      lines.push_back({p.name, std::string(Unquote(p.value))});
    }
  }
  return lines;
}

std::string GetProfileString(const std::filesystem::path& file, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             std::size_t buffer_size) {
  auto bytes = ReadWholeFile(file);
  // An unreadable or missing file gives the fallback, cut like any value.
  if (!bytes) return Cut(fallback, buffer_size);
  // The view is valid only while bytes lives; FindProfileValue copies the value out before bytes
  // is released.
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto value = FindProfileValue(text, section, key);
  return Cut(value ? std::string_view(*value) : fallback, buffer_size);
}

std::uint32_t GetProfileInt(const std::filesystem::path& file, std::string_view section,
                            std::string_view key, std::int32_t fallback) {
  // The platform reads the text into a 30-character buffer first.
  std::string text = GetProfileString(file, section, key, "", 30);
  // A missing key yields "", which ParseProfileInt turns into the fallback.
  return ParseProfileInt(text, fallback);
}

std::uint32_t ParseProfileInt(std::string_view value, std::int32_t fallback) {
  // A negative fallback is returned as its 32-bit pattern: -3 gives 0xFFFFFFFD.
  if (value.empty()) return static_cast<std::uint32_t>(fallback);
  // 29 characters matches the 30-byte cut in GetProfileInt, so both paths parse the same text.
  return ParseInteger(value.substr(0, 29));
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
  // Rejected names would read back as something else: a key starting with ';' would become a
  // comment, one starting with '[' a header, and one containing '=' would split into a different
  // key.
  if (Trim(section).empty() || Trim(key).empty() || BreaksLines(section) || BreaksLines(key) ||
      BreaksLines(value) || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos || Trim(key).front() == ';' ||
      Trim(key).front() == '[')
    return false;

  // Two writers each reading the file before the other has replaced it would
  // lose one change: the whole read-modify-write holds the folder's lock
  // (the file itself is replaced, so it cannot carry the lock).
  const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  // A folder that cannot be opened as given is one the writer below cannot
  // find either; it then fails on its own.
  std::optional<FileLock> lock;
  // The folder is resolved case-insensitively like the file. The lock lives in `lock` until
  // return, so it covers the read, the edit and the atomic replace.
  if (const int fd = ::open(ResolveCaseInsensitive(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    auto locked = FileLock::Adopt(fd, FileLock::Wait::kUntilFree, "folder \"" + folder.string() + "\"");
    // Failing to obtain the lock returns false before the file is touched.
    if (!locked) return false;
    lock = std::move(*locked);
  }

  std::string text;
  auto bytes = ReadWholeFile(file);
  if (bytes) {
    text.assign(bytes->begin(), bytes->end());
  } else if (bytes.error().code != ERROR_FILE_NOT_FOUND) {
    return false;
  }
  std::vector<Line> lines = SplitLinesWithEnds(text);
  std::string key_line = std::string(key) + "=" + std::string(value);

  std::optional<std::size_t> header, key_at;
  std::size_t last_content = 0;  // last key line of the section, else its header
  // The scan stops at the next header or at the matching key. last_content ends on the last key
  // line, so comments and blanks between sections stay below a new key.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Parsed p = Classify(lines[i].text);
    if (p.kind == Kind::kSection) {
      if (header) break;
      if (EqualsIgnoringAsciiCase(p.name, section)) header = last_content = i;
    } else if (header && p.kind == Kind::kKey) {
      last_content = i;
      if (EqualsIgnoringAsciiCase(p.name, key)) {
        key_at = i;
        break;
      }
    }
  }

  if (key_at) {
    // Only the text is replaced; the line keeps its original end.
    lines[*key_at].text = key_line;
  } else if (header) {
    // Without this, the new line would join an unterminated last line: "[A]\nx=1" plus y becomes
    // "[A]\nx=1\r\ny=2\r\n".
    if (lines[last_content].eol.empty()) lines[last_content].eol = "\r\n";
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_content) + 1, {key_line, "\r\n"});
  } else {
    if (!lines.empty()) {
      if (lines.back().eol.empty()) lines.back().eol = "\r\n";
      // A blank separator goes before the new section only when the last line is not already
      // blank.
      if (!Trim(lines.back().text).empty()) lines.push_back({"", "\r\n"});
    }
    lines.push_back({"[" + std::string(section) + "]", "\r\n"});
    lines.push_back({key_line, "\r\n"});
  }

  std::string out;
  // The reserve is an estimate only; the appends below grow the string as needed.
  out.reserve(text.size() + key_line.size() + section.size() + 8);
  for (const Line& line : lines) out += line.text + line.eol;
  return WriteFileAtomic(file, std::span(reinterpret_cast<const std::uint8_t*>(out.data()),
                                         out.size()))
      .ok();
}

}  // namespace klm::platform
