#include "tools/klm71/cups_ppd.h"

#include "tools/klm71/cups_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include <cups/cups.h>

#include "paper-data/length_units.h"

namespace klm::cli {
namespace {

// CUPS keeps option keywords in 41 bytes and translations in 81, terminators included.
constexpr std::size_t kMaxKeyword = 40;
constexpr std::size_t kMaxTranslationBytes = 80;

// Points with at most two decimals ("34.02", "283.5", "72").
std::string Points(std::int64_t tenth_mm) {
  const std::int64_t hundredths = units::HundredthPointsFromTenthMm(std::max<std::int64_t>(tenth_mm, 0));
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

bool KeywordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// The byte count of the UTF-8 character `lead` starts, 0 for a byte that starts none.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// What CUPS reads back from the PPD's text: points as a float.
float PointsRead(std::int64_t tenth_mm) { return std::strtof(Points(tenth_mm).c_str(), nullptr); }

// Points to 2540ths of an inch, rounded as CUPS's own conversion does.
int PwgFromPoints(float points) { return static_cast<int>((points * 2540 + 36) / 72); }

// The imageable area as written, in 0.1 mm from the lower left corner.
// Margins never cross, so a record with odd values still gives an area
// inside the paper.
struct Area {
  std::int32_t left, bottom, right, top;
};
Area AreaOf(const PpdPaper& p) {
  Area a;
  a.left = std::clamp(p.left_tenth_mm, 0, p.width_tenth_mm);
  a.right = std::clamp(p.width_tenth_mm - p.right_tenth_mm, a.left, p.width_tenth_mm);
  a.bottom = std::clamp(p.bottom_tenth_mm, 0, p.length_tenth_mm);
  a.top = std::clamp(p.length_tenth_mm - p.top_tenth_mm, a.bottom, p.length_tenth_mm);
  return a;
}

bool FullBleed(const PpdPaper& p) {
  const Area a = AreaOf(p);
  return a.left == 0 && a.bottom == 0 && a.right == p.width_tenth_mm && a.top == p.length_tenth_mm;
}

// The names a paper's size may have in CUPS's media table, best first, read
// as its checker reads the PPD (floats from the written points), so the two
// never disagree. The later ones tell apart papers of one size: the checker
// takes a "." qualifier after most names, and for a standard size lying
// across it takes the name with or without "Rotated" and nothing else.
std::vector<std::string> SizeNames(const PpdPaper& p) {
  const float width = PointsRead(p.width_tenth_mm), length = PointsRead(p.length_tenth_mm);
  const bool across = width > length;
  const bool bleed = FullBleed(p);
  const std::string qualifier = ".P" + std::to_string(p.id);
  const int short_side = PwgFromPoints(across ? length : width), long_side = PwgFromPoints(across ? width : length);
  // Without libcups no size has a standard name; each gets a self-describing one.
  const auto cups = LoadCupsLibrary();
  const pwg_media_t* media = cups ? (*cups)->media_for_size(short_side, long_side) : nullptr;
  // Only a size within a point of a standard one counts as that one.
  if (media && (std::abs(media->width - short_side) > 34 || std::abs(media->length - long_side) > 34)) media = nullptr;
  if (media && media->ppd && !(media->ppd[0] >= 'a' && media->ppd[0] <= 'z')) {
    const std::string name = media->ppd;
    if (!across) {
      const std::string first = bleed ? name + ".Fullbleed" : name;
      return {first, first + qualifier};
    }
    const std::string rotated = name == "DoublePostcardRotated" ? "DoublePostcard" : name + "Rotated";
    if (bleed) return {rotated + ".Fullbleed", rotated + ".Fullbleed" + qualifier};
    return {rotated, name};
  }
  // Sides within a tenth of a point of a whole point count as that point.
  const auto whole = [](float v) { return std::fabs(v - std::ceil(v)) < 0.1f ? std::ceil(v) : v; };
  const float w = whole(width), l = whole(length);
  char text[64];
  if (std::fmod(w, 9.0) == 0.0 && std::fmod(l, 9.0) == 0.0)
    std::snprintf(text, sizeof text, "%gx%g", w / 72.0, l / 72.0);
  else
    std::snprintf(text, sizeof text, "%.0fx%.0fmm", width / 72.0 * 25.4, length / 72.0 * 25.4);
  std::string name = text;
  if (bleed) name += ".Fullbleed";
  else if (across) name += ".Transverse";
  return {name, name + qualifier};
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string YesNo(bool value) { return value ? "True" : "False"; }

// A PickOne or Boolean option whose choices carry no PostScript: only the
// queue's chosen values matter, read back by "klm71 cups options".
struct UiOption {
  std::string keyword, text, type, default_choice;
  std::vector<std::pair<std::string, std::string>> choices;  // keyword, translation
};

void WriteOption(std::ostream& o, const UiOption& option, int order) {
  o << "*OpenUI *" << option.keyword << "/" << PpdTranslation(option.text) << ": " << option.type << "\n"
    << "*OrderDependency: " << order << " AnySetup *" << option.keyword << "\n"
    << "*Default" << option.keyword << ": " << option.default_choice << "\n";
  for (const auto& [choice, text] : option.choices)
    o << "*" << option.keyword << " " << choice << "/" << PpdTranslation(text) << ": \"\"\n";
  o << "*CloseUI: *" << option.keyword << "\n";
}

UiOption Boolean(std::string keyword, std::string text, bool value) {
  return {std::move(keyword), std::move(text), "Boolean", YesNo(value), {{"True", "On"}, {"False", "Off"}}};
}

}  // namespace

std::string PpdTranslation(std::string_view text) {
  std::string out;
  std::size_t bytes = 0;  // as CUPS counts them, after the hex quotes are read
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = Utf8Length(lead);
    bool valid = n != 0 && i + n <= text.size();
    for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!valid) n = 1;
    const std::size_t adds = valid ? n : 1;
    if (bytes + adds > kMaxTranslationBytes) break;
    bytes += adds;
    if (!valid) {
      out += '?';
    } else if (lead < 0x20 || lead == 0x7F || lead == ':' || lead == '<' || lead == '>' || lead == '"') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", lead);
      out += hex;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

PwgSize PwgSizeOf(const PpdPaper& paper) {
  return {PwgFromPoints(PointsRead(paper.width_tenth_mm)), PwgFromPoints(PointsRead(paper.length_tenth_mm))};
}

std::vector<std::string> PaperKeywords(const std::vector<PpdPaper>& papers) {
  std::vector<std::string> keywords;
  std::set<std::string> taken;  // CUPS compares choices without regard to case
  for (const auto& paper : papers) {
    const std::vector<std::string> names = SizeNames(paper);
    std::string keyword = names.back();
    for (const std::string& name : names) {
      if (taken.count(Lower(name)) > 0) continue;
      keyword = name;
      break;
    }
    // A third paper of one size lying across: unique, though the checker warns.
    while (taken.count(Lower(keyword)) > 0) keyword += "_";
    taken.insert(Lower(keyword));
    keywords.push_back(keyword);
  }
  return keywords;
}

std::vector<std::string> LegacyPaperKeywords(const std::vector<PpdPaper>& papers) {
  std::vector<std::string> keywords;
  std::set<std::string> taken;
  for (const auto& paper : papers) {
    std::string keyword;
    bool ascii = true;
    for (char c : paper.name) {
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      if (KeywordChar(c) && keyword.size() < kMaxKeyword) keyword += c;
    }
    // A name with letters a keyword cannot hold would lose them, which misleads;
    // "Custom" is CUPS's own name for the custom page size.
    if (!ascii || keyword.empty() || keyword == "Custom" || taken.count(keyword) > 0)
      keyword = "Paper" + std::to_string(paper.id);
    while (taken.count(keyword) > 0) keyword += "_";
    taken.insert(keyword);
    keywords.push_back(keyword);
  }
  return keywords;
}

std::string FormatPpd(const PpdInput& input) {
  const std::vector<std::string> keywords = PaperKeywords(input.papers);
  std::size_t default_paper = 0;
  for (std::size_t i = 0; i < input.papers.size(); ++i)
    if (input.papers[i].id == input.defaults.paper_id) default_paper = i;
  const std::string default_keyword = keywords.empty() ? std::string("Paper0") : keywords[default_paper];
  const std::string nick = input.model_name.substr(0, 31);

  std::ostringstream o;
  o << "*PPD-Adobe: \"4.3\"\n"
    << "*% Made by \"klm71 cups ppd\" from the driver's paper list; made again after papers change.\n"
    << "*FormatVersion: \"4.3\"\n"
    << "*FileVersion: \"" << input.version << "\"\n"
    << "*LanguageVersion: English\n"
    << "*LanguageEncoding: UTF-8\n"
    << "*PCFileName: \"KLM71.PPD\"\n"
    << "*Manufacturer: \"Koravel\"\n"
    << "*Product: \"(" << input.model_name << ")\"\n"
    << "*ModelName: \"" << input.model_name << "\"\n"
    << "*ShortNickName: \"" << nick << "\"\n"
    << "*NickName: \"" << input.model_name << ", klm71 " << input.version << "\"\n"
    << "*PSVersion: \"(3010.000) 0\"\n"
    << "*LanguageLevel: \"3\"\n"
    << "*ColorDevice: False\n"
    << "*DefaultColorSpace: Gray\n"
    << "*FileSystem: False\n"
    << "*Throughput: \"1\"\n"
    << "*LandscapeOrientation: Plus90\n"
    << "*TTRasterizer: Type42\n"
    // The driver makes the copies (dmCopies, up to 9999) and collates them.
    << "*cupsManualCopies: False\n"
    << "*HWMargins: 0 0 0 0\n";
  // Every document type goes to the one filter, which refuses the job.
  if (!input.filter.empty() && input.filter.find_first_of("\"\r\n") == std::string::npos)
    o << "*cupsFilter: \"*/* 0 " << input.filter << "\"\n";

  // PageSize and PageRegion are the same list; the areas and dimensions follow it.
  for (const char* option : {"PageSize", "PageRegion"}) {
    o << "*OpenUI *" << option << "/Paper: PickOne\n"
      << "*OrderDependency: 10 AnySetup *" << option << "\n"
      << "*Default" << option << ": " << default_keyword << "\n";
    for (std::size_t i = 0; i < input.papers.size(); ++i) {
      const PpdPaper& p = input.papers[i];
      o << "*" << option << " " << keywords[i] << "/" << PpdTranslation(p.name) << ": \"<</PageSize["
        << Points(p.width_tenth_mm) << " " << Points(p.length_tenth_mm) << "]/ImagingBBox null>>setpagedevice\"\n";
    }
    o << "*CloseUI: *" << option << "\n";
  }
  o << "*DefaultImageableArea: " << default_keyword << "\n";
  for (std::size_t i = 0; i < input.papers.size(); ++i) {
    const PpdPaper& p = input.papers[i];
    const Area a = AreaOf(p);
    o << "*ImageableArea " << keywords[i] << "/" << PpdTranslation(p.name) << ": \"" << Points(a.left) << " "
      << Points(a.bottom) << " " << Points(a.right) << " " << Points(a.top) << "\"\n";
  }
  o << "*DefaultPaperDimension: " << default_keyword << "\n";
  for (std::size_t i = 0; i < input.papers.size(); ++i) {
    const PpdPaper& p = input.papers[i];
    o << "*PaperDimension " << keywords[i] << "/" << PpdTranslation(p.name) << ": \"" << Points(p.width_tenth_mm)
      << " " << Points(p.length_tenth_mm) << "\"\n";
  }
  if (input.custom) {
    const PpdCustomRange& c = *input.custom;
    o << "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"\n"
      << "*ParamCustomPageSize Width: 1 points " << Points(c.min_width_tenth_mm) << " "
      << Points(c.max_width_tenth_mm) << "\n"
      << "*ParamCustomPageSize Height: 2 points " << Points(c.min_length_tenth_mm) << " "
      << Points(c.max_length_tenth_mm) << "\n"
      << "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
      << "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
      << "*ParamCustomPageSize Orientation: 5 int 0 0\n"
      << "*MaxMediaWidth: \"" << Points(c.max_width_tenth_mm) << "\"\n"
      << "*MaxMediaHeight: \"" << Points(c.max_length_tenth_mm) << "\"\n";
  }

  o << "*OpenUI *Resolution/Resolution: PickOne\n"
    << "*OrderDependency: 20 AnySetup *Resolution\n"
    << "*DefaultResolution: 300dpi\n"
    << "*Resolution 300dpi/300 dpi: \"<</HWResolution[300 300]>>setpagedevice\"\n"
    << "*CloseUI: *Resolution\n"
    << "*OpenUI *Collate/Collate copies: Boolean\n"
    << "*OrderDependency: 20 AnySetup *Collate\n"
    << "*DefaultCollate: " << YesNo(input.defaults.collate) << "\n"
    << "*Collate True/On: \"<</Collate true>>setpagedevice\"\n"
    << "*Collate False/Off: \"<</Collate false>>setpagedevice\"\n"
    << "*CloseUI: *Collate\n";

  UiOption cut_every{"KlmCutEvery", "Cut every", "PickOne",
                     input.defaults.cut_every <= 0 ? "None" : std::to_string(std::min(input.defaults.cut_every, kMaxCutEvery)),
                     {{"None", "Do not cut between labels"}, {"1", "Every label"}}};
  for (int n = 2; n <= kMaxCutEvery; ++n) cut_every.choices.emplace_back(std::to_string(n), "Every " + std::to_string(n) + " labels");
  WriteOption(o, cut_every, 30);
  WriteOption(o, Boolean("KlmCutAtEnd", "Cut after the last label", input.defaults.cut_at_end), 30);
  WriteOption(o, Boolean("KlmCutRearBlank", "Cut off the rear blank", input.defaults.cut_rear_blank), 30);
  WriteOption(o, Boolean("KlmMirror", "Mirror image", input.defaults.mirror), 30);
  WriteOption(o, {"KlmQuality", "Print quality", "PickOne", input.defaults.quality == 1 ? "Fine" : "Fast",
                  {{"Fast", "Fast"}, {"Fine", "Fine"}}},
              30);
  o << "*DefaultFont: Courier\n"
    << "*Font Courier: Standard \"(002.004S)\" Standard ROM\n";
  return o.str();
}

}  // namespace klm::cli
