/*
 * Turns the paper-data file's model record and level-5 paper records into a catalogue held in an
 * arena. ReadCatalogue gets the records from the kept-loaded paper-data library and hands them to
 * BuildCatalogue. BuildCatalogue copies each record, adjusts the copy's virtual offsets, derives
 * one entry from it with MakeEntry, and closes the entry table with an all-0xFF terminator.
 * ReadCatalogueStandalone does the same into an arena it owns, reading the data file recorded for
 * the printer's driver.
 */
#include "driver-ui/core/paper_catalogue.h"

#include <algorithm>
#include <cstring>

#include "driver-ui/core/paper_data_library.h"
#include "paper-data/paper_data_reader.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

// Record fields are 16-bit; wider results wrap as the stored type does.
std::int16_t Narrow(std::int64_t v) { return static_cast<std::int16_t>(v); }

// Rounded rescale of a size in 0.1 mm to a new dot count, in 64 bits so no
// product overflows.
std::int64_t Rescale(std::int64_t size, std::int64_t new_res, std::int64_t old_res) {
  // Multiplying by 10 first and adding 5 before the last division rounds to the nearest value. For
  // example, 1016 rescaled from 1200 to 1212 dots gives 12313920 / 1200 = 10261, then (10261 + 5)
  // / 10 = 1026. Callers ensure old_res is not 0.
  return (new_res * size * 10 / old_res + 5) / 10;
}

}  // namespace

void AdjustVirtualOffsets(PaperRecord& record) {
  auto& r = record.head;
  // A positive x offset widens the paper on both sides: the dot count grows by 2 * vx, the 0.1 mm
  // width is rescaled in proportion, and the physical offset moves by vx.
  const int vx = r.nVirtualOffsetX;
  if (vx > 0) {
    // A dot count of 0 cannot be rescaled; only the offset moves then.
    if (r.nPaperWidthRes != 0) {
      const std::int64_t new_res = std::int64_t{r.nPaperWidthRes} + 2 * vx;
      r.nPaperWidth = Narrow(Rescale(r.nPaperWidth, new_res, r.nPaperWidthRes));
      r.nPaperWidthRes = Narrow(new_res);
    }
    r.nPhysicalOffsetX = Narrow(std::int64_t{r.nPhysicalOffsetX} + vx);
  } else if (vx < 0) {
    // While the left pin offset can absorb a negative offset, both pins shift and the virtual
    // offset is cleared. For example, left pin 10 with vx -5 gives left 5 and right 54.
    if (int{r.wPinOffsetLeft} + vx >= 0) {
      r.wPinOffsetLeft = static_cast<std::uint16_t>(r.wPinOffsetLeft + vx);
      r.wPinOffsetRight = static_cast<std::uint16_t>(r.wPinOffsetRight - vx);
      r.nVirtualOffsetX = 0;
    } else {
      // Otherwise the leftover stays as the virtual offset (left pin 3 with vx -5 leaves -2). The
      // right pin then takes the head's dots beyond the image, for example 1296 - 1165 = 131.
      r.nVirtualOffsetX = Narrow(int{r.wPinOffsetLeft} + vx);
      r.wPinOffsetLeft = 0;
      r.wPinOffsetRight = static_cast<std::uint16_t>(kHeadDots - r.nImageAreaWidthRes);
    }
  }
  const int vy = r.nVirtualOffsetY;
  // Only a positive y offset is applied; zero or a negative value leaves every length field
  // unchanged.
  if (vy > 0) {
    r.nPhysicalOffsetY = Narrow(std::int64_t{r.nPhysicalOffsetY} + vy);
    if (r.nPaperLengthRes != 0) {
      const std::int64_t new_res = std::int64_t{r.nPaperLengthRes} + 2 * vy;
      r.nPaperLength = Narrow(Rescale(r.nPaperLength, new_res, r.nPaperLengthRes));
      r.nPaperLengthRes = Narrow(new_res);
    }
  }
}

PaperEntry MakeEntry(const PaperRecord& record, std::int16_t index, std::uint8_t series_code) {
  const auto& r = record.head;
  PaperEntry e;
  std::memset(&e, 0, sizeof e);
  e.Index = index;
  // Only series '0' and '3' group papers, and only papers of type 2 or 5. Type 2 becomes kind 1
  // and type 5 becomes kind 2; everything else is group 0, kind 0.
  const bool grouped = (series_code == '0' || series_code == '3') && (r.nType == 2 || r.nType == 5);
  e.Group = grouped ? 1 : 0;
  e.Kind = !grouped ? 0 : r.nType == 2 ? 1 : 2;
  e.PaperId = r.nPaperSize;
  const bool across = paperdata::LiesAcross(record);
  // A paper lying across has its length across the head, so each width field takes the matching
  // length value and the reverse.
  if (across) {
    e.Width = r.nPaperLength;
    e.ImageWidth = r.nImageAreaLength;
    e.WidthDots = r.nPaperLengthRes;
    e.ImageWidthDots = r.nImageAreaLengthRes;
    e.Length = r.nPaperWidth;
    e.ImageLength = r.nImageAreaWidth;
    e.LengthDots = r.nPaperWidthRes;
    e.ImageLengthDots = r.nImageAreaWidthRes;
  } else {
    e.Width = r.nPaperWidth;
    e.ImageWidth = r.nImageAreaWidth;
    e.WidthDots = r.nPaperWidthRes;
    e.ImageWidthDots = r.nImageAreaWidthRes;
    e.Length = r.nPaperLength;
    e.ImageLength = r.nImageAreaLength;
    e.LengthDots = r.nPaperLengthRes;
    e.ImageLengthDots = r.nImageAreaLengthRes;
  }
  // An image wider than its paper is a broken record, not a negative margin.
  e.MarginDots = std::max(0, int{e.WidthDots} - int{e.ImageWidthDots});
  e.PinOffsetRight = r.wPinOffsetRight;
  // Only the low byte of wSplit is kept: 0x0102 gives 2.
  e.Split = static_cast<std::uint8_t>(r.wSplit & 0xFF);
  e.Orientation = across ? 2 : 1;
  e.Record = record;
  return e;
}

