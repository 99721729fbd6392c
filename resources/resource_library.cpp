/*
 * Writes and reads the package's resource library format. LibraryBuilder collects entries in the
 * order they are added, and Serialize writes the header and then each entry. FromBytes keeps the
 * whole byte vector and indexes each entry by type into maps of offset-and-length slices, so later
 * lookups view or parse only the bytes they need. Names are stored upper-cased so that lookups
 * ignore case. Dialog and Menu replace "@id" texts through LoadString, which falls back from the
 * chosen language to the base language and then to any language.
 */
#include "resources/resource_library.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii_case.h"
#include "platform/byte_io.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/module.h"

namespace klm::res {

namespace {
constexpr std::string_view kMagic = "KLMRES";
constexpr std::uint16_t kVersion = 1;

Error BadFormat(const std::string& origin, const std::string& why) {
  return MakeError(ERROR_BAD_EXE_FORMAT, "resource library " + origin + ": " + why);
}
}  // namespace

// ---- builder ----

void LibraryBuilder::AddString(std::uint32_t id, std::string_view language, std::string_view text) {
  entries_.push_back({ResType::String, std::string(language), id, {}, {text.begin(), text.end()}});
}

void LibraryBuilder::AddDialog(const DialogTemplate& dialog) {
  // The number goes into the id field and the name sits beside it; a reader files the dialog under
  // its name when it has one, else under the number.
  entries_.push_back({ResType::Dialog, {}, static_cast<std::uint32_t>(dialog.number), dialog.name,
                      SerializeDialog(dialog)});
}

void LibraryBuilder::AddBitmap(std::uint32_t id, std::span<const std::uint8_t> bmp) {
  entries_.push_back({ResType::Bitmap, {}, id, {}, {bmp.begin(), bmp.end()}});
}

void LibraryBuilder::AddMenu(std::string_view name, const MenuTemplate& menu) {
  entries_.push_back({ResType::Menu, {}, 0, std::string(name), SerializeMenu(menu)});
}

void LibraryBuilder::AddData(std::string_view name, std::span<const std::uint8_t> bytes) {
  entries_.push_back({ResType::Data, {}, 0, std::string(name), {bytes.begin(), bytes.end()}});
}

// Entries keep their order, and duplicates are all written; when the library is read back, a later
// entry with the same key replaces an earlier one in the maps.
std::vector<std::uint8_t> LibraryBuilder::Serialize() const {
  platform::ByteWriter w;
  w.Raw(kMagic);
  w.U16(kVersion);
  w.U32(static_cast<std::uint32_t>(entries_.size()));
  for (const Entry& e : entries_) {
    w.U16(static_cast<std::uint16_t>(e.type));
    w.Str(e.language);
    w.U32(e.id);
    w.Str(e.name);
    w.Blob(e.data);
  }
  return w.Take();
}

// ---- reader ----

Result<ResourceLibrary> ResourceLibrary::Open(const std::filesystem::path& path) {
  // Errors name the path as given, while the library's origin is the resolved path.
  const std::filesystem::path resolved = platform::ResolveCaseInsensitive(path);
  auto bytes = platform::ReadWholeFile(resolved);
  if (!bytes) {
    return MakeError(bytes.error().code, "resource library " + path.string() + " cannot be read: " +
                                             bytes.error().message);
  }
  return FromBytes(std::move(*bytes), resolved.string());
}

Result<ResourceLibrary> ResourceLibrary::LoadAsData(const std::filesystem::path& path) {
  // The module is loaded only to learn which file the name resolves to; that file is then read
  // again in the user's language.
  auto module = platform::LoadModuleAsData(path);
  if (!module) return module.error();
  const std::filesystem::path file = platform::ModulePath(*module);
  (void)platform::FreeModule(*module);  // the bytes are read whole; no handle needs to stay
  return OpenLocalized(file);
}

Result<ResourceLibrary> ResourceLibrary::OpenLocalized(const std::filesystem::path& path, std::string_view language) {
  const std::string wanted = language.empty() ? platform::UiLanguage() : std::string(language);
  const std::filesystem::path file = platform::LocalizedFile(path, wanted);
  // Only a variant that differs from `path` sets its language; the fallback file keeps the base
  // language, so its texts come out in English.
  auto lib = Open(file);
  // The English library when no variant is installed: its texts, not a
  // translation it might carry beside them.
  if (lib && file != path) lib->SetLanguage(wanted);
  return lib;
}

Result<ResourceLibrary> ResourceLibrary::FromBytes(std::vector<std::uint8_t> bytes, std::string origin) {
  ResourceLibrary lib;
  // Slices are offsets into bytes_, not pointers, so they stay valid when the library is moved out
  // as the result.
  lib.bytes_ = std::move(bytes);
  lib.origin_ = std::move(origin);
  platform::ByteReader r(lib.bytes_);
  auto magic = r.Bytes(kMagic.size());
  if (!magic || !std::equal(magic->begin(), magic->end(), kMagic.begin()))
    return BadFormat(lib.origin_, "does not start with \"KLMRES\"");
  auto version = r.U16();
  if (!version || *version != kVersion)
    return BadFormat(lib.origin_, "format version " + std::to_string(version.value_or(0)) + ", expected 1");
  // A missing count reads as 0; the failure check after the loop still reports the file as cut
  // short.
  const std::uint32_t count = r.U32().value_or(0);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto type = r.U16();
    auto language = r.Str();
    auto id = r.U32();
    auto name = r.Str();
    auto length = r.U32();
    if (r.failed()) break;
    // Where the data begins: in a 100-byte file with 40 bytes left, the offset is 60.
    const std::size_t offset = lib.bytes_.size() - r.remaining();
    // Skips the data and checks that `length` bytes are really there.
    if (!r.Bytes(*length)) break;
    const Slice slice{offset, *length};
    switch (static_cast<ResType>(*type)) {
      case ResType::String:
        // A repeated (id, language) overwrites the earlier slice.
        lib.strings_[{*id, *language}] = slice;
        break;
      case ResType::Dialog:
        if (name->empty())
          lib.numbered_dialogs_[static_cast<std::int32_t>(*id)] = slice;
        else
          lib.named_dialogs_[platform::AsciiUppercase(*name)] = slice;
        break;
      case ResType::Bitmap:
        lib.bitmaps_[*id] = slice;
        break;
      case ResType::Menu:
        lib.menus_[platform::AsciiUppercase(*name)] = slice;
        break;
      case ResType::Data:
        lib.data_[platform::AsciiUppercase(*name)] = slice;
        break;
      default:
        // One unknown type rejects the whole library.
        return BadFormat(lib.origin_, "entry " + std::to_string(i) + " has unknown type " + std::to_string(*type));
    }
  }
  if (r.failed()) return BadFormat(lib.origin_, "is cut short");
  if (!r.AtEnd()) return BadFormat(lib.origin_, "has bytes after its last entry");
  return lib;
}

