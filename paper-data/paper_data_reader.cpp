/*
 * Reads a paper-data library's catalogue through the function table that its initialize entry
 * fills. Read loads the library and keeps it loaded for one ReadLoaded call. ReadLoaded opens the
 * file, fetches the model, sizes and fills each requested level, and closes the handle. The public
 * ReadPaperDataW and ReadPaperDataA overloads only copy the path into a terminated string of the
 * right character type and pick the table type and entry name. FilesOfCatalogue separately works
 * out which compiled files an open of a given path reaches.
 */
#include "paper-data/paper_data_reader.h"

#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/module.h"
#include "platform/win_errors.h"

namespace klm::paperdata {
namespace {

// No catalogue comes near this; a larger answer is a broken library.
constexpr std::uint64_t kMaxNeeded = 16u << 20;

template <typename Table, typename InitFn, typename PathChar>
Result<PaperDataSnapshot> ReadLoaded(platform::Module* module, const char* entry, const PathChar* path,
                                     std::span<const std::uint32_t> levels) {
  if (module == nullptr) return MakeError(ERROR_INVALID_HANDLE, "no paper-data library loaded");
  auto init = reinterpret_cast<InitFn>(platform::GetSymbol(module, entry));
  if (init == nullptr) {
    return MakeError(ERROR_PROC_NOT_FOUND, platform::ModulePath(module).string() + " has no entry " + entry);
  }
  Table table{};
  // The size field tells the library which table layout the caller passes. Value-initialising
  // first makes every entry the library does not fill read as null.
  table.size = sizeof(Table);
  // Each of these four entries is called below without a further check, so all of them must be
  // filled.
  if (init(&table) == 0 || table.QMD_Open == nullptr || table.QMD_Close == nullptr ||
      table.QMD_GetModel == nullptr || table.QMD_EnumPapers == nullptr) {
    return MakeError(ERROR_DLL_INIT_FAILED, std::string(entry) + " refused the table");
  }
  QmdHandle handle = nullptr;
  // Cleared first so a stale error from earlier calls is not taken as QMD_Open's reason. A refusal
  // that sets no error becomes ERROR_GEN_FAILURE.
  SetLastError(ERROR_SUCCESS);
  if (table.QMD_Open(&handle, path) == 0) {
    const std::uint32_t code = GetLastError();
    return MakeError(code == 0 ? ERROR_GEN_FAILURE : code, "QMD_Open refused the paper data");
  }
  PaperDataSnapshot snapshot;
  std::uint32_t needed = 0;
  // A model that cannot be read does not fail the read. model_ok is false and the model is reset
  // to zeros, whatever the call left in it.
  snapshot.model_ok =
      table.QMD_GetModel(handle, kModelLevel, &snapshot.model, sizeof(ModelRecord), &needed) != 0;
  if (!snapshot.model_ok) snapshot.model = ModelRecord{};
  for (std::uint32_t level : levels) {
    PaperLevelData data;
    data.level = level;
    SetLastError(ERROR_SUCCESS);
    // The first call passes no buffer, so only needed and count come back.
    data.query_ok = table.QMD_EnumPapers(handle, level, nullptr, 0, &data.needed, &data.count) != 0;
    data.query_error = GetLastError();
    // The product is computed in 64 bits so it cannot wrap. Example: count 3 with 100-byte records
    // gives walked 300. A needed of 320 passes, the buffer gets 320 bytes, and once filled it is
    // cut to 300, so bytes holds exactly count records.
    const std::uint64_t walked = std::uint64_t{data.count} * RecordSize(level);
    if (data.count != 0 && data.needed != 0 && RecordSize(level) != 0 && data.needed >= walked &&
        data.needed <= kMaxNeeded) {
      data.bytes.assign(data.needed, 0);
      std::uint32_t needed2 = 0;
      std::uint32_t count2 = 0;
      SetLastError(ERROR_SUCCESS);
      // A fill counts only when the second call succeeds and reports the same count as the size
      // query. Otherwise bytes is emptied and fill_error keeps the last error.
      data.filled = table.QMD_EnumPapers(handle, level, data.bytes.data(), data.needed, &needed2,
                                         &count2) != 0 &&
                    count2 == data.count;
      data.fill_error = data.filled ? 0 : GetLastError();
      data.bytes.resize(data.filled ? static_cast<std::size_t>(walked) : 0);
    }
    snapshot.levels.push_back(std::move(data));
  }
  // Every path past a successful open reaches this line, so the handle is closed whether or not
  // any level filled.
  table.QMD_Close(handle);
  return snapshot;
}

template <typename Table, typename InitFn, typename PathChar>
Result<PaperDataSnapshot> Read(const std::filesystem::path& library, const char* entry,
                               const PathChar* path, std::span<const std::uint32_t> levels) {
  auto module = platform::LoadModule(library);
  if (!module) return module.error();
  // Unloads the library when this function returns, whatever ReadLoaded yields.
  platform::ScopedModule unload(*module);
  return ReadLoaded<Table, InitFn>(*module, entry, path, levels);
}

bool EndsWithIgnoringCase(std::string_view s, std::string_view tail) {
  // The size comparison comes first, so substr never starts before the string.
  return s.size() >= tail.size() && platform::EqualsIgnoringAsciiCase(s.substr(s.size() - tail.size()), tail);
}

}  // namespace

Result<PaperDataSnapshot> ReadPaperDataW(platform::Module* library, std::u16string_view qmd_path,
                                         std::span<const std::uint32_t> levels) {
  // Copied so the library receives a null-terminated string; a string_view need not end in one.
  const std::u16string path(qmd_path);
  return ReadLoaded<PaperDataTable, QmdInitializeWFn>(library, kInitializeWName, path.c_str(), levels);
}

CatalogueFiles FilesOfCatalogue(std::string_view utf8_path) {
  std::filesystem::path path = platform::FromWindowsPath(utf8_path);
  // Relative paths are taken from the driver data directory.
  if (path.is_relative()) path = platform::DriverDataDirectory() / path;
  CatalogueFiles files;
  // A file that exists under the name asked for is what the lookup finds.
  files.file_as_named = platform::IdentifyFile(path).exists;
  files.file = files.file_as_named ? path : platform::ResolveCaseInsensitive(path);
  const std::string name = files.file.filename().string();
  if (EndsWithIgnoringCase(name, "ad.qmd")) {
    // The last six characters are swapped and the prefix keeps its spelling. Example: KLM71AD.QMD
    // gives KLM71ed.qmd, which is then resolved case-insensitively if it does not exist as
    // written.
    std::filesystem::path custom = files.file.parent_path() / (name.substr(0, name.size() - 6) + "ed.qmd");
    files.custom_as_named = platform::IdentifyFile(custom).exists;
    files.custom = files.custom_as_named ? std::move(custom) : platform::ResolveCaseInsensitive(custom);
  }
  return files;
}

Result<PaperDataSnapshot> ReadPaperDataW(const std::filesystem::path& library,
                                         std::u16string_view qmd_path,
                                         std::span<const std::uint32_t> levels) {
  const std::u16string path(qmd_path);
  return Read<PaperDataTable, QmdInitializeWFn>(library, kInitializeWName, path.c_str(), levels);
}

Result<PaperDataSnapshot> ReadPaperDataA(const std::filesystem::path& library,
                                         std::string_view ansi_qmd_path,
                                         std::span<const std::uint32_t> levels) {
  const std::string path(ansi_qmd_path);
  return Read<PaperDataTableA, QmdInitializeAFn>(library, kInitializeAName, path.c_str(), levels);
}

}  // namespace klm::paperdata