Result<PaperCatalogue> BuildCatalogue(Arena& arena, const ModelRecord& model,
                                      std::span<const PaperRecord> records) {
  if (records.empty()) return MakeError(ERROR_INVALID_DATA, "the paper data lists no papers");
  // The cap keeps every index within the int16 Index field.
  if (records.size() > 0x7FFF) return MakeError(ERROR_INVALID_DATA, "the paper data lists too many papers");
  if (model.bySeriesCode == kNoSeries) {
    return MakeError(ERROR_INVALID_DATA, "the paper data's model record has no series code (0xFF)");
  }
  auto model_block = arena.NewArray<ModelRecord>(1);
  auto paper_block = arena.NewArray<PaperRecord>(records.size());
  // One extra slot holds the terminator.
  auto entry_block = arena.NewArray<PaperEntry>(records.size() + 1);
  if (model_block.empty() || paper_block.empty() || entry_block.empty()) {
    return MakeError(ERROR_NOT_ENOUGH_MEMORY, "no memory for the paper catalogue");
  }
  model_block[0] = model;
  for (std::size_t i = 0; i < records.size(); ++i) {
    paper_block[i] = records[i];
    AdjustVirtualOffsets(paper_block[i]);
    entry_block[i] = MakeEntry(paper_block[i], static_cast<std::int16_t>(i), model.bySeriesCode);
  }
  // Filling every byte with 0xFF makes Index and PaperId read -1, which is what IsTerminator
  // checks.
  std::memset(&entry_block[records.size()], 0xFF, sizeof(PaperEntry));
  PaperCatalogue c;
  c.model = model_block.data();
  c.papers = paper_block.data();
  c.entries = entry_block.data();
  c.count = static_cast<std::int32_t>(records.size());
  return c;
}

Result<PaperCatalogue> ReadCatalogue(Arena& arena, const std::filesystem::path& data_file) {
  auto library = PaperDataLibrary();
  if (!library) return library.error();
  // Only level 5 is requested, so the first entry of levels is the paper list.
  const std::uint32_t levels[] = {paperdata::kPaperLevel5};
  auto snapshot = paperdata::ReadPaperDataW(*library, platform::Utf8ToUtf16(data_file.string()), levels);
  if (!snapshot) return snapshot.error();
  const std::string where = data_file.string();
  if (!snapshot->model_ok) return MakeError(ERROR_INVALID_DATA, where + ": no model record");
  const auto& papers = snapshot->levels.front();
  // The size query must ask for a buffer; a query that "succeeds" without one
  // is a library we do not understand.
  if (papers.query_ok || papers.query_error != ERROR_INSUFFICIENT_BUFFER || !papers.filled ||
      papers.count == 0) {
    return MakeError(ERROR_INVALID_DATA, where + ": the paper list could not be read");
  }
  const auto records = paperdata::RecordsOf<PaperRecord>(papers);
  auto built = BuildCatalogue(arena, snapshot->model, records);
  // Keeps the build error's code and puts the file path in front of its message.
  if (!built) return MakeError(built.error().code, where + ": " + built.error().message);
  return built;
}

Result<std::unique_ptr<StandaloneCatalogue>> ReadCatalogueStandalone(
    const platform::PrinterHandle* printer) {
  auto driver = platform::GetPrinterDriver(printer);
  if (!driver) return driver.error();
  // The catalogue points into owned->arena; because the arena lives on the heap, moving the
  // unique_ptr leaves those pointers valid.
  auto owned = std::make_unique<StandaloneCatalogue>();
  auto read = ReadCatalogue(owned->arena, platform::FromWindowsPath(driver->data_file));
  if (!read) return read.error();
  owned->catalogue = *read;
  return owned;
}

FoundPaper FindPaper(const PaperCatalogue& catalogue, int paper_id) {
  const auto papers = catalogue.Papers();
  for (std::size_t i = 0; i < papers.size(); ++i) {
    // The first match wins, so a later record with the same id is never found.
    if (papers[i].head.nPaperSize == paper_id) return FoundPaper{static_cast<int>(i), &papers[i]};
  }
  return {};
}

}  // namespace klm::driver
