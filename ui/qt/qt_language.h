// The Qt side in the user's UI language: Qt's own texts (the standard
// buttons of message boxes, file dialogs) through Qt's translations, and the
// few texts of our own Qt windows that no resource library holds.
#pragma once

#include <QString>
#include <string_view>

namespace klm::ui::qt {

// Loads Qt's translations of the user's UI language into the application and
// makes that language Qt's default locale; once per process, after the
// application exists. A language without installed translations keeps Qt's
// English.
void FollowUiLanguage();

// ui::UiText as a QString.
QString UiText(std::string_view english);

}  // namespace klm::ui::qt
