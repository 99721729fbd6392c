#include "ui/qt/qt_dialog_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTabBar>
#include <QTimer>
#include <algorithm>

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
    if (state->id >= 0) adapters_.emplace(state->id, std::move(adapter));
    else labels_.push_back(std::move(adapter));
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

bool QtDialogView::eventFilter(QObject* watched, QEvent* event) {
  if (!controller()) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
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
