/*
 * Turns a text script into actions and plays them on dialogs with no user present. Lines are split
 * into words (quotes keep blanks, a backslash escapes the next byte), checked against the verb
 * table and turned into ScriptActions; ReadScriptFile does the same from a file without ever
 * holding an endless line. ScriptRunner walks the actions with one shared cursor next_ and one
 * failure_ status: Run drives the top window, and any modal dialog it or its child sheets start is
 * handed to Drive through the driver Attach installs, so that dialog takes the following actions
 * until it ends. ScriptPrompts log every message box, file, folder and menu prompt with the answer
 * given, which the answer, file, folder and menu actions hand to them beforehand.
 */
#include "ui/script.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <map>

namespace klm::ui {

namespace {

// Bounds on a verb's argument count, the verb itself not counted; ParseScriptLine rejects a line
// outside them.
struct Verb {
  std::size_t min_args, max_args;
};

// Each verb a script may use with its argument bounds; e.g. scroll takes an id, a code and an
// optional position, so 2 to 3 arguments.
const std::map<std::string, Verb, std::less<>>& Verbs() {
  static const std::map<std::string, Verb, std::less<>> verbs{
      {"click", {1, 1}},  {"type", {1, 2}},   {"select", {2, 2}}, {"check", {2, 2}},  {"updown", {2, 2}},
      {"scroll", {2, 3}}, {"tab", {1, 1}},    {"key", {1, 1}},    {"timer", {1, 1}},  {"wait", {1, 1}},
      {"close", {0, 0}},  {"answer", {1, 1}}, {"file", {1, 2}},   {"folder", {1, 1}}, {"menu", {1, 1}},
      {"dump", {0, 0}},   {"screenshot", {1, 1}},
  };
  return verbs;
}

Error At(int line, std::string message) {
  return MakeError(ERROR_INVALID_DATA, "line " + std::to_string(line) + ": " + message);
}

// Whole-string integer: one leading '+' is dropped, then from_chars must consume every byte, so
// "+1" gives 1 while "", "1x" and " 1" give nothing, as does a number out of int's range.
std::optional<int> Int(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A message-box answer by its ID name, else as a plain number; the transparent comparator lets the
// string_view be looked up without building a string.
std::optional<int> Answer(std::string_view s) {
  static const std::map<std::string, int, std::less<>> answers{
      {"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
      {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO},       {"IDCLOSE", IDCLOSE}};
  if (auto it = answers.find(s); it != answers.end()) return it->second;
  return Int(s);
}

// The reverse of Answer for the log: names[] is indexed by the Win32 values IDOK (1) through
// IDCLOSE (8), slot 0 is "0", and anything outside 0..8, e.g. -1, is printed as its number.
std::string AnswerName(int answer) {
  static const char* names[] = {"0", "IDOK", "IDCANCEL", "IDABORT", "IDRETRY", "IDIGNORE", "IDYES", "IDNO", "IDCLOSE"};
  return answer >= 0 && answer <= IDCLOSE ? names[answer] : std::to_string(answer);
}

// A scroll code by name, or a number 0 to 8 cast straight to ScrollCode; "9" or a negative number
// gives nothing.
std::optional<ScrollCode> Code(std::string_view s) {
  static const std::map<std::string, ScrollCode, std::less<>> codes{
      {"LineUp", ScrollCode::LineUp},       {"LineDown", ScrollCode::LineDown},
      {"PageUp", ScrollCode::PageUp},       {"PageDown", ScrollCode::PageDown},
      {"ThumbPosition", ScrollCode::ThumbPosition}, {"ThumbTrack", ScrollCode::ThumbTrack},
      {"Top", ScrollCode::Top},             {"Bottom", ScrollCode::Bottom},
      {"EndScroll", ScrollCode::EndScroll}};
  if (auto it = codes.find(s); it != codes.end()) return it->second;
  if (auto n = Int(s); n && *n >= 0 && *n <= 8) return static_cast<ScrollCode>(*n);
  return std::nullopt;
}

// Names a window in errors and picture files: the template's name, or its number when the name is
// empty.
std::string WindowName(const DialogCore& w) {
  const res::DialogTemplate& t = w.dialog_template();
  return t.name.empty() ? std::to_string(t.number) : t.name;
}

// The windows holding control `id`: `window` and its visible child dialogs,
// as a user sees them together.
std::vector<DialogCore*> ShownHolders(DialogCore& window, int id) {
  // Recursion follows only visible children, so a control on a hidden page is not counted, nor are
  // the children of that hidden page.
  std::vector<DialogCore*> out;
  if (window.HasControl(id)) out.push_back(&window);
  for (DialogCore* child : window.children())
    if (child->IsWindowVisible())
      for (DialogCore* h : ShownHolders(*child, id)) out.push_back(h);
  return out;
}

// What "click" stands for: a press of a button, a check box or a radio button.
bool Clickable(res::ControlKind kind) {
  using K = res::ControlKind;
  return kind == K::Button || kind == K::DefButton || kind == K::CheckBox || kind == K::RadioButton;
}

// A word of a bad line as an error shows it: at most 40 bytes, control bytes as '?'.
std::string Shown(std::string_view word) {
  std::string out;
  // Bytes below 0x20 and 0x7F become '?', so a stray control code cannot garble the message; a
  // 50-byte word shows its first 40 bytes and then "...".
  for (char c : word.substr(0, 40)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return word.size() > 40 ? out + "..." : out;
}

// Splits a line into words; quoted words keep their blanks.
Result<std::vector<std::string>> Words(std::string_view line, int number) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    // Blanks, tabs and '\r' separate words, which also drops the '\r' of lines ending in CR LF.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    // Inside quotes a backslash takes the next byte literally, so "a \"b\"" gives a "b"; a quote
    // opens a word only at its start, so ab"c stays one plain word with its quote.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          word += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          word += line[i++];
        }
      }
      // An unclosed quote, including one whose last byte is a lone backslash, fails the whole line
      // instead of taking the rest as the word.
      if (!closed) return At(number, "the quote is not closed");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    // An empty quoted pair "" still yields a word, which is how a script passes empty text.
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

Result<std::optional<ScriptAction>> ParseScriptLine(std::string_view line, int number) {
  // Size and 0-byte checks come before splitting, so a binary file read by mistake is reported as
  // such instead of as an unknown action.
  if (line.size() > kMaxScriptLineBytes)
    return At(number, "longer than " + std::to_string(kMaxScriptLineBytes) + " bytes; is this a script?");
  if (const auto zero = line.find('\0'); zero != std::string_view::npos)
    return At(number, "holds a 0 byte (at column " + std::to_string(zero + 1) + "); a script is text");
  auto words = Words(line, number);
  if (!words) return words.error();
  // Blank lines and lines whose first word starts with '#' are no action: an empty optional, which
  // both callers skip, not an error.
  if (words->empty() || words->front().starts_with("#")) return std::optional<ScriptAction>();
  // The first word is the verb, the rest its arguments; select 1002 "Two words" gives verb select
  // with arguments 1002 and Two words.
  ScriptAction a{number, words->front(), {words->begin() + 1, words->end()}};
  auto verb = Verbs().find(a.verb);
  if (verb == Verbs().end()) return At(number, "unknown action \"" + Shown(a.verb) + "\"");
  // "type ID" with nothing after it empties the edit.
  if (a.args.size() < verb->second.min_args || a.args.size() > verb->second.max_args)
    return At(number, "\"" + a.verb + "\" takes " + std::to_string(verb->second.min_args) +
                          (verb->second.max_args != verb->second.min_args
                               ? " to " + std::to_string(verb->second.max_args)
                               : std::string()) +
                          " argument(s), not " + std::to_string(a.args.size()));
  return std::optional<ScriptAction>(std::move(a));
}

Result<std::vector<ScriptAction>> ParseScript(std::string_view text) {
  std::vector<ScriptAction> actions;
  int number = 0;
  std::size_t start = 0;
  // Lines end at '\n'; a last line without one is still read, and a text ending in '\n' gives no
  // extra empty line because start then equals the size.
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The count is checked before the line is parsed, so even a blank line past kMaxScriptLines
    // fails.
    if (++number > kMaxScriptLines) return At(number, "the script is longer than " + std::to_string(kMaxScriptLines) + " lines");
    auto action = ParseScriptLine(line, number);
    if (!action) return action.error();
    if (*action) actions.push_back(std::move(**action));
  }
  return actions;
}

Result<std::vector<ScriptAction>> ReadScriptFile(const std::filesystem::path& file) {
  std::error_code ec;
  // A folder gets its own message before any attempt to open it.
  if (std::filesystem::is_directory(file, ec))
    return MakeError(ERROR_FILE_NOT_FOUND, "cannot read the script " + file.string() + ": it is a folder");
  std::ifstream in(file, std::ios::binary);
  if (!in) return MakeError(ERROR_FILE_NOT_FOUND, "cannot read the script " + file.string());
  std::vector<ScriptAction> actions;
  std::string line;
  int number = 0;
  // finish parses the collected line under the next line number, prefixes its errors with the file
  // name and clears the buffer; each '\n' and a last line without one both go through it.
  auto finish = [&]() -> Status {
    if (++number > kMaxScriptLines)
      return MakeError(ERROR_INVALID_DATA, file.string() + ": line " + std::to_string(number) +
                                               ": the script is longer than " + std::to_string(kMaxScriptLines) +
                                               " lines");
    auto action = ParseScriptLine(line, number);
    if (!action) return MakeError(action.error().code, file.string() + ": " + action.error().message);
    if (*action) actions.push_back(std::move(**action));
    line.clear();
    return {};
  };
  std::streambuf* buffer = in.rdbuf();
  // Byte by byte through the stream buffer, so the line's size is known at every byte rather than
  // after a whole line has been read.
  for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
    if (c == '\n') {
      if (auto s = finish(); !s) return s.error();
      continue;
    }
    // The line's limit is checked as it grows: a file without line ends is never held whole.
    if (line.size() > kMaxScriptLineBytes) break;
    line.push_back(static_cast<char>(c));
  }
  // After the break the line holds kMaxScriptLineBytes + 1 bytes, so finish passes it to
  // ParseScriptLine, which fails it as too long; the rest of the file is never read.
  if (!line.empty())
    if (auto s = finish(); !s) return s.error();
  if (in.bad()) return MakeError(ERROR_FILE_NOT_FOUND, "cannot read the script " + file.string());
  return actions;
}

// Creation errors serve only the message: what decides is whether a folder is there afterwards, so
// an existing folder passes whatever create_directories reported.
Status PrepareScreenshotFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::error_code is_folder;
  if (!std::filesystem::is_directory(folder, is_folder))
    return MakeError(ERROR_PATH_NOT_FOUND, "cannot save pictures in " + folder.string() + ": " +
                                               (ec ? ec.message() : std::string("it is not a folder")));
  return {};
}

