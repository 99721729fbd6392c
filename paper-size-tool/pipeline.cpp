#include "paper-size-tool/pipeline.h"

#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "paper-data/catalogue_lock.h"
#include "paper-data/qmd_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace klm::ct {

namespace fs = std::filesystem;

namespace {

std::string LastTwo(const std::string& code) { return code.size() <= 2 ? code : code.substr(code.size() - 2); }

struct TempFiles {
  fs::path source, compiled, log, command;
};

TempFiles TempNames(const PipelineSetup& s, const std::string& command_file) {
  return {s.temp_folder / (s.prefix + "ed.txt"), s.temp_folder / (s.prefix + "ed.qmd"), s.temp_folder / "log.txt",
          s.temp_folder / command_file};
}

Result<std::string> Quoted(const fs::path& path) {
  auto q = QuotedPath(path.string());
  if (!q) {
    return MakeError(ERROR_INVALID_NAME,
                     "the path " + path.string() + " does not fit a command line (" +
                         std::to_string(kMaxPathLength) + " characters at most, no quotation marks)");
  }
  return *q;
}

Result<std::string> Join(std::initializer_list<Result<std::string>> parts) {
  std::string line;
  for (const auto& part : parts) {
    if (!part) return part.error();
    if (!line.empty()) line += ' ';
    line += *part;
  }
  if (line.size() > kMaxCommandLine)
    return MakeError(ERROR_INVALID_NAME, "the command line is longer than the platform allows: " + line);
  return line;
}

fs::path Program(const PipelineSetup& s, const char* suffix) {
  return s.program_folder / (s.prefix + suffix + ".exe");
}

// The compiler's log explains a missing output; its first line is enough.
std::string FirstLogLine(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Status Run(const PipelineSetup& s, const std::string& name, const std::string& command_line) {
  auto process = platform::StartProcess(command_line);
  if (!process) return MakeError(process.error().code, name + " could not be started: " + process.error().message);
  const auto started = std::chrono::steady_clock::now();
  while (!platform::WaitForProcess(*process, 20)) {
    if (s.keep_painted) s.keep_painted();
    if (std::chrono::steady_clock::now() - started > s.time_limit) {
      (void)platform::TerminateProcess(*process);
      return MakeError(ERROR_TIMEOUT, name + " did not finish within " +
                                          std::to_string(s.time_limit.count() / 1000) + " seconds and was stopped");
    }
  }
  return {};
}

// The temporary source is scratch: written plainly, without the sync the
// placed copies get (that sync was most of the editor's own time).
Status WriteScratch(const fs::path& path, const paperdata::SourceHeader& header,
                    std::span<const paperdata::SourcePaper> papers, std::uint32_t code_page) {
  auto text = paperdata::FormatSource(header, papers, code_page);
  if (!text) return MakeError(text.error().code, "cannot write " + path.string() + ": " + text.error().message);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *text;
  out.close();
  if (!out) return MakeError(ERROR_ACCESS_DENIED, "cannot write " + path.string());
  return {};
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The registration of no format: the command's four bytes and a count of 0.
// The converter writes nothing for a compiled file without papers.
Status WriteEmptyRegistration(const fs::path& path) {
  const std::uint8_t bytes[] = {0x1B, 0x69, 0x55, 0x77, 0x00};
  return platform::WriteFileAtomic(path, bytes);
}

bool HasNoPapers(const fs::path& compiled) {
  auto bytes = platform::ReadWholeFile(compiled);
  if (!bytes) return false;
  auto qmd = paperdata::ParseQmd(*bytes);
  return qmd && qmd->papers.empty();
}

// Copies every file beside its target first and renames only when all are
// there, so the folder never holds a new source beside an old compiled file.
Status PlaceTogether(const std::vector<std::pair<fs::path, fs::path>>& copies) {
  std::vector<std::pair<fs::path, fs::path>> staged;
  auto discard = [&staged] {
    std::error_code ignored;
    for (const auto& [temp, target] : staged) fs::remove(temp, ignored);
  };
  for (const auto& [from, to] : copies) {
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
      discard();
      return MakeError(ERROR_ACCESS_DENIED, to.string() + " is read-only");
    }
    fs::path temp = to;
    temp += ".new";
    if (auto copied = platform::CopyFileReplace(from, temp); !copied) {
      discard();
      return MakeError(copied.error().code, "cannot copy " + from.string() + " to " + to.parent_path().string() +
                                                ": " + copied.error().message);
    }
    staged.emplace_back(temp, to);
  }
  for (const auto& [temp, target] : staged) {
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
      discard();
      return MakeError(ERROR_ACCESS_DENIED, "cannot replace " + target.string() + ": " + ec.message());
    }
  }
  return {};
}

}  // namespace

