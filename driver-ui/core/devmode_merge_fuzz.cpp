// Merges arbitrary incoming DEVMODEs into the driver default and checks that
// the result is always in range; no machine root is needed. The first input
// byte picks how many user formats exist, the fallback paper, whether a
// printer's state is given and (0x80) whether the next five bytes describe
// what else the merge reads: the per-user default (paper id, group, format
// number and entry), the printer's default DEVMODE merged first, and which
// user-format file (formats of one or several paper groups). The rest is
// the incoming DEVMODE, also walked as a "TrayFormTable".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "driver-ui/core/capabilities.h"
#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/core/print_query.h"

namespace {

using namespace klm::driver;

PaperRecord Record(std::int16_t id, std::int16_t width, std::int16_t length, std::uint16_t split = 0,
                   std::int16_t base = 0) {
  PaperRecord p;
  std::memset(&p, 0, sizeof p);
  p.head.nType = 11;
  p.head.nPaperSize = id;
  p.head.nPaperWidth = width;
  p.head.nImageAreaWidth = static_cast<std::int16_t>(width - 30);
  p.head.nPaperWidthRes = static_cast<std::int16_t>(width * 300 / 254);
  p.head.nImageAreaWidthRes = static_cast<std::int16_t>((width - 30) * 300 / 254);
  p.head.nPaperLength = length;
  p.head.nImageAreaLength = length ? static_cast<std::int16_t>(length - 30) : 0;
  p.head.nPaperLengthRes = static_cast<std::int16_t>(length * 300 / 254);
  p.head.wSplit = split;
  p.nCompatiblePaperSizes = base;
  std::memcpy(p.head.szPaperName_mm, u"paper", 12);
  return p;
}

struct World {
  Arena arena;
  PaperCatalogue catalogue;
  std::vector<UserFormat> formats;   // groups 0, 0, 1, 0, 0, 1, ...
  std::vector<UserFormat> grouped;   // groups 1, 1, 0, ...: group 1 first
  Devmode base;

  World() {
    ModelRecord m;
    std::memset(&m, 0, sizeof m);
    m.bySeriesCode = '5';
    m.nDefaultPaperSize = 366;
    m.nDefaultPaperLength = 1528;
    m.nDefaultPaperLengthRes = 1805;
    m.wXResolution = m.wYResolution = 300;
    const PaperRecord papers[] = {Record(340, 120, 0), Record(345, 620, 0), Record(346, 1020, 0),
                                  Record(366, 1016, 1528), Record(370, 120, 120), Record(380, 2040, 0, 1, 346),
                                  Record(381, 3060, 0, 2, 346)};
    catalogue = *BuildCatalogue(arena, m, papers);
    for (int i = 0; i < 23; ++i) {
      UserFormat f;
      std::memset(&f, 0, sizeof f);
      f.group = static_cast<std::uint16_t>(i % 3 == 2);
      f.base_paper_id = i % 2 ? 345 : 366;
      f.length_hundredth_mm = static_cast<std::uint32_t>(1000 + 997 * i);
      formats.push_back(f);
      f.group = static_cast<std::uint16_t>(i % 3 != 2);
      grouped.push_back(f);
    }
    // The driver default of a plain machine; nothing is read from one.
    InitDevmode(base, u"LM", catalogue, InitInputs{});
  }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  constexpr std::size_t kWorldBytes = 5;
  const bool described = (control & 0x80) && size > kWorldBytes;
  const std::uint8_t* world_bytes = data + 1;
  const std::size_t skip = 1 + (described ? kWorldBytes : 0);
  const std::span<const std::uint8_t> incoming(data + skip, size - skip);

  MergeInputs t;
  t.entries = world.catalogue.Entries();
  const bool grouped = described && (world_bytes[4] & 0x10);
  t.user_formats = std::span<const UserFormat>(grouped ? world.grouped : world.formats).first(control % 24);
  t.fallback_paper_id = (control & 0x40) ? 999 : 366;
  std::optional<Devmode> printer_default;
  if (described) {
    // A per-user default as a spooler stores it: the driver default with
    // another paper, possibly a user format of either group.
    Devmode u = world.base;
    u.pub.dmPaperSize = static_cast<std::int16_t>(world_bytes[0] | world_bytes[1] << 8);
    u.priv.PaperGroup = world_bytes[2] & 1;
    u.priv.UserFormatNo = static_cast<std::uint8_t>(world_bytes[3] % 21);
    u.priv.EntryId = static_cast<std::int16_t>((world_bytes[3] / 21) % t.entries.size());
    t.user_default = UsableUserDefault(u.Bytes(), t.entries);
    if (world_bytes[4] & 0x01) {
      Devmode d = world.base;
      d.pub.dmPaperSize = static_cast<std::int16_t>(317 + ((world_bytes[4] >> 1) & 7));
      d.priv.PaperGroup = (world_bytes[4] >> 5) & 1;
      printer_default = d;
    }
  }
  if (control & 0x20) {
    t.bidi_enabled = 0;
    t.set_media = 1;
  }

  // An exact-size copy, so that any byte read past the end is caught.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[incoming.size()]);
  if (!incoming.empty()) std::memcpy(exact.get(), incoming.data(), incoming.size());
  const std::span<const std::uint8_t> bytes(exact.get(), incoming.size());

  Devmode w = world.base;
  // As a capability query does: the printer's default first, then the caller's.
  if (printer_default) (void)MergeDevmode(w, printer_default->Bytes(), t);
  const Devmode before = w;
  const bool merged = MergeDevmode(w, bytes, t);
  if (!merged) Check(std::memcmp(&w, &before, sizeof w) == 0);

  const auto n = static_cast<std::int64_t>(t.entries.size());
  const auto& p = w.priv;
  Check(p.EntryId >= 0 && p.EntryId < n);
  Check(p.PrevEntryId >= 0 && p.PrevEntryId < n);
  Check(p.TableBase == 0);
  Check(p.SplitKind <= 3);
  Check(p.Unit <= 1);
  Check(p.UserFormatNo <= kMaxUserFormatsPerGroup);
  Check(p.Feed <= 1500);
  Check(p.Ext.ExtSize == kAppExtensionSize);
  const PaperEntry& selected = t.entries[static_cast<std::size_t>(p.EntryId)];
  const bool fixed = selected.Length != 0 && w.pub.dmPaperLength == selected.Length;
  Check(fixed || (w.pub.dmPaperLength >= kMinLengthTenthMm && w.pub.dmPaperLength <= kMaxLengthTenthMm));
  Check(p.LengthTenthMm == static_cast<std::uint32_t>(w.pub.dmPaperLength));
  Check(w.pub.dmCopies >= 1 && w.pub.dmCopies <= 9999);
  Check(w.pub.dmOrientation == 1 || w.pub.dmOrientation == 2);

  const ResolvedPaper r = ResolveEntry(w, t);
  Check(r.entry >= 0 && r.entry < n);
  ReportExtension(w, t);

  std::vector<std::uint16_t> ids(64);
  std::vector<std::int32_t> sizes(128);
  Check(ListPapers(world.catalogue, t.user_formats, &w, {{}, ids, sizes}) <= 64);

  (void)FindTrayForm(bytes, u"A4");
  return 0;
}
