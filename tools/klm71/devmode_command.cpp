// "klm71 devmode": look inside stored DEVMODEs (show), write a printer's
// driver default (default), and hand a DEVMODE to the driver as an
// application does (merge). The last two go through KLM71ui's entry points.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver-ui/core/devmode_copy.h"
#include "driver-ui/layout/devmode_fields.h"
#include "driver-ui/layout/devmode_layout.h"
#include "platform/files.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/devmode_file.h"
#include "tools/klm71/driver_session.h"

namespace klm::cli {
namespace {

using nlohmann::json;

// Reads the whole file exactly as stored, with no padding or size checks, and leaves every
// judgement of the bytes to PrintDevmode, which answers 1 for a DEVMODE it cannot decode; a read
// failure also answers 1 after naming the file.
int Show(const Output& out, const std::string& file) {
  auto bytes = platform::ReadWholeFile(platform::FromWindowsPath(file));
  if (!bytes) {
    std::cerr << "klm71: cannot read " << file << ": " << bytes.error().message << "\n";
    return 1;
  }
  return PrintDevmode(out, file, *bytes);
}

// Through the printer's driver library, as the spooler asks it.
int WriteDefault(const Output& out, const std::string& printer, const std::string& file) {
  // Each step stops at its first failure and answers through Fail: the printer and its library are
  // opened first, then the paper catalogue is checked so that a missing or damaged data file is
  // named here instead of surfacing as the driver's bare failure code.
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return Fail(s.error());
  if (auto s = driver.CheckPaperData(); !s) return Fail(s.error());
  auto convert = driver.Entry(driver::entry::DrvConvertDevMode);
  if (!convert) return Fail(convert.error());
  // The buffer starts at a driver DEVMODE's full size and `size` passes that capacity in; the
  // driver writes the size it actually filled back through the same pointer.
  std::vector<std::uint8_t> devmode(driver::kDriverDevmodeSize);
  std::int32_t size = static_cast<std::int32_t>(devmode.size());
  // An answer of 0 is failure, and the reason is read from GetLastError straight after the call,
  // before any other call can replace it.
  if ((*convert)(driver.name(), nullptr, devmode.data(), &size, driver::CDM_DRIVER_DEFAULT) == 0) {
    const std::uint32_t code = GetLastError();
    return Fail(MakeError(code, "the driver gave no default DEVMODE for printer \"" + printer + "\": " +
                                    DescribeCode(code)));
  }
  // Sizes the buffer to the count the driver reported, so the file holds exactly that many bytes
  // and the printed summary gives the same number.
  devmode.resize(static_cast<std::size_t>(size));
  if (auto st = platform::WriteFileAtomic(platform::FromWindowsPath(file), devmode); !st)
    return Fail("cannot write " + file + ": " + st.error().message);
  if (out.json) std::cout << json{{"printer", printer}, {"file", file}, {"bytes", size}}.dump(2) << "\n";
  else std::cout << "Wrote the driver default of " << printer << " (" << size << " bytes) to " << file << "\n";
  return 0;
}

// Through the no-prompt document-properties entry point: the input DEVMODE
// from `in_file` (empty: the driver's default for the printer), edited,
// merged by the driver, whose answer is written to `out_file`.
int Merge(const Output& out, const std::string& printer, const std::string& in_file, const std::string& out_file,
          const DevmodeEdits& edits) {
  // Same opening order as WriteDefault: printer and library, catalogue check, then the entry
  // point; any failure ends the command with 1 before a DEVMODE is built.
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return Fail(s.error());
  if (auto s = driver.CheckPaperData(); !s) return Fail(s.error());
  auto props = driver.Entry(driver::entry::DrvDocumentProperties);
  if (!props) return Fail(props.error());
  std::vector<std::uint8_t> input;
  if (!in_file.empty()) {
    auto read = ReadDevmodeFile(in_file);
    if (!read) return Fail(read.error());
    input = std::move(*read);
    // A header too short for the driver only warns here: the merge still runs, and the warning
    // tells the user that the answer will be the printer's defaults rather than the file's
    // settings.
    if (auto warning = HeaderWarning(in_file, input)) std::cerr << "klm71: warning: " << *warning << "\n";
  } else {
    // An application starts from the driver's own DEVMODE for the printer.
    input.assign(driver::kDriverDevmodeSize, 0);
    // With no input DEVMODE and DM_COPY the driver fills `input` with its default; the buffer is
    // zeroed to the full driver size first so everything the driver writes fits, and any answer
    // below 1 is failure.
    if ((*props)(nullptr, driver.printer(), driver.name(), input.data(), nullptr, driver::DM_COPY) < 1)
      return Fail("the driver gave no default DEVMODE for " + printer);
  }
  // The edits go into the input bytes before the paper name is looked up, so PaperName below asks
  // the driver about a DEVMODE that already carries the edited fields.
  if (auto s = ApplyEdits(input, edits); !s) return Fail(s.error());
  // Only when a paper number was given and the driver lists it does ChoosePaper rewrite
  // dmPaperSize and dmFormName and clear the width and length flags; a number the driver does not
  // list keeps the edited size with the old form name.
  if (edits.paper_size > 0) {
    // The paper chosen by number takes its name with it, as in cups options.
    if (auto form = driver.PaperName(edits.paper_size, input.data())) {
      driver::Devmode chosen;
      driver::DevmodeFromBytes(input, chosen);
      ChoosePaper(chosen, edits.paper_size, *form);
      // A length or width given beside the paper stays the caller's.
      if (edits.paper_length > 0) chosen.pub.dmFields |= driver::DM_PAPERLENGTH;
      if (edits.paper_width > 0) chosen.pub.dmFields |= driver::DM_PAPERWIDTH;
      // Copies only the Devmode structure's bytes back over the front of `input`; any bytes beyond
      // it stay as they were.
      std::memcpy(input.data(), &chosen, sizeof chosen);
    }
  }
  // The output starts zeroed, so any field the driver does not write reads as 0 in the summary and
  // in the file.
  driver::Devmode output = driver::Devmode::Zeroed();
  const std::int32_t answer =
      (*props)(nullptr, driver.printer(), driver.name(), &output, input.data(), driver::DM_COPY);
  // Answers below 1 are failures; the answer itself is shown because no error code is read here.
  if (answer < 1) return Fail("the driver refused the DEVMODE (answer " + std::to_string(answer) + ")");
  if (!out_file.empty()) {
    // The whole Devmode structure is written as raw bytes; a failed write shows at the flush and
    // ends the command with 1, with no summary printed.
    std::ofstream file(out_file, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(output.Bytes().data()), static_cast<std::streamsize>(output.Bytes().size()));
    if (!file.flush()) return Fail("cannot write " + out_file);
  }
  const json summary = Summary(output);
  if (out.json) {
    std::cout << summary.dump(2) << "\n";
  } else {
    // The form name is taken out as a plain string and quoted by hand, so it prints without JSON
    // escaping, while the numbers print as JSON values and the application block is dumped
    // compactly on one line.
    std::cout << "Paper " << summary["dmPaperSize"] << " \"" << summary["dmFormName"].get<std::string>() << "\", "
              << summary["dmPaperWidth"] << " x " << summary["dmPaperLength"] << " (0.1 mm), feed "
              << summary["FeedDots"] << " dots, copies " << summary["dmCopies"] << "\n"
              << "Application block: " << summary["AppExtension"].dump() << "\n";
    if (!out_file.empty()) std::cout << "Written to " << out_file << "\n";
  }
  return 0;
}

// What a spooler stores when a user or an administrator saves settings: the
// file's DEVMODE as the driver makes it (merged into the printer's settings
// through the no-prompt entry point, so nothing the driver would refuse is
// stored) becomes the printer's default DEVMODE, or with `user` the
// per-user one.
int SetDefault(const Output& out, const std::string& printer, const std::string& file, bool user) {
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return Fail(s.error());
  if (auto s = driver.CheckPaperData(); !s) return Fail(s.error());
  auto props = driver.Entry(driver::entry::DrvDocumentProperties);
  if (!props) return Fail(props.error());
  auto input = ReadDevmodeFile(file);
  if (!input) return Fail(input.error());
  // Unlike merge, which only warns, this refuses a header shorter than a DEVMODE header, since the
  // driver would answer with the printer's defaults and those would then be stored as the file's
  // settings.
  const auto header = driver::ReadDevmodeHeader(*input);
  if (!header || header->size < driver::kDevmodeHeaderSize)
    return Fail(MakeError(ERROR_INVALID_DATA, file + ": dmSize " + std::to_string(header ? header->size : 0) +
                                                  " is shorter than a DEVMODE header; the driver cannot use it"));
  // Zeroed so the stored bytes hold nothing but what the driver wrote into the structure.
  driver::Devmode made = driver::Devmode::Zeroed();
  // The driver's merged answer, not the file's raw bytes, is what gets stored, so a setting the
  // driver refuses or adjusts never reaches the spooler as given.
  if ((*props)(nullptr, driver.printer(), driver.name(), &made, input->data(), driver::DM_COPY) < 1) {
    const std::uint32_t code = GetLastError();
    return Fail(MakeError(code, "the driver refused the DEVMODE of " + file + ": " + DescribeCode(code)));
  }
  // The session's handle is only for calling the driver; storing a default goes through a second
  // handle opened with PRINTER_ALL_ACCESS and held by ScopedPrinter for the rest of the function.
  auto admin = platform::OpenPrinter(printer, platform::PRINTER_ALL_ACCESS);
  if (!admin) return Fail(admin.error());
  platform::ScopedPrinter handle(*admin);
  const auto bytes = made.Bytes();
  // `user` picks the per-user store over the printer's own default; a failure of either call ends
  // the command with its error.
  if (auto s = user ? platform::SetUserDevmode(handle.get(), bytes) : platform::SetPrinterDevmode(handle.get(), bytes); !s)
    return Fail(s.error());
  Changed(out, std::string("Set the ") + (user ? "per-user" : "printer's") + " default DEVMODE of " + printer +
                   " from " + file + " (paper " + std::to_string(made.pub.dmPaperSize) + ")");
  return 0;
}

// One instance serves every devmode subcommand, each reading only its own fields; `file` is the
// input of show and set-default but the --out target of default.
struct DevmodeOptions {
  std::string file;
  std::string printer;
  std::string in_file;
  std::string out_file;
  DevmodeEdits edits;
  bool user = false;
};

}  // namespace

void AddDevmodeCommands(CLI::App& app, CommandContext& context) {
  // Shared so the callbacks, which run after this function returns, keep the options alive; the
  // parser writes straight into its fields.
  auto o = std::make_shared<DevmodeOptions>();
  auto* devmode = AddGroup(app, "devmode", "Look inside stored DEVMODEs, write the driver default");

  // Each subcommand is added only when context.Builds allows it, so one not built is absent from
  // the parser altogether.
  if (context.Builds(*devmode, "show")) {
    auto* show = AddCommand(*devmode, context, "show",
        "Print every public and private field of a stored DEVMODE", Access::kNone);
    show->add_option("file", o->file, "File holding the DEVMODE bytes")->required();
    show->callback([&context, o] { context.rc = Show(context.out, o->file); });
  }

  if (context.Builds(*devmode, "default")) {
    auto* def = AddCommand(*devmode, context, "default",
        "Write a printer's driver default DEVMODE to a file", Access::kReads);
    def->add_option("printer", o->printer, "Printer name")->required();
    def->add_option("--out", o->file, "File to write")->required();
    def->callback([&context, o] { context.rc = WriteDefault(context.out, o->printer, o->file); });
  }

  if (context.Builds(*devmode, "merge")) {
    auto* merge = AddCommand(*devmode, context, "merge",
        "Hand a DEVMODE to the driver (no prompt) and write what it returns; without --in, start from the printer's",
        Access::kReads);
    // The edit defaults (0 for public fields, -1 or empty for requests) stay in place for any
    // option not given, and ApplyEdits treats those as leave-alone.
    DevmodeEdits& edits = o->edits;
    merge->add_option("printer", o->printer, "Printer name")->required();
    merge->add_option("--in", o->in_file, "DEVMODE file to start from");
    merge->add_option("--out", o->out_file, "Where to write the driver's DEVMODE");
    merge->add_option("--paper-size", edits.paper_size, "dmPaperSize (a paper id, 256 custom, 317+ user format)");
    merge->add_option("--paper-length", edits.paper_length, "dmPaperLength, 0.1 mm");
    merge->add_option("--paper-width", edits.paper_width, "dmPaperWidth, 0.1 mm");
    merge->add_option("--copies", edits.copies, "dmCopies");
    merge->add_option("--orientation", edits.orientation, "1 portrait, 2 landscape");
    merge->add_option("--request-paper", edits.request_paper, "Ask for a paper id through the application block");
    merge->add_option("--request-length", edits.request_length_dots, "Ask for a label length, dots at 300 dpi");
    merge->add_option("--request-feed-dots", edits.request_feed_dots, "Ask for a feed in dots");
    merge->add_option("--request-feed-mm", edits.request_feed_mm, "Ask for a feed in millimetres");
    merge->add_option("--request-split", edits.request_split, "Ask for 1-4 parts across");
    merge->add_option("--request-cut", edits.request_cut, "Ask for cut flags: every,mirror,no-end-cut,tail-cut or none");
    merge->callback(
        [&context, o] { context.rc = Merge(context.out, o->printer, o->in_file, o->out_file, o->edits); });
  }

  if (context.Builds(*devmode, "set-default")) {
    auto* set_default = AddCommand(*devmode, context, "set-default",
        "Store a DEVMODE file, as the driver makes it, as a printer's default (as a spooler would)", Access::kChanges);
    set_default->add_option("printer", o->printer, "Printer name")->required();
    set_default->add_option("file", o->file, "File holding the DEVMODE bytes")->required();
    set_default->add_flag("--user", o->user, "Store it as the per-user default instead of the printer's");
    set_default->callback(
        [&context, o] { context.rc = SetDefault(context.out, o->printer, o->file, o->user); });
  }
}

}  // namespace klm::cli
