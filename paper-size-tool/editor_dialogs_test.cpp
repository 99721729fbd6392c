// The editor's windows driven headless over a machine with the installed
// paper data: the list, New/Edit/Delete with their registration, import
// refusals, the number edits and the mended failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "paper-size-tool/editor_ids.h"
#include "paper-size-tool/main_dialog.h"
#include "paper-size-tool/paper_edit_dialog.h"
#include "paper-size-tool/testing/editor_fixture.h"
#include "ui/headless_view.h"

namespace klm::ct {
namespace {

using testing::EditorMachine;
using testing::ReadFile;
namespace fs = std::filesystem;
using ui::HeadlessView;

// Control ids of the main dialog. kWidthText and kLengthText show the selected format's size with
// its unit, for example "62.0 mm".
constexpr int kList = 1000, kNew = 1001, kEdit = 1002, kDelete = 1003, kImport = 1005, kWidthText = 1007,
              kLengthText = 1008;

// Each test gets a machine with the installed paper data, the resource library from bin_ and a
// fresh session. Tests build a MainDialog over session_ and drive it through a HeadlessView that
// answers prompts from prompts_.
class EditorDialogs : public EditorMachine {
 protected:
  void SetUp() override {
    EditorMachine::SetUp();
    auto lib = res::ResourceLibrary::Open(bin_ / "KLM71ct.dll");
    ASSERT_TRUE(lib) << lib.error().message;
    // The library is placed in the optional only after Open succeeded, and every view is then
    // given a pointer to it.
    library_.emplace(std::move(*lib));
    session_ = Session();
  }
  // Builds the view from the main dialog template and starts it. A failed Start is only expected,
  // not asserted, so the test still gets the view to inspect.
  std::unique_ptr<HeadlessView> Open(MainDialog& dialog) {
    auto view = std::make_unique<HeadlessView>(*library_->Dialog(res::DialogKey(kMainTemplate)), &*library_,
                                               prompts_, shell_);
    EXPECT_TRUE(view->Start(dialog));
    return view;
  }
  // Plays the paper edit dialog: the name, then the six values, then `button`.
  void PlayEditor(HeadlessView& main, std::string name, std::vector<std::pair<int, std::string>> values,
                  int button) {
    // The handler runs later, during the click that opens the modal editor, after PlayEditor has
    // returned. It therefore captures name, values and button by copy.
    main.OnModal([=](HeadlessView& child, ui::DialogController&) {
      // An empty name leaves the name the editor opened with, which is how Edit keeps a format's
      // name.
      if (!name.empty()) child.Type(1011, name);
      // Labels of fixed length, whatever the format the dialog opened on.
      if (child.Check(1016) == ui::BST_CHECKED) child.Click(1016);
      for (const auto& [id, text] : values) child.Type(id, text);
      child.Click(button);
      // If the click did not close the editor, for example because a value was refused, it reports
      // IDCANCEL to the main dialog.
      return child.ended() ? child.result() : ui::IDCANCEL;
    });
  }
  // Keeps only the prompts of kind "message", in the order they were asked.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& a : prompts_.asked())
      if (a.kind == "message") out.push_back(a.text);
    return out;
  }
  int Presets() {
    int n = 0;
    for (const auto& p : session_.list.papers) n += p.preset;
    return n;
  }

