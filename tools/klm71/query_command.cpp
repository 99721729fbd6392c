// "klm71 query": may a job with this DEVMODE print? As the spooler asks the
// driver's DevQueryPrintEx before it sends a job (exit 0 yes, 2 no).
#include <iostream>
#include <memory>
#include <string>

#include "tools/klm71/commands.h"
#include "tools/klm71/devmode_file.h"
#include "tools/klm71/driver_session.h"

namespace klm::cli {
namespace {

// Opens the printer's driver, looks up its DevQueryPrintEx entry and calls it with the file's
// DEVMODE; any setup failure goes through Fail (exit 1), kept apart from the answers 0 (yes) and 2
// (no).
int QueryPrint(const Output& out, const std::string& printer, const std::string& devmode_file) {
  DriverSession driver;
  if (auto s = driver.Open(printer); !s) return Fail(s.error());
  auto query = driver.Entry(driver::entry::DevQueryPrintEx);
  if (!query) return Fail(query.error());
  auto devmode = ReadDevmodeFile(devmode_file);
  if (!devmode) return Fail(devmode.error());
  constexpr std::uint32_t kReasonChars = 512;
  // Zeroed so an entry that refuses without writing a reason yields empty text.
  char16_t reason[kReasonChars] = {};
  // The reason buffer's size is passed in characters (kReasonChars), not bytes.
  driver::DevQueryPrintInfo info{sizeof(driver::DevQueryPrintInfo), 1, driver.printer(), devmode->data(), reason,
                                 kReasonChars, 0};
  const bool may_print = (*query)(&info) != 0;
  // A reason is read only on refusal; when printing is allowed, JSON still carries "reason" as "".
  const std::string why = may_print ? "" : FieldUtf8(reason, kReasonChars);
  // The answer is about the printer's defaults then, not about this file.
  const auto warning = HeaderWarning(devmode_file, *devmode);
  if (out.json) {
    nlohmann::json j{{"may_print", may_print}, {"reason", why}};
    if (warning) j["warning"] = *warning;
    std::cout << j.dump(2) << "\n";
  } else {
    // The warning goes to standard error, so standard output holds only the answer.
    if (warning) std::cerr << "klm71: warning: " << *warning << "\n";
    std::cout << (may_print ? "The job may print.\n" : "The job may not print: " + why + "\n");
  }
  return may_print ? 0 : 2;
}

struct QueryOptions {
  std::string printer;
  std::string devmode_file;
};

}  // namespace

void AddQueryCommand(CLI::App& app, CommandContext& context) {
  // The options live in a shared_ptr that the callback also holds, since the callback runs after
  // parsing, when this function has already returned.
  auto o = std::make_shared<QueryOptions>();
  auto* query = AddCommand(app, context, "query",
      "May a job with this DEVMODE print? (exit 0 yes, 2 no)", Access::kReads);
  query->add_option("printer", o->printer, "Printer name")->required();
  query->add_option("--devmode", o->devmode_file, "The job's DEVMODE file")->required();
  query->callback([&context, o] { context.rc = QueryPrint(context.out, o->printer, o->devmode_file); });
}

}  // namespace klm::cli
