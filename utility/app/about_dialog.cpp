#include "utility/app/about_dialog.h"

namespace klm::utility::app {

bool AboutDialog::OnInit() {
  // Without icon bytes, the icon control keeps its template look.
  if (!app_.icon_bmp.empty())
    view().SetDrawing(control::kAboutIcon, {ui::DrawPicture{ui::Picture::FromBytes(0, app_.icon_bmp),
                                                            ui::Rect{0, 0, 32, 32}, ui::Fit::Stretch, ui::kMagenta}});
  view().SetText(control::kAboutTitle, app_.Format(text::kTitle, kModelName));
  view().SetText(control::kAboutVersion, app_.Format(text::kVersion, klm::utility::app::kVersion));
  view().SetText(control::kAboutCopyright, app_.Format(text::kCopyright, kCopyrightYear));
  return true;
}

}  // namespace klm::utility::app
