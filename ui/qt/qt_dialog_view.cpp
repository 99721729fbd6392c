#include "ui/qt/qt_dialog_view.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTabBar>
#include <QTimer>
#include <algorithm>

#include "ui/qt/accessibility.h"
#include "ui/qt/control_adapters.h"

namespace klm::ui::qt {

using res::ControlKind;

namespace {

constexpr char kIdProperty[] = "klm71ControlId";

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QtDialogView::QtDialogView(res::DialogTemplate dialog, const res::ResourceLibrary* library, Shell& shell,
                           QWidget* parent, bool as_child)
    : QDialog(parent),
      detail::PromptsHolder(this),
      DialogCore(std::move(dialog), library, qt_prompts, shell),
      library_(library),
      shell_(shell) {
  const res::DialogTemplate& t = dialog_template();
  if (as_child || (t.flags & res::kChildDialog)) setWindowFlags(Qt::Widget);
  setWindowTitle(Q(t.title));
  if (!t.font_family.empty() || t.font_pixels > 0) {
    QFont f = font();
    if (!t.font_family.empty()) f.setFamily(Q(t.font_family));
    if (t.font_pixels > 0) f.setPixelSize(t.font_pixels);
    setFont(f);
  }
  SetBackend(this);  // after the font: the core converts template units with it
  const Rect client = ClientRect();
  setFixedSize(std::max(1, client.w), std::max(1, client.h));
  Build();
}

QtDialogView::~QtDialogView() {
  // Children and the controller go while the widgets still exist.
  Destroy();
}

void QtDialogView::Build() {
  for (const res::ControlTemplate& t : dialog_template().controls) {
    const ControlState* state = State(t.id);
    ControlState label;
    if (!state || state->id != t.id || adapters_.count(t.id)) {
      // A label nobody addresses (or a repeated id): shown, never reported.
      label.id = -1;
      label.kind = t.kind;
      label.flags = t.flags;
      label.rect = ToPixels(t.rect);
      label.text = t.text;
      label.items = t.items;
      state = &label;
    }
    std::unique_ptr<ControlAdapter> adapter = MakeAdapter(*state, this, *this);
    QWidget* w = adapter->widget();
    w->setGeometry(state->rect.x, state->rect.y, state->rect.w, state->rect.h);
    w->setProperty(kIdProperty, state->id);
    w->setEnabled(state->enabled);
    w->setVisible(state->visible);
    w->installEventFilter(this);
    if (t.kind == ControlKind::GroupBox) w->lower();
    // Qt's focus follows the core's Tab stops, so a click cannot focus what
    // Tab passes by, nor Tab miss what a click focuses.
    w->setFocusPolicy(TakesFocus(t.kind) ? Qt::StrongFocus : Qt::NoFocus);
    widgets_.push_back(w);
    kept_.push_back(state->id >= 0);
    if (state->id >= 0) adapters_.emplace(state->id, std::move(adapter));
    else labels_.push_back(std::move(adapter));
  }
  Label();
}

std::string QtDialogView::CurrentText(std::size_t index) const {
  const res::ControlTemplate& t = dialog_template().controls[index];
  const ControlState* state = kept_[index] ? State(t.id) : nullptr;
  return state ? state->text : t.text;
}

void QtDialogView::Label() {
  const std::vector<res::ControlTemplate>& all = dialog_template().controls;
  labelling_ = LabelControls(dialog_template());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Labelling& l = labelling_[i];
    if (all[i].kind == ControlKind::Picture) SetAccessibleRole(widgets_[i], QAccessible::Graphic);
    if (all[i].kind == ControlKind::UpDown) SetAccessibleRole(widgets_[i], QAccessible::SpinBox);
    for (int from : {l.name_from, l.group})
      if (from >= 0 && static_cast<std::size_t>(from) != i && kept_[static_cast<std::size_t>(from)])
        labels_in_use_.insert(all[static_cast<std::size_t>(from)].id);
    if (all[i].kind == ControlKind::Picture && kept_[i]) labels_in_use_.insert(all[i].id);
    // A label before its field underlines its mnemonic, as a buddy.
    if (l.name_from >= 0 && static_cast<std::size_t>(l.name_from) != i && TakesFocus(all[i].kind))
      if (auto* label = qobject_cast<QLabel*>(widgets_[static_cast<std::size_t>(l.name_from)]); label && !label->buddy()) {
        label->setBuddy(widgets_[i]);
        label->setText(Q(CurrentText(static_cast<std::size_t>(l.name_from))));
      }
    Name(i);
  }
}

void QtDialogView::Name(std::size_t i) {
  QWidget* w = widgets_[i];
  const Labelling& l = labelling_[i];
  if (dialog_template().controls[i].kind == ControlKind::Picture) {
    const QString what = Q(ShownText(CurrentText(i)));
    w->setAccessibleName(what);
    w->setAccessibleDescription(what);
    return;
  }
  if (l.name_from >= 0 && static_cast<std::size_t>(l.name_from) != i)
    w->setAccessibleName(Q(ShownText(CurrentText(static_cast<std::size_t>(l.name_from)))));
  if (l.group >= 0 && TakesFocus(dialog_template().controls[i].kind)) {
    const QString group = Q(ShownText(CurrentText(static_cast<std::size_t>(l.group))));
    w->setAccessibleDescription(group != w->accessibleName() ? group : QString());
  }
}

void QtDialogView::Relabel(int id) {
  if (!labels_in_use_.count(id)) return;
  const std::vector<res::ControlTemplate>& all = dialog_template().controls;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Labelling& l = labelling_[i];
    auto is = [&](int from) { return from >= 0 && kept_[static_cast<std::size_t>(from)] && all[static_cast<std::size_t>(from)].id == id; };
    if (is(l.name_from) || is(l.group) || (all[i].id == id && all[i].kind == ControlKind::Picture)) Name(i);
  }
}

