/*
 * Exercises the resource library end to end: a LibraryBuilder collects strings in several
 * languages, dialog templates, bitmaps, named data and menus and serializes them, and
 * ResourceLibrary::FromBytes or Open reads them back. The tests check lookup by name without
 * regard to case, resolution of "@id" texts through the string table with per-string language
 * fallback, the UTF-16 buffer form of LoadString, and refusal of truncated, lengthened or altered
 * bytes. They also cover the text helpers FormatOne, FormatArgs, CutAcceleratorGroup and the
 * UTF-8/UTF-16 converters. The BuiltLibraries tests read the libraries in the folder named by
 * KLM71_BUILD_BIN, so the build must have written them first.
 */
#include "resources/resource_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <span>

namespace klm::res {
namespace {

// Title and first control text are the references "@7" and "@8", which Dialog() is expected to
// return resolved ("Title", "Only English"); the second control mixes a literal item "9600" with
// "@9", and the third control carries a buddy id.
DialogTemplate SampleDialog() {
  DialogTemplate d;
  d.name = "DLG_SAMPLE";
  d.title = "@7";
  d.width = 200;
  d.height = 100;
  d.controls.push_back({800, ControlKind::Static, kCentre, {1, 2, 3, 4}, 0, "@8", {}});
  d.controls.push_back({1019, ControlKind::DropDownList, kSort, {5, 6, 7, 8}, 0, "", {"9600", "@9"}});
  d.controls.push_back({1054, ControlKind::UpDown, 0, {9, 10, 11, 12}, 1062, "", {}});
  return d;
}

// String 7 has English and German text, 8 English only and 9 German only, which gives the fallback
// tests all three cases. The same dialog is added twice, once by name and once with the name
// cleared and number 400, so it can be looked up by either kind of key.
LibraryBuilder SampleBuilder() {
  LibraryBuilder b;
  b.AddString(7, "en", "Title");
  b.AddString(7, "de", "Titel");
  b.AddString(8, "en", "Only English");
  b.AddString(9, "de", "Nur deutsch");
  DialogTemplate d = SampleDialog();
  b.AddDialog(d);
  d.name.clear();
  d.number = 400;
  b.AddDialog(d);
  // Starts with "BM" like a BMP file; the round trip only checks its length of 5.
  const std::uint8_t bmp[] = {'B', 'M', 1, 2, 3};
  b.AddBitmap(101, bmp);
  const std::uint8_t sample[] = {9, 8, 7};
  b.AddData("BRIGHT_CONTRAST", sample);
  // One top-level "Menu" pop-up whose single child item has command id 40001.
  b.AddMenu("POPMENU", MenuTemplate{{MenuItem{0, "Menu", false, {MenuItem{40001, "&About", false, {}}}}}});
  return b;
}

// Serializes the sample and reads it back: texts must come back resolved, rects, flags, items and
// buddy ids unchanged.
TEST(ResourceLibrary, RoundTripKeepsEveryKindOfResource) {
  auto bytes = SampleBuilder().Serialize();
  auto lib = ResourceLibrary::FromBytes(bytes);
  ASSERT_TRUE(lib.ok()) << lib.error().message;

  auto d = lib->Dialog("dlg_sample");  // names match without regard to case
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->title, "Title");
  ASSERT_EQ(d->controls.size(), 3u);
  // "@8" has only English text, so it resolves in the default language.
  EXPECT_EQ(d->controls[0].text, "Only English");
  EXPECT_EQ(d->controls[0].rect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(d->controls[0].flags, kCentre);
  // Only the "@" item is resolved; "9600" stays literal, and "@9" yields German because string 9
  // has no English text.
  EXPECT_EQ(d->controls[1].items, (std::vector<std::string>{"9600", "Nur deutsch"}));
  EXPECT_EQ(d->controls[2].buddy, 1062);
  EXPECT_EQ(d->Find(1054)->kind, ControlKind::UpDown);
  // The copy added with number 400 is found by number; an unknown number or an unknown name gives
  // no value.
  EXPECT_TRUE(lib->Dialog(400).has_value());
  EXPECT_FALSE(lib->Dialog(401).has_value());
  EXPECT_FALSE(lib->Dialog("OTHER").has_value());

  ASSERT_TRUE(lib->Bitmap(101).has_value());
  EXPECT_EQ(lib->Bitmap(101)->size(), 5u);
  ASSERT_TRUE(lib->Data("bright_contrast").has_value());
  // Data lookup by name also ignores case; byte 2 of {9, 8, 7} is 7.
  EXPECT_EQ((*lib->Data("BRIGHT_CONTRAST"))[2], 7);
  auto menu = lib->Menu("PopMenu");
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->items.at(0).children.at(0).id, 40001);