std::string CommandFileName(const paperdata::SourceHeader& header) {
  return "pdt" + LastTwo(header.byModelCode) + LastTwo(header.bySeriesCode) + ".bin";
}

std::optional<std::string> QuotedPath(const std::string& path) {
  if (path.empty() || path.size() > kMaxPathLength || path.find('"') != std::string::npos) return std::nullopt;
  // Backslashes before the closing quote would escape it: double them.
  std::size_t trailing = 0;
  while (trailing < path.size() && path[path.size() - 1 - trailing] == '\\') ++trailing;
  return "\"" + path + std::string(trailing, '\\') + "\"";
}

Result<std::string> CompilerCommandLine(const PipelineSetup& s) {
  const TempFiles t = TempNames(s, "");
  auto log = Quoted(t.log);
  return Join({Quoted(Program(s, "pc")), std::string("/S"),
               log ? Result<std::string>("/L=" + *log) : Result<std::string>(log.error()), Quoted(t.source),
               Quoted(t.compiled)});
}

Result<std::string> ConverterCommandLine(const PipelineSetup& s, const std::string& command_file) {
  const TempFiles t = TempNames(s, command_file);
  return Join({Quoted(Program(s, "cv")), Quoted(t.compiled), Quoted(t.command)});
}

RegisteredFiles TargetNames(const std::string& prefix, const paperdata::SourceHeader& header) {
  return {prefix + "ed.txt", prefix + "ed.qmd", CommandFileName(header)};
}

Status RegisterFormats(const PipelineSetup& s, const paperdata::SourceHeader& header,
                       std::span<const paperdata::SourcePaper> papers, const fs::path& target_folder,
                       const std::optional<fs::path>& import_file) {
  const std::string command_file = CommandFileName(header);
  const TempFiles t = TempNames(s, command_file);
  // Lines first: a path that does not fit stops the run before anything runs.
  auto compiler_line = CompilerCommandLine(s);
  if (!compiler_line) return compiler_line.error();
  auto converter_line = ConverterCommandLine(s, command_file);
  if (!converter_line) return converter_line.error();

  std::error_code ec;
  fs::create_directories(s.temp_folder, ec);
  for (const fs::path& old : {t.compiled, t.command, t.log}) {
    fs::remove(old, ec);
    if (ec) return MakeError(ERROR_ACCESS_DENIED, "cannot remove " + old.string() + " of an earlier run: " + ec.message());
  }
  if (import_file) {
    if (auto copied = platform::CopyFileReplace(*import_file, t.source); !copied)
      return MakeError(copied.error().code, "cannot copy " + import_file->string() + ": " + copied.error().message);
  } else if (auto written = WriteScratch(t.source, header, papers, s.code_page); !written) {
    return written;
  }

  const std::string compiler = s.prefix + "pc.exe";
  if (auto ran = Run(s, compiler, *compiler_line); !ran) return ran;
  if (!Exists(t.compiled)) {
    const std::string why = FirstLogLine(t.log);
    return MakeError(ERROR_INVALID_DATA, compiler + " did not compile " + t.source.string() +
                                             (why.empty() ? std::string() : ": " + why));
  }
  const std::string converter = s.prefix + "cv.exe";
  if (auto ran = Run(s, converter, *converter_line); !ran) return ran;
  if (!Exists(t.command)) {
    if (!HasNoPapers(t.compiled))
      return MakeError(ERROR_INVALID_DATA, converter + " wrote no " + command_file + " from " + t.compiled.string());
    if (auto written = WriteEmptyRegistration(t.command); !written) return written;
  }

  auto target = [&](const std::string& name) { return platform::ResolveCaseInsensitive(target_folder / name); };
  const RegisteredFiles names = TargetNames(s.prefix, header);
  // A driver answering several questions at once sees the formats before or after, never both.
  auto lock = paperdata::LockCatalogueForChange(target_folder);
  if (!lock) return lock.error();
  return PlaceTogether({{t.source, target(names.source)},
                        {t.compiled, target(names.compiled)},
                        {t.command, target(names.command)}});
}

}  // namespace klm::ct
