#include "driver-ui/core/shared_catalogue.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "paper-data/paper_data_reader.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

// A file a catalogue was read from, as it was before the read.
struct SourceFile {
  fs::path path;
  platform::FileIdentity identity;

  explicit SourceFile(fs::path p) : path(std::move(p)), identity(platform::IdentifyFile(path)) {}
  // The path still names what it named (or still names nothing).
  bool Unchanged() const { return platform::IdentifyFile(path) == identity; }
};

struct Entry {
  // What was asked for: the data file as named and the folder a relative
  // name is taken from.
  std::string data_file;
  std::string data_dir;
  paperdata::CatalogueFiles found;
  SourceFile file;
  std::optional<SourceFile> custom;  // none when the data file is no preset file
  StandaloneCatalogue catalogue;

  Entry(std::string_view asked, std::string dir, const paperdata::CatalogueFiles& files)
      : data_file(asked), data_dir(std::move(dir)), found(files), file(files.file) {
    if (files.custom) custom.emplace(*files.custom);
  }
  bool Settled() const { return file.identity.settled && (!custom || custom->identity.settled); }
  bool Unchanged() const { return file.Unchanged() && (!custom || custom->Unchanged()); }
  // Files found under the names asked for are found there again while they
  // keep their identity; others are looked up again.
  bool AsNamed() const { return found.file_as_named && (!custom || found.custom_as_named); }
  bool Serves(const paperdata::CatalogueFiles& files) const {
    if (file.path != files.file || custom.has_value() != files.custom.has_value()) return false;
    if (custom && custom->path != *files.custom) return false;
    return Unchanged();
  }
};

// A print server asks from many threads: lookups share the lock, and a
// catalogue is read outside it (two threads may read the same change; the
// later one is kept).
struct Cache {
  std::shared_mutex mutex;
  std::vector<std::shared_ptr<const Entry>> entries;  // one per data file
};
constexpr std::size_t kMaxEntries = 8;

Cache& TheCache() {
  static Cache cache;
  return cache;
}

std::shared_ptr<const StandaloneCatalogue> CatalogueOf(std::shared_ptr<const Entry> entry) {
  const StandaloneCatalogue* catalogue = &entry->catalogue;
  return std::shared_ptr<const StandaloneCatalogue>(std::move(entry), catalogue);
}

void Keep(std::shared_ptr<const Entry> entry) {
  Cache& cache = TheCache();
  std::unique_lock lock(cache.mutex);
  auto same = std::find_if(cache.entries.begin(), cache.entries.end(),
                           [&](const auto& e) { return e->data_file == entry->data_file && e->data_dir == entry->data_dir; });
  if (same != cache.entries.end()) {
    *same = std::move(entry);
    return;
  }
  if (cache.entries.size() == kMaxEntries) cache.entries.erase(cache.entries.begin());
  cache.entries.push_back(std::move(entry));
}

}  // namespace

Result<std::shared_ptr<const StandaloneCatalogue>> SharedCatalogue(std::string_view data_file) {
  std::string data_dir = platform::DriverDataDirectory().native();
  std::shared_ptr<const Entry> kept;
  {
    Cache& cache = TheCache();
    std::shared_lock lock(cache.mutex);
    for (const auto& entry : cache.entries) {
      if (entry->data_file == data_file && entry->data_dir == data_dir) kept = entry;
    }
  }
  if (kept && kept->AsNamed() && kept->Unchanged()) return CatalogueOf(std::move(kept));
  const paperdata::CatalogueFiles files = paperdata::FilesOfCatalogue(data_file);
  if (kept && kept->Serves(files)) return CatalogueOf(std::move(kept));

  // Identified before reading, checked after: what was read is kept only
  // when no file changed meanwhile, and only when the identities can tell
  // a later change (a file changed a moment ago is read again next time).
  auto entry = std::make_shared<Entry>(data_file, std::move(data_dir), files);
  auto read = ReadCatalogue(entry->catalogue.arena, platform::FromWindowsPath(data_file));
  if (!read) return read.error();
  entry->catalogue.catalogue = *read;
  if (entry->Settled() && entry->Serves(files)) Keep(entry);
  return CatalogueOf(std::move(entry));
}

Result<std::shared_ptr<const StandaloneCatalogue>> SharedCatalogue(const platform::PrinterHandle* printer) {
  auto data_file = platform::GetPrinterDriverDataFile(printer);
  if (!data_file) return data_file.error();
  return SharedCatalogue(*data_file);
}

void ReleaseSharedCatalogues() {
  Cache& cache = TheCache();
  std::unique_lock lock(cache.mutex);
  cache.entries.clear();
}

}  // namespace klm::driver
