#include "resources/tools/sources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <optional>
#include <sstream>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "platform/files.h"
#include "platform/text_split.h"
#include "resources/resource_library.h"

namespace klm::res::tools {

namespace {

// Every parse error is ERROR_INVALID_DATA with a message starting "line N: ".
Error Bad(int line, const std::string& why) {
  return MakeError(ERROR_INVALID_DATA, "line " + std::to_string(line) + ": " + why);
}

std::vector<std::string> Words(std::string_view line) {
  // Splits on any of the six ASCII whitespace characters; the pieces are copied into owned
  // strings.
  const auto words = platform::SplitWords(line, " \t\n\v\f\r");
  return {words.begin(), words.end()};
}

// Accepts only a whole decimal number: "12x", "" and "+5" give no value, as from_chars stops early
// or parses nothing; values outside long fail with an error code too.
std::optional<long> Number(std::string_view s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Exactly '#' and six hex digits, in either letter case: "#FF00FF" gives 0xFF00FF, while "#F0F" or
// "FF00FF" fail the length and '#' check.
std::optional<std::uint32_t> Colour(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + 1, s.data() + 7, v, 16);
  if (ec != std::errc() || end != s.data() + 7) return std::nullopt;
  return v;
}

// ---- pictures ----

constexpr long kMaxPictureSide = 4096;
// 1048576, so any accepted x plus width stays far below the int limit.
constexpr long kMaxCoordinate = 1L << 20;
// 96 dpi, in the pixels per metre a BMP header counts.
constexpr int kDotsPerMetre = 3780;

// A number of a picture command. Far beyond any canvas is refused: Qt keeps
// coordinates in int, where x + width must not overflow.
std::optional<long> Coordinate(std::string_view s) {
  auto v = Number(s);
  if (!v || *v < -kMaxCoordinate || *v > kMaxCoordinate) return std::nullopt;
  return v;
}

// Takes the value as 0xRRGGBB; QColor::fromRgb ignores the top byte and gives an opaque colour.
QColor ToQColor(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

// The bytes of `image` as a BMP file: QImageWriter stores RGB32 as bottom-up
// 24-bit rows and an 8-bit grey image with a 256-entry colour table.
Result<std::vector<std::uint8_t>> EncodeBmp(QImage image) {
  // Both densities are set so the header records 96 dpi rather than the image's default.
  image.setDotsPerMeterX(kDotsPerMetre);
  image.setDotsPerMeterY(kDotsPerMetre);
  QByteArray bytes;
  // Writes into memory through a QBuffer; no file is created.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image))
    return MakeError(ERROR_INVALID_DATA, "cannot write the BMP: " + writer.errorString().toStdString());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// Runs a script of one command per line: "size W H" starts a canvas, "depth" picks 8 or 24 bits,
// and fill, rect, frame, ellipse, vgradient, hgradient, line and polygon draw in order, later
// commands over earlier ones. Any bad line stops the whole picture with an error naming that line.
Result<std::vector<std::uint8_t>> PictureFromScript(std::string_view script) {
  QImage canvas;
  // Aliased drawing on purpose: the pictures are small pixel drawings whose
  // magenta background turns transparent, and a blended edge would be neither
  // the key nor the colour, a pink fringe round every shape.
  std::optional<QPainter> painter;
  // Depth may be set anywhere, even before "size"; only the last value counts when encoding.
  int depth = 24;
  int n = 0;
  for (std::string_view line : platform::SplitLines(script)) {
    ++n;
    // A comment is a line whose first non-blank character is '#'; colours
    // (#RRGGBB) only ever follow a command.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    auto w = Words(line);
    // Words also splits on \r, \v and \f, which the blank check above does not skip, so such a
    // line can still come out empty.
    if (w.empty()) continue;
    const std::string& op = w[0];
    // A missing argument and a malformed one both give no value, so each command needs only one
    // check per argument.
    auto num = [&](std::size_t i) { return i < w.size() ? Coordinate(w[i]) : std::nullopt; };
    auto col = [&](std::size_t i) { return i < w.size() ? Colour(w[i]) : std::nullopt; };
    if (op == "size") {
      auto width = num(1), height = num(2);
      if (!width || !height || *width < 1 || *height < 1 || *width > kMaxPictureSide || *height > kMaxPictureSide)
        return Bad(n, "size needs a width and a height from 1 to 4096");
      // The old painter is ended before the canvas it paints on is replaced; a second "size"
      // discards everything drawn so far.
      painter.reset();
      canvas = QImage(static_cast<int>(*width), static_cast<int>(*height), QImage::Format_RGB32);
      canvas.fill(ToQColor(0xFF00FF));
      painter.emplace(&canvas);
      // The pen stays off except while "line" draws, which sets its own and clears it afterwards.
      painter->setPen(Qt::NoPen);
      continue;
    }
    if (op == "depth") {
      auto d = num(1);
      if (!d || (*d != 8 && *d != 24)) return Bad(n, "depth is 8 or 24");
      depth = static_cast<int>(*d);
      continue;
    }
    // Every drawing command needs a canvas, so "size" must precede them.
    if (!painter) return Bad(n, "\"size\" must come first");
    QPainter& p = *painter;
    if (op == "fill") {
      auto k = col(1);
      if (!k) return Bad(n, "fill needs a colour #RRGGBB");
      p.fillRect(canvas.rect(), ToQColor(*k));
    } else if (op == "rect" || op == "frame" || op == "ellipse" || op == "vgradient" || op == "hgradient") {
      auto x = num(1), y = num(2), rw = num(3), rh = num(4);
      auto k = col(5);
      if (!x || !y || !rw || !rh || !k) return Bad(n, op + " needs x y width height #RRGGBB");
      const QRect area(static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*rw), static_cast<int>(*rh));
      // A zero or negative width or height draws nothing and is not an error.
      if (area.isEmpty()) continue;
      if (op == "rect") {
        p.fillRect(area, ToQColor(*k));
      } else if (op == "frame") {
        // Thickness defaults to 1 and is clamped to 1..4096; a malformed sixth word also gives 1
        // rather than an error.
        const int t = static_cast<int>(std::clamp(num(6).value_or(1), 1L, kMaxPictureSide));
        const QColor c = ToQColor(*k);
        // Four strips inside the area: top, bottom, left, right. For "frame 0 0 10 6 #000000 2"
        // the top strip covers rows 0-1 and the bottom strip rows 4-5.
        p.fillRect(area.x(), area.y(), area.width(), t, c);
        p.fillRect(area.x(), area.y() + area.height() - t, area.width(), t, c);
        p.fillRect(area.x(), area.y(), t, area.height(), c);
        p.fillRect(area.x() + area.width() - t, area.y(), t, area.height(), c);
      } else if (op == "ellipse") {
        // As a path: QPainter's aliased drawEllipse comes out a pixel short.
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(area));
        p.fillPath(ellipse, ToQColor(*k));
      } else {
        auto k2 = col(6);
        if (!k2) return Bad(n, op + " needs a second colour");
        // From the centre of the first pixel row (column) to that of the last,
        // so both ends carry their colour exactly.
        const QRectF c = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
        // vgradient runs top to bottom, hgradient left to right.
        QLinearGradient ramp = op == "vgradient" ? QLinearGradient(c.topLeft(), c.bottomLeft())
                                                 : QLinearGradient(c.topLeft(), c.topRight());
        ramp.setColorAt(0, ToQColor(*k));
        ramp.setColorAt(1, ToQColor(*k2));
        p.fillRect(area, ramp);
      }
    } else if (op == "line") {
      auto x0 = num(1), y0 = num(2), x1 = num(3), y1 = num(4);
      auto k = col(5);
      if (!x0 || !y0 || !x1 || !y1 || !k) return Bad(n, "line needs x0 y0 x1 y1 #RRGGBB");
      // Same thickness rule as "frame".
      const long t = std::clamp(num(6).value_or(1), 1L, kMaxPictureSide);
      // Through the pixel centres; square caps cover both end pixels.
      p.setPen(QPen(ToQColor(*k), static_cast<qreal>(t), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      p.drawLine(QPointF(static_cast<qreal>(*x0) + 0.5, static_cast<qreal>(*y0) + 0.5),
                 QPointF(static_cast<qreal>(*x1) + 0.5, static_cast<qreal>(*y1) + 0.5));
      p.setPen(Qt::NoPen);
    } else if (op == "polygon") {
      auto k = col(1);
      // The words are the command, the colour and then x y pairs, so at least 8 words with an even
      // count after the first two: "polygon #000000 0 0 4 0 0 4" is the smallest.
      if (!k || w.size() < 8 || (w.size() - 2) % 2 != 0) return Bad(n, "polygon needs #RRGGBB and three or more x y pairs");
      QPainterPath polygon;
      // With odd-even filling, areas the outline covers twice when it crosses itself stay
      // unfilled.
      polygon.setFillRule(Qt::OddEvenFill);
      QPolygonF points;
      for (std::size_t i = 2; i + 1 < w.size(); i += 2) {
        auto px = Coordinate(w[i]), py = Coordinate(w[i + 1]);
        if (!px || !py) return Bad(n, "polygon point is not a number");
        points << QPointF(static_cast<qreal>(*px), static_cast<qreal>(*py));
      }
      polygon.addPolygon(points);
      // Closing joins the last point back to the first.
      polygon.closeSubpath();
      p.fillPath(polygon, ToQColor(*k));
    } else {
      return Bad(n, "unknown picture command \"" + op + "\"");
    }
  }
  // A script without a "size" line, including an empty one, is refused.
  if (!painter) return MakeError(ERROR_INVALID_DATA, "the picture has no \"size\" line");
  // Ending the painter finishes all drawing before the canvas is converted and encoded.
  painter.reset();
  // Grey by the usual luma weights; the writer gives it a 256-entry grey table.
  return EncodeBmp(depth == 8 ? canvas.convertToFormat(QImage::Format_Grayscale8) : canvas);
}

// ---- strings ----

Result<std::vector<StringSource>> StringsFromTsv(std::string_view tsv) {
  // The first non-comment line is the header, "id", the base language and any further languages;
  // each later row gives an id and one text per language column. One StringSource comes out per
  // non-empty cell, so "7\tTitle\tTitel" under "id\ten\tde" gives {7, en, Title} and {7, de,
  // Titel}, while an empty or missing column leaves that language out.
  std::vector<StringSource> out;
  std::vector<std::string> languages;
  std::set<std::uint32_t> seen;
  int n = 0;
  for (std::string_view line : platform::SplitLines(tsv)) {
    ++n;
    // A comment needs '#' in the very first column here; an indented '#' is read as a row and
    // fails the id check.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char ch = line[i];
      if (ch == '\t') {
        cells.push_back(std::move(cell));
        cell.clear();
      } else if (ch == '\\' && i + 1 < line.size()) {
        char e = line[++i];
        if (e == 'n') cell += '\n';
        else if (e == 't') cell += '\t';
        else if (e == 'r') cell += '\r';
        else if (e == '\\') cell += '\\';
        else return Bad(n, std::string("unknown escape \\") + e);
      } else {
        cell += ch;
      }
    }
    // The text after the last tab is a cell too, so "7\tTitle" has two cells.
    cells.push_back(std::move(cell));
    if (languages.empty()) {
      if (cells.size() < 2 || cells[0] != "id" || cells[1] != kBaseLanguage)
        return Bad(n, "the header must be \"id<TAB>en\" followed by further languages");
      // The languages are the header cells after "id"; column k of a row belongs to languages[k -
      // 1].
      languages.assign(cells.begin() + 1, cells.end());
      continue;
    }
    auto id = Number(cells[0]);
    if (!id || *id < 0 || *id > 0xFFFF) return Bad(n, "\"" + cells[0] + "\" is not a string id from 0 to 65535");
    if (!seen.insert(static_cast<std::uint32_t>(*id)).second) return Bad(n, "string " + cells[0] + " is defined twice");
    // A row may have fewer columns than the header, but not more.
    if (cells.size() > languages.size() + 1) return Bad(n, "more columns than languages in the header");
    // Every row needs base-language text; translations are optional.
    if (cells.size() < 2 || cells[1].empty()) return Bad(n, "string " + cells[0] + " has no \"en\" text");
    for (std::size_t k = 1; k < cells.size(); ++k)
      if (!cells[k].empty()) out.push_back({static_cast<std::uint32_t>(*id), languages[k - 1], cells[k]});
  }
  return out;
}

// ---- menus ----

Result<MenuTemplate> MenuFromText(std::string_view text) {
  // "popup TEXT" opens a submenu, "item ID TEXT" adds a command, "separator" a divider and "end"
  // closes the innermost pop-up. The stack holds the item lists being filled, the top level at the
  // bottom and the list being appended to on top.
  MenuTemplate menu;
  std::vector<std::vector<MenuItem>*> stack{&menu.items};
  int n = 0;
  for (std::string_view raw : platform::SplitLines(text)) {
    ++n;
    std::string_view line = raw;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    if (line.empty() || line[0] == '#') continue;
    // Only a space ends the keyword; the rest keeps any further spaces, so pop-up and item texts
    // may contain them.
    std::size_t sp = line.find(' ');
    std::string_view op = line.substr(0, sp);
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    if (op == "popup") {
      stack.back()->push_back(MenuItem{0, std::string(rest), false, {}});
      // The stack starts at size 1 and this check runs before the new level is pushed, so at most
      // eight pop-ups nest and a ninth is refused.
      if (stack.size() > 8) return Bad(n, "pop-ups nested too deeply");
      // Only the top list is ever appended to, so the lists below do not move and the pointers
      // into them stay valid until they are on top again.
      stack.push_back(&stack.back()->back().children);
    } else if (op == "item") {
      std::size_t sp2 = rest.find(' ');
      auto id = Number(rest.substr(0, sp2));
      // The text is everything after the id's space: "item 40001 &About" gives id 40001 and text
      // "&About".
      if (!id || sp2 == std::string_view::npos) return Bad(n, "item needs a command id and a text");
      stack.back()->push_back(MenuItem{static_cast<std::int32_t>(*id), std::string(rest.substr(sp2 + 1)), false, {}});
    } else if (op == "separator") {
      stack.back()->push_back(MenuItem{0, {}, true, {}});
    } else if (op == "end") {
      if (stack.size() == 1) return Bad(n, "\"end\" without \"popup\"");
      // A pop-up with no items or separators is refused when it is closed.
      if (stack.back()->empty()) return Bad(n, "empty pop-up");
      stack.pop_back();
    } else {
      return Bad(n, "unknown menu line \"" + std::string(op) + "\"");
    }
  }
  // An open pop-up at the end of the text is an error, not closed implicitly.
  if (stack.size() != 1) return MakeError(ERROR_INVALID_DATA, "a pop-up is not closed with \"end\"");
  return menu;
}

// ---- a whole folder ----

namespace {
Result<std::string> ReadText(const std::filesystem::path& p) {
  // The bytes are taken unchanged; no decoding or line-ending conversion happens.
  auto bytes = platform::ReadWholeFile(p);
  if (!bytes) return bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

Error InFile(const std::filesystem::path& p, const Error& e) { return MakeError(e.code, p.string() + ": " + e.message); }

// A missing folder gives no files rather than an error, so each subfolder of a source tree is
// optional; the extension must match exactly, so ".PIC" is not taken.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir, std::string_view ext) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());  // the same bytes on every build
  return out;
}

// "101-version.pic" -> 101.
std::optional<std::uint32_t> LeadingId(const std::string& stem) {
  // The digits must end the stem or be followed by '-' or '_': "101" and "101_x" give 101, "101x"
  // and "x101" nothing, and ids above 65535 are refused.
  std::size_t end = 0;
  while (end < stem.size() && std::isdigit(static_cast<unsigned char>(stem[end]))) ++end;
  if (end == 0 || (end < stem.size() && stem[end] != '-' && stem[end] != '_')) return std::nullopt;
  auto v = Number(std::string_view(stem).substr(0, end));
  if (!v || *v > 0xFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}
}  // namespace

Result<std::vector<std::uint8_t>> CompileLibraryFolder(const std::filesystem::path& folder,
                                                       std::string_view language) {
  // Each part is optional, strings.tsv and each subfolder alike; the first failing file ends the
  // build with its error, so no partial library is returned.
  LibraryBuilder lib;
  const auto strings_path = folder / "strings.tsv";
  std::error_code exists_ec;
  if (std::filesystem::exists(strings_path, exists_ec)) {
    auto tsv = ReadText(strings_path);
    if (!tsv) return InFile(strings_path, tsv.error());
    auto strings = StringsFromTsv(*tsv);
    if (!strings) return InFile(strings_path, strings.error());
    // Only base-language text and the requested language's text go into the library: a build for
    // "de" holds the English and German strings, so each string keeps its base text.
    for (const StringSource& s : *strings)
      if (s.language == kBaseLanguage || s.language == language) lib.AddString(s.id, s.language, s.text);
  }

  for (const auto& p : FilesIn(folder / "dialogs", ".ui")) {
    auto xml = ReadText(p);
    if (!xml) return InFile(p, xml.error());
    // The dialog is named after the file stem.
    auto dialog = DialogFromUi(*xml, p.stem().string());
    if (!dialog) return InFile(p, dialog.error());
    lib.AddDialog(*dialog);
  }
  std::set<std::uint32_t> bitmap_ids;
  // .pic files are taken before .bmp files and one id set covers both, so "101-a.pic" and
  // "101-b.bmp" clash as a duplicate.
  for (const char* ext : {".pic", ".bmp"}) {
    for (const auto& p : FilesIn(folder / "pictures", ext)) {
      auto id = LeadingId(p.stem().string());
      if (!id) return MakeError(ERROR_INVALID_DATA, p.string() + ": the file name must start with the bitmap id");
      if (!bitmap_ids.insert(*id).second)
        return MakeError(ERROR_INVALID_DATA, p.string() + ": bitmap " + std::to_string(*id) + " is defined twice");
      if (p.extension() == ".bmp") {
        auto bytes = platform::ReadWholeFile(p);
        if (!bytes) return InFile(p, bytes.error());
        lib.AddBitmap(*id, *bytes);
      } else {
        auto script = ReadText(p);
        if (!script) return InFile(p, script.error());
        auto bmp = PictureFromScript(*script);
        if (!bmp) return InFile(p, bmp.error());
        lib.AddBitmap(*id, *bmp);
      }
    }
  }
  for (const auto& p : FilesIn(folder / "menus", ".menu")) {
    auto text = ReadText(p);
    if (!text) return InFile(p, text.error());
    auto menu = MenuFromText(*text);
    if (!menu) return InFile(p, menu.error());
    // The menu is named after the file stem.
    lib.AddMenu(p.stem().string(), *menu);
  }
  std::error_code ec;
  // Each regular file under data/ is taken whatever its extension and stored under its stem, so
  // "curve.bin" becomes the entry "curve".
  if (std::filesystem::is_directory(folder / "data", ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder / "data", ec))
      if (e.is_regular_file()) files.push_back(e.path());
    // Sorted, like FilesIn, so the entries are added in the same order on every build.
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
      // A picture script among the data is stored as the BMP it draws.
      if (p.extension() == ".pic") {
        auto script = ReadText(p);
        if (!script) return InFile(p, script.error());
        auto bmp = PictureFromScript(*script);
        if (!bmp) return InFile(p, bmp.error());
        lib.AddData(p.stem().string(), *bmp);
      } else {
        auto bytes = platform::ReadWholeFile(p);
        if (!bytes) return InFile(p, bytes.error());
        lib.AddData(p.stem().string(), *bytes);
      }
    }
  }
  return lib.Serialize();
}

}  // namespace klm::res::tools
