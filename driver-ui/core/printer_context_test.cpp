/*
 * Exercises building and tearing down a printer context. The tests check that a new context holds
 * the driver defaults and its markers, and that the printer's stored default is merged before the
 * caller's DEVMODE. They also cover an unknown paper falling back the same way a capability query
 * does, refusal of an unmergeable DEVMODE, failure without a printer or data file, normalising of
 * stored printer data, refusal of damaged contexts, and the order in which dialog hooks run. Every
 * test runs on a ShippedMachine fixture and opens the test printer by name.
 */
#include "driver-ui/core/printer_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "driver-ui/core/capabilities.h"
#include "driver-ui/core/document_properties.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

using testing::ShippedMachine;

class ContextTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT so it can return a value; a failed open wraps a null handle,
  // and the later CreateContext then fails where the test can see it.
  static platform::ScopedPrinter Open(std::uint32_t access = platform::PRINTER_ACCESS_USE) {
    auto opened = platform::OpenPrinter(testing::kPrinterName, access);
    EXPECT_TRUE(opened);
    return platform::ScopedPrinter(opened ? *opened : nullptr);
  }
  // The driver's default DEVMODE as a context builds it.
  Devmode DriverDefault() {
    auto printer = Open();
    auto context = CreateContext(printer.get(), std::nullopt);
    EXPECT_TRUE(context);
    // A failed create gives a zeroed DEVMODE, so comparisons in the caller fail instead of reading
    // through a bad pointer.
    if (!context) return Devmode::Zeroed();
    Devmode d = (*context)->driverDefault;
    // The defaults are copied out before the context is destroyed.
    DestroyContext(*context);
    return d;
  }
  // Copies the whole DEVMODE, public and private parts, so two settings can be compared byte for
  // byte.
  static std::vector<std::uint8_t> BytesOf(const Devmode& d) {
    return std::vector<std::uint8_t>(d.Bytes().begin(), d.Bytes().end());
  }

  ShippedMachine machine_;
};

TEST_F(ContextTest, ANewContextHoldsTheDriverDefaultsAndItsMarkers) {
  auto printer = Open();
  auto created = CreateContext(printer.get(), std::nullopt);
  ASSERT_TRUE(created) << created.error().message;
  PrinterContext* c = *created;
  // Both markers hold the context's own address; AcceptContext and DocumentPropertySheets check
  // them later, as the damaged-context test shows.
  EXPECT_EQ(c->self, c);
  EXPECT_EQ(c->selfEnd, c);
  EXPECT_EQ(c->printer, printer.get());
  ASSERT_NE(c->heap, nullptr);
  EXPECT_EQ(std::u16string_view(c->driverName), u"Koravel LM-7100");
  ASSERT_TRUE(c->catalogue.HasModelAndPapers());
  // The entry table ends with a terminator at index count, one past the last real entry.
  EXPECT_TRUE(c->catalogue.entries[c->catalogue.count].IsTerminator());
  // Nothing was merged: the working settings are the defaults.
  EXPECT_EQ(BytesOf(c->working), BytesOf(c->driverDefault));
  EXPECT_EQ(c->working.priv.Signature, kPrivSignature);
  EXPECT_EQ(c->printerData.version, kPrinterDataVersion);
  EXPECT_EQ(c->printerData.size, kPrinterDataSize);
  // No dialog object exists because no dialog hooks are set; the hook test clears its hooks at the
  // end for this reason.
  EXPECT_EQ(c->dialog, nullptr);
  EXPECT_TRUE(DestroyContext(c));
}

