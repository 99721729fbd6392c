/*
 * Shows a help book's pages in a Qt text browser. HelpBrowser addresses pages as help:/<page> and
 * answers each HTML load of that scheme, or a relative link, from the HelpBook set on it, so links
 * between pages never touch the disk. HelpWindow puts the browser under Back and Contents buttons
 * and takes its title from the page shown. QtShell::ShowHelp opens the book in the user's
 * language, builds the window only when none exists, and shows the start page before the requested
 * topic.
 */
#include "ui/qt/qt_shell.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/locale.h"
#include "ui/qt/qt_language.h"

namespace klm::ui::qt {

namespace {
// Pages are addressed as help:/page.html so that relative links resolve
// against the current page and come back to loadResource.
constexpr const char* kScheme = "help";
}  // namespace

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent) { setOpenExternalLinks(true); }

void HelpBrowser::ShowTopic(const std::string& topic) {
  QUrl url(QString::fromUtf8("/" + topic));
  url.setScheme(kScheme);
  setSource(url);
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
  // Without a book, or for images and other schemes, Qt's own loading is used.
  if (book_ && type == QTextDocument::HtmlResource && (name.scheme() == kScheme || name.isRelative())) {
    std::string page = name.path().toStdString();
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    if (const HelpPage* p = book_->Page(page)) return QString::fromUtf8(p->html);
    return QStringLiteral("<p>") + UiText("This topic is not in the help book.") + QStringLiteral("</p>");
  }
  return QTextBrowser::loadResource(type, name);
}

HelpWindow::HelpWindow() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(UiText("Help"));
  browser_ = new HelpBrowser(this);
  auto* back = new QPushButton(UiText("Back"), this);
  auto* contents = new QPushButton(UiText("Contents"), this);
  back->setEnabled(false);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  // Back follows the browser's history and is enabled only while there is a page to go back to.
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(contents, &QPushButton::clicked, browser_, &QTextBrowser::home);
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? UiText("Help") : title);
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back);
  buttons->addWidget(contents);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
  resize(560, 480);
}

Status QtShell::ShowHelp(const std::filesystem::path& book, std::uint32_t context) {
  // The book in the user's language when it is installed beside the English one.
  auto opened = HelpBook::Open(platform::LocalizedFile(book, platform::UiLanguage()));
  // A book that fails to open is reported before any window is made or changed.
  if (!opened) return opened.error();
  const std::string topic = opened->TopicFor(context);
  const std::string start = opened->start_page();
  if (!window_) window_ = new HelpWindow;
  HelpBrowser& browser = window_->browser();
  browser.SetBook(std::move(opened).value());
  // The start page first, so that Contents (home) leads there.
  if (browser.source().isEmpty()) browser.ShowTopic(start);
  browser.ShowTopic(topic);
  window_->show();
  window_->raise();
  window_->activateWindow();
  return {};
}

void QtShell::CloseHelp() {
  if (window_) window_->close();
}

}  // namespace klm::ui::qt
