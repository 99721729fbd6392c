/*
 * Reads strings and bitmaps from the dialog's resource library and turns them into message boxes
 * and pictures. Every helper copes with a window that has no library: text falls back to empty and
 * the picture control is cleared.
 */
#include "paper-size-tool/editor_ids.h"

#include "ui/drawing.h"

namespace klm::ct {

std::string Text(const ui::DialogView& view, std::uint32_t id) {
  const res::ResourceLibrary* library = view.library();
  return library ? library->LoadString(id).value_or("") : std::string();
}

int Message(ui::DialogView& view, const std::string& text, std::uint32_t style) {
  std::string caption = Text(view, str::kTitle);
  // An empty title string, whether from no library or no such string, falls back to "Mediaform" as
  // the caption.
  return view.prompts().MessageBox(text, caption.empty() ? "Mediaform" : caption, style);
}

int Message(ui::DialogView& view, std::uint32_t id, std::uint32_t style) { return Message(view, Text(view, id), style); }

void Failure(ui::DialogView& view, std::uint32_t id, const std::string& reason) {
  (void)Message(view, Text(view, id) + (reason.empty() ? "" : "\n\n" + reason), ui::MB_OK | ui::MB_ICONERROR);
}

void ShowBitmap(ui::DialogView& view, int control, std::uint32_t id) {
  const res::ResourceLibrary* library = view.library();
  auto bytes = library ? library->Bitmap(id) : std::nullopt;
  // A missing bitmap clears the control's drawing rather than leaving an older picture in place.
  if (!bytes) {
    view.SetDrawing(control, {});
    return;
  }
  view.SetDrawing(control, {ui::DrawPicture{ui::Picture::FromBytes(id, *bytes), {}, ui::Fit::Natural, ui::kMagenta}});
}

}  // namespace klm::ct