// ---- prompts ----

int ScriptPrompts::MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  // Each prompt below lets HeadlessPrompts pick the answer, then logs one line naming the prompt
  // and that answer, e.g. message "Save": Keep changes? -> IDYES; an empty caption is logged as
  // Error.
  const int answer = HeadlessPrompts::MessageBox(text, caption, style);
  out_ << "message \"" << (caption.empty() ? "Error" : caption) << "\": " << text << " -> " << AnswerName(answer)
       << "\n";
  return answer;
}

std::optional<std::filesystem::path> ScriptPrompts::OpenFile(const FileDialogOptions& options) {
  auto answer = HeadlessPrompts::OpenFile(options);
  // A cancelled dialog is logged as cancelled, not as an empty path.
  out_ << "open \"" << options.title << "\" -> " << (answer ? answer->string() : "cancelled") << "\n";
  return answer;
}

std::optional<std::filesystem::path> ScriptPrompts::SaveFile(const FileDialogOptions& options) {
  auto answer = HeadlessPrompts::SaveFile(options);
  out_ << "save \"" << options.title << "\" -> " << (answer ? answer->string() : "cancelled") << "\n";
  return answer;
}

std::optional<std::filesystem::path> ScriptPrompts::BrowseForFolder(const std::string& title) {
  auto answer = HeadlessPrompts::BrowseForFolder(title);
  out_ << "folder \"" << title << "\" -> " << (answer ? answer->string() : "cancelled") << "\n";
  return answer;
}