TEST_F(ContextTest, ThePrintersDefaultAndThenTheCallersDevmodeAreMerged) {
  Devmode printer_default = DriverDefault();
  // The driver default has copies 1 and orientation 2, as the checks further down show, so both
  // fields here differ from it.
  printer_default.pub.dmCopies = 5;
  printer_default.pub.dmOrientation = 1;
  {
    // Storing the printer's default DEVMODE needs full access; the block closes that handle before
    // the context is opened.
    auto admin = Open(platform::PRINTER_ALL_ACCESS);
    ASSERT_TRUE(platform::SetPrinterDevmode(admin.get(), printer_default.Bytes()));
  }
  Devmode caller = DriverDefault();
  // Only DM_COPIES is set, so only copies is taken from the caller. The caller's orientation of 2
  // is ignored, and working ends with copies 7 and orientation 1 from the printer's default.
  caller.pub.dmFields = DM_COPIES;
  caller.pub.dmCopies = 7;

  auto printer = Open();
  auto created = CreateContext(printer.get(), caller.Bytes());
  ASSERT_TRUE(created);
  EXPECT_EQ((*created)->working.pub.dmCopies, 7) << "the caller's value comes last";
  EXPECT_EQ((*created)->working.pub.dmOrientation, 1) << "from the printer's default";
  EXPECT_EQ((*created)->driverDefault.pub.dmCopies, 1) << "defaults are kept before any merge";
  EXPECT_EQ((*created)->driverDefault.pub.dmOrientation, 2);
  DestroyContext(*created);
}

TEST_F(ContextTest, ACallersUnknownPaperFallsBackToThePrintersDefaultPaperAsInAQuery) {
  // The printer's default selects 62 mm x 29 mm; the caller asks for a paper
  // the catalogue lacks. The sheet and a capability query settle on the
  // same paper: the one the settings had before the caller's merge.
  constexpr std::int16_t kPrinterPaper = 358, kUnknownPaper = 999;
  Devmode printer_default = DriverDefault();
  printer_default.pub.dmPaperSize = kPrinterPaper;
  // The flag makes the printer default's paper size count in the merge.
  printer_default.pub.dmFields |= DM_PAPERSIZE;
  {
    auto admin = Open(platform::PRINTER_ALL_ACCESS);
    ASSERT_TRUE(platform::SetPrinterDevmode(admin.get(), printer_default.Bytes()));
  }
  Devmode caller = DriverDefault();
  caller.pub.dmFields = DM_PAPERSIZE;
  caller.pub.dmPaperSize = kUnknownPaper;

  auto printer = Open();
  auto created = CreateContext(printer.get(), caller.Bytes());
  ASSERT_TRUE(created);
  const PrinterContext& c = **created;
  // The lookup yields both the record and its index, so the expected EntryId and paper width come
  // from the catalogue itself.
  const auto found = FindPaper(c.catalogue, kPrinterPaper);
  ASSERT_TRUE(found.record);
  EXPECT_EQ(c.working.pub.dmPaperSize, kPrinterPaper);
  EXPECT_EQ(c.working.priv.EntryId, found.index);
  EXPECT_EQ(c.working.pub.dmPaperWidth, found.record->head.nPaperWidth);
  // The query DEVMODE is built separately from the same printer, catalogue and caller bytes; it
  // must land on the same paper and entry as the context.
  const Devmode query = BuildQueryDevmode(printer.get(), c.driverName, c.catalogue, ReadInitInputs(), caller.Bytes());
  EXPECT_EQ(query.pub.dmPaperSize, c.working.pub.dmPaperSize);
  EXPECT_EQ(query.priv.EntryId, c.working.priv.EntryId);
  DestroyContext(*created);
}

TEST_F(ContextTest, ACallersDevmodeThatCannotBeMergedLeavesTheDefaults) {
  // dmSize 100 is no known size and dmSpecVersion 0 vouches for nothing.
  std::vector<std::uint8_t> odd(100 + 276, 0x5A);
  // In the public DEVMODE layout, bytes 64-65 hold dmSpecVersion, 68-69 dmSize and 70-71
  // dmDriverExtra, all little-endian. The buffer length of 376 equals dmSize plus dmDriverExtra,
  // and every other byte is the 0x5A filler.
  odd[64] = odd[65] = 0;
  odd[68] = 100, odd[69] = 0;
  odd[70] = 276 & 0xFF, odd[71] = 276 >> 8;
  auto printer = Open();
  auto created = CreateContext(printer.get(), odd);
  ASSERT_TRUE(created);
  EXPECT_EQ(BytesOf((*created)->working), BytesOf((*created)->driverDefault));
  DestroyContext(*created);
}

