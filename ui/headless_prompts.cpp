/*
 * HeadlessPrompts answers each prompt from its own first-in, first-out queue of scripted answers,
 * after logging the prompt in asked_. When that queue is empty it falls back to a default that
 * declines. RecordingShell starts nothing: it appends each call to a public vector and answers
 * with open_result or an empty Status.
 */
#include "ui/headless_prompts.h"

namespace klm::ui {

// ---- prompts and shell ----

int HeadlessPrompts::MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  asked_.push_back({"message", text, caption, style});
  // Scripted answers are used in the order they were queued, one per box, whatever the box's
  // style.
  if (!messages_.empty()) {
    int a = messages_.front();
    messages_.pop_front();
    return a;
  }
  // With nothing queued, only the button set in the low style bits decides: MB_OK gives IDOK,
  // MB_YESNO gives IDNO, and every other set gives IDCANCEL.
  switch (style & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

std::optional<std::filesystem::path> HeadlessPrompts::NextFile(const FileDialogOptions& options) {
  last_file_options = options;
  // The chosen filter is reset to 0 first, so a cancelled prompt, or a queued answer with no path,
  // leaves it at 0. It only takes the scripted filter when a path is returned.
  if (options.chosen_filter) *options.chosen_filter = 0;
  if (files_.empty()) return std::nullopt;
  FileAnswer a = files_.front();
  files_.pop_front();
  if (options.chosen_filter && a.path) *options.chosen_filter = a.filter;
  return a.path;
}

std::optional<std::filesystem::path> HeadlessPrompts::OpenFile(const FileDialogOptions& options) {
  asked_.push_back({"open", options.title, {}, 0});
  return NextFile(options);
}

std::optional<std::filesystem::path> HeadlessPrompts::SaveFile(const FileDialogOptions& options) {
  asked_.push_back({"save", options.title, {}, 0});
  return NextFile(options);
}

std::optional<std::filesystem::path> HeadlessPrompts::BrowseForFolder(const std::string& title) {
  asked_.push_back({"folder", title, {}, 0});
  if (folders_.empty()) return std::nullopt;
  auto a = folders_.front();
  folders_.pop_front();
  return a;
}

int HeadlessPrompts::PopupMenu(const res::MenuItem& popup, int, int) {
  asked_.push_back({"menu", popup.text, {}, 0});
  // An unscripted menu answers 0, meaning no command was chosen.
  if (menus_.empty()) return 0;
  int a = menus_.front();
  menus_.pop_front();
  return a;
}

Status RecordingShell::Open(const std::string& file, const std::string& parameters,
                            const std::filesystem::path& directory, int show) {
  opened.push_back({file, parameters, directory, show});
  return open_result;
}

Status RecordingShell::ShowHelp(const std::filesystem::path& book, std::uint32_t context) {
  help.push_back({book, context});
  return {};
}

}  // namespace klm::ui