std::optional<std::string> ResourceLibrary::LoadString(std::uint32_t id) const {
  // When the chosen language is already "en", the base language is simply tried twice.
  for (const std::string& lang : {language_, std::string(kBaseLanguage)}) {
    auto it = strings_.find({id, lang});
    if (it != strings_.end()) {
      auto v = View(it->second);
      return std::string(v.begin(), v.end());
    }
  }
  // Any language beats none: a library built without the base text still reads.
  auto it = strings_.lower_bound({id, std::string()});
  if (it != strings_.end() && it->first.first == id) {
    auto v = View(it->second);
    return std::string(v.begin(), v.end());
  }
  return std::nullopt;
}

std::optional<std::u16string> ResourceLibrary::LoadStringUtf16(std::uint32_t id) const {
  auto s = LoadString(id);
  if (!s) return std::nullopt;
  return Utf8ToUtf16(*s);
}

std::size_t ResourceLibrary::LoadString(std::uint32_t id, std::span<char16_t> buffer) const {
  if (buffer.empty()) return 0;
  auto s = LoadStringUtf16(id);
  if (!s) {
    buffer[0] = 0;
    return 0;
  }
  // Leaves room for the zero: a 10-unit string in a 4-unit buffer copies 3 units and answers 3.
  const std::size_t n = std::min(s->size(), buffer.size() - 1);
  std::copy_n(s->begin(), n, buffer.begin());
  buffer[n] = 0;
  return n;
}

