// Feeds arbitrary bytes to the window script reader, as a script file a
// user hands a program: each line is read alone and bounded, every action
// it yields names a known verb and a line of the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so a read past the end is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto actions = klm::ui::ParseScript(text);
  if (!actions) {
    // Errors name their line and stay short, whatever the line held.
    if (actions.error().message.rfind("line ", 0) != 0) __builtin_trap();
    if (actions.error().message.size() > 400) __builtin_trap();
    return 0;
  }
  int previous = 0;
  for (const auto& a : *actions) {
    if (a.line <= previous || a.verb.empty() || a.verb.front() == '#') __builtin_trap();
    previous = a.line;
  }
  return 0;
}