int ScriptPrompts::PopupMenu(const res::MenuItem& popup, int x, int y) {
  const int answer = HeadlessPrompts::PopupMenu(popup, x, y);
  out_ << "menu \"" << popup.text << "\" -> " << answer << "\n";
  return answer;
}

// ---- the runner ----

ScriptRunner::ScriptRunner(std::vector<ScriptAction> actions, std::ostream& out, std::filesystem::path screenshots)
    : actions_(std::move(actions)), out_(out), screenshots_(std::move(screenshots)), prompts_(out) {}

void ScriptRunner::Attach(DialogCore& window) {
  // Every modal run started from this window is handed to Drive, so it plays the script's
  // following actions; the recursion installs the same driver on each child sheet.
  window.SetModalDriver([this](DialogCore& child) { Drive(child); });
  // A dialog run from one of the window's child sheets is the script's too.
  for (DialogCore* child : window.children()) Attach(*child);
}

// A modal dialog shares next_ and failure_ with the runner, so it takes actions until they run
// out, one fails or it ends; if still open then, its close box ends it so the code that started it
// goes on.
void ScriptRunner::Drive(DialogCore& dialog) {
  dialog.SetPrompts(&prompts_);
  Attach(dialog);
  Shot(dialog, "shown");
  Continue(dialog);
  if (!dialog.ended()) dialog.CloseBox();
}

