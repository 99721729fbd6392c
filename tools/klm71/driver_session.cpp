/*
 * Opens a printer and loads its driver library for one command, then answers questions through
 * that pair: whether the driver's data file can be read and parsed, its level-5 paper records, and
 * the driver's name for a paper id. Open must succeed before any other member is used, since each
 * dereferences the stored printer or library without checking. RaiseInitialiseEvent builds a
 * session of its own and passes over every failure.
 */
#include "tools/klm71/driver_session.h"

#include "paper-data/catalogue_lock.h"
#include "paper-data/paper_data_reader.h"
#include "paper-data/qmd_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/win_errors.h"

namespace klm::cli {

Status DriverSession::Open(const std::string& printer) {
  auto opened = platform::OpenPrinter(printer);
  if (!opened) return opened.error();
  // The printer handle is kept even when the library fails to load below, and is released with the
  // session.
  printer_.emplace(*opened);
  // The one UTF-8 to UTF-16 conversion of the platform: a name is never
  // widened byte by byte, or a non-ASCII printer would not be found.
  name_ = platform::Utf8ToUtf16(printer);
  auto library = driver::DriverLibrary::ForPrinter(printer_->get());
  if (!library)
    return MakeError(library.error().code, library.error().message + " (run \"klm71 install\")");
  library_.emplace(std::move(*library));
  return {};
}

Status DriverSession::CheckPaperData() const {
  auto driver = platform::GetPrinterDriver(printer_->get());
  if (!driver) return driver.error();
  // The data file named by the driver is matched without regard to case, so a catalogue whose file
  // name differs only in case is still found and parsed.
  const auto file = platform::ResolveCaseInsensitive(platform::FromWindowsPath(driver->data_file));
  auto bytes = platform::ReadWholeFile(file);
  if (!bytes)
    return MakeError(bytes.error().code, "the paper catalogue " + file.string() + " cannot be read: " +
                                             bytes.error().message + " (run \"klm71 install\")");
  if (auto parsed = paperdata::ParseQmd(*bytes); !parsed)
    return MakeError(ERROR_INVALID_DATA, "the paper catalogue " + file.string() + " is damaged: " +
                                             parsed.error().message + " (run \"klm71 install\" to restore it)");
  return {};
}

Result<DriverSession::PaperRecords> DriverSession::ReadPaperRecords() const {
  auto driver = platform::GetPrinterDriver(printer_->get());
  if (!driver) return driver.error();
  const auto file = platform::FromWindowsPath(driver->data_file);
  const std::uint32_t levels[] = {paperdata::kPaperLevel5};
  auto read = paperdata::ReadPaperDataW(platform::DriverDataDirectory() / paperdata::kLibraryName64,
                                        platform::Utf8ToUtf16(file.string()), levels);
  if (!read) return MakeError(read.error().code, "the paper catalogue " + file.string() + " cannot be read: " +
                                                     read.error().message + " (run \"klm71 install\")");
  if (!read->model_ok || !read->levels.front().filled)
    return MakeError(ERROR_INVALID_DATA, "the paper catalogue " + file.string() + " gave no model or no papers");
  return PaperRecords{read->model, paperdata::RecordsOf<paperdata::PaperRecord>(read->levels.front())};
}

std::optional<std::u16string> DriverSession::PaperName(int id, const void* devmode) const {
  auto caps = Entry(driver::entry::DrvDeviceCapabilities);
  if (!caps) return std::nullopt;
  const void* dm = devmode;
  // The first call, with no buffer, only counts the papers; ids and names are then fetched into
  // buffers sized from that count.
  const auto count = static_cast<std::int32_t>((*caps)(printer(), name(), driver::DC_PAPERS, nullptr, dm));
  if (count <= 0) return std::nullopt;
  const auto n = static_cast<std::size_t>(count);
  // One spare slot each: a list one longer than counted is caught, not overrun.
  std::vector<std::uint16_t> ids(n + 1);
  std::vector<char16_t> names((n + 1) * driver::kPaperNameChars);
  (*caps)(printer(), name(), driver::DC_PAPERS, ids.data(), dm);
  (*caps)(printer(), name(), driver::DC_PAPERNAMES, names.data(), dm);
  for (std::size_t i = 0; i < n; ++i) {
    // Returns the first listed paper with that id.
    if (ids[i] != id) continue;
    const char16_t* slot = names.data() + i * driver::kPaperNameChars;
    std::size_t length = 0;
    while (length < driver::kPaperNameChars && slot[length] != u'\0') ++length;
    return std::u16string(slot, length);
  }
  return std::nullopt;
}

void DriverSession::HoldCatalogue() {
  // Only the first call takes the lock; later calls keep the one already held.
  if (!catalogue_lock_) catalogue_lock_ = paperdata::LockCatalogueForReading(platform::DriverDataDirectory());
}

void RaiseInitialiseEvent(const std::string& printer) {
  DriverSession driver;
  // Any failure, opening the printer or finding the entry point, means the driver is simply not
  // told.
  if (!driver.Open(printer)) return;
  if (auto event = driver.Entry(driver::entry::DrvPrinterEvent))
    (*event)(driver.name(), driver::PRINTER_EVENT_INITIALIZE, 0, 0);
}

}  // namespace klm::cli
