/*
 * Builds the Qt widget for each control of a DialogCore and keeps it in step with that control's
 * state. MakeAdapter picks an adapter by control kind. Each adapter's constructor creates its
 * widget under `parent`, stores it in widget_, and connects the widget's user signals to core
 * calls (Click, Type, Select, Scroll, DropDown, StepUpDown) that carry the control id. The core
 * then calls Render with the aspect that changed, and every override finishes with
 * ControlAdapter::Render, which handles enabling, visibility, geometry, focus, repaint and tooltip
 * for any widget. Most Render paths block the widget's signals while applying state, so a change
 * made by the core is not reported back as user input.
 */
#include "ui/qt/control_adapters.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <functional>

#include "ui/dialog_core.h"
#include "ui/qt/painting.h"

namespace klm::ui::qt {

using res::ControlKind;

namespace {

// Converts using the explicit size, so the view need not end in NUL.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }
// Used for unbuddied labels and group box titles; buttons and check boxes get the raw text through
// Q instead.
QString Shown(std::string_view s) { return Q(ShownText(s)); }

// ---- widgets that paint what the core gives them ----

// A static, picture, frame or custom area: its normal look, or the drawing a
// controller gave it.
class PaintLabel : public QLabel {
 public:
  explicit PaintLabel(QWidget* parent) : QLabel(parent) {}
  // Empty means the label keeps QLabel's own look; once filled, only the ops are painted, and the
  // label's text and frame are not.
  std::vector<DrawOp> ops;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (ops.empty()) {
      QLabel::paintEvent(e);
      return;
    }
    QPainter p(this);
    PaintOps(p, rect(), ops);
  }
};

// A push button that may show one picture per state instead of its face, or
// a drawing (owner-drawn). Mouse moves go to the core, which keeps the state.
class PictureButton : public QPushButton {
 public:
  PictureButton(QWidget* parent, DialogCore& core, int id) : QPushButton(parent), core_(core), id_(id) {}
  std::array<QImage, 3> pictures;
  // Set by the Pictures aspect; from then on the face comes from `pictures`, not from
  // QPushButton's painting.
  bool has_pictures = false;
  std::vector<DrawOp> ops;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!has_pictures && ops.empty()) {
      QPushButton::paintEvent(e);
      return;
    }
    QPainter p(this);
    if (has_pictures) {
      // The core's state indexes the three decoded pictures; a null picture draws nothing, and any
      // ops are painted on top of it.
      const QImage& img = pictures[static_cast<std::size_t>(core_.PictureButtonState(id_))];
      if (!img.isNull()) p.drawImage(QPoint(0, 0), img);
    }
    PaintOps(p, rect(), ops);
  }
  // Each mouse event is reported to the core before Qt's own handling, so the core's hover and
  // press state is current when clicked() arrives.
  void enterEvent(QEnterEvent* e) override {
    core_.Hover(id_);
    QPushButton::enterEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    core_.Hover(id_);
    QPushButton::mouseMoveEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    core_.Leave(id_);
    QPushButton::leaveEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Only the left button counts as a press for the core, matching the button that clicks.
    if (e->button() == Qt::LeftButton) core_.PressMouse(id_);
    QPushButton::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) core_.MouseUp(id_);
    QPushButton::mouseReleaseEvent(e);  // the click itself comes as clicked()
  }

 private:
  DialogCore& core_;
  int id_;
};

// A combo box that reports when its list is about to open.
class NotifyingCombo : public QComboBox {
 public:
  NotifyingCombo(QWidget* parent, std::function<void()> on_drop) : QComboBox(parent), on_drop_(std::move(on_drop)) {}
  void showPopup() override {
    // The callback runs before Qt opens the list, so items the core changes in response are
    // already in place when it shows.
    on_drop_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> on_drop_;
};

// SliderMove (a drag) becomes ThumbTrack; an action not listed here becomes EndScroll. The caller
// filters out SliderNoAction before it gets here.
ScrollCode CodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageDown;
    case QAbstractSlider::SliderToMinimum: return ScrollCode::Top;
    case QAbstractSlider::SliderToMaximum: return ScrollCode::Bottom;
    case QAbstractSlider::SliderMove: return ScrollCode::ThumbTrack;
    default: return ScrollCode::EndScroll;
  }
}

