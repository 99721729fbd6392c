// The main dialog ("MAIN_DLG"): the information pane on the left, the tab
// control with the Basic, Advanced and Other sheets, the banner and the
// update button, and OK, Cancel and Apply handed on to the property sheet
// it stands in for.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "ui/dialog_controller.h"
#include "ui/help/context_help.h"

namespace klm::driver::prefs {

class Preferences;
class InfoPane;

// Control ids of the main dialog.
inline constexpr int kTabControl = 1019;
inline constexpr int kUpdateButton = 1002;
inline constexpr int kBanner = 1083;
inline constexpr int kBannerIcon = 1084;
inline constexpr int kPaneHost = 1020;  // where the pane sits
inline constexpr int kApply = 3;
inline constexpr int kHelp = 4;

// Strings of the tabs.
inline constexpr std::uint32_t kStrTabs[3] = {4025, 4026, 4027};

// A sheet of the tab control. The sheets themselves (what they show and
// change) fill in OnInit and their notifications; this base gives them the
// way back to the dialog object, context help and the Apply-button check
// after every command.
class Sheet : public ui::DialogController {
 public:
  Sheet(Preferences& prefs, std::span<const ui::help::HelpPair> help) : prefs_(prefs), help_(help) {}
  void OnCommand(int id, ui::Notify code) override;
  void OnHelp(int id, ui::HelpKind kind) override;
  // Called before OK and Apply: values typed but not yet taken are taken.
  virtual void CommitPending() {}
  // Called after Apply handed the settings on: what is shown now is the
  // last accepted state.
  virtual void RememberApplied() {}
  // The display unit changed (Other sheet); lengths shown follow.
  virtual void UnitChanged() {}
  // The sheet became the visible one; where the focus goes.
  virtual int FirstFocus() { return 0; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }

 protected:
  Preferences& prefs_;

 private:
  std::span<const ui::help::HelpPair> help_;
  bool enabled_ = false;
};

class MainDialog : public ui::DialogController {
 public:
  MainDialog(Preferences& prefs, std::string owner_title);
  ~MainDialog() override;

  bool OnInit() override;
  void OnCommand(int id, ui::Notify code) override;
  void OnClick(int id) override;
  void OnSelChange(int id) override;
  bool OnKey(ui::Key key, int modifiers) override;
  void OnHelp(int id, ui::HelpKind kind) override;
  void OnActivate(bool active) override;
  void OnDestroy() override;

  Preferences& prefs() { return prefs_; }
  int current_tab() const { return tab_; }
  // Shows sheet `index` (0 Basic, 1 Advanced, 2 Other) and selects its tab.
  void ShowSheet(int index);
  Sheet* sheet(int index) { return sheets_[index].get(); }
  ui::DialogView* sheet_view(int index) { return sheet_views_[index]; }
  InfoPane* pane() { return pane_.get(); }
  ui::DialogView* pane_view() { return pane_view_; }
  void CommitPending();

 private:
  void PressOwner(std::intptr_t button);
  void DrawBanner();

  Preferences& prefs_;
  std::string owner_title_;
  std::unique_ptr<InfoPane> pane_;
  ui::DialogView* pane_view_ = nullptr;
  std::array<std::unique_ptr<Sheet>, 3> sheets_;
  std::array<ui::DialogView*, 3> sheet_views_{};
  int tab_ = 0;
};

}  // namespace klm::driver::prefs
