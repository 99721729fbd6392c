// The compile-and-register pipeline with the real compiler and converter,
// and with stand-ins that fail: every failure names its cause and leaves the
// data folder as it was.
#include "paper-size-tool/pipeline.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "paper-size-tool/paper_derivation.h"
#include "paper-size-tool/testing/editor_fixture.h"

namespace klm::ct {
namespace {

using testing::EditorMachine;
using testing::ReadFile;
namespace fs = std::filesystem;

class Pipeline : public EditorMachine {
 protected:
  void SetUp() override {
    EditorMachine::SetUp();
    session_ = Session();
    bool refused = false;
    auto list = LoadPaperList(session_.files.preset_source(), session_.files.custom_source(), Unit::Millimetres,
                              1252, refused);
    ASSERT_TRUE(list) << list.error().message;
    session_.list = std::move(*list);
    // A custom label inheriting the carried keys of the first preset.
    SourcePaper label = session_.list.papers.front();
    label.preset = 0;
    label.head.nPaperSize = 513;
    PaperInput in;
    in.name = "Shelf 62x29";
    in.width = 62000, in.length = 29000, in.roll_margin = 1500, in.gap = 3000, in.side_margin = 1500,
    in.end_margin = 1500;
    ASSERT_TRUE(ApplyInput(in, label, 1252));
    session_.list.papers.push_back(label);
  }
  Status Register() {
    return RegisterFormats(session_.pipeline, session_.list.header, session_.list.papers, data_);
  }
  EditorSession session_;
};

TEST_F(Pipeline, PlacesTheSourceTheCompiledFileAndTheRegistrationTogether) {
  ASSERT_TRUE(Register());
  const std::string command = ReadFile(data_ / "pdt15.bin");
  ASSERT_EQ(command.size(), 5u + 127u);
  EXPECT_EQ(command.substr(0, 5), std::string("\x1B" "iUw\x01", 5));
  EXPECT_NE(ReadFile(platform::ResolveCaseInsensitive(data_ / "KLM71ed.txt")).find("szPaperName_mm=Shelf 62x29"),
            std::string::npos);
  // The driver's files keep their names: no second copy in other letter case.
  int compiled = 0;
  for (const auto& entry : fs::directory_iterator(data_))
    compiled += platform::EqualsIgnoringAsciiCase(entry.path().filename().string(), "klm71ed.qmd");
  EXPECT_EQ(compiled, 1);

  // Without custom formats the registration holds none, and still replaces the old one.
  session_.list.papers.pop_back();
  ASSERT_TRUE(Register());
  EXPECT_EQ(ReadFile(data_ / "pdt15.bin"), std::string("\x1B" "iUw\x00", 5));
  EXPECT_TRUE(fs::is_empty(temp_));  // each run's scratch folder goes with it
}

TEST_F(Pipeline, CommandLinesQuotePathsAndRefuseWhatDoesNotFit) {
  PipelineSetup s;
  s.program_folder = "/opt/k 3";
  s.prefix = "KLM71";
  s.temp_folder = "/tmp/t x/";
  auto line = CompilerCommandLine(s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "\"/opt/k 3/KLM71pc.exe\" /S /L=\"/tmp/t x/log.txt\" \"/tmp/t x/KLM71ed.txt\" \"/tmp/t x/KLM71ed.qmd\"");
  auto converter = ConverterCommandLine(s, "pdt15.bin");
  ASSERT_TRUE(converter);
  EXPECT_EQ(*converter, "\"/opt/k 3/KLM71cv.exe\" \"/tmp/t x/KLM71ed.qmd\" \"/tmp/t x/pdt15.bin\"");
  EXPECT_EQ(QuotedPath("C:\\T\\"), "\"C:\\T\\\\\"");

  s.temp_folder = "/tmp/" + std::string(260, 'a') + "/";
  auto too_long = CompilerCommandLine(s);
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().message.find("does not fit"), std::string::npos);
  EXPECT_FALSE(QuotedPath("/tmp/a\"b"));
}

TEST_F(Pipeline, RunsInFoldersWithBlanks) {
  // The fixture's program and temporary folders both hold a blank.
  ASSERT_NE(programs_.string().find(' '), std::string::npos);
  ASSERT_TRUE(Register());
  const fs::path export_folder = root_.path() / "my exports";
  fs::create_directories(export_folder);
  ASSERT_TRUE(RegisterFormats(session_.pipeline, session_.list.header, session_.list.papers, export_folder));
  EXPECT_TRUE(fs::exists(export_folder / "KLM71ed.txt"));
  EXPECT_TRUE(fs::exists(export_folder / "KLM71ed.qmd"));
  EXPECT_EQ(fs::file_size(export_folder / "pdt15.bin"), 132u);
}

TEST_F(Pipeline, FailuresNameTheirCauseAndLeaveTheDataFolderUnchanged) {
  struct Case {
    const char* what;
    const char* program;
    const char* body;
    bool executable;
    std::string message;
  } cases[] = {
      {"compiler writes nothing", "KLM71pc", "exit 1", true, "KLM71pc did not compile " + platform::ResolveCaseInsensitive(data_ / "KLM71ed.txt").string()},
      {"compiler cannot start", "KLM71pc", "exit 0", false, "KLM71pc could not be started: \"" + (programs_ / "KLM71pc").string() + "\" is not executable"},
      {"compiler hangs", "KLM71pc", "exec sleep 30", true, "KLM71pc did not finish within"},
      {"converter writes nothing", "KLM71cv", "exit 0", true,
       "KLM71cv made no pdt15.bin from the formats of " + platform::ResolveCaseInsensitive(data_ / "KLM71ed.txt").string()},
      {"converter cannot start", "KLM71cv", "exit 0", false, "KLM71cv could not be started: \"" + (programs_ / "KLM71cv").string() + "\" is not executable"},
      // What is registered must be what this run wrote.
      {"source changed under the compiler", "KLM71pc", "printf '; edited\\r\\n' >> \"$3\"; exec \"$KLM71_BUILD_BIN/KLM71pc\" \"$@\"",
       true, "changed while it was compiled"},
      {"compiler compiles another file", "KLM71pc",
       "exec \"$KLM71_BUILD_BIN/KLM71pc\" /S \"$KLM71_BUILD_BIN/../share/klm71/klm71ed.txt\" \"$4\"", true,
       "does not hold the 1 papers this run wrote (it holds 0)"},
  };
  // A successful run first, so the temporary folder holds outputs that must not pass for new ones.
  ASSERT_TRUE(Register());
  session_.list.papers.back().head.nPaperWidth = 600;  // a change the driver must not half-see
  session_.pipeline.time_limit = std::chrono::milliseconds(300);
  int painted = 0;  // the window is kept painted while a program runs
  session_.pipeline.wait = [&painted](const std::string&) {
    ++painted;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = DataFolderState();
    StandIn(c.program, c.body, c.executable);
    const auto started = std::chrono::steady_clock::now();
    const Status s = Register();
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find(c.message), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().message.find(".exe"), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().message.find("not found"), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().message.find(temp_.string()), std::string::npos) << "names the scratch copy: " << s.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    if (std::string(c.body).find("sleep") != std::string::npos) {
      EXPECT_GT(painted, 3);
    }
    EXPECT_EQ(DataFolderState(), before);
    EXPECT_TRUE(fs::is_empty(temp_));
    fs::remove(programs_ / c.program);
    fs::create_symlink(bin_ / c.program, programs_ / c.program);
  }

