// The failure notice: a loadable module ("klm71_notice.so", beside the
// programs) that shows a failure in a message box on the display, for a
// program without windows of its own (`klm71 open`, which the desktop's
// launchers run and whose standard error nobody sees).
#pragma once

namespace klm::ui::host {

inline constexpr const char* kNoticeModule = "klm71_notice.so";
inline constexpr const char* kNoticeEntry = "Klm71ShowFailure";
// Shows `text` (UTF-8) in a message box titled `caption` and returns once the
// person closed it; 0 when there was no display to show it on.
using ShowFailureFn = int (*)(const char* caption, const char* text);

}  // namespace klm::ui::host
