/*
 * Parses and answers the simulator's control lines. HandleControlLine splits a line into words at
 * spaces, tabs and carriage returns. "misbehave" goes to Misbehave along with all its words; every
 * other request must be a single word. Each answer is built as text ending in "ok\n" or in one
 * "error: ..." line. The engine is reached only through its accessors, which take its mutex.
 */
#include "tools/printer-sim/control.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/text_split.h"

namespace klm::printer_sim {
namespace {

std::vector<std::string_view> Words(std::string_view line) { return platform::SplitWords(line, " \t\r"); }

// The whole text must be a number: from_chars must succeed and consume every character, so "12ms"
// and "" both fail, and so does a value too large for T.
template <typename T>
bool ParseNumber(std::string_view text, T& into) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string Error(const std::string& why) { return "error: " + why + "\n"; }

// Starts from a default Misbehaviour, so each misbehave line replaces all the faults instead of
// adding to them, and a bare "misbehave" clears them. One bad word rejects the whole line and
// leaves the engine's faults as they were.
std::string Misbehave(SimEngine& engine, const std::vector<std::string_view>& words) {
  Misbehaviour m;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "silent") {
      m.silent = true;
      continue;
    }
    if (word == "wire-time") {
      m.wire_time = true;
      continue;
    }
    // Every word other than the two flags must be key=value. A word without '=' drops to the error
    // below.
    const std::size_t eq = word.find('=');
    const std::string_view key = word.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
    bool ok = eq != std::string_view::npos;
    if (!ok) {
    } else if (key == "model-codes") {
      // Takes exactly two characters, the first in the low byte and the second in the high byte:
      // "XY" packs as 'X' | 'Y' << 8, the same packing main uses for --model-codes.
      ok = value.size() == 2;
      if (ok)
        m.model_codes = static_cast<std::uint16_t>(static_cast<unsigned char>(value[0]) |
                                                   static_cast<unsigned char>(value[1]) << 8);
    } else if (key == "stray") {
      ok = ParseNumber(value, m.stray_bytes);
    } else if (key == "delay") {
      ok = ParseNumber(value, m.reply_delay_ms);
    } else if (key == "chunk") {
      ok = ParseNumber(value, m.chunk_size);
    } else if (key == "chunk-gap") {
      ok = ParseNumber(value, m.chunk_gap_ms);
    } else if (key == "hang-up-after") {
      ok = ParseNumber(value, m.hang_up_after);
    } else {
      ok = false;
    }
    if (!ok) return Error("misbehave: cannot use \"" + std::string(word) + "\"");
  }
  engine.SetMisbehaviour(m);
  return "ok\n";
}

// Writes one line per recorded command: the transport, the line rate it arrived at (0 for USB,
// whose rate is never read), its token or "untaken", then each byte as " %02X". `hex` holds the
// space, two digits and the terminator.
std::string Commands(const SimEngine& engine) {
  std::string out;
  char hex[4];
  for (const WireCommand& c : engine.Commands()) {
    out += "command ";
    out += c.transport == Transport::Serial ? "serial " : "usb ";
    out += std::to_string(c.line_rate) + ' ';
    out += c.kind ? CommandToken(*c.kind) : std::string("untaken");
    for (std::uint8_t b : c.bytes) {
      std::snprintf(hex, sizeof hex, " %02X", b);
      out += hex;
    }
    out += '\n';
  }
  return out + "ok\n";
}

}  // namespace

// Only spaces are replaced; every other character of CommandName is kept as it is.
std::string CommandToken(CommandKind kind) {
  std::string token(CommandName(kind));
  for (char& ch : token)
    if (ch == ' ') ch = '-';
  return token;
}

std::string HandleControlLine(SimEngine& engine, std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty()) return Error("empty control line");
  if (words[0] == "misbehave") return Misbehave(engine, words);
  // Every request except misbehave takes no arguments. This is checked before the name is matched,
  // so "foo bar" reports that foo takes nothing, not that foo is unknown.
  if (words.size() > 1) return Error(std::string(words[0]) + " takes nothing after it");
  if (words[0] == "commands") return Commands(engine);
  if (words[0] == "clear") {
    engine.ClearCommands();
    return "ok\n";
  }
  if (words[0] == "settings") {
    const PrinterSettings s = engine.Settings();
    return "settings baud=" + std::to_string(s.baud_rate) + " command-system=" + std::to_string(s.command_system) +
           " power-on=" + std::to_string(s.power_on) + "\nok\n";
  }
  return Error("unknown control \"" + std::string(words[0]) + "\"");
}

}  // namespace klm::printer_sim
