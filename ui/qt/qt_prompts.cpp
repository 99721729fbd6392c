/*
 * Shows the core's prompts with Qt. Message boxes turn MB_ style flags into QMessageBox icons and
 * standard buttons, and the clicked button back into an ID code. File and folder choosers use
 * QFileDialog's static functions. Popup menus are built recursively from menu resources. QtFilter
 * builds the filter string that ReportFilter searches again, so the index it reports depends on
 * both building the same text.
 */
#include "ui/qt/qt_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>

#include "ui/dialog_codes.h"
#include "ui/qt/qt_language.h"

namespace klm::ui::qt {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Separators and submenus are added as they are; each leaf action stores its item id in its data,
// which PopupMenu reads back.
void AddItems(QMenu& menu, const std::vector<res::MenuItem>& items) {
  for (const res::MenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
    } else if (!item.children.empty()) {
      AddItems(*menu.addMenu(Q(item.text)), item.children);
    } else {
      menu.addAction(Q(item.text))->setData(item.id);
    }
  }
}

// An empty choice means the dialog was cancelled. The default extension is added only to names
// without a suffix: "report" with "txt" becomes "report.txt", while "report.csv" stays as it is.
std::optional<std::filesystem::path> WithExtension(const QString& chosen, const FileDialogOptions& options) {
  if (chosen.isEmpty()) return std::nullopt;
  QString path = chosen;
  if (!options.default_extension.empty() && QFileInfo(path).suffix().isEmpty())
    path += "." + Q(options.default_extension);
  return std::filesystem::path(path.toStdString());
}
}  // namespace

// For example, {"Text", "*.txt;*.log"} becomes "Text (*.txt *.log)", and the entries are joined
// with ";;".
QString QtFilter(const FileDialogOptions& options) {
  QStringList parts;
  for (const auto& [description, patterns] : options.filters) {
    QString p = Q(patterns);
    p.replace(';', ' ');
    parts << Q(description) + " (" + p + ")";
  }
  return parts.join(";;");
}

void ReportFilter(const QString& chosen, const FileDialogOptions& options) {
  if (!options.chosen_filter) return;
  const QStringList parts = QtFilter(options).split(";;");
  *options.chosen_filter = std::max<int>(static_cast<int>(parts.indexOf(chosen)), 0);
}

int QtPrompts::MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  QMessageBox box(owner_);
  box.setWindowTitle(caption.empty() ? UiText("Error") : Q(caption));
  box.setText(Q(text));
  // A style with no matching icon flag leaves the box without an icon.
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Button {
    QMessageBox::StandardButton qt;
    int id;
  };
  std::vector<Button> buttons;
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    // Any other button type falls back to a single OK button.
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons) set |= b.qt;
  box.setStandardButtons(set);
  // The first button listed is the default one, so Enter answers IDOK, IDABORT, IDYES or IDRETRY.
  box.setDefaultButton(buttons.front().qt);
  // The clicked standard button is matched back to its ID code below.
  const int answer = box.exec();
  for (const Button& b : buttons)
    if (answer == b.qt) return b.id;
  // Closed without a button: the platform answers the cancel button, else the only one.
  for (const Button& b : buttons)
    if (b.id == IDCANCEL || b.id == IDNO) return b.id;
  // Reached only when no cancel or no button exists, for example Abort/Retry/Ignore, which answers
  // IDABORT.
  return buttons.front().id;
}

std::optional<std::filesystem::path> QtPrompts::OpenFile(const FileDialogOptions& options) {
  QFileDialog::Options flags;
  QString filter;
  const QString chosen = QFileDialog::getOpenFileName(owner_, Q(options.title), Q(options.initial.string()),
                                                      QtFilter(options), &filter, flags);
  ReportFilter(filter, options);
  return WithExtension(chosen, options);
}

std::optional<std::filesystem::path> QtPrompts::SaveFile(const FileDialogOptions& options) {
  QFileDialog::Options flags;
  // Qt asks before overwriting by default, so only the option turned off needs a flag.
  if (!options.overwrite_prompt) flags |= QFileDialog::DontConfirmOverwrite;
  QString filter;
  const QString chosen = QFileDialog::getSaveFileName(owner_, Q(options.title), Q(options.initial.string()),
                                                      QtFilter(options), &filter, flags);
  ReportFilter(filter, options);
  return WithExtension(chosen, options);
}

std::optional<std::filesystem::path> QtPrompts::BrowseForFolder(const std::string& title) {
  const QString chosen = QFileDialog::getExistingDirectory(owner_, Q(title));
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdString());
}

int QtPrompts::PopupMenu(const res::MenuItem& popup, int x, int y) {
  QMenu menu(owner_);
  AddItems(menu, popup.children);
  // x and y are taken relative to the owner and mapped to screen coordinates; without an owner
  // they are used as screen coordinates directly.
  const QPoint at = owner_ ? owner_->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
  QAction* chosen = menu.exec(at);
  // Dismissing the menu without a choice gives 0.
  return chosen ? chosen->data().toInt() : 0;
}

}  // namespace klm::ui::qt
