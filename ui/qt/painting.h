// Painting the toolkit-free drawing descriptions (ui/drawing.h) with Qt.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <optional>
#include <vector>

#include "ui/drawing.h"

namespace klm::ui::qt {

// Decodes a picture for painting (BMP bytes), with `transparent` made clear.
QImage DecodePicture(const Picture& picture, std::optional<std::uint32_t> transparent);
// Paints `ops` into `rect` (the control's area).
void PaintOps(QPainter& painter, const QRect& rect, const std::vector<DrawOp>& ops);

}  // namespace klm::ui::qt