  std::optional<res::ResourceLibrary> library_;
  ui::HeadlessPrompts prompts_;
  ui::RecordingShell shell_;
  EditorSession session_;
};

// Width 62.0 and length 29.0 mm plus four smaller values. Stored in tenths of a millimetre, the
// width becomes nPaperWidth=620.
const std::vector<std::pair<int, std::string>> kLabel62x29 = {
    {1017, "62.0"}, {1019, "29.0"}, {1021, "1.5"}, {1023, "3.0"}, {1025, "1.5"}, {1027, "1.5"}};

TEST_F(EditorDialogs, ListsPresetsAndAddsAFormatThatIsRegisteredAtOnce) {
  MainDialog dialog(session_);
  auto view = Open(dialog);
  // The installed presets fill the list, and the first one is selected. Presets can be neither
  // edited nor deleted.
  ASSERT_GT(session_.list.count(), 20);
  EXPECT_EQ(view->ItemCount(kList), session_.list.count());
  EXPECT_EQ(view->CurSel(kList), 0);
  EXPECT_FALSE(view->IsEnabled(kEdit));  // a preset
  EXPECT_FALSE(view->IsEnabled(kDelete));
  EXPECT_FALSE(view->Text(kWidthText).empty());

  PlayEditor(*view, "Shelf 62x29", kLabel62x29, ui::IDOK);
  ASSERT_TRUE(view->Click(kNew));
  ASSERT_EQ(session_.list.papers.back().preset, 0);
  EXPECT_EQ(view->CurSel(kList), session_.list.count() - 1);
  EXPECT_EQ(view->ItemText(kList, view->CurSel(kList)), "Shelf 62x29");
  // 513 is the size number the first custom format receives.
  EXPECT_EQ(session_.list.papers.back().head.nPaperSize, 513);
  EXPECT_TRUE(view->IsEnabled(kEdit));
  EXPECT_EQ(view->Text(kWidthText), "62.0 mm");
  EXPECT_EQ(view->Text(kLengthText), "29.0 mm");
  // The compiled file already has the expected size right after New, so registration happens at
  // once and not at closing.
  EXPECT_EQ(fs::file_size(data_ / "pdt15.bin"), 132u);
  EXPECT_TRUE(dialog.modified());

  // Closing after a change tells when the driver shows it.
  prompts_.ClearAsked();
  // Closing after a change shows exactly one message: the notice about when the driver shows it.
  view->Click(ui::IDOK);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], *library_->LoadString(str::kClosingNotice));
}

TEST_F(EditorDialogs, EditOverwritesAndAddWithTheSameNameIsRefused) {
  MainDialog dialog(session_);
  auto view = Open(dialog);
  PlayEditor(*view, "Shelf", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  const int added = view->CurSel(kList);

  // Button 1046 is Overwrite. Only the width changes, so 50.0 mm is stored as 500 and the
  // selection stays on the edited format.
  PlayEditor(*view, "", {{1017, "50.0"}}, 1046);  // Overwrite
  view->Click(kEdit);
  EXPECT_EQ(session_.list.papers[static_cast<std::size_t>(added)].head.nPaperWidth, 500);
  EXPECT_EQ(view->CurSel(kList), added);

  prompts_.ClearAsked();
  const int count = session_.list.count();
  // Choosing Add from Edit with the same name is refused with kSameName. The count and the last
  // format's number 513 stay as they were.
  PlayEditor(*view, "Shelf", {}, ui::IDOK);  // Add with the name typed again, unchanged
  view->Click(kEdit);
  EXPECT_EQ(session_.list.count(), count);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages()[0], *library_->LoadString(str::kSameName));
  EXPECT_EQ(session_.list.papers.back().head.nPaperSize, 513);
}