// Plays the actions on the top window and returns the first failing action's error; otherwise logs
// the window's result when the actions ended it.
Status ScriptRunner::Run(DialogCore& window) {
  played_ = true;
  window.SetPrompts(&prompts_);
  Attach(window);
  Shot(window, "shown");
  Continue(window);
  // failure_ stays a success status until an action fails, so its negation means a failure was
  // recorded.
  if (!failure_) return failure_;
  if (window.ended()) out_ << "result " << window.result() << "\n";
  return {};
}

void ScriptRunner::Continue(DialogCore& window) {
  // Stops at a failure, at the end of the actions or when this window ends; a modal dialog started
  // by an action runs its own Continue inside Do and advances next_, so this loop resumes after
  // the actions that dialog used.
  while (failure_ && next_ < actions_.size() && !window.ended()) {
    // A window opened beside this one (a page's own dialog) is where the
    // user acts while it is open.
    DialogCore& active = window.Active();
    if (&active != &window) {
      active.SetPrompts(&prompts_);
      Attach(active);
      // last_active_ keeps a window that stays active from being pictured again at each action.
      if (&active != last_active_) Shot(active, "shown");
      last_active_ = &active;
    }
    const ScriptAction& a = actions_[next_++];
    // Only the first failure is kept, and it ends every nested loop, since each one checks
    // failure_.
    if (Status done = Do(active, a); !done) failure_ = done.error();
    // What the action posted (a button pressed on another window) is handled
    // before the next one, as the window's loop would.
    if (!window.ended()) window.DeliverPostedAll();
  }
}

void ScriptRunner::Shot(DialogCore& window, std::string_view why) {
  // Pictures of shown windows only: a sheet frame that gave way to a page's
  // own window is never seen, so never pictured.
  if (screenshots_.empty() || !window.backend() || !window.IsWindowVisible()) return;
  std::error_code ec;
  // The folder is created before each picture with its error ignored; a failing Screenshot then
  // simply logs nothing.
  std::filesystem::create_directories(screenshots_, ec);
  char number[16];
  // %02d numbers pictures in the order taken, e.g. the third as 03-<window>-shown.png; numbers
  // past 99 print all their digits.
  std::snprintf(number, sizeof number, "%02d", ++shots_);
  const std::filesystem::path png = screenshots_ / (std::string(number) + "-" + WindowName(window) + "-" +
                                                    std::string(why) + ".png");
  if (window.backend()->Screenshot(png)) out_ << "screenshot " << png.string() << "\n";
}

