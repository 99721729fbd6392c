/*
 * Returns the German or Japanese form of a fixed English framework text, chosen by the platform's
 * UI language, and falls back to English.
 */
#include "ui/ui_text.h"

#include "platform/locale.h"

namespace klm::ui {

std::string UiText(std::string_view english) {
  struct Row {
    std::string_view en, de, ja;
  };
  static constexpr Row kRows[] = {
      {"OK", "OK", "OK"},
      {"Cancel", "Abbrechen", "キャンセル"},
      {"&Apply", "Ü&bernehmen", "適用(&A)"},
      {"Properties", "Eigenschaften", "プロパティ"},
      {"%s Properties", "Eigenschaften von %s", "%s のプロパティ"},
      {"Device Settings", "Geräteeinstellungen", "デバイスの設定"},
      {"About...", "Info...", "バージョン情報..."},
      {"Help", "Hilfe", "ヘルプ"},
      {"Back", "Zurück", "戻る"},
      {"Contents", "Inhalt", "目次"},
      {"Error", "Fehler", "エラー"},
      {"This topic is not in the help book.", "Dieses Thema steht nicht in der Hilfe.",
       "このトピックはヘルプにありません。"},
  };
  const std::string language = platform::UiLanguage();
  for (const Row& r : kRows) {
    if (r.en != english) continue;
    // Any language other than "de" or "ja" gets the English column; for example, "Cancel" under
    // "ja" gives キャンセル.
    return std::string(language == "de" ? r.de : language == "ja" ? r.ja : r.en);
  }
  // A text not in the table comes back unchanged.
  return std::string(english);
}

}  // namespace klm::ui