// Under code page 1252 "名前テスト" has no form: it stays in the field and Add
// refuses it with the reason, rather than registering the previous name.
TEST_F(EditorDialogs, ANameTheCodePageCannotHoldIsRefusedWithItsReason) {
  MainDialog dialog(session_);
  auto view = Open(dialog);
  const int count = session_.list.count();
  std::string shown;
  view->OnModal([&](HeadlessView& child, ui::DialogController&) {
    // The field keeps the typed UTF-8 text unchanged, so the refusal concerns exactly this name
    // and not an earlier one.
    child.Type(1011, "\xE5\x90\x8D\xE5\x89\x8D\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");  // 名前テスト
    shown = child.Text(1011);
    if (child.Check(1016) == ui::BST_CHECKED) child.Click(1016);
    for (const auto& [id, text] : kLabel62x29) child.Type(id, text);
    child.Click(ui::IDOK);
    // The editor must stay open for the name to be mended. Returning IDCANCEL then abandons the
    // New.
    EXPECT_FALSE(child.ended()) << "the dialog stays open to mend the name";
    return ui::IDCANCEL;
  });
  prompts_.ClearAsked();
  view->Click(kNew);
  EXPECT_EQ(shown, "\xE5\x90\x8D\xE5\x89\x8D\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
  EXPECT_EQ(session_.list.count(), count) << "nothing registered";
  ASSERT_EQ(Messages().size(), 1u);
  // The message is the out-of-range text with the code-page reason formatted into it.
  EXPECT_EQ(Messages()[0], res::FormatOne(*library_->LoadString(str::kOutOfRange),
                                          *library_->LoadString(str::kNameNotInCodePage)));
}

TEST_F(EditorDialogs, AFailedAddOrDeleteLeavesListAndDriverConsistent) {
  MainDialog dialog(session_);
  auto view = Open(dialog);
  PlayEditor(*view, "Keep", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  const int count = session_.list.count();
  const std::string before = DataFolderState();

  // Stands in for the compiler with a program that exits with 1, so every registration from here
  // on fails.
  StandIn("KLM71pc", "exit 1");
  prompts_.ClearAsked();
  PlayEditor(*view, "Lost", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  // The list and the view are back to the count before the failed Add.
  EXPECT_EQ(session_.list.count(), count);  // the array is as before the Add
  EXPECT_EQ(view->ItemCount(kList), count);
  ASSERT_FALSE(Messages().empty());
  // rfind(prefix, 0) == 0 checks that the message begins with the register-failed text. Details
  // may follow it.
  EXPECT_EQ(Messages()[0].rfind(*library_->LoadString(str::kRegisterFailed), 0), 0u) << Messages()[0];
  EXPECT_EQ(DataFolderState(), before);

  // A failed delete: the list shows the papers as they now are.
  view->Select(kList, count - 1);
  // Answers the delete confirmation with Yes before the click that asks it.
  prompts_.AnswerMessage(ui::IDYES);
  view->Click(kDelete);
  // After the failed Delete the list holds one format fewer. Every line shown is rebuilt from the
  // list, the selection moves to the new last item, and the data folder still matches its earlier
  // state.
  EXPECT_EQ(session_.list.count(), count - 1);
  ASSERT_EQ(view->ItemCount(kList), count - 1);
  for (int i = 0; i < count - 1; ++i)
    EXPECT_EQ(view->ItemText(kList, i), DisplayName(session_.list.papers[static_cast<std::size_t>(i)], Unit::Millimetres));
  EXPECT_EQ(view->CurSel(kList), count - 2);
  EXPECT_EQ(DataFolderState(), before);
}

// Cancel while a hanging compiler runs: an Add or a Delete did not happen,
// the driver's files are as they were, and the message says it was cancelled.
TEST_F(EditorDialogs, ACancelledRegistrationLeavesListAndDriverAsTheyWere) {
  MainDialog dialog(session_);
  auto view = Open(dialog);
  PlayEditor(*view, "Keep", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  const int count = session_.list.count();
  const std::string before = DataFolderState();

  StandIn("KLM71pc", "exec sleep 60");
  // The wait hook answers true for any named program, which is the cancel request here. The
  // sleeping compiler is stopped instead of waited on.
  session_.pipeline.wait = [](const std::string& program) { return !program.empty(); };  // Cancel at once
  // Shared checks after the cancelled Add: the failure message names the cancel, and the list, the
  // view and the data folder are all unchanged.
  auto cancelled = [&] {
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0].rfind(*library_->LoadString(str::kRegisterFailed), 0), 0u) << Messages()[0];
    EXPECT_NE(Messages()[0].find("KLM71pc was cancelled"), std::string::npos) << Messages()[0];
    EXPECT_EQ(session_.list.count(), count);
    EXPECT_EQ(view->ItemCount(kList), count);
    EXPECT_EQ(DataFolderState(), before);
  };
  prompts_.ClearAsked();
  PlayEditor(*view, "Lost", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  cancelled();

  prompts_.ClearAsked();
  view->Select(kList, count - 1);
  prompts_.AnswerMessage(ui::IDYES);
  view->Click(kDelete);
  // The question first, then the failure.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_NE(Messages()[1].find("KLM71pc was cancelled"), std::string::npos) << Messages()[1];
  EXPECT_EQ(session_.list.count(), count);
  EXPECT_EQ(view->ItemText(kList, count - 1), "Keep");
  EXPECT_EQ(view->CurSel(kList), count - 1);
  EXPECT_EQ(DataFolderState(), before);
}

// A custom file that does not read whole is named at start, and the list
// cannot be changed: nothing is registered that would drop formats the
// driver holds.
TEST_F(EditorDialogs, ADamagedCustomFileIsNamedAndNeverWrittenBack) {
  {
    MainDialog dialog(session_);
    auto view = Open(dialog);
    // Three custom formats, so the source holds sections Paper00 to Paper02.
    for (const char* name : {"One", "Two", "Three"}) {
      PlayEditor(*view, name, kLabel62x29, ui::IDOK);
      view->Click(kNew);
    }
  }
  const fs::path custom = platform::ResolveCaseInsensitive(data_ / "klm71ed.txt");
  const std::string whole = ReadFile(custom);
  // Returns the text up to, but not including, the n-th newline. The first search starts at offset
  // 1, and if there are fewer newlines the whole text is returned.
  auto first_lines = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) at = whole.find('\n', at + 1);
    return whole.substr(0, at);
  };
  // Deterministic noise: every byte is below 251 and the same on each run, so the case is
  // repeatable.
  std::string noise(4096, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u + 13u) % 251u);
  std::string gap = whole;
  // Renames the middle section, which leaves a gap between Paper00 and Paper02. 9 is the length of
  // "[Paper01]".
  gap.replace(gap.find("[Paper01]"), 9, "[PaperXX]");
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"cut to 100 lines", first_lines(100), "does not read whole: [Paper0"},
      {"the last section gone", whole.substr(0, whole.find("[Paper02]")), "the driver holds 3 formats, the file gives 2"},
      {"a middle section gone", gap, "section Paper01 is missing, so Paper02"},
      {"random bytes", noise, "does not read whole"},
  };
  // The undamaged state, which the end of the test must return to. The state of each damaged file
  // is captured inside the loop.
  const std::string before = DataFolderState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(custom, std::ios::binary | std::ios::trunc) << c.bytes;
    const std::string damaged = DataFolderState();
    prompts_.ClearAsked();
    // A fresh session and dialog for each case, so the damaged file is read as at start.
    session_ = Session();
    MainDialog dialog(session_);
    auto view = Open(dialog);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0].rfind(*library_->LoadString(str::kDamagedSource), 0), 0u) << Messages()[0];
    EXPECT_NE(Messages()[0].find(custom.string()), std::string::npos) << Messages()[0];
    EXPECT_NE(Messages()[0].find(c.says), std::string::npos) << Messages()[0];
    // All three changing buttons are disabled. The clicks below try New and Delete anyway and
    // prove that nothing is written.
    EXPECT_FALSE(view->IsEnabled(kNew));
    EXPECT_FALSE(view->IsEnabled(kEdit));
    EXPECT_FALSE(view->IsEnabled(kDelete));
    PlayEditor(*view, "Four", kLabel62x29, ui::IDOK);
    view->Click(kNew);
    view->Select(kList, view->ItemCount(kList) - 1);
    prompts_.AnswerMessage(ui::IDYES);
    view->Click(kDelete);
    EXPECT_EQ(DataFolderState(), damaged);
  }
  // Repaired, the file opens for changes again.
  std::ofstream(custom, std::ios::binary | std::ios::trunc) << whole;
  prompts_.ClearAsked();
  session_ = Session();
  MainDialog dialog(session_);
  auto view = Open(dialog);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(view->IsEnabled(kNew));
  EXPECT_EQ(DataFolderState(), before);
}

