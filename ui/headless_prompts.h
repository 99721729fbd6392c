// Prompts and a desktop without a toolkit: answers from a script, a record
// of what was asked and started. Used by the headless view, tests and script
// runs.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_codes.h"
#include "ui/prompts.h"

namespace klm::ui {

// Answers prompts from a script and records what was asked.
class HeadlessPrompts : public Prompts {
 public:
  struct Asked {
    std::string kind;  // "message", "open", "save", "folder", "menu"
    std::string text;  // message text, dialog title
    std::string caption;
    std::uint32_t style = 0;
  };

  void AnswerMessage(int answer) { messages_.push_back(answer); }
  // The next file prompt answers `path`, with the filter at `filter` chosen.
  void AnswerFile(std::optional<std::filesystem::path> path, int filter = 0) {
    files_.push_back({std::move(path), filter});
  }
  void AnswerFolder(std::optional<std::filesystem::path> path) { folders_.push_back(std::move(path)); }
  void AnswerMenu(int command) { menus_.push_back(command); }
  const std::vector<Asked>& asked() const { return asked_; }
  void ClearAsked() { asked_.clear(); }

  // Unscripted message boxes answer the safe choice: IDOK for MB_OK, else
  // IDCANCEL or IDNO; unscripted file, folder and menu prompts are cancelled.
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) override;
  std::optional<std::filesystem::path> OpenFile(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> SaveFile(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> BrowseForFolder(const std::string& title) override;
  int PopupMenu(const res::MenuItem& popup, int x, int y) override;

  FileDialogOptions last_file_options;

 private:
  std::deque<int> messages_, menus_;
  struct FileAnswer {
    std::optional<std::filesystem::path> path;
    int filter = 0;
  };
  std::optional<std::filesystem::path> NextFile(const FileDialogOptions& options);
  std::deque<FileAnswer> files_;
  std::deque<std::optional<std::filesystem::path>> folders_;
  std::vector<Asked> asked_;
};

// Records what the dialogs ask of the desktop; starts nothing.
class RecordingShell : public Shell {
 public:
  struct Call {
    std::string file, parameters;
    std::filesystem::path directory;
    int show = 0;
  };
  struct Help {
    std::filesystem::path book;
    std::uint32_t context = 0;
  };
  Status Open(const std::string& file, const std::string& parameters, const std::filesystem::path& directory,
              int show) override;
  Status ShowHelp(const std::filesystem::path& book, std::uint32_t context) override;
  void CloseHelp() override { ++help_closed; }

  std::vector<Call> opened;
  std::vector<Help> help;
  int help_closed = 0;
  Status open_result;  // what Open answers
};

}  // namespace klm::ui