std::optional<DialogTemplate> ResourceLibrary::Dialog(const DialogKey& key) const {
  std::optional<Slice> slice;
  if (key.name.empty()) {
    if (auto it = numbered_dialogs_.find(key.number); it != numbered_dialogs_.end()) slice = it->second;
  } else if (auto it = named_dialogs_.find(platform::AsciiUppercase(key.name)); it != named_dialogs_.end()) {
    slice = it->second;
  }
  if (!slice) return std::nullopt;
  auto dialog = ParseDialog(View(*slice));
  if (!dialog) return std::nullopt;
  // The template's own name and number are replaced by the key it was asked for.
  dialog->name = key.name;
  dialog->number = key.number;
  auto resolve = [this](std::string& text) { ResolveStringReference(text); };
  resolve(dialog->title);
  for (ControlTemplate& c : dialog->controls) {
    resolve(c.text);
    for (std::string& item : c.items) resolve(item);
  }
  return dialog;
}

std::optional<MenuTemplate> ResourceLibrary::Menu(std::string_view name) const {
  auto it = menus_.find(platform::AsciiUppercase(name));
  if (it == menus_.end()) return std::nullopt;
  auto menu = ParseMenu(View(it->second));
  if (!menu) return std::nullopt;
  // Menus translate as templates do: "@1234" is string 1234.
  auto resolve = [this](auto& self, std::vector<MenuItem>& items) -> void {
    for (MenuItem& item : items) {
      ResolveStringReference(item.text);
      self(self, item.children);
    }
  };
  resolve(resolve, menu->items);
  return menu;
}

void ResourceLibrary::ResolveStringReference(std::string& text) const {
  if (text.size() < 2 || text[0] != '@') return;
  std::uint32_t id = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // Any non-digit leaves the text alone. Refusing once id exceeds 100000000 keeps id * 10 + 9
    // within 32 bits, since the largest step reaches 1000000009.
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || id > 100000000) return;
    id = id * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  // An id with no string keeps "@1234" as written.
  text = LoadString(id).value_or(text);
}

std::optional<std::span<const std::uint8_t>> ResourceLibrary::Bitmap(std::uint32_t id) const {
  auto it = bitmaps_.find(id);
  if (it == bitmaps_.end()) return std::nullopt;
  return View(it->second);
}

std::optional<std::span<const std::uint8_t>> ResourceLibrary::Data(std::string_view name) const {
  auto it = data_.find(platform::AsciiUppercase(name));
  if (it == data_.end()) return std::nullopt;
  return View(it->second);
}

std::vector<std::uint32_t> ResourceLibrary::StringIds() const {
  std::vector<std::uint32_t> ids;
  // Equal ids sit next to each other in the ordered map, so (3,"de"), (3,"en"), (7,"en") yield 3
  // and 7.
  for (const auto& [key, slice] : strings_)
    if (ids.empty() || ids.back() != key.first) ids.push_back(key.first);
  return ids;
}

std::vector<DialogKey> ResourceLibrary::DialogKeys() const {
  std::vector<DialogKey> keys;
  // Named templates come first, with their upper-cased names, then numbered ones in ascending
  // order.
  for (const auto& [name, slice] : named_dialogs_) keys.emplace_back(name);
  for (const auto& [number, slice] : numbered_dialogs_) keys.emplace_back(number);
  return keys;
}

// ---- text helpers ----

std::string FormatOne(std::string_view format, std::string_view arg) { return FormatArgs(format, {arg}); }

std::string FormatArgs(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // Skips width, precision and length characters, so "%-5.2ls" reaches its 's'.
    while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '-' ||
                                 format[j] == '.' || format[j] == 'l' || format[j] == 'h'))
      ++j;
    if (j < format.size() && std::string_view("sSdiu").find(format[j]) != std::string_view::npos) {
      // A directive past the last argument consumes nothing and vanishes.
      if (next != args.end()) out += *next++;
      i = j;
      continue;
    }
    // Only the '%' is copied here; the characters after it are copied as plain text by the next
    // iterations, and a lone '%' at the end stays.
    out += '%';  // not a directive we know: keep the text as written
  }
  return out;
}

std::u16string CutAcceleratorGroup(std::u16string text) {
  if (text.empty()) return text;
  std::size_t cut = 0;
  if (text.back() == u')')
    cut = 4;
  else if (text.back() == u':')
    cut = 5;
  // "Print (&P)" has ten units and becomes "Print " with its space kept.
  if (cut != 0 && text.size() >= cut) text.resize(text.size() - cut);
  return text;
}


}  // namespace klm::res
