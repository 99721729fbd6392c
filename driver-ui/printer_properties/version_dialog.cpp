/*
 * Fills the version dialog when it opens: its title and texts from the resource library, four of
 * them formatted with the class's constants, then the picture and a white frame.
 */
#include "driver-ui/printer_properties/version_dialog.h"

namespace klm::driver {

bool VersionDialog::OnInit() {
  const res::ResourceLibrary* lib = view().library();
  // A missing library or a missing string gives an empty text, so OnInit still returns true, with
  // blank texts.
  auto text = [lib](std::uint32_t id) { return lib ? lib->LoadString(id).value_or("") : std::string(); };
  view().SetTitle(text(3013));
  view().SetText(800, res::FormatOne(text(3014), kModelName));
  view().SetText(801, res::FormatOne(text(3015), kVersion));
  view().SetText(803, res::FormatOne(text(3017), kPlatform));
  view().SetText(804, res::FormatOne(text(3018), kYears));
  view().SetText(805, text(3019));
  if (picture_) view().SetDrawing(806, {ui::DrawPicture{picture_, {}, ui::Fit::Stretch, std::nullopt}});
  view().SetDrawing(807, {ui::DrawFrame{{}, 0xFFFFFF, 1}});
  return true;
}

}  // namespace klm::driver