Qt::Alignment TextAlignment(std::uint32_t flags) {
  // Text is always top-aligned; when both flags are set, centre wins over right.
  if (flags & res::kCentre) return Qt::AlignHCenter | Qt::AlignTop;
  if (flags & res::kRight) return Qt::AlignRight | Qt::AlignTop;
  return Qt::AlignLeft | Qt::AlignTop;
}

// ---- the adapters ----

class LabelAdapter : public ControlAdapter {
 public:
  LabelAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    label_ = new PaintLabel(parent);
    widget_ = label_;
    if (s.kind == ControlKind::Frame) label_->setFrameShape(QFrame::Box);
    // A picture's text says what it shows to a screen reader; it is not drawn.
    picture_ = s.kind == ControlKind::Picture;
    if (!picture_) label_->setText(Shown(s.text));
    // Wraps only when the rect is taller than two lines: with a 13-pixel font height, h = 30 wraps
    // (30 > 26) and h = 26 does not.
    label_->setWordWrap(s.rect.h > 2 * label_->fontMetrics().height());
    label_->setAlignment(TextAlignment(s.flags));
    // setFrameStyle replaces the shape as well, so a sunken Frame becomes a sunken panel rather
    // than a box.
    if (s.flags & res::kSunken) label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }
  void Render(const ControlState& s, Aspect a) override {
    if (a == Aspect::Text) {
      // A label with a buddy shows its mnemonic underlined.
      if (!picture_) label_->setText(label_->buddy() ? Q(s.text) : Shown(s.text));
    } else if (a == Aspect::Drawing) {
      // Only stores the ops; the base Render's update() then repaints with them.
      label_->ops = s.drawing;
    } else if (a == Aspect::Style) {
      label_->setAlignment(TextAlignment(s.flags));
      QPalette p = label_->palette();
      // With no colour set, the application palette's colour is restored, so clearing text_colour
      // undoes an earlier one.
      p.setColor(QPalette::WindowText, s.text_colour ? QColor::fromRgb(*s.text_colour)
                                                     : QApplication::palette().color(QPalette::WindowText));
      label_->setPalette(p);
    }
    ControlAdapter::Render(s, a);
  }

 private:
  PaintLabel* label_;
  bool picture_ = false;
};

class ButtonAdapter : public ControlAdapter {
 public:
  ButtonAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    button_ = new PictureButton(parent, core, s.id);
    widget_ = button_;
    button_->setText(Q(s.text));
    // Without auto-default, moving the focus onto a push button does not make it the dialog's
    // default; only a DefButton kind is the default.
    button_->setAutoDefault(false);
    button_->setDefault(s.kind == ControlKind::DefButton);
    // The lambda holds `core` by reference, so the core must outlive the button.
    QObject::connect(button_, &QPushButton::clicked, button_, [&core, id = s.id] { core.Click(id); });
  }
  void Render(const ControlState& s, Aspect a) override {
    switch (a) {
      case Aspect::Text: button_->setText(Q(s.text)); break;
      case Aspect::Drawing: button_->ops = s.drawing; break;
      case Aspect::Pictures:
        for (std::size_t i = 0; i < 3; ++i) button_->pictures[i] = DecodePicture(s.pictures[i], s.transparent);
        button_->has_pictures = true;
        // Mouse tracking makes mouseMoveEvent arrive without a button held, which keeps Hover
        // reaching the core for the state pictures.
        button_->setMouseTracking(true);
        break;
      default: break;
    }
    ControlAdapter::Render(s, a);
    // These aspects change only what paintEvent draws, so the button is repainted here; Drawing is
    // repainted by the base.
    if (a == Aspect::ButtonState || a == Aspect::Pictures) button_->update();
  }

 private:
  PictureButton* button_;
};

