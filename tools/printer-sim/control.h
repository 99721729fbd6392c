// The simulator's control lines: what a test (or a person) outside the
// program types on its standard input to change its faults and to read what
// it received, without linking the engine. One request per line; the answer
// is zero or more data lines, then "ok" or "error: why".
//
//   misbehave [silent] [model-codes=XY] [stray=N] [delay=MS] [chunk=N]
//             [chunk-gap=MS] [hang-up-after=N] [wire-time]
//              the faults from now on (none named: none); wire-time paces
//              serial replies at the line rate as a real line would
//   commands   one line per command received:
//              "command serial|usb RATE KIND HEX..." (KIND "untaken" for
//              bytes at a foreign rate, else "status-request" etc.)
//   clear      forget the commands received
//   settings   "settings baud=N command-system=N power-on=N"
#pragma once

#include <string>
#include <string_view>

#include "tools/printer-sim/sim_engine.h"

namespace klm::printer_sim {

// The answer to one control line, every line ending in '\n'.
std::string HandleControlLine(SimEngine& engine, std::string_view line);

// "status request" -> "status-request": a command's name as one word.
std::string CommandToken(CommandKind kind);

}  // namespace klm::printer_sim
