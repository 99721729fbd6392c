// Whether a person can answer a window, without the toolkit (the `klm71`
// command asks too, before it loads the failure notice).
#pragma once

namespace klm::ui::host {

// A person can answer a window: DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM names a windowing platform. Qt's offscreen and minimal
// platforms have nobody to close a window, which would then never return.
bool HasDisplay();

}  // namespace klm::ui::host
