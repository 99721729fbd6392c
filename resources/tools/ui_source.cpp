// Designer .ui -> DialogTemplate. The XML is read by Qt Core's
// QXmlStreamReader into a small element tree that the rules below walk.
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <vector>

#include "resources/tools/sources.h"

namespace klm::res::tools {

namespace {

// One parsed element: attributes in document order, owned children, and the line the reader was on
// at its start tag, used in error messages. All lookups are linear scans by name.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
  std::string text;  // character data directly inside (CDATA included), concatenated
  int line = 0;

  // An absent attribute gives an empty view, the same as one set to "".
  std::string_view Attr(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (k == key) return v;
    return {};
  }
  // The first child with that name, or null when there is none.
  const XmlElement* Child(std::string_view child_name) const {
    for (const auto& c : children)
      if (c->name == child_name) return c.get();
    return nullptr;
  }
  std::vector<const XmlElement*> Children(std::string_view child_name) const {
    std::vector<const XmlElement*> out;
    for (const auto& c : children)
      if (c->name == child_name) out.push_back(c.get());
    return out;
  }
};

// Widgets nest a few levels; the limit keeps the walk's recursion bounded on
// a broken file.
constexpr std::size_t kMaxDepth = 64;

// The root element; the error names the line and what the reader objected to.
Result<std::unique_ptr<XmlElement>> ParseXml(std::string_view text) {
  // The reader works on its own QByteArray copy of the text. A stack of open elements builds the
  // tree: a start tag attaches a new element to the innermost open one and pushes it, an end tag
  // pops, and character data is appended to the innermost element, so text split into several
  // chunks is joined.
  QXmlStreamReader reader(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  // Errors carry the reader's current line, which after a failure is where it stopped.
  auto fail = [&reader](const std::string& why) {
    return MakeError(ERROR_INVALID_DATA, "line " + std::to_string(reader.lineNumber()) + ": " + why);
  };
  std::unique_ptr<XmlElement> root;
  std::vector<XmlElement*> open;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // Checked before the push, so at most kMaxDepth elements are ever open.
        if (open.size() >= kMaxDepth) return fail("elements nested too deeply");
        auto el = std::make_unique<XmlElement>();
        el->name = reader.name().toString().toStdString();
        el->line = static_cast<int>(reader.lineNumber());
        for (const QXmlStreamAttribute& a : reader.attributes())
          el->attributes.emplace_back(a.qualifiedName().toString().toStdString(), a.value().toString().toStdString());
        XmlElement* raw = el.get();
        // The first start element becomes the root; every later one becomes a child of the
        // innermost open element.
        if (open.empty()) root = std::move(el);
        else open.back()->children.push_back(std::move(el));
        open.push_back(raw);
        break;
      }
      case QXmlStreamReader::EndElement:
        open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        // Character data outside any element, such as whitespace before the root, is dropped.
        if (!open.empty()) open.back()->text += reader.text().toString().toStdString();
        break;
      default:
        break;
    }
  }
  // A reader error is reported before the missing-root check, so the message is the reader's own
  // words, as the tests expect.
  if (reader.hasError()) return fail(reader.errorString().toStdString());
  // Reached when the reader finished without error yet saw no element.
  if (!root) return fail("expected the root element");
  return root;
}

// Standard dialog button names and their ids; std::less<> lets find take a string_view without
// building a std::string.
const std::map<std::string, std::int32_t, std::less<>>& NamedIds() {
  static const std::map<std::string, std::int32_t, std::less<>> ids = {
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5},
      {"IDYES", 6}, {"IDNO", 7},    {"IDCLOSE", 8}, {"IDHELP", 9},
  };
  return ids;
}