// Check boxes and radio buttons: the core toggles and groups them; the
// widget only shows the state it is given.
class CheckAdapter : public ControlAdapter {
 public:
  CheckAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    if (s.kind == ControlKind::RadioButton) {
      auto* r = new QRadioButton(Q(s.text), parent);
      // Qt's own exclusivity is turned off so it cannot uncheck sibling radio buttons behind the
      // core's back.
      r->setAutoExclusive(false);
      button_ = r;
    } else {
      auto* c = new QCheckBox(Q(s.text), parent);
      c->setTristate(s.flags & res::kTriState);
      button_ = c;
    }
    widget_ = button_;
    // Click returning false means the core kept its state, so the widget is set back to the core's
    // check value.
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this, &core, id = s.id] {
      if (!core.Click(id)) ShowCheck(core.Check(id));  // refused: undo the toolkit's own toggle
    });
  }
  void Render(const ControlState& s, Aspect a) override {
    if (a == Aspect::Text) button_->setText(Q(s.text));
    else if (a == Aspect::Check) ShowCheck(s.check);
    else if (a == Aspect::Image) ShowImage(s);
    ControlAdapter::Render(s, a);
  }

 private:
  void ShowImage(const ControlState& s) {
    const QImage image = DecodePicture(s.image, s.transparent);
    // A picture that fails to decode or is empty clears any earlier icon; a decoded one is shown
    // at its own size.
    button_->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    if (!image.isNull()) button_->setIconSize(image.size());
  }
  void ShowCheck(int state) {
    // Signals are blocked so that a state the core set is not reported by the button's signals.
    QSignalBlocker block(button_);
    if (auto* c = qobject_cast<QCheckBox*>(button_))
      c->setCheckState(state == BST_CHECKED ? Qt::Checked : state == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                                       : Qt::Unchecked);
    else
      button_->setChecked(state == BST_CHECKED);
  }
  QAbstractButton* button_;
};

class GroupBoxAdapter : public ControlAdapter {
 public:
  GroupBoxAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    box_ = new QGroupBox(Shown(s.text), parent);
    widget_ = box_;
  }
  void Render(const ControlState& s, Aspect a) override {
    if (a == Aspect::Text) box_->setTitle(Shown(s.text));
    ControlAdapter::Render(s, a);
  }

 private:
  QGroupBox* box_;
};

class EditAdapter : public ControlAdapter {
 public:
  EditAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    edit_ = new QLineEdit(Q(s.text), parent);
    widget_ = edit_;
    edit_->setReadOnly(s.flags & res::kReadOnly);
    if (s.flags & res::kPassword) edit_->setEchoMode(QLineEdit::Password);
    if (s.flags & res::kRight) edit_->setAlignment(Qt::AlignRight);
    // textEdited fires only for user edits and not for setText, so the core hears typing and never
    // its own text echoed back.
    QObject::connect(edit_, &QLineEdit::textEdited, edit_,
                     [&core, id = s.id](const QString& text) { core.Type(id, S(text)); });
  }
  void Render(const ControlState& s, Aspect a) override {
    QSignalBlocker block(edit_);
    switch (a) {
      case Aspect::Text:
        // The user's own typing already shows; resetting it would move the caret.
        if (S(edit_->text()) != s.text) edit_->setText(Q(s.text));
        break;
      case Aspect::EditSelection:
        // The length is end minus start: sel_start 2 and sel_end 5 select three characters. When
        // they are equal, the caret goes to that position.
        edit_->setSelection(s.sel_start, s.sel_end - s.sel_start);
        if (s.sel_start == s.sel_end) edit_->setCursorPosition(s.sel_start);
        break;
      // A limit of zero or less falls back to 32767, QLineEdit's own default maximum.
      case Aspect::TextLimit: edit_->setMaxLength(s.text_limit > 0 ? s.text_limit : 32767); break;
      default: break;
    }
    ControlAdapter::Render(s, a);
  }

 private:
  QLineEdit* edit_;
};

