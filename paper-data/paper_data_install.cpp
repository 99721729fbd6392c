/*
 * Installs paper data into a driver data folder. It creates the package folders and copies the
 * program files. Then, holding the catalogue lock, it copies and compiles the preset catalogue,
 * and places the custom files and beKLM71.dat only where none exist yet. Copy and Compile turn
 * each platform failure into a Status that names the paths involved, and the first failure ends
 * the install.
 */
#include "paper-data/paper_data_install.h"

#include <system_error>

#include "paper-data/catalogue_lock.h"
#include "paper-data/qmd_compile.h"
#include "platform/files.h"

namespace klm::paperdata {
namespace {

namespace fs = std::filesystem;

Status Copy(const fs::path& from, const fs::path& to,
            platform::FileKind kind = platform::FileKind::kData) {
  auto copied = platform::CopyFileReplace(from, to, kind);
  // A failed copy keeps the platform's error code and adds both paths to the message, so the
  // caller sees which file could not be placed.
  if (!copied) {
    return MakeError(copied.error().code, "cannot place " + to.string() + " from " +
                                              from.string() + ": " + copied.error().message);
  }
  return {};
}

Status Compile(const fs::path& source, const fs::path& output) {
  auto text = SourceText::Load(source);
  if (!text) return MakeError(text.error().code, "cannot read " + source.string());
  CompileOutcome outcome = CompileSource(*text, source.filename().string());
  // A source that does not compile gives ERROR_INVALID_DATA with the compiler's first problem, or
  // the source path when the compiler listed none. Nothing is written in that case.
  if (!outcome.qmd) {
    return MakeError(ERROR_INVALID_DATA, outcome.problems.empty() ? source.string()
                                                                  : outcome.problems.front());
  }
  // The output name and write failure code are passed on together, so a refused write names the
  // compiled file it was meant to produce.
  auto written = platform::WriteFileAtomic(output, SerializeQmd(*outcome.qmd), platform::FileKind::kData);
  if (!written) return MakeError(written.error().code, "cannot write " + output.string());
  return {};
}

}  // namespace

Status InstallPaperData(const fs::path& data_dir, const fs::path& bin_dir,
                        const fs::path& share_dir) {
  // Fixed modes whatever the umask: code that others could write is code they plant.
  if (auto s = platform::CreatePackageFolders(data_dir); !s) return MakeError(ERROR_PATH_NOT_FOUND, s.error().message);
  // Program files are placed before any data, so a failure here leaves the catalogue untouched.
  constexpr auto kProgram = platform::FileKind::kProgram;
  for (const char* name : {"KLM71i6.so", "KLM71i3.so"}) {
    if (auto s = Copy(bin_dir / "KLM71i6.so", data_dir / name, kProgram); !s) return s;
  }
  // The compiler runs on its own and finds the platform library beside it.
  if (auto s = Copy(bin_dir / "libklm71_platform.so", data_dir / "libklm71_platform.so", kProgram); !s) {
    return s;
  }
  if (auto s = Copy(bin_dir / "KLM71pc", data_dir / "KLM71pc", kProgram); !s) return s;

  // Readers of several catalogue files at once wait while they change.
  if (auto s = CreateCatalogueLock(data_dir); !s) return s;
  // The lock is created once and then taken. The lock object lives until the function returns, so
  // every catalogue file copied or compiled below changes while it is held.
  auto lock = LockCatalogueForChange(data_dir);
  if (!lock) return lock.error();
  // The preset text is replaced and recompiled on every install, whatever was there before.
  if (auto s = Copy(share_dir / "klm71ad.txt", data_dir / "klm71ad.txt"); !s) return s;
  if (auto s = Compile(data_dir / "klm71ad.txt", data_dir / "klm71ad.qmd"); !s) return s;
  if (auto s = Copy(share_dir / "KLM71v.org", data_dir / "KLM71v.org"); !s) return s;
  // Lookups ignore case, so a file already present as, for example, KLM71ED.TXT counts as present
  // and is kept.
  const auto keep = [&](const char* name) {
    return fs::exists(platform::ResolveCaseInsensitive(data_dir / name));
  };
  if (!keep("klm71ed.txt")) {
    if (auto s = Copy(share_dir / "klm71ed.txt", data_dir / "klm71ed.txt"); !s) return s;
  }
  // The custom compiled file is rebuilt only when it is absent. It is then built from whichever
  // klm71ed.txt is found, which may be one already in the folder rather than the shipped copy.
  if (!keep("klm71ed.qmd")) {
    const fs::path custom = platform::ResolveCaseInsensitive(data_dir / "klm71ed.txt");
    if (auto s = Compile(custom, data_dir / "klm71ed.qmd"); !s) return s;
  }
  if (!keep("beKLM71.dat")) {
    if (auto s = Copy(share_dir / "beKLM71.dat", data_dir / "beKLM71.dat"); !s) return s;
  }
  return {};
}

}  // namespace klm::paperdata
