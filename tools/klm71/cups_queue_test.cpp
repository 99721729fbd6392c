// Queue names as CUPS takes them: non-ASCII characters kept whole, at any
// end and at the 127-byte cut.
#include "tools/klm71/cups_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace klm::cli {
namespace {

// The cut cases place a 1- to 4-byte character so that it either ends exactly at byte 127, and is
// kept, or would cross it, and is dropped whole with nothing added in its place.
TEST(CupsQueueName, KeepsEveryCharacterWholeAndReplacesOnlyWhatCupsRefuses) {
  // 126 bytes leave room for exactly one more ASCII byte, so "bc" keeps only its "b".
  const std::string a126(126, 'a');
  const struct {
    const char* what;
    std::string printer, queue;
  } cases[] = {
      {"an ASCII end", "LM-7100", "LM-7100"},
      {"a 2-byte end", "Café", "Café"},
      {"only a 2-byte character", "é", "é"},
      {"a 3-byte end", "名前", "名前"},
      {"a 4-byte end", "Label 😀", "Label_😀"},
      {"refused characters", "a/b#c@d?e'f\"g\\h\ti", "a_b_c_d_e_f_g_h_i"},
      {"bytes that are no UTF-8", "Caf\xE9 \xC3", "Caf__" "_"},
      {"the cut after an ASCII byte", a126 + "bc", a126 + "b"},
      {"a 2-byte character ending at the cut", std::string(125, 'a') + "é", std::string(125, 'a') + "é"},
      {"a 2-byte character across the cut", a126 + "é", a126},
      {"a 3-byte character across the cut", std::string(125, 'a') + "名", std::string(125, 'a')},
      {"a 4-byte character across the cut", std::string(124, 'a') + "😀", std::string(124, 'a')},
      {"a 4-byte character ending at the cut", std::string(123, 'a') + "😀", std::string(123, 'a') + "😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string queue = CupsQueueName(c.printer);
    EXPECT_EQ(queue, c.queue);
    // Whatever the input, the queue name must fit CUPS's limit, checked here apart from the exact
    // expected string.
    EXPECT_LE(queue.size(), kMaxQueueNameBytes);
  }
}

}  // namespace
}  // namespace klm::cli
