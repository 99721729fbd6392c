/*
 * HeadlessView is its own ViewBackend, so each render, timer and window hook of the core lands on
 * an empty override. Each window it makes for the core is another HeadlessView sharing the same
 * prompts and shell.
 */
#include "ui/headless_view.h"

namespace klm::ui {

HeadlessView::HeadlessView(res::DialogTemplate dialog, const res::ResourceLibrary* library, Prompts& prompts,
                           Shell& shell)
    : DialogCore(std::move(dialog), library, prompts, shell), prompts_(prompts), shell_(shell) {
  // The backend is set in the constructor, before any Start, so the core never runs without one.
  SetBackend(this);
}

// Destroy runs here, while the HeadlessView part of the object and its backend overrides still
// exist.
HeadlessView::~HeadlessView() { Destroy(); }

void HeadlessView::OnModal(ModalHandler handler) {
  if (!handler) {
    SetModalDriver(nullptr);
    return;
  }
  // The handler's answer only ends the child if the handler has not ended it already. If the
  // handler clicked IDOK, the result stays IDOK even when it returns 0.
  SetModalDriver([handler = std::move(handler)](DialogCore& child) {
    const int answer = handler(static_cast<HeadlessView&>(child), *child.controller());
    if (!child.ended()) child.EndDialog(answer);
  });
}

// The cast relies on each child having been made by MakeWindow, which only makes HeadlessViews.
std::vector<HeadlessView*> HeadlessView::children() {
  std::vector<HeadlessView*> out;
  for (DialogCore* c : DialogCore::children()) out.push_back(static_cast<HeadlessView*>(c));
  return out;
}

int HeadlessView::MeasureText(int /*id*/, std::string_view text) const {
  // A fixed width per character keeps extents and clipping predictable.
  int chars = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so each code point counts once. For example,
  // the two bytes of "é" count as 1 char, which is char_width units wide.
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++chars;
  return chars * kTemplateMetrics.char_width;
}

std::unique_ptr<DialogCore> HeadlessView::MakeWindow(res::DialogTemplate dialog, int, bool,
                                                     const res::ResourceLibrary* library) {
  return std::make_unique<HeadlessView>(std::move(dialog), library, prompts_, shell_);
}

}  // namespace klm::ui
