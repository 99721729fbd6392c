/*
 * Decodes BMP pictures into QImages, optionally turning one colour key transparent, and paints a
 * control's list of drawing operations (pictures, text, frames, fills) with Qt. Each op's
 * coordinates are offsets from the control area's top-left corner, and ops are painted in list
 * order, so later ones cover earlier ones. PaintOps sets the painter's font, pen and brush as it
 * goes and does not restore them.
 */
#include "ui/qt/painting.h"

#include <QColor>
#include <QPen>
#include <algorithm>

namespace klm::ui::qt {

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Unpacks a 0xRRGGBB value: 0x336699 gives red 0x33, green 0x66, blue 0x99; any bits above the low
// 24 are ignored.
QColor Colour(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

QRect Area(const Rect& r, const QRect& whole) {
  // A rect with zero or negative width or height means the whole control area.
  if (r.w <= 0 || r.h <= 0) return whole;
  return QRect(whole.x() + r.x, whole.y() + r.y, r.w, r.h);
}

}  // namespace

QImage DecodePicture(const Picture& picture, std::optional<std::uint32_t> transparent) {
  if (!picture) return {};
  QImage img = QImage::fromData(picture.bmp->data(), static_cast<int>(picture.bmp->size()), "BMP");
  if (img.isNull() || !transparent) return img;
  // The colour key becomes clear: the same result as drawing through a mask.
  img = img.convertToFormat(QImage::Format_ARGB32);
  // ARGB32 pixels from an opaque BMP carry alpha 0xFF, so the key needs that alpha too or no pixel
  // would ever match; matching pixels become 0, fully transparent.
  const QRgb key = 0xFF000000u | *transparent;
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (line[x] == key) line[x] = 0;
  }
  return img;
}

void PaintOps(QPainter& p, const QRect& whole, const std::vector<DrawOp>& ops) {
  for (const DrawOp& op : ops) {
    if (const auto* pic = std::get_if<DrawPicture>(&op)) {
      const QImage img = DecodePicture(pic->picture, pic->transparent);
      if (img.isNull()) continue;
      const QRect area = Area(pic->rect, whole);
      switch (pic->fit) {
        case Fit::Natural: p.drawImage(area.topLeft(), img); break;
        case Fit::Stretch: p.drawImage(area, img); break;
        // Stretches to the area's width only; the image keeps its own height.
        case Fit::StretchWidth: p.drawImage(QRect(area.x(), area.y(), area.width(), img.height()), img); break;
      }
    } else if (const auto* text = std::get_if<DrawText>(&op)) {
      QFont font = p.font();
      if (!text->font_family.empty()) font.setFamily(Q(text->font_family));
      if (text->pixel_height > 0) font.setPixelSize(text->pixel_height);
      // The weight is held to 100..900, so 50 paints as 100 and 1000 as 900.
      font.setWeight(static_cast<QFont::Weight>(std::clamp(text->weight, 100, 900)));
      p.setFont(font);
      p.setPen(Colour(text->colour));
      // The text box starts at the op's offset and has the whole area's size, with text laid out
      // from its top-left.
      p.drawText(QRect(whole.x() + text->x, whole.y() + text->y, whole.width(), whole.height()),
                 Qt::AlignLeft | Qt::AlignTop, Q(text->text));
    } else if (const auto* frame = std::get_if<DrawFrame>(&op)) {
      QRect area = Area(frame->rect, whole);
      p.setPen(QPen(Colour(frame->colour), frame->width));
      p.setBrush(Qt::NoBrush);
      // A Qt pen straddles the rectangle's outline, so the rectangle is inset by half the pen
      // width to keep the stroke inside. Width 3: half 1, adjusted(1, 1, -2, -2); width 2: half 1,
      // adjusted(1, 1, -1, -2).
      const int half = frame->width / 2;
      p.drawRect(area.adjusted(half, half, -half - 1 + (frame->width % 2 == 0 ? 1 : 0), -half - 1));
    } else if (const auto* fill = std::get_if<DrawFill>(&op)) {
      p.fillRect(Area(fill->rect, whole), Colour(fill->colour));
    }
  }
}

}  // namespace klm::ui::qt
