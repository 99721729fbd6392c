#include "paper-size-tool/pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>
#include <string_view>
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
  struct WaitOver {
    const PipelineSetup& s;
    ~WaitOver() {
      if (s.wait) s.wait("");
    }
  } over{s};
  while (!platform::WaitForProcess(*process, 20)) {
    if (s.wait && s.wait(name)) {
      (void)platform::TerminateProcess(*process);
      return MakeError(ERROR_CANCELLED, name + " was cancelled and stopped; nothing was registered");
    }
    if (std::chrono::steady_clock::now() - started > s.time_limit) {
      (void)platform::TerminateProcess(*process);
      return MakeError(ERROR_TIMEOUT, name + " did not finish within " +
                                          std::to_string(s.time_limit.count() / 1000) + " seconds and was stopped");
    }
  }
  return {};
}

// The temporary source is scratch: written plainly, without the sync the
// placed copies get (that sync was most of the editor's own time). The text
// is kept to check, before anything is placed, that the file is still it.
Result<std::string> WriteScratch(const fs::path& path, const paperdata::SourceHeader& header,
                                 std::span<const paperdata::SourcePaper> papers, std::uint32_t code_page) {
  auto text = paperdata::FormatSource(header, papers, code_page);
  if (!text) return MakeError(text.error().code, "cannot write " + path.string() + ": " + text.error().message);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *text;
  out.close();
  if (!out) return MakeError(ERROR_ACCESS_DENIED, "cannot write " + path.string());
  return std::move(*text);
}