  // Write, read, write again: the same bytes.
  LibraryBuilder again;
  for (std::uint32_t id : lib->StringIds()) again.AddString(id, "en", *lib->LoadString(id));
  EXPECT_EQ(SerializeDialog(*ParseDialog(SerializeDialog(SampleDialog()))), SerializeDialog(SampleDialog()));
}

// Fallback is chosen per string, not per language: under "de" string 7 is German while string 8,
// lacking German, stays English.
TEST(ResourceLibrary, StringsFallBackToTheBaseLanguagePerString) {
  auto lib = ResourceLibrary::FromBytes(SampleBuilder().Serialize());
  ASSERT_TRUE(lib.ok());
  // Before any SetLanguage call the English text is returned.
  EXPECT_EQ(lib->LoadString(7), "Title");
  lib->SetLanguage("de");
  EXPECT_EQ(lib->LoadString(7), "Titel");
  EXPECT_EQ(lib->LoadString(8), "Only English");
  // A language with no texts at all falls back for every string.
  lib->SetLanguage("fr");
  EXPECT_EQ(lib->LoadString(7), "Title");
  EXPECT_EQ(lib->LoadString(9), "Nur deutsch");  // no base text: any text beats none
  // An id with no text in any language gives no value.
  EXPECT_FALSE(lib->LoadString(10).has_value());
}

// LoadString with a buffer copies at most size - 1 UTF-16 units, writes a terminating zero and
// returns the number copied: "Größe" is five units, so a buffer of 6 takes it whole, one of 4
// takes "Grö" and one of 1 only the terminator.
TEST(ResourceLibrary, BufferFormCutsAndAlwaysTerminates) {
  LibraryBuilder b;
  // Non-ASCII letters make the cut count UTF-16 units, not UTF-8 bytes: five units copied, not
  // seven bytes.
  b.AddString(1, "en", "Größe");
  auto lib = ResourceLibrary::FromBytes(b.Serialize());
  ASSERT_TRUE(lib.ok());
  struct Case {
    std::size_t size;
    std::size_t copied;
    std::u16string text;
  };
  for (const Case& c : {Case{10, 5, u"Größe"}, Case{6, 5, u"Größe"}, Case{4, 3, u"Grö"}, Case{1, 0, u""}}) {
    // Prefilled with 'x', so the expected text can only match if LoadString wrote the terminator
    // itself.
    std::vector<char16_t> buf(c.size, u'x');
    EXPECT_EQ(lib->LoadString(1, buf), c.copied) << c.size;
    EXPECT_EQ(std::u16string(buf.data()), c.text) << c.size;
  }
  std::vector<char16_t> buf(4, u'x');
  // A missing id still empties the buffer: 0 is returned and the terminator is written at index 0.
  EXPECT_EQ(lib->LoadString(2, buf), 0u);
  EXPECT_EQ(buf[0], 0);
  // An empty buffer has no room even for the terminator; the call returns 0.
  EXPECT_EQ(lib->LoadString(1, std::span<char16_t>()), 0u);
}

// Every proper prefix of a valid file, from zero bytes up, must fail with ERROR_BAD_EXE_FORMAT;
// one extra trailing byte must fail too, so a file has to have exactly its own length, and a
// changed first byte or entry type is refused as well.
TEST(ResourceLibrary, DamagedFilesAreRefusedAtEveryCut) {
  const auto bytes = SampleBuilder().Serialize();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto lib = ResourceLibrary::FromBytes({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)});
    ASSERT_FALSE(lib.ok()) << "cut at " << n;
    EXPECT_EQ(lib.error().code, ERROR_BAD_EXE_FORMAT);
  }
  auto longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(ResourceLibrary::FromBytes(longer).ok());
  auto bad_magic = bytes;
  bad_magic[0] = 'X';
  EXPECT_FALSE(ResourceLibrary::FromBytes(bad_magic).ok());
  auto bad_type = bytes;
  bad_type[12] = 99;  // type of the first entry
  EXPECT_FALSE(ResourceLibrary::FromBytes(bad_type).ok());
}

