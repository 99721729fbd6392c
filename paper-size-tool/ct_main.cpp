// KLM71ct, the paper-format editor. "KLM71ct [/i|/m]" opens its window;
// "--script FILE" plays the user from a file of actions without a display,
// and "--screenshots DIR" saves pictures of the windows (Qt's offscreen
// platform) while it does. The program host (ui/host) does both.
#include <filesystem>
#include <iostream>

#include "paper-size-tool/editor_ids.h"
#include "paper-size-tool/editor_program.h"
#include "paper-size-tool/main_dialog.h"
#include "platform/instance.h"
#include "ui/host/program_host.h"

namespace {

namespace fs = std::filesystem;
using namespace klm;

constexpr const char* kProgram = "KLM71ct";
constexpr const char* kNoResources = "Resource file not found.";
constexpr const char* kNoResourcesTitle = "Mediaform";
// The title of a failure shown before the editor's own texts are read.
constexpr const char* kCaption = "LM-7100 Paper Formats";

fs::path ProgramFile(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::absolute(argv0) : self;
}

// The editor's one window; a second copy of the program asks it to come forward.
int RunEditor(ct::EditorSession& session, const res::ResourceLibrary& library, platform::InstanceLock& lock,
              ui::host::Windows& windows) {
  if (auto bmp = library.Bitmap(ct::kIconBitmap)) windows.SetIcon(*bmp);
  session.pipeline.wait = windows.CancellableWait();
  ct::MainDialog dialog(session);
  lock.OnActivateRequest([&windows, &dialog] {
    if (dialog.attached()) windows.BringForward(dialog.view());
  });
  const int result = windows.RunDialog(library, res::DialogKey(ct::kMainTemplate), dialog);
  lock.OnActivateRequest(nullptr);
  // Ended at start for want of its files: a failure, though the user saw why.
  return result < 0 || result == ct::kMissingFilesResult ? 1 : 0;
}

constexpr const char* kUsage =
    "usage: KLM71ct [/i|/m] [--script FILE [--screenshots DIR]]\n"
    "The LM-7100 paper-format editor: custom label formats, compiled and registered with the driver\n"
    "(an administrator's program). /i shows inches, /m millimetres (else the locale's system).\n"
    "--script plays the user from FILE (actions in the package's ui/README.md) without a display;\n"
    "--screenshots saves pictures of the windows.\n";

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  auto options = ct::ParseProgramOptions(args);
  if (!options) {
    std::cerr << "KLM71ct: " << options.error().message << "\n" << kUsage;
    return 2;
  }
  const bool scripted = options->script.has_value();
  if (auto may = ct::CheckMayStart(); !may) {
    ui::host::ReportFailure(kProgram, kCaption, may.error().message, scripted);
    return 1;
  }
  const fs::path program = ProgramFile(argv[0]);
  ct::EditorSession session = ct::MakeSession(program, options->argument);

  auto library = res::ResourceLibrary::OpenLocalized(session.files.resource_library());
  if (!library) {
    ui::host::ReportFailure(kNoResourcesTitle, kNoResourcesTitle,
                            std::string(kNoResources) + " (" + session.files.resource_library().string() + ")",
                            options->script.has_value());
    return 1;
  }

  const std::string name = ct::InstanceName(session.files.prefix);
  auto lock = platform::AcquireInstance(name);
  if (!lock) {
    ui::host::ReportFailure(kProgram, kCaption,
                            "The paper-format editor cannot start: " + lock.error().message +
                                ". Ask an administrator to check the driver's folders.",
                            scripted);
    return 1;
  }
  if (lock->AlreadyRunning()) {
    // The running copy comes forward; this one ends without a word, except
    // that a script it was given is not played, which its caller must learn.
    (void)platform::RequestActivate(name);
    if (options->script) {
      std::cerr << kProgram << ": another copy is running on this machine root; the script "
                << *options->script << " was not played\n";
      return 1;
    }
    return 0;
  }
  // A registration stopped between its renames is finished (or its copies
  // removed) before the files are read.
  if (auto finished = ct::FinishInterruptedRegistration(session.files.data_folder, session.files.prefix); !finished)
    std::cerr << "KLM71ct: " << finished.error().message << "\n";
  auto run = [&](ui::host::Windows& windows) { return RunEditor(session, *library, *lock, windows); };
  if (options->script) {
    auto played = ui::host::PlayScript(kProgram, *options->script, options->screenshots.value_or(""), std::cout, run);
    if (!played) {
      std::cerr << kProgram << ": " << played.error().message << "\n";
      return 1;
    }
    return *played;
  }
  auto shown = ui::host::ShowWindows(kProgram, run);
  if (!shown) {
    ui::host::ReportFailure(kProgram, kCaption, shown.error().message, false);
    return 1;
  }
  return *shown;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "KLM71ct: " << e.what() << "\n";
    return 1;
  }
}