// Trims surrounding whitespace, then requires from_chars to consume all that is left: "  12 "
// gives 12, while "12a", "", "+5" and values beyond int32 give nullopt.
std::optional<std::int32_t> ParseInt(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The value element inside <property>: <string>, <number>, <bool>, <enum>, <set>, <rect>, <font>.
const XmlElement* Property(const XmlElement& widget, std::string_view name) {
  // Takes the first <property> with the name that has any child and returns that first child
  // whatever its element name; callers that need a type check the name.
  for (const XmlElement* p : widget.Children("property"))
    if (p->Attr("name") == name && !p->children.empty()) return p->children.front().get();
  return nullptr;
}

// Returns the value element's text whatever its type, so a <number> or <enum> also reads as a
// string, and an empty <string/> gives "" rather than nullopt.
std::optional<std::string> StringProperty(const XmlElement& w, std::string_view name) {
  const XmlElement* v = Property(w, name);
  if (!v) return std::nullopt;
  return v->text;
}

// Only a <bool> element counts; its text must be exactly "true", and any other text reads as
// false.
std::optional<bool> BoolProperty(const XmlElement& w, std::string_view name) {
  const XmlElement* v = Property(w, name);
  if (!v || v->name != "bool") return std::nullopt;
  return v->text == "true";
}

Result<Rect> Geometry(const XmlElement& w, std::string_view what) {
  // A widget in a layout has no geometry property, hence the wording of the error. A missing or
  // unparsable coordinate becomes 0 instead of an error.
  const XmlElement* g = Property(w, "geometry");
  if (!g || g->name != "rect")
    return MakeError(ERROR_INVALID_DATA, std::string(what) + " (line " + std::to_string(w.line) +
                                             ") has no geometry; controls are placed absolutely, not in layouts");
  Rect r;
  auto field = [&](const char* n) { return g->Child(n) ? ParseInt(g->Child(n)->text).value_or(0) : 0; };
  r.x = field("x");
  r.y = field("y");
  r.w = field("width");
  r.h = field("height");
  return r;
}

// known is false when neither the "kind" property nor the class gave a kind; AddWidget then
// refuses the widget.
struct KindGuess {
  ControlKind kind;
  bool known;
};

KindGuess KindOf(const XmlElement& w) {
  // An explicit "kind" property overrides the class, and an unrecognised kind name is reported as
  // unknown instead of falling back to the class.
  if (auto forced = StringProperty(w, "kind")) {
    static const std::map<std::string, ControlKind, std::less<>> by_name = {
        {"static", ControlKind::Static},     {"picture", ControlKind::Picture},
        {"button", ControlKind::Button},     {"defbutton", ControlKind::DefButton},
        {"checkbox", ControlKind::CheckBox}, {"radio", ControlKind::RadioButton},
        {"group", ControlKind::GroupBox},    {"edit", ControlKind::Edit},
        {"listbox", ControlKind::ListBox},   {"combobox", ControlKind::ComboBox},
        {"dropdown", ControlKind::DropDownList}, {"updown", ControlKind::UpDown},
        {"hscroll", ControlKind::HScrollBar},   {"vscroll", ControlKind::VScrollBar},
        {"trackbar", ControlKind::TrackBar},    {"progress", ControlKind::ProgressBar},
        {"tab", ControlKind::Tab},              {"frame", ControlKind::Frame},
        {"custom", ControlKind::Custom},
    };
    auto it = by_name.find(*forced);
    if (it == by_name.end()) return {ControlKind::Custom, false};
    return {it->second, true};
  }
  const std::string_view cls = w.Attr("class");
  // Orientation is read for every class but used only for QScrollBar; a bar without the property
  // is horizontal. The enum text looks like "Qt::Vertical" and is matched as a substring.
  const bool vertical = [&] {
    const XmlElement* o = Property(w, "orientation");
    return o && o->text.find("Vertical") != std::string::npos;
  }();
  if (cls == "QLabel") return {ControlKind::Static, true};
  if (cls == "QPushButton" || cls == "QToolButton")
    return {BoolProperty(w, "default").value_or(false) ? ControlKind::DefButton : ControlKind::Button, true};
  if (cls == "QCheckBox") return {ControlKind::CheckBox, true};
  if (cls == "QRadioButton") return {ControlKind::RadioButton, true};
  if (cls == "QGroupBox") return {ControlKind::GroupBox, true};
  if (cls == "QLineEdit" || cls == "QPlainTextEdit" || cls == "QTextEdit") return {ControlKind::Edit, true};
  if (cls == "QListWidget" || cls == "QListView") return {ControlKind::ListBox, true};
  if (cls == "QComboBox")
    return {BoolProperty(w, "editable").value_or(false) ? ControlKind::ComboBox : ControlKind::DropDownList, true};
  if (cls == "QSpinBox") return {ControlKind::UpDown, true};
  if (cls == "QScrollBar") return {vertical ? ControlKind::VScrollBar : ControlKind::HScrollBar, true};
  if (cls == "QSlider") return {ControlKind::TrackBar, true};
  if (cls == "QProgressBar") return {ControlKind::ProgressBar, true};
  if (cls == "QTabWidget" || cls == "QTabBar") return {ControlKind::Tab, true};
  if (cls == "QFrame") return {ControlKind::Frame, true};
  // A plain QWidget is a known Custom control, whereas an unlisted class such as QCalendarWidget
  // is unknown and refused.
  if (cls == "QWidget") return {ControlKind::Custom, true};
  return {ControlKind::Custom, false};
}

// Ids are taken in this order: the controlId property, the named-id table, then an "id_" or "id"
// prefix followed by a number. A controlId that is not a number is an error, while a name that
// fits no rule gives -1.
Result<std::int32_t> IdOf(const XmlElement& w) {
  if (const XmlElement* v = Property(w, "controlId")) {
    if (auto id = ParseInt(v->text)) return *id;
    return MakeError(ERROR_INVALID_DATA, "controlId of line " + std::to_string(w.line) + " is not a number");
  }
  const std::string_view name = w.Attr("name");
  if (auto it = NamedIds().find(name); it != NamedIds().end()) return it->second;
  // "id_" is tried first because "id_12" also starts with "id" but "_12" does not parse; "id430"
  // fails the first prefix and gives 430 by the second.
  for (std::string_view prefix : {"id_", "id"}) {
    if (name.substr(0, prefix.size()) == prefix)
      if (auto id = ParseInt(name.substr(prefix.size()))) return *id;
  }
  return -1;  // a label nobody addresses
}

// Appends w, then recursively its child widgets, to the flat control list, parent before children;
// dx and dy are the absolute origin of w's parent. The first error stops the walk and is returned.
Status AddWidget(const XmlElement& w, int dx, int dy, bool in_tab, DialogTemplate& d) {
  const std::string what = "widget \"" + std::string(w.Attr("name")) + "\"";
  // in_tab is true only for direct children of a Tab control; those pages add no control and their
  // own children are never visited.
  if (in_tab) {
    // Pages of a tab widget are the tab's items; controls on pages are not
    // supported (sheets are dialogs of their own, placed by their controller).
    return {};
  }
  auto kind = KindOf(w);
  if (!kind.known)
    return MakeError(ERROR_INVALID_DATA, what + " (line " + std::to_string(w.line) + ") has class \"" +
                                             std::string(w.Attr("class")) + "\" that no control kind matches");
  auto rect = Geometry(w, what);
  if (!rect) return rect.error();
  auto id = IdOf(w);
  if (!id) return id.error();

  ControlTemplate c;
  c.id = *id;
  c.kind = kind.kind;
  // Shifts the parent-relative geometry by the parent's absolute origin: a radio at 5,6 inside a
  // group box at 10,20 lands at 15,26.
  c.rect = {rect->x + dx, rect->y + dy, rect->w, rect->h};
  // A text property wins over a title; group boxes usually carry only a title.
  if (auto t = StringProperty(w, "text")) c.text = *t;
  else if (auto title = StringProperty(w, "title")) c.text = *title;
  // enabled defaults to true, so only an explicit false sets kDisabled.
  if (!BoolProperty(w, "enabled").value_or(true)) c.flags |= kDisabled;
  if (BoolProperty(w, "hidden").value_or(false)) c.flags |= kHidden;
  if (BoolProperty(w, "group").value_or(false)) c.flags |= kGroup;
  if (BoolProperty(w, "readOnly").value_or(false)) c.flags |= kReadOnly;
  if (BoolProperty(w, "tristate").value_or(false)) c.flags |= kTriState;
  // Either Designer's sortingEnabled or a "sorted" property gives kSort.
  if (BoolProperty(w, "sortingEnabled").value_or(false) || BoolProperty(w, "sorted").value_or(false))
    c.flags |= kSort;
  if (BoolProperty(w, "number").value_or(false)) c.flags |= kNumber;
  if (w.Attr("class") == "QPlainTextEdit" || w.Attr("class") == "QTextEdit") c.flags |= kMultiline;
  if (const XmlElement* echo = Property(w, "echoMode"); echo && echo->text.find("Password") != std::string::npos)
    c.flags |= kPassword;
  // The alignment text is a set like "Qt::AlignRight|Qt::AlignVCenter", matched by substring; a
  // horizontal centre takes priority over right, and left alignment sets no flag.
  if (const XmlElement* align = Property(w, "alignment")) {
    if (align->text.find("AlignHCenter") != std::string::npos || align->text.find("AlignCenter") != std::string::npos)
      c.flags |= kCentre;
    else if (align->text.find("AlignRight") != std::string::npos)
      c.flags |= kRight;
  }
  if (const XmlElement* shadow = Property(w, "frameShadow"); shadow && shadow->text.find("Sunken") != std::string::npos)
    c.flags |= kSunken;
  // An unparsable buddyId becomes 0.
  if (const XmlElement* buddy = Property(w, "buddyId")) c.buddy = ParseInt(buddy->text).value_or(0);
  // Items without a text property are skipped, so the list keeps only texted items, in file order.
  for (const XmlElement* item : w.Children("item"))
    if (auto t = StringProperty(*item, "text")) c.items.push_back(*t);
  // For a tab control each page's "title" attribute adds a tab item, after any <item> texts.
  if (c.kind == ControlKind::Tab) {
    for (const XmlElement* page : w.Children("widget")) {
      for (const XmlElement* attr : page->Children("attribute"))
        if (attr->Attr("name") == "title" && !attr->children.empty()) c.items.push_back(attr->children.front()->text);
    }
  }
  d.controls.push_back(std::move(c));

  // Children of containers (group boxes, frames) are placed relative to them;
  // the template is flat, as the platform's dialogs are.
  for (const XmlElement* child : w.Children("widget")) {
    // The children's origin is this widget's absolute position, its rect plus dx and dy; recursion
    // depth is bounded by the nesting limit of ParseXml.
    Status s = AddWidget(*child, rect->x + dx, rect->y + dy, kind.kind == ControlKind::Tab, d);
    if (!s) return s;
  }
  return {};
}

}  // namespace