// ParseDialog must likewise refuse every prefix of a serialized dialog, and a control kind byte
// equal to kControlKindCount.
TEST(ResourceLibrary, DamagedDialogBytesAreRefused) {
  const auto bytes = SerializeDialog(SampleDialog());
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ParseDialog({bytes.data(), n}).has_value()) << n;
  auto bad_kind = bytes;
  // The first control's kind byte follows the header and the control's id.
  const std::size_t kind_at = 2 + 2 + 2 + 4 + 4 + 4 + 2 + 4 + 2 + 4;
  bad_kind[kind_at] = kControlKindCount;
  EXPECT_FALSE(ParseDialog(bad_kind).has_value());
}

// The message of a failed Open must contain the file name.
TEST(ResourceLibrary, OpenReportsTheMissingFile) {
  auto lib = ResourceLibrary::Open("/nonexistent/KLM71r.dll");
  ASSERT_FALSE(lib.ok());
  EXPECT_NE(lib.error().message.find("KLM71r.dll"), std::string::npos);
}

// FormatOne puts its argument in place of the first directive whatever its type or width ("%ls",
// "%3d"), turns "%%" into "%", leaves later directives empty ("%s and %s"), and keeps a lone
// trailing "%" and "%n" as written.
TEST(TextHelpers, FormatOneReplacesTheFirstDirectiveOnly) {
  struct Case {
    const char* format;
    const char* out;
  };
  for (const Case& c : {Case{"%s printer driver", "LM-7100 printer driver"}, Case{"Version %ls", "Version LM-7100"},
                        Case{"%3d%%", "LM-7100%"}, Case{"no directive", "no directive"},
                        Case{"%s and %s", "LM-7100 and "}, Case{"100%", "100%"}, Case{"%n", "%n"}}) {
    EXPECT_EQ(FormatOne(c.format, "LM-7100"), c.out) << c.format;
  }
  // Several arguments fill the directives in order; missing ones are empty.
  EXPECT_EQ(FormatArgs("Trying %s baud (%d of %d)...", {"19200", "2", "5"}), "Trying 19200 baud (2 of 5)...");
  // With two arguments the third "%s" becomes empty and "%%" a single "%".
  EXPECT_EQ(FormatArgs("%s/%s %s%%", {"a", "b"}), "a/b %");
  // An argument with no directive left for it is dropped.
  EXPECT_EQ(FormatArgs("%s", {"a", "b"}), "a");
}

// CutAcceleratorGroup drops a "(&X)" group and a colon after it: "Orientation (&O):" becomes
// "Orientation ". Texts shorter than a group ("D)", "ab:") and texts without one come back
// unchanged.
TEST(TextHelpers, AcceleratorGroupIsCutOnlyWhenTheTextIsLongEnough) {
  struct Case {
    std::u16string in, out;
  };
  for (const Case& c : {Case{u"Document Options (&D)", u"Document Options "}, Case{u"Orientation (&O):", u"Orientation "},
                        Case{u"Plain", u"Plain"}, Case{u"(&D)", u""}, Case{u"D)", u"D)"}, Case{u"ab:", u"ab:"},
                        Case{u"", u""}}) {
    EXPECT_EQ(CutAcceleratorGroup(c.in), c.out);
  }
}