  // Formats of another model compile, but the converter makes nothing of
  // them: the message says why, naming the user's file.
  {
    SCOPED_TRACE("another model");
    const std::string before = DataFolderState();
    paperdata::SourceHeader header = session_.list.header;
    session_.list.header.bySeriesCode = "7";
    const Status other = Register();
    session_.list.header = header;
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().message.find("another printer model (series code 7, model code 1; the LM-7100's are 5 and 1)"),
              std::string::npos) << other.error().message;
    EXPECT_EQ(other.error().message.find(temp_.string()), std::string::npos) << other.error().message;
    EXPECT_EQ(DataFolderState(), before);
  }

  // The compiler's own complaint names the user's file, not the scratch copy.
  session_.list.papers.back().wPafMediaID.clear();
  const Status refused = Register();
  ASSERT_FALSE(refused);
  const std::string users = platform::ResolveCaseInsensitive(data_ / "KLM71ed.txt").string();
  EXPECT_NE(refused.error().message.find(users + ": [Paper00] wPafMediaID"), std::string::npos)
      << refused.error().message;
  EXPECT_EQ(refused.error().message.find(temp_.string()), std::string::npos) << refused.error().message;
}

// Cancel during the wait on a program that hangs: the program is killed at
// once (not at the time limit), the run says it was cancelled, and the data
// folder and the temporary folder are as they were.
TEST_F(Pipeline, ACancelledWaitKillsTheProgramAndLeavesTheDataFolder) {
  ASSERT_TRUE(Register());
  session_.list.papers.back().head.nPaperWidth = 600;
  const fs::path pid_file = root_.path() / "hanging.pid";
  for (const char* program : {"KLM71pc", "KLM71cv"}) {
    SCOPED_TRACE(program);
    const std::string before = DataFolderState();
    StandIn(program, "echo $$ > \"" + pid_file.string() + "\"; exec sleep 60");
    std::vector<std::string> awaited;
    session_.pipeline.wait = [&](const std::string& name) {
      awaited.push_back(name);
      return name == program && awaited.size() > 5;  // the user presses Cancel
    };
    const auto started = std::chrono::steady_clock::now();
    const Status s = Register();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, ERROR_CANCELLED);
    EXPECT_NE(s.error().message.find(std::string(program) + " was cancelled"), std::string::npos) << s.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_FALSE(awaited.empty());
    EXPECT_EQ(awaited.back(), "");  // the wait's window is closed
    const pid_t pid = std::stoi(ReadFile(pid_file));
    EXPECT_NE(::kill(pid, 0), 0) << "the hanging program still runs";
    EXPECT_EQ(DataFolderState(), before);
    EXPECT_TRUE(fs::is_empty(temp_));
    fs::remove(programs_ / program);
    fs::create_symlink(bin_ / program, programs_ / program);
  }
  // Not cancelled, the same run registers.
  session_.pipeline.wait = [](const std::string&) { return false; };
  EXPECT_TRUE(Register());
}