// Parses the XML, checks the <ui> root and takes its first <widget> as the dialog, names the
// template from stem, reads title, size, flags and font, then adds each child widget. The dialog's
// own x and y are not kept.
Result<DialogTemplate> DialogFromUi(std::string_view xml, std::string_view stem) {
  auto root = ParseXml(xml);
  if (!root) return root.error();
  if ((*root)->name != "ui") return MakeError(ERROR_INVALID_DATA, "the root element is not <ui>");
  const XmlElement* top = (*root)->Child("widget");
  if (!top) return MakeError(ERROR_INVALID_DATA, "no top-level <widget>");

  DialogTemplate d;
  // A stem that parses as a positive int32 numbers the template; "0", "-3" or "about" name it
  // instead, with the stem kept as given.
  if (auto number = ParseInt(stem); number && *number > 0) d.number = *number;
  else d.name = std::string(stem);
  if (auto title = StringProperty(*top, "windowTitle")) d.title = *title;
  auto rect = Geometry(*top, "the dialog");
  if (!rect) return rect.error();
  d.width = rect->w;
  d.height = rect->h;
  if (BoolProperty(*top, "childDialog").value_or(false)) d.flags |= kChildDialog;
  if (BoolProperty(*top, "contextHelp").value_or(false)) d.flags |= kContextHelp;
  if (const XmlElement* font = Property(*top, "font"); font && font->name == "font") {
    if (font->Child("family")) d.font_family = font->Child("family")->text;
    // Converts points to pixels at 96 per inch, rounding halves up through the added 36/72: 9 pt
    // gives (864 + 36) / 72 = 12, 10 pt gives 996 / 72 = 13.
    if (font->Child("pointsize"))
      d.font_pixels = (ParseInt(font->Child("pointsize")->text).value_or(0) * 96 + 36) / 72;
  }
  for (const XmlElement* w : top->Children("widget")) {
    Status s = AddWidget(*w, 0, 0, false, d);
    if (!s) return s.error();
  }
  return d;
}

}  // namespace klm::res::tools