TEST_F(EditorDialogs, AnEmptyListSelectsNothing) {
  // A model without presets whose only custom format is deleted.
  std::string header = ReadFile(platform::ResolveCaseInsensitive(data_ / "klm71ed.txt"));
  std::ofstream(platform::ResolveCaseInsensitive(data_ / "klm71ad.txt"), std::ios::binary) << header;
  MainDialog dialog(session_);
  auto view = Open(dialog);
  EXPECT_EQ(view->ItemCount(kList), 0);
  // With nothing to select, the selection is -1, Edit and Delete are disabled and the value texts
  // are empty.
  EXPECT_EQ(view->CurSel(kList), -1);
  EXPECT_FALSE(view->IsEnabled(kEdit));
  EXPECT_FALSE(view->IsEnabled(kDelete));
  EXPECT_EQ(view->Text(kWidthText), "");

  PlayEditor(*view, "Only", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  ASSERT_EQ(session_.list.count(), 1);
  prompts_.AnswerMessage(ui::IDYES);
  view->Click(kDelete);
  EXPECT_EQ(session_.list.count(), 0);
  EXPECT_EQ(view->CurSel(kList), -1);
  EXPECT_FALSE(view->IsEnabled(kDelete));
  EXPECT_EQ(view->Text(kLengthText), "");
  // After the last format is deleted, the compiled file still exists and holds only these five
  // bytes.
  EXPECT_EQ(ReadFile(data_ / "pdt15.bin"), std::string("\x1B" "iUw\x00", 5));
}

TEST_F(EditorDialogs, ImportRefusesOtherFilesAndTakesThisModelsSource) {
  MainDialog dialog(session_);
  auto view = Open(dialog);
  const std::string custom = ReadFile(platform::ResolveCaseInsensitive(data_ / "klm71ed.txt"));
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"not a source text", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16)},
      {"another prefix", replace(custom, "OutputFileName=KLM71ed.qmd", "OutputFileName=KLM72ed.qmd")},
  };
  const int count = session_.list.count();
  const std::string before = DataFolderState();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const fs::path file = root_.path() / "import.txt";
    std::ofstream(file, std::ios::binary) << c.bytes;
    prompts_.ClearAsked();
    prompts_.AnswerFile(file);
    view->Click(kImport);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], *library_->LoadString(str::kNotThisModel));
    EXPECT_EQ(session_.list.count(), count);
    EXPECT_EQ(DataFolderState(), before);
  }

  // An export of a list with one more format, named in capitals, comes back in.
  PlayEditor(*view, "Imported", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  const fs::path exported = root_.path() / "export";
  fs::create_directories(exported);
  prompts_.AnswerFolder(exported);
  // Button 1004 exports the source into the folder answered above.
  view->Click(1004);
  std::string text = ReadFile(exported / "KLM71ed.txt");
  // Output names in capitals are still accepted as this model's.
  text = replace(text, "OutputFileName=KLM71ed.qmd", "OutputFileName=KLM71ED.QMD");
  std::ofstream(exported / "KLM71ed.txt", std::ios::binary) << text;
  // One Yes for the delete confirmation and one for the import confirmation, queued in the order
  // they are asked.
  prompts_.AnswerMessage(ui::IDYES);
  view->Click(kDelete);  // the list now lacks it
  prompts_.AnswerFile(exported / "KLM71ed.txt");
  prompts_.AnswerMessage(ui::IDYES);
  view->Click(kImport);
  // The exported format comes back as the last list item, and the compiled file is back to its 132
  // bytes.
  EXPECT_EQ(session_.list.count(), count + 1);
  EXPECT_EQ(view->ItemText(kList, count), "Imported");
  EXPECT_EQ(fs::file_size(data_ / "pdt15.bin"), 132u);

  // A header key missing is read as the editor's own value, as at start.
  const std::string exported_text = ReadFile(exported / "KLM71ed.txt");
  std::string no_pins = exported_text;
  // Removes the whole dwHeadPinNum line, including its newline.
  no_pins.erase(no_pins.find("dwHeadPinNum"), no_pins.find('\n', no_pins.find("dwHeadPinNum")) - no_pins.find("dwHeadPinNum") + 1);
  prompts_.ClearAsked();
  std::ofstream(exported / "KLM71ed.txt", std::ios::binary | std::ios::trunc) << no_pins;
  fs::remove(exported / "KLM71ed.qmd");
  prompts_.AnswerFile(exported / "KLM71ed.txt");
  prompts_.AnswerMessage(ui::IDYES);
  view->Click(kImport);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back().rfind(*library_->LoadString(str::kImported), 0), 0u) << Messages().back();
  // The missing key is written back with the editor's value 1296.
  EXPECT_NE(ReadFile(platform::ResolveCaseInsensitive(data_ / "klm71ed.txt")).find("dwHeadPinNum=1296"), std::string::npos);
}