TEST_F(Pipeline, AReadOnlyTargetFailsTheExportBeforeAnyFileIsReplaced) {
  const fs::path folder = root_.path() / "out";
  fs::create_directories(folder);
  std::ofstream(folder / "KLM71ed.txt") << "old";
  std::ofstream(folder / "pdt15.bin") << "old";
  ::chmod((folder / "pdt15.bin").c_str(), 0444);
  const Status s = RegisterFormats(session_.pipeline, session_.list.header, session_.list.papers, folder);
  ASSERT_FALSE(s);
  EXPECT_EQ(ReadFile(folder / "KLM71ed.txt"), "old");
  EXPECT_FALSE(fs::exists(folder / "KLM71ed.qmd"));
}

// A registration stopped between its renames: with every copy staged (the
// marker written) the next start finishes it; with copies but no marker it
// removes them. Either way the three files belong to one registration.
TEST_F(Pipeline, AnInterruptedRegistrationIsFinishedOrRolledBack) {
  // The new set: the label one millimetre wider, registered elsewhere.
  const fs::path fresh = root_.path() / "fresh";
  fs::create_directories(fresh);
  auto wider = session_.list.papers;
  wider.back().head.nPaperWidth += 10;
  ASSERT_TRUE(RegisterFormats(session_.pipeline, session_.list.header, wider, fresh));
  std::string new_state;
  for (const char* name : {"klm71ed.txt", "klm71ed.qmd", "pdt15.bin"})
    new_state += std::string(name) + "=" + ReadFile(platform::ResolveCaseInsensitive(fresh / name)) + "\n";
  const char* staged[] = {"KLM71ed.qmd", "pdt15.bin", "KLM71ed.txt"};
  auto target = [&](const char* name) { return platform::ResolveCaseInsensitive(data_ / name); };
  auto stage = [&] {
    for (const char* name : staged) {
      fs::path copy = target(name);
      copy += ".new";
      fs::copy_file(fresh / name, copy, fs::copy_options::overwrite_existing);
    }
  };
  struct Case {
    const char* what;
    bool marker;
    int renamed;  // staged copies renamed before the stop
    bool finished;
  } cases[] = {
      {"stopped after the first rename", true, 1, true},
      {"stopped after the second rename", true, 2, true},
      {"stopped before any rename", true, 0, true},
      {"stopped while copying", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Register());  // back to the old set
    const std::string old_state = DataFolderState();
    stage();
    if (c.marker) std::ofstream(data_ / "KLM71ed.pending") << "klm71ed.qmd\npdt15.bin\nklm71ed.txt\n";
    for (int i = 0; i < c.renamed; ++i) {
      fs::path copy = target(staged[i]);
      copy += ".new";
      fs::rename(copy, target(staged[i]));
    }
    auto done = FinishInterruptedRegistration(data_, "KLM71");
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(*done);
    EXPECT_EQ(DataFolderState(), c.finished ? new_state : old_state);
    for (const auto& entry : fs::directory_iterator(data_)) {
      EXPECT_NE(entry.path().extension(), ".new") << entry.path();
      EXPECT_NE(entry.path().extension(), ".pending") << entry.path();
    }
    auto again = FinishInterruptedRegistration(data_, "KLM71");
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
}

}  // namespace
}  // namespace klm::ct