int QtDialogView::RunModalLoop() {
  if (ended()) return DialogCore::result();
  // Our own loop rather than exec(): exec() shows the window and hiding it
  // ends the loop, but a sheet frame that gave way to a page's own window
  // (even before its loop began) must stay hidden and keep running.
  setModal(true);
  if (IsWindowVisible()) show();
  QEventLoop loop;
  loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  hide();
  return ended() ? DialogCore::result() : IDCANCEL;
}

QWidget* QtDialogView::Widget(int id) const {
  auto it = adapters_.find(id);
  return it == adapters_.end() ? nullptr : it->second->widget();
}

int QtDialogView::IdOf(QObject* widget) const {
  for (QObject* o = widget; o && o != this; o = o->parent()) {
    QVariant v = o->property(kIdProperty);
    if (v.isValid()) return v.toInt() < 0 ? 0 : v.toInt();
  }
  return 0;
}

// ---- the window's own events, handed to the core ----

void QtDialogView::showEvent(QShowEvent* event) {
  shown_once_ = true;
  QDialog::showEvent(event);
}

void QtDialogView::closeEvent(QCloseEvent* event) {
  if (ended() || !controller()) {
    event->accept();
    return;
  }
  event->ignore();
  CloseBox();
}

void QtDialogView::reject() {
  // Escape is the platform's IDCANCEL command.
  if (ended() || !controller()) {
    QDialog::reject();
    return;
  }
  KeyDown(Key::Escape);
}

bool QtDialogView::MnemonicKey(const QKeyEvent& key, std::string* mark) const {
  if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) return false;
  std::string m;
  if (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) m = static_cast<char>('a' + (key.key() - Qt::Key_A));
  else if (key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9) m = static_cast<char>('0' + (key.key() - Qt::Key_0));
  else m = MnemonicOf("&" + key.text().toStdString());
  if (m.empty() || MnemonicOf("&" + m) != m) return false;
  if (mark) *mark = m;
  return true;
}

