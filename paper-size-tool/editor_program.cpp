/*
 * Turns the command line, the user's locale and the platform's folders into the editor's start-up
 * values: the options, the session, the permission check and the single-instance lock name.
 * MakeSession copies the prefix, program folder and code page into the pipeline as well, so both
 * hold the same values.
 */
#include "paper-size-tool/editor_program.h"

#include "platform/codepage.h"
#include "platform/machine_root.h"
#include "platform/system.h"
#include "platform/win_errors.h"

namespace klm::ct {

Result<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each switch takes the next argument as its value whatever it is, so "--script --screenshots"
    // sets the script to "--screenshots"; a switch as the last argument is an error.
    if (a == "--script" || a == "--screenshots") {
      if (i + 1 >= args.size()) return MakeError(ERROR_INVALID_PARAMETER, a + " needs a value");
      (a == "--script" ? o.script : o.screenshots) = args[++i];
      continue;
    }
    // Every other argument is joined with single blanks, e.g. {"/m", "x"} gives "/m x".
    if (!o.argument.empty()) o.argument += ' ';
    o.argument += a;
  }
  // Checked after the loop, so the two switches may come in either order.
  if (o.screenshots && !o.script) return MakeError(ERROR_INVALID_PARAMETER, "--screenshots needs --script");
  return o;
}

EditorSession MakeSession(const std::filesystem::path& program_file, const std::string& argument) {
  const platform::LocaleInfo locale = platform::UserLocale();
  EditorSession s;
  s.files.prefix = PrefixFromProgramName(program_file.filename().string());
  s.files.program_folder = program_file.parent_path();
  s.files.data_folder = platform::DriverDataDirectory();
  s.unit = UnitFromArgument(argument, locale);
  s.decimal = DecimalCharacter(locale);
  s.code_page = locale.ansi_code_page;
  s.pipeline.program_folder = s.files.program_folder;
  s.pipeline.prefix = s.files.prefix;
  s.pipeline.temp_folder = platform::TempFolder();
  s.pipeline.code_page = s.code_page;
  s.help_book = s.files.data_folder / "KLM71v.chm";
  return s;
}

Status CheckMayStart() {
  if (!platform::MachineRootExists())
    return MakeError(ERROR_PATH_NOT_FOUND, "There is no LM-7100 driver to edit paper formats for: no machine root at " +
                                               platform::MachineRoot().string() +
                                               ". Ask an administrator to install the driver (\"klm71 install\").");
  // The root is checked first, so a non-administrator on a machine without the driver is told
  // about the missing driver.
  if (!platform::IsAdministrator())
    return MakeError(ERROR_ACCESS_DENIED, "The paper-format editor changes the driver's paper formats and needs an "
                                          "administrator (root or a member of group lpadmin). Ask an administrator "
                                          "to start it.");
  return {};
}

std::string InstanceName(const std::string& prefix) { return "mutex_" + prefix; }

}  // namespace klm::ct