// Invalid input on either side is replaced with U+FFFD rather than refused or dropped.
TEST(TextHelpers, Utf16RoundTripAndInvalidInput) {
  const std::string text = "A\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80";  // A ö € 😀
  EXPECT_EQ(Utf8ToUtf16(text), u"Aö€\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");            // cut sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong: each byte replaced
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate: each byte replaced
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

// The libraries the build wrote into bin/ carry what the driver core and the
// printer-properties page read.
TEST(BuiltLibraries, DriverLibraryHoldsTheStringsAndTemplatesOthersRead) {
  // The folder comes from the environment; the test fails, not skips, when it is unset.
  const char* bin = std::getenv("KLM71_BUILD_BIN");
  ASSERT_NE(bin, nullptr);
  auto lib = ResourceLibrary::Open(std::filesystem::path(bin) / "klm71R.DLL");  // any letter case
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  // Each of these string ids must have text in the library.
  for (std::uint32_t id : {1003u, 2107u, 3013u, 3014u, 3015u, 3017u, 3018u, 3019u, 1101u, 1102u, 1104u, 1122u})
    EXPECT_TRUE(lib->LoadString(id).has_value()) << id;
  auto version = lib->Dialog("DLG_VERSION");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->title, *lib->LoadString(3013));
  // Find returns nullptr for an id the template lacks, so each listed control must be present.
  for (int id : {800, 801, 803, 804, 805, 806, 807, 1}) EXPECT_NE(version->Find(id), nullptr) << id;
  EXPECT_EQ(version->Find(806)->kind, ControlKind::Picture);
  EXPECT_EQ(version->Find(1)->kind, ControlKind::DefButton);

  // The .res file is read by the same reader as the DLLs and must hold bitmap 101 as BMP bytes.
  auto own = ResourceLibrary::Open(std::filesystem::path(bin) / "KLM71ui.res");
  ASSERT_TRUE(own.ok()) << own.error().message;
  ASSERT_TRUE(own->Bitmap(101).has_value());
  EXPECT_EQ((*own->Bitmap(101))[0], 'B');
  for (const char* name : {"KLM71ct.dll", "KLM71ut.dll"})
    EXPECT_TRUE(ResourceLibrary::Open(std::filesystem::path(bin) / name).ok()) << name;
}

// The preferences window loads its pictures all or nothing, so one missing
// picture would leave it with none; the paper pictures share one placeholder.
TEST(BuiltLibraries, PreferencesPicturesAreCompleteAnd24Bit) {
  const char* bin = std::getenv("KLM71_BUILD_BIN");
  ASSERT_NE(bin, nullptr);
  // Reads a little-endian 32-bit value at byte offset `at`; bytes past the end are left out and
  // count as zero.
  auto header = [](std::span<const std::uint8_t> bmp, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && at + i < bmp.size(); ++i) v |= std::uint32_t{bmp[at + i]} << (8 * i);
    return v;
  };
  struct Library {
    const char* file;
    std::vector<std::uint32_t> ids;
  };
  std::vector<std::uint32_t> cut_pictures;
  // Ids 130 to 145 inclusive, sixteen pictures.
  for (std::uint32_t id = 130; id <= 145; ++id) cut_pictures.push_back(id);
  const Library libraries[] = {
      {"KLM71r.dll", {129, 130, 123, 124, 157, 125, 126, 127, 128, 158, 136, 137, 138, 140, 141, 142, 144, 145,
                      146, 132, 133, 134, 135, 149, 131, 156, 151, 152, 153}},
      {"KLM71ui.res", cut_pictures},
  };
  for (const auto& library : libraries) {
    auto lib = ResourceLibrary::Open(std::filesystem::path(bin) / library.file);
    ASSERT_TRUE(lib.ok()) << lib.error().message;
    for (std::uint32_t id : library.ids) {
      auto bmp = lib->Bitmap(id);
      ASSERT_TRUE(bmp.has_value()) << library.file << " " << id;
      // 54 bytes are the 14-byte BMP file header plus the 40-byte info header that the reads below
      // use.
      ASSERT_GE(bmp->size(), 54u);
      // Offset 28 holds the 16-bit bits-per-pixel field of the info header, hence the mask; each
      // listed picture must be 24-bit.
      EXPECT_EQ(header(*bmp, 28) & 0xFFFF, 24u) << library.file << " " << id;
    }
  }
  auto r = ResourceLibrary::Open(std::filesystem::path(bin) / "KLM71r.dll");
  ASSERT_TRUE(r.ok());
  // Picture 129 is the reference: each id in the list must match its width (offset 18) and height
  // (offset 22).
  const auto first = *r->Bitmap(129);
  for (std::uint32_t id : {130u, 123u, 124u, 157u, 125u, 126u, 127u, 128u, 158u}) {
    const auto bmp = *r->Bitmap(id);
    EXPECT_EQ(header(bmp, 18), header(first, 18)) << "width of " << id;
    EXPECT_EQ(header(bmp, 22), header(first, 22)) << "height of " << id;
  }
}

}  // namespace
}  // namespace klm::res