bool QtDialogView::event(QEvent* event) {
  // Claimed before Qt's shortcuts see it: the key press then comes here.
  if (event->type() == QEvent::ShortcutOverride && controller() && MnemonicKey(*static_cast<QKeyEvent*>(event), nullptr)) {
    event->accept();
    return true;
  }
  return QDialog::event(event);
}

void QtDialogView::keyPressEvent(QKeyEvent* event) {
  // Keys no control took (the window itself has the focus, or a control let
  // a mnemonic pass): the core's, as from a control.
  std::string mark;
  if (controller() && MnemonicKey(*event, &mark)) {
    if (!Mnemonic(mark)) event->ignore();
    return;
  }
  if (controller() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    KeyDown(Key::Enter);
    return;
  }
  QDialog::keyPressEvent(event);
}

bool QtDialogView::eventFilter(QObject* watched, QEvent* event) {
  if (!controller()) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      if (MnemonicKey(*static_cast<QKeyEvent*>(event), nullptr)) {
        event->accept();
        return true;
      }
      break;
    case QEvent::FocusIn: {
      // The person's click or mnemonic, or the window's first focus when it
      // is shown. Focus Qt moves on its own (a control disabled or hidden
      // under it) is not the user's: the core decides, as headless.
      const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
      if (why == Qt::MouseFocusReason || why == Qt::ShortcutFocusReason || why == Qt::ActiveWindowFocusReason)
        MoveFocus(IdOf(watched));
      break;
    }
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      const int mods = ((key->modifiers() & Qt::ShiftModifier) ? kShift : 0) |
                       ((key->modifiers() & Qt::ControlModifier) ? kCtrl : 0);
      // Keys go where the toolkit's focus is: the core learns it first.
      if (const int id = IdOf(watched); id != 0 && id != Focus()) MoveFocus(id);
      if (std::string mark; MnemonicKey(*key, &mark)) {
        if (Mnemonic(mark)) return true;
        break;
      }
      // The keys a controller may hook go through the core (hooks first, then
      // the window's own handling); what it leaves goes on to the control.
      switch (key->key()) {
        case Qt::Key_Tab: return KeyDown(Key::Tab, mods);
        case Qt::Key_Backtab: return KeyDown(Key::Tab, mods | kShift);
        case Qt::Key_Return:
        case Qt::Key_Enter: return KeyDown(Key::Enter, mods);
        case Qt::Key_Escape: return KeyDown(Key::Escape, mods);
        case Qt::Key_F1: return KeyDown(Key::F1, mods);
        case Qt::Key_Left: return KeyDown(Key::Left, mods);
        case Qt::Key_Right: return KeyDown(Key::Right, mods);
        case Qt::Key_Up: return KeyDown(Key::Up, mods);
        case Qt::Key_Down: return KeyDown(Key::Down, mods);
        case Qt::Key_PageUp: return KeyDown(Key::PageUp, mods);
        case Qt::Key_PageDown: return KeyDown(Key::PageDown, mods);
        default: break;
      }
      break;
    }
    case QEvent::ContextMenu: {
      const QPoint at = static_cast<QWidget*>(watched)->mapTo(this, static_cast<QContextMenuEvent*>(event)->pos());
      RightClick(IdOf(watched), at.x(), at.y());
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

// ---- ViewBackend ----

FontMetrics QtDialogView::Metrics() const {
  // The average character width as the platform measures a dialog font.
  const QFontMetrics m = fontMetrics();
  const int sample = m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(sample + 26) / 52, m.height()};
}

int QtDialogView::MeasureText(int id, std::string_view text) const {
  const QWidget* w = Widget(id);
  return (w ? w->fontMetrics() : fontMetrics()).horizontalAdvance(Q(text));
}