// Carries out one action on the active window; the parser has checked argument counts, so each
// argument up to a verb's minimum exists here.
Status ScriptRunner::Do(DialogCore& window, const ScriptAction& a) {
  const auto& args = a.args;
  // The control named by the first argument, in the window or a visible page.
  // "SHEET:ID" names the control of one visible child dialog, where two
  // windows shown together use the same id.
  auto control = [&]() -> Result<std::pair<DialogCore*, int>> {
    // The last colon splits the window name from the id: "Options:1001" names control 1001 of the
    // window named Options, and a plain "1001" names no window.
    const std::size_t colon = args[0].rfind(':');
    const std::string sheet = colon == std::string::npos ? std::string() : args[0].substr(0, colon);
    const std::optional<int> id = Int(colon == std::string::npos ? args[0] : args[0].substr(colon + 1));
    if (!id) return At(a.line, "\"" + args[0] + "\" is not a control id");
    DialogCore* holder = nullptr;
    if (sheet.empty()) {
      // An id two windows shown together share would hit one of them by
      // chance: the script must say which.
      const std::vector<DialogCore*> holders = ShownHolders(window, *id);
      if (holders.size() > 1) {
        std::string names;
        for (const DialogCore* h : holders) names += (names.empty() ? "" : " and ") + WindowName(*h);
        return At(a.line, "control " + args[0] + " is in " + std::to_string(holders.size()) +
                              " windows shown together (" + names + "); name one as WINDOW:ID, e.g. " +
                              WindowName(*holders.back()) + ":" + args[0]);
      }
      // No holder leaves holder null, and the control is reported missing below.
      holder = holders.empty() ? nullptr : holders.front();
    } else {
      // Depth-first over the window and all its descendants, taking the first visible window with
      // that name that holds the id; a hidden window's children are still searched.
      std::vector<DialogCore*> open = {&window};
      while (!open.empty() && holder == nullptr) {
        DialogCore* w = open.back();
        open.pop_back();
        if (WindowName(*w) == sheet && w->HasControl(*id) && w->IsWindowVisible()) holder = w;
        for (DialogCore* child : w->children()) open.push_back(child);
      }
    }
    if (!holder) return At(a.line, "window " + WindowName(window) + " has no control " + args[0]);
    return std::pair{holder, *id};
  };
  // What a user cannot do is an error, not a silent no-op.
  auto done = [&](bool ok, int id, DialogCore& holder) -> Status {
    // A failed call is explained by the first reason found: hidden, then disabled, else the
    // control does not take the verb.
    if (ok) return {};
    if (!holder.IsVisible(id)) return At(a.line, "control " + std::to_string(id) + " is hidden");
    if (!holder.IsEnabled(id)) return At(a.line, "control " + std::to_string(id) + " is disabled");
    return At(a.line, "control " + std::to_string(id) + " does not take \"" + a.verb + "\"");
  };

  if (a.verb == "click" || a.verb == "type" || a.verb == "select" || a.verb == "check" || a.verb == "updown" ||
      a.verb == "scroll" || a.verb == "timer") {
    if (a.verb == "timer") {
      const std::optional<int> timer = Int(args[0]);
      if (!timer) return At(a.line, "\"" + args[0] + "\" is not a timer id");
      // Only this window and its direct children are asked; the first whose timer is running fires
      // it.
      for (DialogCore* w : {&window}) {
        if (w->FireTimer(*timer)) return {};
        for (DialogCore* child : w->children())
          if (child->FireTimer(*timer)) return {};
      }
      return At(a.line, "timer " + args[0] + " is not running");
    }
    auto found = control();
    if (!found) return found.error();
    auto [holder, id] = *found;
    if (a.verb == "click") {
      // The kind is checked first, so clicking a static or an edit is reported as impossible for a
      // user rather than as a refusal.
      if (!Clickable(holder->Kind(id)))
        return At(a.line, "control " + std::to_string(id) + " is not a button, check box or radio button; " +
                              "a user cannot click it");
      return done(holder->Click(id), id, *holder);
    }
    // With one argument the edit is given empty text.
    if (a.verb == "type") return done(holder->Type(id, args.size() > 1 ? args[1] : ""), id, *holder);
    if (a.verb == "select") {
      // A number is an item index; otherwise the first item whose text equals the word is used, so
      // an item whose text is itself a number can only be chosen by its index.
      std::optional<int> index = Int(args[1]);
      if (!index) {
        for (int i = 0; i < holder->ItemCount(id) && !index; ++i)
          if (holder->ItemText(id, i) == args[1]) index = i;
        if (!index) return At(a.line, "control " + args[0] + " has no item \"" + args[1] + "\"");
      }
      const bool ok = holder->Select(id, *index);
      // A tab switch shows a new page, so it is pictured.
      if (ok && holder->Kind(id) == res::ControlKind::Tab) Shot(window, "tab" + std::to_string(*index));
      return done(ok, id, *holder);
    }
    if (a.verb == "check") {
      const std::optional<int> want = Int(args[1]);
      if (!want || *want < 0 || *want > 2) return At(a.line, "check takes 0, 1 or 2");
      // As a user would: click until the box shows the state (three at most).
      for (int tries = 0; tries < 3 && holder->Check(id) != *want; ++tries)
        if (Status s = done(holder->Click(id), id, *holder); !s) return s;
      // A box still off the state after three clicks, e.g. a two-state box asked for 2, is an
      // error.
      if (holder->Check(id) != *want) return At(a.line, "control " + args[0] + " does not take state " + args[1]);
      return {};
    }
    if (a.verb == "updown") {
      const std::optional<int> delta = Int(args[1]);
      // Int accepts "+1", so both +1 and 1 step up.
      if (!delta || (*delta != 1 && *delta != -1)) return At(a.line, "updown takes +1 or -1");
      return done(holder->StepUpDown(id, *delta), id, *holder);
    }
    const std::optional<ScrollCode> code = Code(args[1]);
    if (!code) return At(a.line, "\"" + args[1] + "\" is not a scroll code");
    // The position defaults to 0 and is read only when a third word is given.
    const std::optional<int> pos = args.size() > 2 ? Int(args[2]) : std::optional<int>(0);
    if (!pos) return At(a.line, "\"" + args[2] + "\" is not a position");
    return done(holder->Scroll(id, *code, *pos), id, *holder);
  }
  if (a.verb == "tab") {
    const std::optional<int> index = Int(args[0]);
    if (!index) return At(a.line, "\"" + args[0] + "\" is not a tab number");
    // Only the first visible tab control of the window itself counts; an index outside its items
    // fails before Select is called.
    for (const ControlState* c : window.Controls()) {
      if (c->kind != res::ControlKind::Tab || !c->visible) continue;
      if (*index < 0 || *index >= static_cast<int>(c->items.size()))
        return At(a.line, "the tab control has no tab " + args[0]);
      if (!window.Select(c->id, *index)) return done(false, c->id, window);
      Shot(window, "tab" + args[0]);
      return {};
    }
    return At(a.line, "window " + WindowName(window) + " has no tab control");
  }
  if (a.verb == "key") {
    std::string_view name = args[0];
    int mods = 0;
    // Shift+ and Ctrl+ may come in any order and are stripped until neither is left;
    // Ctrl+Shift+Tab gives both bits and the key Tab.
    for (bool more = true; more;) {
      more = false;
      for (auto [prefix, bit] : {std::pair{"Shift+", kShift}, std::pair{"Ctrl+", kCtrl}}) {
        if (name.starts_with(prefix)) {
          mods |= bit;
          name.remove_prefix(std::string_view(prefix).size());
          more = true;
        }
      }
    }
    // Alt+ is a mnemonic only with no other modifier; Shift+Alt+X falls through to the key table
    // and fails as an unknown key.
    if (name.starts_with("Alt+") && mods == 0) {
      // A mnemonic: the window holding the focus and the windows shown with it.
      const std::string_view mark = name.substr(4);
      DialogCore* target = &window;
      // The last visible child holding a focused control wins; otherwise the window itself.
      for (DialogCore* child : window.children())
        if (child->IsWindowVisible() && child->Focus() != 0) target = child;
      // The mark must be non-empty and come back from MnemonicOf with its length unchanged, which
      // the message reports as one character.
      if (MnemonicOf("&" + std::string(mark)).size() != mark.size() || mark.empty())
        return At(a.line, "\"" + args[0] + "\" is not Alt and one character");
      if (!target->Mnemonic(MnemonicOf("&" + std::string(mark))))
        return At(a.line, "no control of window " + WindowName(window) + " answers " + args[0]);
      return {};
    }
    static const std::map<std::string, Key, std::less<>> keys{
        {"Tab", Key::Tab},       {"Enter", Key::Enter},   {"Escape", Key::Escape}, {"F1", Key::F1},
        {"Left", Key::Left},     {"Right", Key::Right},   {"Up", Key::Up},         {"Down", Key::Down},
        {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown}};
    auto key = keys.find(name);
    if (key == keys.end()) return At(a.line, "unknown key \"" + args[0] + "\"");
    // The key goes to the window holding the focus: a page's, else this one.
    DialogCore* target = &window;
    for (DialogCore* child : window.children())
      if (child->IsWindowVisible() && child->Focus() != 0) target = child;
    target->KeyDown(key->second, mods);
    return {};
  }
  if (a.verb == "wait") {
    const std::optional<int> ms = Int(args[0]);
    if (!ms || *ms < 0) return At(a.line, "\"" + args[0] + "\" is not a number of milliseconds");
    // Posts are delivered as they come, until the time is up or they end
    // the window (a worker's dialog closing on its last report).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
    do {
      // The time left is clamped at zero and rounded up to whole milliseconds, so 0.4 ms left is
      // waited as 1 ms, not 0; wait 0 still waits and delivers once.
      const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
      window.WaitAndDeliver(std::chrono::ceil<std::chrono::milliseconds>(left));
      // Children's posts are delivered after each wake-up too.
      for (DialogCore* child : window.children()) child->DeliverPosted();
    } while (!window.ended() && std::chrono::steady_clock::now() < deadline);
    return {};
  }
  if (a.verb == "close") {
    window.CloseBox();
    return {};
  }
  if (a.verb == "answer") {
    const std::optional<int> answer = Answer(args[0]);
    if (!answer) return At(a.line, "\"" + args[0] + "\" is not an answer (IDOK, IDCANCEL, IDYES, IDNO, ...)");
    prompts_.AnswerMessage(*answer);
    return {};
  }
  if (a.verb == "file") {
    // The optional second word: the filter chosen in the dialog (1 = the first).
    std::optional<int> filter = args.size() > 1 ? Int(args[1]) : std::optional<int>(1);
    // The script counts filters from 1, the prompts from 0: file x.txt 2 chooses the second
    // filter, handed on as 1.
    if (!filter || *filter < 1) return At(a.line, "\"" + args[1] + "\" is not a filter number (1, 2, ...)");
    prompts_.AnswerFile(std::filesystem::path(args[0]), *filter - 1);
    return {};
  }
  if (a.verb == "folder") {
    prompts_.AnswerFolder(std::filesystem::path(args[0]));
    return {};
  }
  if (a.verb == "menu") {
    const std::optional<int> id = Int(args[0]);
    if (!id) return At(a.line, "\"" + args[0] + "\" is not a menu command id");
    prompts_.AnswerMenu(*id);
    return {};
  }
  if (a.verb == "dump") {
    for (const std::string& line : window.Dump()) out_ << line << "\n";
    return {};
  }
  if (a.verb == "screenshot") {
    // An explicit picture goes to the path given, outside the numbered series, and fails the
    // script when the window has no backend or the save fails.
    if (!window.backend() || !window.backend()->Screenshot(args[0]))
      return At(a.line, "no picture of the window could be saved to " + args[0] +
                            " (pictures need the Qt view: run with --screenshots)");
    out_ << "screenshot " << args[0] << "\n";
    return {};
  }
  // Reached only by an action whose verb is none of those handled above, which ParseScriptLine
  // never produces.
  return At(a.line, "unknown action \"" + a.verb + "\"");
}

}  // namespace klm::ui
