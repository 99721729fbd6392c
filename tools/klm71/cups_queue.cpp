/*
 * Turns a printer name into a CUPS queue name one UTF-8 character at a time: CharacterAt measures
 * each character, Refused screens its lead byte, and CupsQueueName copies it or writes '_' and
 * stops before the byte limit.
 */
#include "tools/klm71/cups_queue.h"

namespace klm::cli {

namespace {

// The length of the UTF-8 character at `at`, or 0 when the bytes there are none.
std::size_t CharacterAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Leads C0 and C1 and leads above F4 count as no character, so each of their bytes becomes a
  // separate '_'.
  const std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 && lead >= 0xC2 ? 2
                                        : (lead & 0xF0) == 0xE0               ? 3
                                        : (lead & 0xF8) == 0xF0 && lead <= 0xF4 ? 4
                                                                                 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  return n;
}

bool Refused(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= ' ' || b == 0x7F || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#' || c == '@';
}

}  // namespace

std::string CupsQueueName(std::string_view printer) {
  std::string queue;
  for (std::size_t at = 0; at < printer.size();) {
    const std::size_t n = CharacterAt(printer, at);
    // A multi-byte lead is at least 0xC2, so Refused only ever turns ASCII characters into '_'.
    const std::string_view character = n == 0 ? "_" : Refused(printer[at]) ? "_" : printer.substr(at, n);
    // A character that would pass 127 bytes ends the name, so no multi-byte character is ever
    // split.
    if (queue.size() + character.size() > kMaxQueueNameBytes) break;
    queue += character;
    at += n == 0 ? 1 : n;
  }
  return queue;
}

}  // namespace klm::cli