void QtDialogView::Render(const ControlState& control, Aspect aspect) {
  if (auto it = adapters_.find(control.id); it != adapters_.end()) it->second->Render(control, aspect);
  if (aspect == Aspect::Text && !widgets_.empty()) Relabel(control.id);
}

std::optional<std::string> QtDialogView::AccessibleName(int id) const {
  QWidget* w = Widget(id);
  QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  if (!a) return std::nullopt;
  // The name given from the template; Qt's interface may answer with the
  // value instead (a combo box on Linux, whose label a reader then takes
  // from the buddy relation).
  if (!w->accessibleName().isEmpty()) return w->accessibleName().toStdString();
  // A tab strip is announced by the tab it shows.
  if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->currentIndex() >= 0)
    if (QAccessibleInterface* tab = a->child(tabs->currentIndex())) return tab->text(QAccessible::Name).toStdString();
  return a->text(QAccessible::Name).toStdString();
}

void QtDialogView::RenderTitle(std::string_view title) { setWindowTitle(Q(title)); }

void QtDialogView::RenderWindowVisible(bool visible) {
  // A top-level window never shown yet stays unshown: its loop or Present()
  // shows it when it is visible then. A child follows at once.
  if (loop_ != nullptr || shown_once_ || !isWindow()) setVisible(visible);
}

void QtDialogView::StartTimer(int timer, int ms) {
  QTimer*& t = timers_[timer];
  if (!t) {
    t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, timer] { FireTimer(timer); });
  }
  t->start(std::max(1, ms));
}

void QtDialogView::StopTimer(int timer) {
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
}

void QtDialogView::WakeForPosts() {
  QMetaObject::invokeMethod(this, [this] { DeliverPosted(); }, Qt::QueuedConnection);
}

void QtDialogView::Closed(int) {
  hide();
  if (loop_ != nullptr) loop_->exit();
}

void QtDialogView::RenderBackground(std::optional<std::uint32_t> rgb) {
  QPalette p = palette();
  p.setColor(QPalette::Window, rgb ? QColor::fromRgb(*rgb) : QApplication::palette().color(QPalette::Window));
  setPalette(p);
  setAutoFillBackground(rgb.has_value());
}

std::unique_ptr<DialogCore> QtDialogView::MakeWindow(res::DialogTemplate dialog, int host_id, bool top_level,
                                                     const res::ResourceLibrary* library) {
  auto window = std::make_unique<QtDialogView>(std::move(dialog), library, shell_, this, !top_level);
  if (!top_level) {
    // Below a tab strip's tabs; else at the host's corner.
    if (QWidget* host = Widget(host_id)) {
      const QRect g = host->geometry();
      const int below = qobject_cast<QTabBar*>(host) ? g.height() : 0;
      window->move(g.x(), g.y() + below);
    }
  }
  return window;
}

bool QtDialogView::RunModalLoop(DialogCore& child) {
  static_cast<QtDialogView&>(child).RunModalLoop();
  return true;
}

void QtDialogView::ShowWindow(DialogCore& window) { static_cast<QtDialogView&>(window).Present(); }

void QtDialogView::Present() {
  if (IsWindowVisible() && !ended()) show();
}

bool QtDialogView::Screenshot(const std::filesystem::path& png) {
  // A picture of a window the user cannot see would show what nobody sees.
  if (!IsWindowVisible()) return false;
  if (!isVisible()) show();
  return grab().save(QString::fromStdString(png.string()), "PNG");
}

int RunDialog(const res::ResourceLibrary& library, const res::DialogKey& key, DialogController& controller,
              Shell& shell, QWidget* parent, Prompts* prompts) {
  std::optional<res::DialogTemplate> dialog = library.Dialog(key);
  if (!dialog) return -1;
  QtDialogView view(std::move(*dialog), &library, shell, parent);
  view.SetPrompts(prompts);
  if (!view.Start(controller)) return -1;
  return view.RunModalLoop();
}

}  // namespace klm::ui::qt