// Import registers only what the list can show and the dialog could have
// made: more formats than the list holds, or a value outside its range, is
// refused with its reason, and nothing changes.
TEST_F(EditorDialogs, ImportRefusesWhatTheListCannotShowOrNoPaperCanBe) {
  MainDialog dialog(session_);
  auto view = Open(dialog);
  PlayEditor(*view, "Base", kLabel62x29, ui::IDOK);
  view->Click(kNew);
  const fs::path exported = root_.path() / "export";
  fs::create_directories(exported);
  prompts_.AnswerFolder(exported);
  view->Click(1004);
  fs::remove(exported / "KLM71ed.qmd");
  const std::string text = ReadFile(exported / "KLM71ed.txt");
  const std::string section = text.substr(text.find("[Paper00]"));
  // 80 copies of the format, numbered 513 upwards.
  std::string many = text.substr(0, text.find("[Paper00]"));
  // Eighty sections named by PaperSectionName, numbered 513 to 592 and named Base0 to Base79. 14
  // and 19 are the lengths of the replaced texts.
  for (int k = 0; k < 80; ++k) {
    std::string s = section;
    s.replace(s.find("[Paper00]"), 9, "[" + paperdata::PaperSectionName(k) + "]");
    s.replace(s.find("nPaperSize=513"), 14, "nPaperSize=" + std::to_string(513 + k));
    s.replace(s.find("szPaperName_mm=Base"), 19, "szPaperName_mm=Base" + std::to_string(k));
    many += s;
  }
  std::string negative = text;
  // 15 is the length of "nPaperWidth=620". The refusal gives the allowed range 120 to 1060, which
  // is 12.0 to 106.0 mm in tenths.
  negative.replace(negative.find("nPaperWidth=620"), 15, "nPaperWidth=-5");
  struct Case {
    const char* what;
    std::string bytes;
    std::string says;
  } cases[] = {
      {"80 formats", many, *library_->LoadString(str::kListFull)},
      {"a negative width", negative, "[Paper00] \"Base\": nPaperWidth=-5 is outside 120 to 1060"},
  };
  const int count = session_.list.count();
  const std::string before = DataFolderState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(exported / "KLM71ed.txt", std::ios::binary | std::ios::trunc) << c.bytes;
    prompts_.ClearAsked();
    prompts_.AnswerFile(exported / "KLM71ed.txt");
    prompts_.AnswerMessage(ui::IDYES);
    view->Click(kImport);
    ASSERT_FALSE(Messages().empty());
    // Each import fails with the import-failed prefix and its specific reason, and leaves the list
    // and folder unchanged.
    EXPECT_EQ(Messages().back().rfind(*library_->LoadString(str::kImportFailed), 0), 0u) << Messages().back();
    EXPECT_NE(Messages().back().find(c.says), std::string::npos) << Messages().back();
    EXPECT_EQ(session_.list.count(), count);
    EXPECT_EQ(DataFolderState(), before);
  }
}