class ListAdapter : public ControlAdapter {
 public:
  ListAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    list_ = new QListWidget(parent);
    widget_ = list_;
    // The watcher is made with the list as its parent, so list_ must be set before this line; the
    // watcher is then deleted with the list.
    list_->viewport()->installEventFilter(new AreaWatcher(*this));
    Fill(s);
    // currentRowChanged also fires when Fill or Render sets the row, but those calls block
    // signals, so only the user's choices reach Select.
    QObject::connect(list_, &QListWidget::currentRowChanged, list_,
                     [&core, id = s.id](int row) { core.Select(id, row); });
    QObject::connect(list_, &QListWidget::itemDoubleClicked, list_,
                     [this, &core, id = s.id](QListWidgetItem* item) { core.DoubleClick(id, list_->row(item)); });
  }
  void Render(const ControlState& s, Aspect a) override {
    QSignalBlocker block(list_);
    // Items rebuilds the whole list; Selection with -1 leaves no current row.
    if (a == Aspect::Items) Fill(s);
    else if (a == Aspect::Selection) list_->setCurrentRow(s.sel);
    else if (a == Aspect::Extent) {
      extent_ = s.horizontal_extent;
      ShowScrollBar();
    }
    ControlAdapter::Render(s, a);
  }

 private:
  // The list's width is known only once it is laid out (a window filled in
  // OnInit is not yet shown, and a vertical scroll bar narrows it later), so
  // the extent is compared again whenever the visible area changes size.
  class AreaWatcher : public QObject {
   public:
    explicit AreaWatcher(ListAdapter& list) : QObject(list.list_), list_(list) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) list_.ShowScrollBar();
      // Returning false lets the resize still reach the viewport.
      return false;
    }

   private:
    ListAdapter& list_;
  };
  void ShowScrollBar() {
    // For example, an extent of 400 with a 300-pixel viewport forces the bar on; 300 or less
    // leaves it as needed. The policy is written only when it differs, so repeated resizes do not
    // reset it.
    const Qt::ScrollBarPolicy policy = extent_ > list_->viewport()->width() ? Qt::ScrollBarAlwaysOn
                                                                           : Qt::ScrollBarAsNeeded;
    if (list_->horizontalScrollBarPolicy() != policy) list_->setHorizontalScrollBarPolicy(policy);
  }
  void Fill(const ControlState& s) {
    QSignalBlocker block(list_);
    // Clears, refills and restores s.sel with signals blocked, so rebuilding sends no row changes
    // to the core.
    list_->clear();
    for (const std::string& item : s.items) list_->addItem(Q(item));
    list_->setCurrentRow(s.sel);
  }
  QListWidget* list_;
  int extent_ = 0;
};

class ComboAdapter : public ControlAdapter {
 public:
  ComboAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    combo_ = new NotifyingCombo(parent, [&core, id = s.id] { core.DropDown(id); });
    widget_ = combo_;
    // Only ComboBox is editable; DropDownList is not, and then lineEdit() is null and no typing is
    // connected.
    combo_->setEditable(s.kind == ControlKind::ComboBox);
    Fill(s);
    // activated fires only for a user's choice, not for setCurrentIndex.
    QObject::connect(combo_, qOverload<int>(&QComboBox::activated), combo_,
                     [&core, id = s.id](int index) { core.Select(id, index); });
    if (combo_->lineEdit())
      QObject::connect(combo_->lineEdit(), &QLineEdit::textEdited, combo_,
                       [&core, id = s.id](const QString& text) { core.Type(id, S(text)); });
  }
  void Render(const ControlState& s, Aspect a) override {
    QSignalBlocker block(combo_);
    switch (a) {
      case Aspect::Items: Fill(s); break;
      case Aspect::Selection:
        combo_->setCurrentIndex(s.sel);
        // An editable box with no selection shows the core's text, which setCurrentIndex(-1) would
        // otherwise leave blank.
        if (combo_->isEditable() && s.sel < 0) combo_->setEditText(Q(s.text));
        break;
      case Aspect::Text:
        if (combo_->isEditable() && S(combo_->currentText()) != s.text) combo_->setEditText(Q(s.text));
        break;
      // dropped_width sets the minimum width of the popup list, not of the box itself.
      case Aspect::Extent: combo_->view()->setMinimumWidth(s.dropped_width); break;
      default: break;
    }
    ControlAdapter::Render(s, a);
  }

 private:
  void Fill(const ControlState& s) {
    QSignalBlocker block(combo_);
    combo_->clear();
    for (const std::string& item : s.items) combo_->addItem(Q(item));
    combo_->setCurrentIndex(s.sel);
    // Setting the edit text after the index makes the core's text win over the selected item's
    // text.
    if (combo_->isEditable()) combo_->setEditText(Q(s.text));
  }
  NotifyingCombo* combo_;
};

