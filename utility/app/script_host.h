// The utility's windows played from a script (ui/script.h): message boxes
// are answered and printed by the script's prompts, each top-level dialog
// is played until it ends or the script does (then its close box is
// pressed). HeadlessScriptHost draws nothing; the program's Qt host (for
// pictures) shares Play().
#pragma once

#include "ui/script.h"
#include "utility/app/utility_app.h"

namespace klm::utility::app {

class ScriptHost : public WindowHost {
 public:
  explicit ScriptHost(ui::ScriptRunner& runner) : runner_(runner) {}
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) override {
    return runner_.prompts().MessageBox(text, caption, style);
  }

 protected:
  // Plays `window` (started) and answers its result.
  int Play(ui::DialogCore& window);
  ui::ScriptRunner& runner_;
};

class HeadlessScriptHost : public ScriptHost {
 public:
  HeadlessScriptHost(ui::ScriptRunner& runner, ui::Shell& shell) : ScriptHost(runner), shell_(shell) {}
  int RunDialog(const UtilityApp& app, const res::DialogKey& key, ui::DialogController& controller) override;

 private:
  ui::Shell& shell_;
};

}  // namespace klm::utility::app