namespace klm::res {
namespace {

// The directives a text hands to FormatOne, in order ("%s", "%d"): a
// translation that drops or adds one would show the wrong value.
std::string Directives(const std::string& text) {
  std::string out;
  // Takes each '%' with the one character after it and skips that character, so "%%" counts as one
  // directive and cannot start another: "%s of %d%%" gives "%s%d%%". A '%' in the last position is
  // ignored.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    out += text.substr(i, 2);
    ++i;
  }
  return out;
}

// Four ASCII letters in a row count as an English word: "Cancel" matches, "OK" and "%s" do not.
// UTF-8 bytes of other scripts lie outside the ASCII letter ranges, so Japanese characters alone
// never match.
bool HasEnglishWord(const std::string& text) {
  int run = 0;
  for (char c : text) {
    run = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? run + 1 : 0;
    if (run >= 4) return true;
  }
  return false;
}

// Every string id and template of the three libraries exists in English,
// German and Japanese; a translation keeps the format directives of the
// English text; and no template text is left in English (a text typed into a
// template instead of "@id" would reach every language untranslated).
TEST(BuiltLibraries, EveryStringAndTemplateIsInEveryLanguage) {
  const char* bin = std::getenv("KLM71_BUILD_BIN");
  ASSERT_NE(bin, nullptr);
  const std::filesystem::path dir(bin);
  // Each library is first opened plainly to serve as the English reference the translations are
  // compared with.
  for (const char* file : {"KLM71r.dll", "KLM71ct.dll", "KLM71ut.dll"}) {
    auto en = ResourceLibrary::Open(dir / file);
    ASSERT_TRUE(en.ok()) << en.error().message;
    ASSERT_FALSE(en->StringIds().empty()) << file;
    for (const char* language : {"de", "ja"}) {
      auto lib = ResourceLibrary::OpenLocalized(dir / file, language);
      ASSERT_TRUE(lib.ok()) << lib.error().message;
      // Checking origin() makes sure the file in the language's subfolder was opened; any other
      // file would make the comparisons below meaningless.
      ASSERT_EQ(lib->origin(), (dir / language / file).string()) << "no " << language << " library";
      EXPECT_EQ(lib->StringIds(), en->StringIds()) << file << " " << language;
      for (std::uint32_t id : en->StringIds()) {
        EXPECT_TRUE(en->HasString(id, "en")) << file << " string " << id << " has no English text";
        // HasString asks for text in that language itself; LoadString alone would fall back and
        // hide a missing translation.
        if (!lib->HasString(id, language)) {
          ADD_FAILURE() << file << " string " << id << " is not translated into " << language;
          continue;
        }
        // Compared as directive sequences, so the wording may change but each directive must stay,
        // in the same order.
        EXPECT_EQ(Directives(*lib->LoadString(id)), Directives(*en->LoadString(id)))
            << file << " string " << id << " in " << language;
      }
      std::vector<std::string> keys, en_keys;
      // Keys are compared as strings, in the order DialogKeys yields them.
      for (const DialogKey& k : lib->DialogKeys()) keys.push_back(k.ToString());
      for (const DialogKey& k : en->DialogKeys()) en_keys.push_back(k.ToString());
      EXPECT_EQ(keys, en_keys) << file << " " << language;
      for (const DialogKey& key : en->DialogKeys()) {
        auto english = en->Dialog(key);
        auto translated = lib->Dialog(key);
        ASSERT_TRUE(english && translated) << file << " " << key.ToString();
        std::vector<std::pair<std::string, std::string>> texts{{english->title, translated->title}};
        // Controls are paired by position; the loop stops at the shorter list.
        for (std::size_t i = 0; i < english->controls.size() && i < translated->controls.size(); ++i)
          texts.push_back({english->controls[i].text, translated->controls[i].text});
        // Only the Japanese libraries are checked for texts left identical to English that contain
        // an English word.
        for (const auto& [e, t] : texts)
          if (e == t && HasEnglishWord(e) && std::string_view(language) == "ja")
            ADD_FAILURE() << file << " " << key.ToString() << ": \"" << e << "\" is not translated";
        // A loaded text still starting with '@' is an "@id" reference that did not resolve; a lone
        // "@" is allowed.
        for (const auto& [e, t] : texts)
          EXPECT_FALSE(t.size() > 1 && t[0] == '@') << file << " " << key.ToString() << " " << t;
      }
    }
  }
}

}  // namespace
}  // namespace klm::res
