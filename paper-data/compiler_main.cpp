// KLM71pc: the paper-data compiler. "KLM71pc /S /L=log input output"
// compiles a QMD source text into a compiled QMD file. The output is written
// only when the whole source compiled; otherwise no output file is left and
// the log names the file, the section, the key and the problem.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "paper-data/qmd_compile.h"
#include "platform/ascii_case.h"
#include "platform/files.h"

namespace {

struct Options {
  bool silent = false;
  std::string log;
  std::vector<std::string> paths;
};

std::filesystem::path Local(const std::string& path) {
  return klm::platform::ResolveCaseInsensitive(klm::platform::FromWindowsPath(path));
}

constexpr const char* kUsage = "usage: KLM71pc [/S] [/L=log] input output";

// The same file under two names (or one) would be overwritten by its own
// compiled form.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const auto cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::printf("%s\n"
                  "Compiles a QMD source text (text in the ANSI code page) into a compiled QMD file.\n"
                  "  /S        silent: print nothing, only the log and the exit code report\n"
                  "  /L=log    write the report to this file\n"
                  "The output is written only when the whole source compiled; exit code 0 then.\n",
                  kUsage);
      return 0;
    }
    if (arg == "/S" || arg == "/s") {
      options.silent = true;
    } else if (klm::platform::StartsWithIgnoringAsciiCase(arg, "/l=")) {
      options.log = arg.substr(3);
    } else if (arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos &&
               arg.find('\\') == std::string::npos && arg.size() <= 3) {
      lines.push_back("unknown switch " + arg);
    } else {
      options.paths.push_back(arg);
    }
  }
  int exit_code = 1;
  if (options.paths.size() != 2) {
    lines.push_back(kUsage);
  } else if (lines.empty() && SameFile(Local(options.paths[0]), Local(options.paths[1]))) {
    // Left alone: removing a failed run's output would remove the source.
    lines.push_back(options.paths[1] + ": is the input file; the compiled file needs another name");
  } else if (lines.empty() && !options.log.empty() && SameFile(Local(options.log), Local(options.paths[1]))) {
    // The report would replace the compiled file it reports on.
    lines.push_back(options.log + ": is the output file; the log needs another name");
    options.log.clear();
  } else if (lines.empty()) {
    const std::string& input = options.paths[0];
    const std::string& output = options.paths[1];
    const std::filesystem::path output_path = Local(output);
    auto text = klm::paperdata::SourceText::Load(Local(input));
    if (!text) {
      lines.push_back(input + ": cannot be read: " + text.error().message);
    } else {
      auto outcome = klm::paperdata::CompileSource(*text, input);
      for (auto& note : outcome.notes) lines.push_back("note: " + note);
      for (auto& warning : outcome.warnings) lines.push_back("warning: " + warning);
      for (auto& problem : outcome.problems) lines.push_back("error: " + problem);
      if (outcome.qmd) {
        auto bytes = klm::paperdata::SerializeQmd(*outcome.qmd);
        auto written = klm::platform::WriteFileAtomic(output_path, bytes);
        if (written) {
          lines.push_back(input + ": " + std::to_string(outcome.qmd->papers.size()) +
                          " papers compiled into " + output);
          exit_code = 0;
        } else {
          lines.push_back(output + ": cannot be written: " + written.error().message);
        }
      }
    }
    if (exit_code != 0) {
      // An output left from an earlier run would pass for this run's result.
      std::error_code ignored;
      std::filesystem::remove(output_path, ignored);
    }
  }
  std::string report;
  for (const std::string& line : lines) report += line + "\r\n";
  // Nor is the source overwritten by the report.
  if (!options.log.empty() && !options.paths.empty() && SameFile(Local(options.log), Local(options.paths[0]))) {
    report += options.log + ": is the input file; no report written there\r\n";
    options.log.clear();
  }
  if (!options.log.empty()) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(report.data());
    // A log that cannot be written changes nothing about the compiled file.
    (void)klm::platform::WriteFileAtomic(Local(options.log), std::span(data, report.size()));
  }
  if (!options.silent) std::fputs(report.c_str(), exit_code == 0 ? stdout : stderr);
  return exit_code;
}
