/*
 * Makes Qt's default locale the user's UI language and, unless that language is English, installs
 * Qt's own base translations for it. This happens at most once per process, and a call made before
 * an application exists is a no-op that leaves the once-flag unused.
 */
#include "ui/qt/qt_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <mutex>
#include <string>

#include "platform/locale.h"
#include "ui/ui_text.h"

namespace klm::ui::qt {

void FollowUiLanguage() {
  static std::once_flag once;
  if (QCoreApplication::instance() == nullptr) return;
  std::call_once(once, [] {
    const QString language = QString::fromStdString(platform::UiLanguage());
    QLocale::setDefault(QLocale(language));
    if (language == QLatin1String("en")) return;
    // Owned by the application, which outlives every window.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The translator is installed only if the translation file loaded; otherwise it is deleted and
    // Qt keeps its English texts.
    if (translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(translator);
    else
      delete translator;
  });
}

QString UiText(std::string_view english) { return QString::fromStdString(ui::UiText(english)); }

}  // namespace klm::ui::qt