TEST_F(EditorDialogs, NumberEditsKeepOnlyValidTextsAndSpinsStopAtTheirBounds) {
  SourcePaper target;
  target.head.nType = kFixedLength;
  session_.list = {};
  PaperEditDialog editor(session_, target, EditMode::New, -1, true);
  HeadlessView view(*library_->Dialog(res::DialogKey(kPaperEditTemplate)), &*library_, prompts_, shell_);
  ASSERT_TRUE(view.Start(editor));
  view.Type(1017, "106.0");
  // Two fraction digits in millimetres, too many digits, a second point, a letter and a value
  // beyond the bound are each rejected. The field keeps 106.0.
  for (const char* refused : {"106.05", "1234567", "10.0.", "1a", "99999"}) {
    view.Type(1017, refused);
    EXPECT_EQ(view.Text(1017), "106.0") << refused;
  }
  EXPECT_EQ(view.Text(1007), "106.0 mm");
  // 106.0 is the upper bound, so stepping up leaves it unchanged.
  view.StepUpDown(1038, +1);
  EXPECT_EQ(view.Text(1017), "106.0");
  view.Type(1021, "0.0");
  // At 0.0 a step down does nothing, while a step up adds 0.1, one shown digit in millimetres.
  view.StepUpDown(1040, -1);
  EXPECT_EQ(view.Text(1021), "0.0");
  view.StepUpDown(1040, +1);
  EXPECT_EQ(view.Text(1021), "0.1");
  // The name keeps at most 31 bytes.
  view.Type(1011, std::string(31, 'n'));
  // A 32-byte name is refused whole, and the field keeps the earlier 31 bytes.
  view.Type(1011, std::string(32, 'n'));
  EXPECT_EQ(view.Text(1011), std::string(31, 'n'));
  // The type box hides the length for a tape.
  EXPECT_TRUE(view.IsVisible(1008));
  // Checking 1016 marks a tape: the length summary is hidden and the length edit 1019 is disabled.
  view.Click(1016);
  EXPECT_FALSE(view.IsVisible(1008));
  EXPECT_FALSE(view.IsEnabled(1019));
}

