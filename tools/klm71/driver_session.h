// A printer opened for one command with its driver library loaded, as the
// spooler holds them when a program calls the driver: the commands that go
// through KLM71ui's exported entry points (printer add's initialise event,
// caps, devmode default and merge, query) start from one of these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver-ui/interface/driver_library.h"
#include "paper-data/qmd_records.h"
#include "platform/file_lock.h"
#include "platform/result.h"
#include "platform/spooler.h"

namespace klm::cli {

class DriverSession {
 public:
  // Opens `printer` (a UTF-8 name) and loads its driver's library. The
  // spooler's error for an unknown printer; a library that cannot be loaded
  // is named with the hint to run "klm71 install".
  Status Open(const std::string& printer);

  // The printer driver's paper catalogue (its data file) as the driver will
  // read it: a missing or damaged file is named with what is wrong and the
  // hint to run "klm71 install". The driver's own answer for such a file is
  // a bare failure code.
  Status CheckPaperData() const;

  // The catalogue's model and level-5 paper records as the paper-data
  // library serves them (presets, then custom papers), unadjusted: the
  // driver's exports give the paper list, these only what the exports do not
  // (margins, which papers are continuous and the lengths they allow).
  struct PaperRecords {
    paperdata::ModelRecord model{};
    std::vector<paperdata::PaperRecord> papers;
  };
  Result<PaperRecords> ReadPaperRecords() const;

  // The name the driver lists for paper `id` (DC_PAPERS, DC_PAPERNAMES),
  // as named for `devmode` (its unit); nothing when it lists no such paper.
  std::optional<std::u16string> PaperName(int id, const void* devmode) const;

  // Keeps the driver's catalogue files as they are now for as long as the
  // session lives: a registration waits until it ends, so several questions
  // (every capability, a PPD) are answered from the papers of one moment.
  // Only for commands that read: a change made while holding it would wait
  // for itself.
  void HoldCatalogue();

  // The exported entry, typed by its one declaration.
  template <typename Fn>
  Result<driver::EntryPoint<Fn>> Entry(driver::ExportedEntry<Fn> entry) const {
    return library_->Entry(entry);
  }
  // The printer handle as the entry points take it.
  void* printer() const { return printer_->get(); }
  // The printer's name as the entry points take it (UTF-16).
  const char16_t* name() const { return name_.c_str(); }

 private:
  std::optional<platform::FileLock> catalogue_lock_;  // released after the printer and library
  std::optional<platform::ScopedPrinter> printer_;
  std::optional<driver::DriverLibrary> library_;
  std::u16string name_;
};

// As the spooler does when a printer is added: tells the driver to
// initialise the printer's data. A driver that is not installed yet is
// simply not told.
void RaiseInitialiseEvent(const std::string& printer);

}  // namespace klm::cli
