// What a window knows about one of its controls. The dialog core keeps one of
// these per control id and is the only writer; views only render it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "ui/drawing.h"

namespace klm::ui {

struct Range {
  int min = 0, max = 100;
  bool operator==(const Range&) const = default;
  // Up-downs may run backwards (min above max); positions stay between the two.
  int Lo() const { return min < max ? min : max; }
  int Hi() const { return min < max ? max : min; }
  int Clamp(int pos) const { return pos < Lo() ? Lo() : pos > Hi() ? Hi() : pos; }
};

// Which part of a control changed; a view repaints only that.
enum class Aspect : std::uint8_t {
  Text,
  Enabled,
  Visible,
  Check,
  Items,      // the whole list (and the selection)
  Selection,  // current item of a list, combo or tab
  EditSelection,
  TextLimit,
  Range,      // range, page and position
  Position,
  Geometry,
  Drawing,
  Pictures,   // picture-button faces
  Image,      // the image beside a check or radio button's text
  ToolTip,
  ButtonState,
  Extent,     // list horizontal extent, combo drop-down width
  Focus,
  Style,      // text colour and alignment
};

struct ControlState {
  int id = 0;
  res::ControlKind kind = res::ControlKind::Static;
  std::uint32_t flags = 0;  // res::k*; alignment may change at run time
  std::optional<std::uint32_t> text_colour;  // 0xRRGGBB
  Rect rect;           // pixels in the window's client area
  int group = 0;       // radio group number
  int buddy = 0;       // up-down: the edit it steps
  std::string text;
  bool enabled = true, visible = true;
  int check = 0;
  std::vector<std::string> items;
  std::vector<std::int64_t> item_data;
  int sel = -1;
  Range range{0, 100};
  int pos = 0, page = 0;
  int sel_start = 0, sel_end = 0;
  int text_limit = 0;
  int horizontal_extent = 0, dropped_width = 0;
  int invalidations = 0;
  std::vector<DrawOp> drawing;
  bool picture_button = false;
  std::array<Picture, 3> pictures;  // normal, hot, pressed
  std::optional<std::uint32_t> transparent;
  PictureButtonStateMachine button;
  Picture image;        // beside a check or radio button's text
  std::string tooltip;

  bool IsList() const {
    return kind == res::ControlKind::ListBox || kind == res::ControlKind::ComboBox ||
           kind == res::ControlKind::DropDownList || kind == res::ControlKind::Tab;
  }
  bool IsCombo() const { return kind == res::ControlKind::ComboBox || kind == res::ControlKind::DropDownList; }
  bool IsSlider() const {
    return kind == res::ControlKind::HScrollBar || kind == res::ControlKind::VScrollBar ||
           kind == res::ControlKind::TrackBar;
  }
  // The step of a page for track bars the controller gave no page size.
  int EffectivePage() const {
    if (page > 0) return page;
    const int span = range.Hi() - range.Lo();
    return span / 5 > 0 ? span / 5 : 1;
  }
};

// The text a control shows for `text`: "&&" as "&", mnemonic marks dropped,
// as the platform's statics and buttons show them.
std::string ShownText(std::string_view text);

// Whether a control of `kind` takes the keyboard focus (a Tab stop when
// enabled and visible): not labels, pictures, frames, areas, progress bars
// or up-downs (their edit takes it).
bool TakesFocus(res::ControlKind kind);

// The key a single "&" in `text` marks (one UTF-8 character, ASCII letters in
// lower case, so Alt+P and Alt+p are one key); empty when there is none.
std::string MnemonicOf(std::string_view text);

}  // namespace klm::ui
