// The few texts the framework itself shows (the property sheet's frame and
// buttons, the help window, a message box without a caption) in the user's
// UI language. Windows of the package take theirs from resource libraries;
// these belong to no library, as the system's own windows would not.
#pragma once

#include <string>
#include <string_view>

namespace klm::ui {

// `english` in the user's UI language; a text the table lacks comes back as it is.
std::string UiText(std::string_view english);

}  // namespace klm::ui