// What the paper edit dialog shows for each kind of paper, in each unit and
// language: the summary drops the length and gap of a tape and closes up,
// the range texts begin the same distance after "mm" as after the inch mark,
// and the measurement picture of the kind names each of its marks as the
// summary does, every name inside the picture and clear of the others.
TEST_F(EditorDialogs, ThePaperEditDialogShowsWhatEachKindOfPaperHas) {
  constexpr int kLengthCaption = 1053, kGapCaption = 1055, kLengthValue = 1008, kGapValue = 1012;
  constexpr int kSummaryCaptions[] = {1052, 1053, 1054, 1055, 1056, 1057};
  constexpr int kMeasurements = 1010;
  // The first measured gap sets the value that every language, unit and range must match.
  std::optional<int> range_gap;  // from the unit text's end to the range text, the same in every case
  for (const char* language : {"en", "ja"}) {
    auto lib = res::ResourceLibrary::OpenLocalized(bin_ / "KLM71ct.dll", language);
    ASSERT_TRUE(lib) << lib.error().message;
    for (Unit unit : {Unit::Millimetres, Unit::Inches}) {
      SCOPED_TRACE(std::string(language) + (unit == Unit::Inches ? " inch" : " mm"));
      session_ = Session(unit);
      SourcePaper target;
      target.head.nType = kFixedLength;
      PaperEditDialog editor(session_, target, EditMode::New, 0, true);
      HeadlessView view(*lib->Dialog(res::DialogKey(kPaperEditTemplate)), &*lib, prompts_, shell_);
      ASSERT_TRUE(view.Start(editor));
      const ui::DialogView& window = view;
      std::vector<int> tops;
      for (int id : kSummaryCaptions) tops.push_back(view.ControlRect(id).y);
      // The caption tops in template order are the places the visible lines must fill from the
      // top.
      ASSERT_TRUE(std::is_sorted(tops.begin(), tops.end()));

      for (int range : {1044, 1045}) {
        const int unit_text = range == 1044 ? 1018 : 1020;
        const ui::Rect u = view.ControlRect(unit_text), r = view.ControlRect(range);
        // The gap runs from the end of the unit text, measured at its actual width, to the left
        // edge of the range text.
        const int gap = r.x - (u.x + window.TextWidth(unit_text, view.Text(unit_text)));
        EXPECT_GT(gap, 0);
        if (!range_gap) range_gap = gap;
        EXPECT_EQ(gap, *range_gap) << "range " << range << " after \"" << view.Text(unit_text) << "\"";
        EXPECT_FALSE(view.Clipped(range));
      }

      // Labels, then tape, then labels again, so switching back is checked as well.
      for (bool tape : {false, true, false}) {
        SCOPED_TRACE(tape ? "tape" : "labels");
        if ((view.Check(1016) == ui::BST_CHECKED) != tape) view.Click(1016);
        for (int id : {kLengthCaption, kGapCaption, kLengthValue, kGapValue}) EXPECT_EQ(view.IsVisible(id), !tape) << id;
        // The lines shown take the first places, in their order.
        std::size_t place = 0;
        for (int id : kSummaryCaptions) {
          if (!view.IsVisible(id)) continue;
          EXPECT_EQ(view.ControlRect(id).y, tops[place]) << id;
          ++place;
        }
        // A tape shows four summary lines, and labels show all six.
        EXPECT_EQ(place, tape ? 4u : 6u);

        const std::vector<ui::DrawOp> drawing = view.Drawing(kMeasurements);
        ASSERT_FALSE(drawing.empty());
        const auto* picture = std::get_if<ui::DrawPicture>(&drawing.front());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->picture.id, tape ? kTapeLegendBitmap : kLegendBitmap);
        const auto& bmp = *picture->picture.bmp;
        // Width and height are read from the bitmap header as little-endian 16-bit values at
        // offsets 18 and 22.
        const int width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
        std::vector<std::string> names, expected;
        // A tape picture must name four marks, and the label picture six, using the same strings
        // as the summary.
        for (std::uint32_t id : tape ? std::vector<std::uint32_t>{3022, 3024, 3026, 3027}
                                     : std::vector<std::uint32_t>{3022, 3023, 3024, 3025, 3026, 3027})
          expected.push_back(*lib->LoadString(id));
        std::vector<ui::Rect> boxes;
        for (const ui::DrawOp& op : drawing) {
          const auto* text = std::get_if<ui::DrawText>(&op);
          if (!text) continue;
          names.push_back(text->text);
          const ui::Rect box{text->x, text->y, window.TextWidth(kMeasurements, text->text), ui::kTemplateMetrics.line_height};
          EXPECT_TRUE(box.x >= 0 && box.x + box.w <= width && box.y >= 0 && box.y + box.h <= height) << text->text;
          // Two boxes overlap only if they intersect on both axes.
          for (const ui::Rect& other : boxes)
            EXPECT_FALSE(box.x < other.x + other.w && other.x < box.x + box.w && box.y < other.y + other.h &&
                         other.y < box.y + box.h)
                << text->text << " overlaps another name";
          boxes.push_back(box);
        }
        // Only the set of names is compared, since drawing order is free.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
      }
    }
  }
}

TEST_F(EditorDialogs, MissingFilesEndTheProgramWithTheirMessage) {
  fs::remove(programs_ / "KLM71cv");
  MainDialog dialog(session_);
  auto view = Open(dialog);
  // Without KLM71cv the main dialog ends right after start with kMissingFilesResult and a single
  // files-missing message.
  EXPECT_TRUE(view->ended());
  EXPECT_EQ(view->result(), kMissingFilesResult);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind(*library_->LoadString(str::kFilesMissing), 0), 0u);
  // The program is named as installed, not by the other platform's name.
  EXPECT_NE(Messages()[0].find((programs_ / "KLM71cv").string()), std::string::npos) << Messages()[0];
  // The message uses the installed path and never the name with ".exe".
  EXPECT_EQ(Messages()[0].find("KLM71cv.exe"), std::string::npos) << Messages()[0];
}

}  // namespace
}  // namespace klm::ct