TEST_F(ContextTest, NoContextWithoutPrinterOrCatalogue) {
  // A null printer gives no context.
  EXPECT_FALSE(CreateContext(nullptr, std::nullopt));
  // Without the data file there is no catalogue; the error message must name that file's path.
  std::filesystem::remove(machine_.data_file());
  auto printer = Open();
  auto created = CreateContext(printer.get(), std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().message.find(machine_.data_file().string()), std::string::npos)
      << created.error().message;
}

TEST_F(ContextTest, TheStoredPrinterDataBlockIsNormalised) {
  std::vector<std::uint8_t> stored(80, 0x33);
  // Version 0x0400 sits in bytes 0-1 and its own size of 80 in bytes 2-3. Bytes 4-7 of 0x33 become
  // flags 0x33333333, and bytes 80 to 103 must come out zero.
  stored[0] = 0x00, stored[1] = 0x04, stored[2] = 80, stored[3] = 0;
  {
    auto admin = Open(platform::PRINTER_ALL_ACCESS);
    ASSERT_TRUE(platform::SetPrinterData(admin.get(), "PrinterDataSize", platform::RegValue::Dword(80)));
    ASSERT_TRUE(platform::SetPrinterData(admin.get(), "PrinterData", platform::RegValue::Binary(stored)));
  }
  auto printer = Open();
  auto created = CreateContext(printer.get(), std::nullopt);
  ASSERT_TRUE(created);
  const auto& block = (*created)->printerData;
  EXPECT_EQ(block.version, kPrinterDataVersion);
  EXPECT_EQ(block.size, kPrinterDataSize);
  EXPECT_EQ(block.flags, 0x33333333u);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&block);
  for (std::size_t i = 80; i < sizeof block; ++i) EXPECT_EQ(raw[i], 0) << "byte " << i;
  DestroyContext(*created);
}

// Every entry point that gets a context back refuses one whose markers do
// not hold its address.
TEST_F(ContextTest, ADamagedContextIsRefusedEverywhere) {
  auto printer = Open();
  auto created = CreateContext(printer.get(), std::nullopt);
  ASSERT_TRUE(created);
  PrinterContext* c = *created;

  // Runs every refusal path on the current damage. Both sheet kinds return null, GET_INFO_HEADER
  // returns -1 and leaves the header unfilled, DESTROY returns -1, and DestroyContext returns
  // false.
  auto refused_everywhere = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(AcceptContext(c, SheetKind::Document), nullptr);
    EXPECT_EQ(AcceptContext(c, SheetKind::Printer), nullptr);
    PropSheetUiInfo info{};
    info.cbSize = sizeof info;
    info.UserData = reinterpret_cast<std::uintptr_t>(c);
    PropSheetUiInfoHeader header{};
    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    EXPECT_EQ(DocumentPropertySheets(&info, reinterpret_cast<std::intptr_t>(&header)), -1);
    EXPECT_EQ(header.IconID, 0u);
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(DocumentPropertySheets(&info, 0), -1);
    // Because destroy is refused, the context stays alive for the next damage case and for the
    // final destroy.
    EXPECT_FALSE(DestroyContext(c));
  };

  // Any value other than c breaks the trailing marker; here it is c plus 8.
  c->selfEnd = reinterpret_cast<PrinterContext*>(reinterpret_cast<std::uintptr_t>(c) + 8);
  refused_everywhere("trailing marker overwritten");
  c->selfEnd = c;
  c->self = nullptr;
  refused_everywhere("leading marker overwritten");
  // Each marker is restored before the next case, so every case damages exactly one thing.
  c->self = c;

  // A document sheet also needs the entry table; a printer sheet does not.
  PaperEntry* entries = c->catalogue.entries;
  c->catalogue.entries = nullptr;
  EXPECT_EQ(AcceptContext(c, SheetKind::Document), nullptr);
  EXPECT_EQ(AcceptContext(c, SheetKind::Printer), c);
  // The table is restored so the final DESTROY sees a sound context.
  c->catalogue.entries = entries;

  EXPECT_EQ(AcceptContext(nullptr, SheetKind::Printer), nullptr);
  PropSheetUiInfo info{};
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  info.UserData = reinterpret_cast<std::uintptr_t>(c);
  // A sound context is freed by DESTROY and UserData is cleared, so no DestroyContext follows.
  EXPECT_EQ(DocumentPropertySheets(&info, 0), 1) << "a sound context is destroyed";
  EXPECT_EQ(info.UserData, 0u);
}