// Two arrow buttons; each click is a step of +1 or -1.
class UpDownAdapter : public ControlAdapter {
 public:
  UpDownAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    // A plain container with the up arrow above the down arrow; it takes no focus itself.
    widget_ = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int delta : {+1, -1}) {
      auto* b = new QToolButton(widget_);
      b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
      // Auto-repeat turns a held arrow into repeated clicks, each one a step.
      b->setAutoRepeat(true);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      // The arrows take no focus, so clicking them leaves the focus on the field being stepped.
      b->setFocusPolicy(Qt::NoFocus);
      QObject::connect(b, &QToolButton::clicked, b, [&core, id = s.id, delta] { core.StepUpDown(id, delta); });
      layout->addWidget(b);
    }
  }
};

class SliderAdapter : public ControlAdapter {
 public:
  SliderAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    // Only VScrollBar is vertical; HScrollBar and TrackBar are horizontal.
    const Qt::Orientation o = s.kind == ControlKind::VScrollBar ? Qt::Vertical : Qt::Horizontal;
    if (s.kind == ControlKind::TrackBar) {
      // Marks under the groove, as the platform's track bars draw them.
      auto* track = new QSlider(o, parent);
      track->setTickPosition(QSlider::TicksBelow);
      slider_ = track;
    } else {
      slider_ = new QScrollBar(o, parent);
    }
    widget_ = slider_;
    ShowRange(s);
    QObject::connect(slider_, &QAbstractSlider::actionTriggered, slider_, [this, &core, id = s.id](int action) {
      if (action == QAbstractSlider::SliderNoAction) return;
      // The slider has moved already; the core decides where it stays.
      const ScrollCode code = CodeOf(action);
      // Each drag move records the thumb position, for the release handler to report.
      if (code == ScrollCode::ThumbTrack) dragged_ = slider_->sliderPosition();
      core.Scroll(id, code, slider_->sliderPosition());
    });
    QObject::connect(slider_, &QAbstractSlider::sliderPressed, slider_,
                     [this] { dragged_ = slider_->sliderPosition(); });
    // Dropped where it was dragged, even when the controller did not follow.
    QObject::connect(slider_, &QAbstractSlider::sliderReleased, slider_, [this, &core, id = s.id] {
      // ThumbPosition carries the last dragged position, then EndScroll carries wherever the core
      // has left the slider.
      core.Scroll(id, ScrollCode::ThumbPosition, dragged_);
      core.Scroll(id, ScrollCode::EndScroll, slider_->sliderPosition());
    });
  }
  void Render(const ControlState& s, Aspect a) override {
    if (a == Aspect::Range || a == Aspect::Position) ShowRange(s);
    ControlAdapter::Render(s, a);
  }

 private:
  void ShowRange(const ControlState& s) {
    QSignalBlocker block(slider_);
    // Signals are blocked (see the blocker above), so setting the range, page and position sends
    // nothing back to the core.
    slider_->setRange(s.range.Lo(), s.range.Hi());
    slider_->setPageStep(s.EffectivePage());
    // A mark every tenth of the range, at least one a step.
    if (auto* track = qobject_cast<QSlider*>(slider_)) track->setTickInterval(std::max((s.range.Hi() - s.range.Lo()) / 10, 1));
    slider_->setSliderPosition(s.pos);
  }
  QAbstractSlider* slider_;
  int dragged_ = 0;  // where the thumb is being dragged to
};

