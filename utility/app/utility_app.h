// The printer utility's program: the state its windows share, the desktop
// they run on (WindowHost) and the start-up that chooses the printer and
// opens the main dialog. Toolkit-free: the program supplies a Qt host, tests
// and scripts a headless one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "resources/resource_library.h"
#include "ui/dialog_controller.h"
#include "utility/link_services.h"
#include "utility/printer_commands.h"
#include "utility/workers.h"

namespace klm::utility::app {

inline constexpr const char* kModelName = "Koravel LM-7100";
// The driver a printer must use for the utility to set it up.
inline constexpr const char* kDriverName = "Koravel LM-7100";
inline constexpr const char* kResourceLibrary = "KLM71ut.dll";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kCopyrightYear = "2009";

// Posted by a worker to its command dialog: wparam 10 (lparam: percent), 11
// (lparam: the failure's string id), 12 (lparam: the place of the rate being
// tried in BaudSearchOrder), 13 (the change is being sent) or 100 (success).
inline constexpr std::uint32_t kProgressMessage = 0x0400 + 200;

// Strings of the resource library.
namespace text {
inline constexpr std::uint32_t kCommandSystem0 = 1000, kCommandSystem1 = 1001, kCommandSystem3 = 1003;
inline constexpr std::uint32_t kUnknown = 1010, kTitle = 1100, kVersion = 1200, kCopyright = 1201;
inline constexpr std::uint32_t kQueryFailed = 2100, kNoCommands = 2101, kNotAdministrator = 2200;
inline constexpr std::uint32_t kNotInstalled = 2201, kNameTooLong = 2202;
inline constexpr std::uint32_t kPowerOn1 = 2300, kPowerOn0 = 2301;
inline constexpr std::uint32_t kTryingRate = 2400;
}  // namespace text

// Messages for failures before (or without) the resource library.
inline constexpr const char* kNoResourceLibrary = "Fault to load resource file.";
inline constexpr const char* kNoInfoDllName = "Fault to load information file name.";
inline constexpr const char* kNoInfoLibrary = "Failed to load Driver Information File.";

// Controls of the utility's templates.
namespace control {
inline constexpr int kPrinterList = 1021;                                           // SELECT
inline constexpr int kPrinterName = 1009, kPortName = 1018;                         // MAIN_PMB
inline constexpr int kBaudCurrent = 1017, kBaudList = 1019, kBaudSet = 1020, kBaudRefresh = 1022;
inline constexpr int kCommandCurrent = 1014, kCommandList = 1015, kCommandSet = 1016, kCommandRefresh = 1023;
inline constexpr int kPowerCurrent = 1034, kPowerList = 1033, kPowerSet = 1036, kPowerRefresh = 1035;
inline constexpr int kReset = 1047, kAboutCommand = 40001;
inline constexpr int kBaudSearchText = 1027;                                        // BAUDRATE
inline constexpr int kAboutIcon = 1500, kAboutTitle = 1000, kAboutVersion = 1501, kAboutCopyright = 1502;  // ABOUT
}  // namespace control

// Everything the windows of one run share.
class UtilityApp {
 public:
  UtilityApp(res::ResourceLibrary library, LinkServices services)
      : library_(std::move(library)), services_(std::move(services)) {}

  const res::ResourceLibrary& library() const { return library_; }
  const LinkServices& services() const { return services_; }
  UtilityState& state() { return state_; }
  const UtilityState& state() const { return state_; }

  // String `id`, empty when the library lacks it.
  std::string Text(std::uint32_t id) const;
  // String `id` with its one directive replaced by `arg` (a number for codes).
  std::string Format(std::uint32_t id, std::string_view arg) const;
  std::string FormatCode(std::uint32_t id, std::uint32_t code) const { return Format(id, std::to_string(code)); }

  // The main dialog's query of one setting: the printer's port goes to
  // "FILE:" around it on a COM port. ERROR_NOT_SUPPORTED on a port that takes
  // no commands.
  Result<std::uint8_t> QuerySetting(Setting setting) const;

  // F1 on control `id` of one of the utility's windows: its topic in the
  // help book, else the utility's page.
  void ShowHelp(ui::DialogView& view, int id) const;

  std::string selection_title;
  std::filesystem::path help_book;
  // The ICON resource: the windows' icon, the about dialog's picture.
  std::vector<std::uint8_t> icon_bmp;

 private:
  res::ResourceLibrary library_;
  LinkServices services_;
  UtilityState state_;
};

// Where the utility's windows appear: message boxes without an owner and
// top-level modal dialogs. The Qt program, scripts and tests each give one.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // An empty caption shows the default one ("Error").
  virtual int MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) = 0;
  // Runs template `key` modally without an owner: its EndDialog result, -1
  // when the template is missing or the controller refused.
  virtual int RunDialog(const UtilityApp& app, const res::DialogKey& key, ui::DialogController& controller) = 0;
  // The library is loaded: the host may take the program's icon from it.
  virtual void SetIcon(const std::vector<std::uint8_t>& /*bmp*/) {}
};

struct StartOptions {
  // The program's whole command line: a printer name, or nothing.
  std::string command_line;
  std::filesystem::path resource_library = kResourceLibrary;
  // The help book; empty: "KLM71v.chm" of the printer-driver directory.
  std::filesystem::path help_book;
};

// Exit codes of RunUtility.
inline constexpr int kExitDone = 0;     // the main dialog ran, or no printer was chosen
inline constexpr int kExitRefused = 1;  // a start-up failure was shown

// The program: resource library, administrator check, the printer (the
// command line's, else chosen in "SELECT"), its driver, port and model
// codes, then the main dialog "MAIN_PMB". Every refusal is shown through
// `host` before it returns.
int RunUtility(const StartOptions& options, WindowHost& host, const LinkServices& services);

// Names of the local printers that use the LM-7100 driver, in the spooler's order.
std::vector<std::string> Lm7100Printers();

}  // namespace klm::utility::app