TEST_F(ContextTest, GetInfoHeaderDescribesTheSheet) {
  auto printer = Open();
  auto created = CreateContext(printer.get(), std::nullopt);
  ASSERT_TRUE(created);
  // The document header reaches the sheet through lParamInit; the title must be the very same
  // pointer as pszPrinterName.
  DocumentPropertyHeader doc{};
  doc.cbSize = sizeof doc;
  doc.pszPrinterName = u"LM-7100";
  PropSheetUiInfo info{};
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  info.lParamInit = reinterpret_cast<std::intptr_t>(&doc);
  info.UserData = reinterpret_cast<std::uintptr_t>(*created);
  PropSheetUiInfoHeader header{};
  EXPECT_EQ(DocumentPropertySheets(&info, reinterpret_cast<std::intptr_t>(&header)), 1);
  EXPECT_EQ(header.Flags, 6);
  EXPECT_EQ(header.pTitle, doc.pszPrinterName);
  EXPECT_EQ(header.IconID, 64082u);
  DestroyContext(*created);
}

// The hook lambdas capture nothing, so they record their calls into these globals.
struct HookLog {
  int created = 0;
  int destroyed = 0;
  bool context_sound_at_destroy = false;
  bool refuse = false;
};
HookLog g_hooks;
// Only the address is used, as the dialog pointer the create hook hands back.
int g_dialog_object;

TEST_F(ContextTest, TheDialogObjectIsMadeWithTheContextAndGoesBeforeIt) {
  // Globals persist across tests, so the log is reset first.
  g_hooks = {};
  SetDialogHooks(DialogHooks{
      [](PrinterContext&) -> void* {
        ++g_hooks.created;
        return g_hooks.refuse ? nullptr : &g_dialog_object;
      },
      [](PrinterContext& c, void* dialog) {
        ++g_hooks.destroyed;
        // The destroy hook checks that both markers are still intact, which shows the dialog
        // object goes before the context is torn down.
        g_hooks.context_sound_at_destroy = dialog == &g_dialog_object && c.self == &c && c.selfEnd == &c;
      }});
  auto printer = Open();
  auto created = CreateContext(printer.get(), std::nullopt);
  ASSERT_TRUE(created);
  EXPECT_EQ((*created)->dialog, &g_dialog_object);
  EXPECT_TRUE(DestroyContext(*created));
  EXPECT_EQ(g_hooks.created, 1);
  EXPECT_EQ(g_hooks.destroyed, 1);
  EXPECT_TRUE(g_hooks.context_sound_at_destroy);

  // A create hook that returns null makes CreateContext fail.
  g_hooks.refuse = true;
  EXPECT_FALSE(CreateContext(printer.get(), std::nullopt)) << "no dialog object, no context";
  // Clears the hooks so later contexts are built without a dialog object.
  SetDialogHooks({});
}

}  // namespace
}  // namespace klm::driver