class ProgressAdapter : public ControlAdapter {
 public:
  ProgressAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    bar_ = new QProgressBar(parent);
    widget_ = bar_;
    // The bar shows no percentage text.
    bar_->setTextVisible(false);
    Show(s);
  }
  void Render(const ControlState& s, Aspect a) override {
    if (a == Aspect::Range || a == Aspect::Position) Show(s);
    ControlAdapter::Render(s, a);
  }

 private:
  void Show(const ControlState& s) {
    bar_->setRange(s.range.Lo(), s.range.Hi());
    bar_->setValue(s.pos);
  }
  QProgressBar* bar_;
};

class TabAdapter : public ControlAdapter {
 public:
  TabAdapter(const ControlState& s, QWidget* parent, DialogCore& core) : ControlAdapter(core, s.id) {
    tabs_ = new QTabBar(parent);
    // Tabs keep their text width instead of stretching across the bar.
    tabs_->setExpanding(false);
    widget_ = tabs_;
    Fill(s);
    // currentChanged also fires while tabs are added or removed; Fill blocks signals, so only the
    // user's switches reach Select.
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [&core, id = s.id](int index) { core.Select(id, index); });
  }
  void Render(const ControlState& s, Aspect a) override {
    QSignalBlocker block(tabs_);
    if (a == Aspect::Items) Fill(s);
    else if (a == Aspect::Selection) tabs_->setCurrentIndex(s.sel);
    ControlAdapter::Render(s, a);
  }

 private:
  void Fill(const ControlState& s) {
    QSignalBlocker block(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    for (const std::string& item : s.items) tabs_->addTab(Q(item));
    tabs_->setCurrentIndex(s.sel);
  }
  QTabBar* tabs_;
};

}  // namespace

void ControlAdapter::Render(const ControlState& s, Aspect a) {
  switch (a) {
    // Handles the aspects common to every kind; the kind-specific ones are left to the overrides,
    // which call this last.
    case Aspect::Enabled: widget_->setEnabled(s.enabled); break;
    case Aspect::Visible: widget_->setVisible(s.visible); break;
    case Aspect::Geometry: widget_->setGeometry(s.rect.x, s.rect.y, s.rect.w, s.rect.h); break;
    case Aspect::Focus:
      // Focus is taken only when the widget does not have it already, so it is not moved again
      // onto itself.
      if (!widget_->hasFocus()) widget_->setFocus(Qt::OtherFocusReason);
      break;
    // Repaint only; the ops themselves are stored by the adapter's override before it calls this.
    case Aspect::Drawing: widget_->update(); break;
    case Aspect::ToolTip: widget_->setToolTip(Q(s.tooltip)); break;
    default: break;
  }
}

std::unique_ptr<ControlAdapter> MakeAdapter(const ControlState& s, QWidget* parent, DialogCore& core) {
  switch (s.kind) {
    case ControlKind::Button:
    case ControlKind::DefButton: return std::make_unique<ButtonAdapter>(s, parent, core);
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: return std::make_unique<CheckAdapter>(s, parent, core);
    case ControlKind::GroupBox: return std::make_unique<GroupBoxAdapter>(s, parent, core);
    case ControlKind::Edit: return std::make_unique<EditAdapter>(s, parent, core);
    case ControlKind::ListBox: return std::make_unique<ListAdapter>(s, parent, core);
    case ControlKind::ComboBox:
    case ControlKind::DropDownList: return std::make_unique<ComboAdapter>(s, parent, core);
    case ControlKind::UpDown: return std::make_unique<UpDownAdapter>(s, parent, core);
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar:
    case ControlKind::TrackBar: return std::make_unique<SliderAdapter>(s, parent, core);
    case ControlKind::ProgressBar: return std::make_unique<ProgressAdapter>(s, parent, core);
    case ControlKind::Tab: return std::make_unique<TabAdapter>(s, parent, core);
    // Static, Picture, Frame and Custom all fall through to LabelAdapter, which draws or paints
    // them as a label.
    case ControlKind::Static:
    case ControlKind::Picture:
    case ControlKind::Frame:
    case ControlKind::Custom: break;
  }
  // Any kind not matched above also gets a label, so every control gets a widget.
  return std::make_unique<LabelAdapter>(s, parent, core);
}

}  // namespace klm::ui::qt
