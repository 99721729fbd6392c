// What a toolkit supplies to the dialog core: it creates, paints and reads
// controls, and nothing else. The core decides every behaviour (which
// notification follows which action, radio groups, sorted lists, up-down
// steps, what an ended dialog still receives) and tells the backend what to
// show. A backend reports what the user did by calling the core's input
// functions (dialog_core.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "resources/dialog_template.h"
#include "ui/control_state.h"

namespace klm::ui {

class DialogCore;

// Average character width and line height of a window's font, in pixels: the
// base of the template units (dialog_core.h).
struct FontMetrics {
  int char_width = 0;
  int line_height = 0;
  bool operator==(const FontMetrics&) const = default;
};

class ViewBackend {
 public:
  virtual ~ViewBackend() = default;

  // The font the window's controls are drawn in.
  virtual FontMetrics Metrics() const = 0;
  // Width in pixels of one line of `text` in control `id`'s font (id 0: the window's).
  virtual int MeasureText(int id, std::string_view text) const = 0;

  // The core changed `aspect` of `control`; show it. Never calls back into
  // the core's input functions (the core already knows).
  virtual void Render(const ControlState& control, Aspect aspect) = 0;
  virtual void RenderTitle(std::string_view title) = 0;
  // The whole window hidden or shown again.
  virtual void RenderWindowVisible(bool visible) = 0;
  virtual void RenderBackground(std::optional<std::uint32_t> /*rgb*/) {}

  virtual void StartTimer(int timer, int ms) = 0;
  virtual void StopTimer(int timer) = 0;
  // A worker posted a message: arrange for DialogCore::DeliverPosted on the
  // window's thread. Called on the posting thread.
  virtual void WakeForPosts() = 0;

  // The dialog ended (modal loop returns) or a modeless window closed.
  virtual void Closed(int result) = 0;

  // A new window of the same kind for `dialog`: a modal dialog or modeless
  // window owned by this one (host 0, `top_level`), or a child dialog placed
  // inside control `host_id` (0: the client area), reading its templates
  // from `library`. The backend owns nothing
  // of it; the core keeps it.
  virtual std::unique_ptr<DialogCore> MakeWindow(res::DialogTemplate dialog, int host_id, bool top_level,
                                                 const res::ResourceLibrary* library) = 0;
  // Runs `child`'s modal loop until it ends; answers false when the backend
  // has no loop of its own (the headless view), so the core ends it.
  virtual bool RunModalLoop(DialogCore& child) = 0;
  // Shows a modeless window that has been started.
  virtual void ShowWindow(DialogCore& window) = 0;

  // The name a screen reader announces for control `id`; nothing when the
  // view has none to give (it draws nothing).
  virtual std::optional<std::string> AccessibleName(int /*id*/) const { return std::nullopt; }

  // Saves a picture of the window; false when the backend cannot draw.
  virtual bool Screenshot(const std::filesystem::path& /*png*/) { return false; }
};

}  // namespace klm::ui