// One folder per run, made fresh inside the user's temporary folder and
// removed with everything in it when the run ends: two editors (two machine
// roots, or a benchmark beside a user) never meet in it, and nothing stays.
class RunFolder {
 public:
  static Result<RunFolder> Make(const fs::path& temp_folder, const std::string& prefix) {
    std::error_code ec;
    fs::create_directories(temp_folder, ec);
    std::string pattern = (temp_folder / (prefix + "ct-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      return MakeError(platform::Win32FromErrno(errno),
                       "cannot make a scratch folder in " + temp_folder.string() + ": " + std::strerror(errno));
    return RunFolder(pattern);
  }
  RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RunFolder& operator=(RunFolder&&) = delete;
  ~RunFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  fs::path path() const { return path_ / ""; }

 private:
  explicit RunFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// What the compiler made must be the papers this run wrote, in order; a
// registration of anything else is refused before it is placed.
// `what` names the compiled file for the user: the scratch copy is gone by
// the time the message is read.
Status CheckCompiledMatches(const fs::path& compiled, std::span<const paperdata::SourcePaper> papers,
                            const std::string& what) {
  auto bytes = platform::ReadWholeFile(compiled);
  if (!bytes) return MakeError(bytes.error().code, "cannot read " + what + ": " + bytes.error().message);
  auto qmd = paperdata::ParseQmd(*bytes);
  if (!qmd) return MakeError(ERROR_INVALID_DATA, what + ": " + qmd.error().message);
  // Number, sizes and name of each paper, in order.
  using Key = std::tuple<std::int16_t, std::int16_t, std::int16_t, std::u16string>;
  auto key = [](const paperdata::PaperRecordHead& h) {
    return Key{h.nPaperSize, h.nPaperWidth, h.nPaperLength, std::u16string(paperdata::FieldText(h.szPaperName_mm))};
  };
  std::vector<Key> wrote, got;
  for (const auto& p : papers)
    if (p.preset == 0) wrote.push_back(key(p.head));
  for (const auto& p : qmd->papers) got.push_back(key(p.record.head));
  if (wrote != got)
    return MakeError(ERROR_INVALID_DATA, what + " does not hold the " + std::to_string(wrote.size()) +
                                             " papers this run wrote (it holds " + std::to_string(got.size()) +
                                             "); nothing was registered");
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

// Why the converter made nothing, as far as the compiled file tells: it
// makes registration files for the LM-7100's model codes only.
Error ConverterFailure(const std::string& converter, const std::string& command_file, const fs::path& compiled,
                       const std::string& users_file) {
  std::string text = converter + " made no " + command_file + " from the formats of " + users_file;
  if (auto bytes = platform::ReadWholeFile(compiled)) {
    if (auto qmd = paperdata::ParseQmd(*bytes); qmd && !paperdata::IsLm7100(qmd->model)) {
      const auto code = [](std::uint8_t c) { return c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::to_string(c); };
      text += ": they are for another printer model (series code " + code(qmd->model.bySeriesCode) + ", model code " +
              code(qmd->model.byModelCode) + "; the LM-7100's are " + code(paperdata::kLm7100SeriesCode) + " and " +
              code(paperdata::kLm7100ModelCode) + ")";
    }
  }
  return MakeError(ERROR_INVALID_DATA, text);
}

bool HasNoPapers(const fs::path& compiled) {
  auto bytes = platform::ReadWholeFile(compiled);
  if (!bytes) return false;
  auto qmd = paperdata::ParseQmd(*bytes);
  return qmd && qmd->papers.empty();
}

// The targets of a registration whose copies were all in place when it
// began to rename: the start of the next run finishes it.
fs::path PendingMarker(const fs::path& target_folder, const std::string& prefix) {
  return target_folder / (prefix + "ed.pending");
}

fs::path Staged(const fs::path& target) {
  fs::path temp = target;
  temp += ".new";
  return temp;
}

// Copies every file beside its target first and renames only when all are
// there, so the folder never holds a new source beside an old compiled file.
// Between the copies and the renames a marker names the targets, so a crash
// in the renames is finished by the next run (FinishInterruptedRegistration)
// rather than leaving the source ahead of the compiled file.
Status PlaceTogether(const fs::path& marker, const std::vector<std::pair<fs::path, fs::path>>& copies) {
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
    const fs::path temp = Staged(to);
    if (auto copied = platform::CopyFileReplace(from, temp); !copied) {
      discard();
      return MakeError(copied.error().code, "cannot copy " + from.string() + " to " + to.parent_path().string() +
                                                ": " + copied.error().message);
    }
    staged.emplace_back(temp, to);
  }
  std::string names;
  for (const auto& [temp, target] : staged) names += target.filename().string() + "\n";
  if (auto marked = platform::WriteFileAtomic(
          marker, std::span(reinterpret_cast<const std::uint8_t*>(names.data()), names.size()));
      !marked) {
    discard();
    return MakeError(marked.error().code, "cannot write " + marker.string() + ": " + marked.error().message);
  }
  for (const auto& [temp, target] : staged) {
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
      // Nothing renamed yet is undone by dropping the marker and the copies;
      // a partly renamed set is finished by the next start.
      if (&temp == &staged.front().first) {
        discard();
        fs::remove(marker, ec);
      }
      return MakeError(ERROR_ACCESS_DENIED, "cannot replace " + target.string() + ": " + ec.message());
    }
  }
  std::error_code ignored;
  fs::remove(marker, ignored);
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

Status RegisterFormats(const PipelineSetup& setup, const paperdata::SourceHeader& header,
                       std::span<const paperdata::SourcePaper> papers, const fs::path& target_folder,
                       const std::optional<fs::path>& import_file) {
  auto folder = RunFolder::Make(setup.temp_folder, setup.prefix);
  if (!folder) return folder.error();
  PipelineSetup s = setup;
  s.temp_folder = folder->path();
  const std::string command_file = CommandFileName(header);
  const TempFiles t = TempNames(s, command_file);
  // Lines first: a path that does not fit stops the run before anything runs.
  auto compiler_line = CompilerCommandLine(s);
  if (!compiler_line) return compiler_line.error();
  auto converter_line = ConverterCommandLine(s, command_file);
  if (!converter_line) return converter_line.error();

  std::string written;
  if (import_file) {
    auto bytes = platform::ReadWholeFile(*import_file);
    if (!bytes) return MakeError(bytes.error().code, "cannot read " + import_file->string() + ": " + bytes.error().message);
    written.assign(bytes->begin(), bytes->end());
    if (auto copied = platform::WriteFileAtomic(t.source, *bytes); !copied)
      return MakeError(copied.error().code, "cannot copy " + import_file->string() + ": " + copied.error().message);
  } else {
    auto text = WriteScratch(t.source, header, papers, s.code_page);
    if (!text) return text.error();
    written = std::move(*text);
  }

  // Messages name the programs as installed and the user's file, never the
  // scratch copy the compiler was given.
  auto target = [&](const std::string& name) { return platform::ResolveCaseInsensitive(target_folder / name); };
  const RegisteredFiles names = TargetNames(s.prefix, header);
  const std::string users_file = import_file ? import_file->string() : target(names.source).string();
  const std::string compiler = s.prefix + "pc";
  if (auto ran = Run(s, compiler, *compiler_line); !ran) return ran;
  if (!Exists(t.compiled)) {
    std::string why = FirstLogLine(t.log);
    for (std::size_t at; (at = why.find(t.source.string())) != std::string::npos;)
      why.replace(at, t.source.string().size(), users_file);
    return MakeError(ERROR_INVALID_DATA, compiler + " did not compile " + users_file +
                                             (why.empty() ? std::string() : ": " + why));
  }
  const std::string converter = s.prefix + "cv";
  if (auto ran = Run(s, converter, *converter_line); !ran) return ran;
  if (!Exists(t.command)) {
    if (!HasNoPapers(t.compiled))
      return ConverterFailure(converter, command_file, t.compiled, users_file);
    if (auto written_empty = WriteEmptyRegistration(t.command); !written_empty) return written_empty;
  }

  // What is placed is what this run wrote and compiled, nothing else.
  auto source_now = platform::ReadWholeFile(t.source);
  // Compared as bytes: a char of the text is signed, a byte of the file not.
  if (!source_now || std::string_view(reinterpret_cast<const char*>(source_now->data()), source_now->size()) != written)
    return MakeError(ERROR_INVALID_DATA, "the copy of " + users_file + " given to " + compiler +
                                             " changed while it was compiled; nothing was registered");
  if (!import_file)
    if (auto same = CheckCompiledMatches(t.compiled, papers, "what " + compiler + " compiled of " + users_file); !same)
      return same;

  // A driver answering several questions at once sees the formats before or after, never both.
  auto lock = paperdata::LockCatalogueForChange(target_folder);
  if (!lock) return lock.error();
  return PlaceTogether(PendingMarker(target_folder, s.prefix), {{t.compiled, target(names.compiled)},
                                                                {t.command, target(names.command)},
                                                                {t.source, target(names.source)}});
}

Result<bool> FinishInterruptedRegistration(const fs::path& target_folder, const std::string& prefix) {
  const fs::path marker = PendingMarker(target_folder, prefix);
  std::error_code ec;
  bool changed = false;
  if (fs::exists(marker, ec)) {
    auto lock = paperdata::LockCatalogueForChange(target_folder);
    if (!lock) return lock.error();
    // Every copy was in place before the marker was written: finish.
    auto text = platform::ReadWholeFile(marker);
    if (!text) return MakeError(text.error().code, "cannot read " + marker.string() + ": " + text.error().message);
    std::istringstream lines(std::string(text->begin(), text->end()));
    for (std::string name; std::getline(lines, name);) {
      if (name.empty() || name.find('/') != std::string::npos) continue;
      const fs::path target = target_folder / name;
      if (!fs::exists(Staged(target), ec)) continue;  // renamed before the stop
      fs::rename(Staged(target), target, ec);
      if (ec) return MakeError(ERROR_ACCESS_DENIED, "cannot replace " + target.string() + ": " + ec.message());
    }
    fs::remove(marker, ec);
    if (ec) return MakeError(ERROR_ACCESS_DENIED, "cannot remove " + marker.string() + ": " + ec.message());
    changed = true;
  }
  // Copies without a marker were never going to be placed: roll them back.
  for (const auto& entry : fs::directory_iterator(target_folder, ec)) {
    const std::string name = entry.path().filename().string();
    auto lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string low_prefix = prefix;
    std::transform(low_prefix.begin(), low_prefix.end(), low_prefix.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool ours = lower == low_prefix + "ed.txt.new" || lower == low_prefix + "ed.qmd.new" ||
                      (lower.starts_with("pdt") && lower.ends_with(".bin.new"));
    if (!ours) continue;
    std::error_code removed;
    fs::remove(entry.path(), removed);
    if (removed) return MakeError(ERROR_ACCESS_DENIED, "cannot remove " + entry.path().string() + ": " + removed.message());
    changed = true;
  }
  return changed;
}

}  // namespace klm::ct
