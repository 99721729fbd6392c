/*
 * Reads DEVMODE files, edits them and turns them into summaries or field listings for the devmode
 * commands. ReadDevmodeFile pads and checks a file's bytes, and HeaderWarning flags a header the
 * driver would pass over. ApplyEdits copies the bytes into a driver::Devmode, changes the
 * requested public fields and application-block requests, and copies the whole structure back only
 * when every edit was valid. ChoosePaper and Summary work on the structure itself, while
 * PrintDevmode lists whatever DecodeDevmode finds in raw bytes.
 */
#include "tools/klm71/devmode_file.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "driver-ui/core/devmode_copy.h"
#include "driver-ui/layout/devmode_fields.h"

#include "platform/win_errors.h"
#include "tools/klm71/output.h"

namespace klm::cli {
namespace {

namespace kd = klm::driver;

// The public fields are read and written as the 16-bit words they are.
std::uint16_t Word(std::int16_t field) { return static_cast<std::uint16_t>(field); }

// Splits on commas and ORs in one flag per word, with "none" adding nothing; "every,mirror" gives
// CUT_EVERY | CUT_MIRROR. An empty word, as from "every,,mirror" or a trailing comma, matches
// nothing and is an error, as is any word not listed.
Result<std::uint32_t> CutFlags(const std::string& words) {
  std::uint32_t flags = 0;
  std::size_t start = 0;
  // `start` may equal the size, so the text after a final comma is still read, as an empty word.
  while (start <= words.size()) {
    const std::size_t end = words.find(',', start);
    const std::string word = words.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (word == "every") flags |= kd::CUT_EVERY;
    else if (word == "mirror") flags |= kd::CUT_MIRROR;
    else if (word == "no-end-cut") flags |= kd::CUT_NOT_AT_END;
    else if (word == "tail-cut") flags |= kd::CUT_TAIL;
    else if (word != "none")
      return MakeError(ERROR_INVALID_PARAMETER,
                       "--cut: \"" + word + "\" is not one of every, mirror, no-end-cut, tail-cut, none");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return flags;
}

}  // namespace

Result<std::vector<std::uint8_t>> ReadDevmodeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return MakeError(ERROR_FILE_NOT_FOUND, "cannot read " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kd::kDevmodeHeaderSize)
    return MakeError(ERROR_INVALID_DATA, path + " is too short to be a DEVMODE");
  // The true file length is kept before padding, so the header's stated size is checked against
  // what the file held, not against the padded buffer.
  const std::size_t read = bytes.size();
  // The driver reads the private part it expects; pad so it never reads past the file.
  if (bytes.size() < kd::kDriverDevmodeSize) bytes.resize(kd::kDriverDevmodeSize, 0);
  kd::Devmode header;
  kd::DevmodeFromBytes(bytes, header);
  // Example: dmSize 220 and dmDriverExtra 276 state 496 bytes, so a 300-byte file is refused even
  // though padding has already made the buffer 496 long.
  const std::size_t stated = std::size_t{header.pub.dmSize} + header.pub.dmDriverExtra;
  if (read < stated)
    return MakeError(ERROR_INVALID_DATA, path + " holds " + std::to_string(read) + " bytes but its header says " +
                                             std::to_string(stated));
  return bytes;
}

std::optional<std::string> HeaderWarning(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto header = kd::ReadDevmodeHeader(bytes);
  // A header that cannot be read at all is reported as dmSize 0.
  if (header && header->size >= kd::kDevmodeHeaderSize) return std::nullopt;
  return path + ": dmSize " + std::to_string(header ? header->size : 0) + " is shorter than a DEVMODE header (" +
         std::to_string(kd::kDevmodeHeaderSize) + " bytes); the driver cannot use it and answers with the printer's "
         "defaults";
}

void ChoosePaper(kd::Devmode& d, int id, std::u16string_view form_name) {
  d.pub.dmPaperSize = static_cast<std::int16_t>(id);
  // At most kFormNameChars - 1 characters are kept and the whole field is zeroed first, so the
  // name always ends with a terminating zero and leaves nothing of a longer old name.
  const std::u16string_view form = form_name.substr(0, kd::kFormNameChars - 1);
  std::fill(std::begin(d.pub.dmFormName), std::end(d.pub.dmFormName), u'\0');
  std::copy(form.begin(), form.end(), d.pub.dmFormName);
  // Example: dmFields holding DM_PAPERLENGTH | DM_COPIES comes out as DM_COPIES | DM_PAPERSIZE |
  // DM_FORMNAME.
  d.pub.dmFields = (d.pub.dmFields | kd::DM_PAPERSIZE | kd::DM_FORMNAME) & ~(kd::DM_PAPERLENGTH | kd::DM_PAPERWIDTH);
}

Status ApplyEdits(std::vector<std::uint8_t>& bytes, const DevmodeEdits& e) {
  kd::Devmode d;
  // The edits work on a copy of the bytes; `bytes` itself changes only at the final memcpy, so
  // every error return leaves it untouched.
  if (!kd::DevmodeFromBytes(bytes, d)) return MakeError(ERROR_INVALID_PARAMETER, "a DEVMODE needs 496 bytes");
  // A value of 0 or less leaves the field and its flag alone, so a public field can only be set to
  // a positive number.
  auto field = [&d](int value, std::int16_t& target, std::uint32_t bit) {
    if (value <= 0) return;
    target = static_cast<std::int16_t>(value);
    d.pub.dmFields |= bit;
  };
  field(e.paper_size, d.pub.dmPaperSize, kd::DM_PAPERSIZE);
  field(e.paper_length, d.pub.dmPaperLength, kd::DM_PAPERLENGTH);
  field(e.paper_width, d.pub.dmPaperWidth, kd::DM_PAPERWIDTH);
  field(e.copies, d.pub.dmCopies, kd::DM_COPIES);
  field(e.orientation, d.pub.dmOrientation, kd::DM_ORIENTATION);

  kd::AppExtension& ext = d.priv.Ext;
  // Collects this call's request bits; ExtSize and ExtRequest are touched only when at least one
  // request is given, and new bits are ORed onto any the file already held.
  std::uint16_t request = 0;
  if (e.request_paper >= 0) {
    ext.ExtPaperId = static_cast<std::uint16_t>(e.request_paper);
    request |= kd::EXT_PAPER_ID;
  }
  if (e.request_length_dots >= 0) {
    ext.ExtLength = static_cast<std::uint32_t>(e.request_length_dots);
    request |= kd::EXT_LENGTH;
  }
  // Both feed units share ExtFeed, so giving both is refused before either is written.
  if (e.request_feed_dots >= 0 && e.request_feed_mm >= 0)
    return MakeError(ERROR_INVALID_PARAMETER, "give the feed in dots or in millimetres, not both");
  if (e.request_feed_mm >= 0) {
    ext.ExtFeed = static_cast<std::uint16_t>(e.request_feed_mm);
    request |= kd::EXT_FEED_MM;
  }
  if (e.request_feed_dots >= 0) {
    ext.ExtFeed = static_cast<std::uint16_t>(e.request_feed_dots);
    request |= kd::EXT_FEED_DOTS;
  }
  if (e.request_split >= 0) {
    if (e.request_split < 1 || e.request_split > 4)
      return MakeError(ERROR_INVALID_PARAMETER, "--split takes 1 to 4 parts across");
    ext.ExtSplit = static_cast<std::uint16_t>(e.request_split);
    request |= kd::EXT_SPLIT;
  }
  if (!e.request_cut.empty()) {
    auto flags = CutFlags(e.request_cut);
    if (!flags) return flags.error();
    ext.ExtCutFlags = *flags;
    request |= kd::EXT_CUT_FLAGS;
  }
  if (request) {
    ext.ExtSize = kd::kAppExtensionSize;
    ext.ExtRequest |= request;
  }
  std::memcpy(bytes.data(), &d, sizeof d);
  return {};
}

// The 16-bit public fields go through Word, so a stored dmPaperSize of -25536 is reported as
// 40000; Unit reads "inch" for any non-zero value.
nlohmann::json Summary(const kd::Devmode& d) {
  const kd::AppExtension& ext = d.priv.Ext;
  return nlohmann::json{{"dmPaperSize", Word(d.pub.dmPaperSize)},
                        {"dmFormName", FieldUtf8(d.pub.dmFormName, kd::kFormNameChars)},
                        {"dmPaperWidth", Word(d.pub.dmPaperWidth)},
                        {"dmPaperLength", Word(d.pub.dmPaperLength)},
                        {"dmOrientation", Word(d.pub.dmOrientation)},
                        {"dmCopies", Word(d.pub.dmCopies)},
                        {"dmYResolution", Word(d.pub.dmYResolution)},
                        {"UserFormatNo", d.priv.UserFormatNo},
                        {"LengthTenthMm", d.priv.LengthTenthMm},
                        {"FeedDots", d.priv.Feed},
                        {"Unit", d.priv.Unit ? "inch" : "mm"},
                        {"AppExtension",
                         {{"ExtValid", ext.ExtValid},
                          {"ExtPaperId", ext.ExtPaperId},
                          {"ExtFeed", ext.ExtFeed},
                          {"ExtSplit", ext.ExtSplit},
                          {"ExtLength", std::uint32_t{ext.ExtLength}},
                          {"ExtCutFlags", std::uint32_t{ext.ExtCutFlags}}}}};
}

int PrintDevmode(const Output& out, const std::string& source, std::span<const std::uint8_t> bytes) {
  auto decoded = driver::DecodeDevmode(bytes);
  if (!decoded) {
    std::cerr << "klm71: " << source << ": " << decoded.error().message << "\n";
    return 1;
  }
  nlohmann::ordered_json pub = nlohmann::ordered_json::object(), priv = nlohmann::ordered_json::object();
  std::ostringstream text;
  text << source << ": " << decoded->byte_count << " bytes, dmSize " << decoded->size
       << ", dmDriverExtra " << decoded->driver_extra << "\n";
  bool private_header = false;
  for (const auto& f : decoded->fields) {
    // The "private part:" line is written once, just before the first field marked private.
    if (f.in_private && !private_header) {
      text << "private part:\n";
      private_header = true;
    }
    auto& part = f.in_private ? priv : pub;
    text << "  " << f.name << " = ";
    if (const auto* n = std::get_if<std::int64_t>(&f.value)) {
      part[f.name] = *n;
      text << *n;
      // Values above 9 also get their hex form, so 256 prints as "256 (0x100)"; negative values
      // print without one.
      if (*n > 9) {
        char hex[24];
        std::snprintf(hex, sizeof hex, " (0x%llX)", static_cast<unsigned long long>(*n));
        text << hex;
      }
    } else {
      const auto& s = std::get<std::string>(f.value);
      part[f.name] = s;
      text << '"' << s << '"';
    }
    text << "\n";
  }
  if (!decoded->missing.empty()) {
    text << "not present:";
    for (const auto& m : decoded->missing) text << " " << m;
    text << "\n";
  }
  // The JSON form carries the same fields split into public and private objects, in decoding order
  // since ordered_json keeps insertion order; the text built above is then dropped.
  if (out.json) {
    std::cout << nlohmann::ordered_json{{"file", source}, {"bytes", decoded->byte_count}, {"public", pub},
                      {"private", priv}, {"missing", decoded->missing}}
                     .dump(2)
              << "\n";
  } else {
    std::cout << text.str();
  }
  return 0;
}

}  // namespace klm::cli
