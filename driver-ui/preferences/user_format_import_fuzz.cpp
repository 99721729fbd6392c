// Feeds arbitrary bytes to the reader of user label-format files a user
// imports in the label-format editor, and to what the editor makes of the
// formats read: the table it fits them into and the names it shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver-ui/preferences/user_format_table.h"
#include "driver-ui/core/user_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace klm::driver;
  // An exact-size copy, so a read past the end is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const bool header = prefs::IsUserFormatFile(bytes);
  for (const std::uint8_t group : {0, 1, 2, 0xFF}) {
    const std::vector<UserFormat> read = prefs::FormatsOfFile(bytes, group);
    if (!header && !read.empty()) __builtin_trap();
    if (read.size() > kMaxUserFormatsRead) __builtin_trap();
    for (const UserFormat& f : read) {
      if ((f.group & 0xFF) != group || f.name[0] == 0) __builtin_trap();
      (void)UserFormatName(f);
    }
    for (const UserFormat& f : prefs::FitForTable(read)) {
      if (f.name[kUserFormatNameBytes - 1] != 0) __builtin_trap();
      (void)UserFormatName(f);
    }
  }
  return 0;
}
