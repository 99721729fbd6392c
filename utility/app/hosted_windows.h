// The utility's windows on the program host's (ui/host): the display's for a
// person, or played by a script, headless or drawn offscreen.
#pragma once

#include "ui/host/program_host.h"
#include "utility/app/utility_app.h"

namespace klm::utility::app {

class HostedWindows : public WindowHost {
 public:
  explicit HostedWindows(ui::host::Windows& windows) : windows_(windows) {}
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) override {
    return windows_.prompts().MessageBox(text, caption, style);
  }
  int RunDialog(const UtilityApp& app, const res::DialogKey& key, ui::DialogController& controller) override {
    return windows_.RunDialog(app.library(), key, controller);
  }
  void SetIcon(const std::vector<std::uint8_t>& bmp) override { windows_.SetIcon(bmp); }

 private:
  ui::host::Windows& windows_;
};

}  // namespace klm::utility::app
