// The CUPS queue a printer gets: its name, made so that two printers never
// share one queue without a word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace klm::cli {

// CUPS takes at most 127 bytes for a queue name.
inline constexpr std::size_t kMaxQueueNameBytes = 127;

// The printer's name with every character CUPS refuses in a queue name
// (blanks and other control characters, '/', '\\', '?', quotes, '#', '@')
// and every byte that is no UTF-8 as '_'; other characters, non-ASCII
// included, are kept whole. Cut to 127 bytes between two characters. Two
// names can still meet ("A B" and "A_B", or after the cut): the queue's
// description names its printer, and a clash is refused by it.
std::string CupsQueueName(std::string_view printer);

}  // namespace klm::cli
