/*
 * Tests the document-properties entry points against a shipped machine root with an opened
 * printer. SetUp reads the default working settings from a fresh context and finds a paper whose
 * catalogue entry has zero length, group and split. Each output is a 600-byte buffer filled with a
 * marker, so any byte written beyond what a test expects shows up. The tests cover size queries,
 * prompts without the sheet service and failures that leave the output untouched. They also cover
 * older DEVMODE layouts, the clearing of extension requests and the mapping of user-format numbers
 * to paper sizes.
 */
#include "driver-ui/core/document_properties.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/core/printer_context.h"
#include "driver-ui/core/user_formats.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

using testing::ShippedMachine;

// The marker byte fills all 600 bytes, 104 more than a full driver DEVMODE.
constexpr std::uint8_t kUntouched = 0xAB;
using OutputBuffer = std::array<std::uint8_t, 600>;

OutputBuffer Fresh() {
  OutputBuffer b;
  b.fill(kUntouched);
  return b;
}
bool Untouched(const OutputBuffer& b) {
  for (auto byte : b) if (byte != kUntouched) return false;
  return true;
}
// Reinterprets the first sizeof(Devmode) bytes of the output as the driver's own layout.
Devmode Read(const OutputBuffer& b) {
  Devmode d;
  std::memcpy(&d, b.data(), sizeof d);
  return d;
}

UserFormat Format(const char* name, std::uint8_t group, std::int32_t base_id) {
  UserFormat f;
  std::memset(&f, 0, sizeof f);
  // The struct is zeroed first, so copying at most one byte less than the field keeps the name
  // terminated.
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.group = group;
  f.base_paper_id = base_id;
  f.length_hundredth_mm = 50000;
  f.feed_hundredth_mm = 300;
  return f;
}

class DocumentProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::OpenPrinter(testing::kPrinterName);
    ASSERT_TRUE(opened);
    printer_ = *opened;
    auto context = CreateContext(printer_, std::nullopt);
    ASSERT_TRUE(context);
    defaults_ = (*context)->working;
    continuous_id_ = -1;
    // continuous_id_ stays -1 when no such entry exists, and the test that needs it asserts this.
    for (const auto& e : (*context)->catalogue.Entries()) {
      if (e.Length == 0 && e.Group == 0 && e.Split == 0) { continuous_id_ = e.PaperId; break; }
    }
    DestroyContext(*context);
  }
  void TearDown() override { platform::ClosePrinter(printer_); }

  // Goes through the DocumentProperties entry point; the default DM_COPY writes without prompting.
  std::int32_t NoPrompt(OutputBuffer& out, const void* input, std::uint32_t mode = DM_COPY) {
    return driver::DocumentProperties(nullptr, printer_, u"LM-7100", out.data(), input, mode);
  }
  std::int32_t Direct(DocumentPropertyHeader& header) {
    // A null sheet info selects the direct path, with the header passed as param.
    return DocumentPropertySheets(nullptr, reinterpret_cast<std::intptr_t>(&header));
  }
  DocumentPropertyHeader Header(OutputBuffer& out, const void* input, std::uint32_t mode,
                                std::uint32_t size = kDriverDevmodeSize) {
    DocumentPropertyHeader h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer_;
    h.pdmIn = input;
    h.pdmOut = out.data();
    h.cbOut = size;
    h.fMode = mode;
    return h;
  }

  ShippedMachine machine_;
  platform::PrinterHandle* printer_ = nullptr;
  Devmode defaults_;
  std::int16_t continuous_id_ = -1;
};

TEST_F(DocumentProperties, SizeQueriesAnswer496AndTouchNothing) {
  OutputBuffer out = Fresh();
  // Four routes to the size query, all answering 496: mode 0, no output, the advanced entry and
  // the direct header with either condition.
  EXPECT_EQ(NoPrompt(out, nullptr, 0), 496);
  EXPECT_EQ(driver::DocumentProperties(nullptr, printer_, nullptr, nullptr, nullptr, DM_COPY), 496);
  EXPECT_EQ(AdvancedDocumentProperties(nullptr, printer_, nullptr, nullptr, nullptr), 496);
  auto header = Header(out, nullptr, 0);
  EXPECT_EQ(Direct(header), 496);
  header = Header(out, nullptr, DM_COPY);
  header.pdmOut = nullptr;
  EXPECT_EQ(Direct(header), 496);
  EXPECT_TRUE(Untouched(out));
}

TEST_F(DocumentProperties, PromptsWithoutTheSheetServiceFail) {
  // No property-sheet service is installed in this machine root.
  OutputBuffer out = Fresh();
  // No service can be loaded, so RunPropertySheet answers -1 and DocumentProperties passes it on.
  // The advanced entry maps the same failure to 0.
  EXPECT_EQ(NoPrompt(out, nullptr, DM_PROMPT | DM_COPY), -1) << "a sheet that never ran is no IDOK";
  EXPECT_EQ(AdvancedDocumentProperties(nullptr, printer_, u"LM-7100", out.data(), nullptr), 0);
  EXPECT_TRUE(Untouched(out));
}

TEST_F(DocumentProperties, WithoutInputTheWorkingSettingsAreHandedOut) {
  OutputBuffer out = Fresh();
  ASSERT_EQ(NoPrompt(out, nullptr), 1);
  Devmode expected = defaults_;
  expected.priv.Ext.ExtRequest = 0;
  EXPECT_EQ(std::memcmp(out.data(), &expected, sizeof expected), 0);
  // Bytes 496 to 599 must still hold the marker, showing that exactly a full DEVMODE was copied.
  for (std::size_t i = kDriverDevmodeSize; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << i;
}

TEST_F(DocumentProperties, AnApplicationsRequestIsAppliedAndClearedInTheOutput) {
  Devmode in = defaults_;
  in.priv.Ext.ExtRequest = EXT_CUT_FLAGS;
  in.priv.Ext.ExtCutFlags = CUT_MIRROR | CUT_TAIL;
  in.pub.dmCopies = 12;
  OutputBuffer out = Fresh();
  // DM_UPDATE merges the input; its cut-flags request must become the Mirror and TailCut settings.
  ASSERT_EQ(NoPrompt(out, &in, DM_UPDATE | DM_COPY), 1);
  const Devmode got = Read(out);
  EXPECT_EQ(got.priv.Ext.ExtRequest, 0);
  EXPECT_EQ(got.priv.Mirror, 1);
  EXPECT_EQ(got.priv.TailCut, 1);
  EXPECT_EQ(got.pub.dmCopies, 12);
}

TEST_F(DocumentProperties, AnOlderCallersDevmodeKeepsItsShape) {
  // A DEVMODE of the 188-byte version followed by the driver's private part.
  std::vector<std::uint8_t> in(188 + 276);
  std::memcpy(in.data(), &defaults_.pub, 188);
  std::memcpy(in.data() + 188, &defaults_.priv, 276);
  // Bytes 64–65 hold dmSpecVersion and 68–69 hold dmSize, both little-endian.
  in[64] = 0x20, in[65] = 0x03;  // dmSpecVersion 0x0320
  in[68] = 188, in[69] = 0;
  in[188 + 2] = EXT_CUT_FLAGS;   // ExtRequest
  OutputBuffer out = Fresh();
  ASSERT_EQ(NoPrompt(out, in.data()), 1);
  EXPECT_EQ(out[64] | out[65] << 8, 0x0320);
  EXPECT_EQ(out[68] | out[69] << 8, 188);
  // dmDriverExtra at bytes 70–71 keeps the private size of 276.
  EXPECT_EQ(out[70] | out[71] << 8, 276);
  PrivDevmode priv;
  std::memcpy(&priv, out.data() + 188, sizeof priv);
  EXPECT_EQ(priv.Signature, kPrivSignature);
  // The private part starts at 188 here, not at 220, and the request is cleared there.
  EXPECT_EQ(priv.Ext.ExtRequest, 0) << "cleared where the caller's private part lies";
  for (std::size_t i = 188 + 276; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << i;
}

TEST_F(DocumentProperties, FailuresLeaveTheOutputUntouched) {
  // dmSize 100 with dmSpecVersion 0: the output cannot be given that shape.
  std::vector<std::uint8_t> odd(100 + 276, 0);
  // dmSize 100 with dmSpecVersion left at 0.
  odd[68] = 100;
  odd[70] = 276 & 0xFF, odd[71] = 276 >> 8;
  struct Case {
    const char* what;
    void* printer;
    const void* input;
    std::uint32_t mode;
  } cases[] = {
      {"no printer", nullptr, nullptr, DM_COPY},
      {"output that cannot take the caller's shape", printer_, odd.data(), DM_COPY},
      {"same with update", printer_, odd.data(), DM_UPDATE},
  };
  for (const auto& c : cases) {
    OutputBuffer out = Fresh();
    EXPECT_EQ(driver::DocumentProperties(nullptr, c.printer, nullptr, out.data(), c.input, c.mode), -1) << c.what;
    EXPECT_TRUE(Untouched(out)) << c.what;
  }
  // Without a write bit the output is never written, even on success.
  OutputBuffer out = Fresh();
  // DM_ADVANCED carries no write bit, so the call succeeds without copying anything.
  EXPECT_EQ(NoPrompt(out, nullptr, DM_ADVANCED), 1);
  EXPECT_TRUE(Untouched(out));
}

TEST_F(DocumentProperties, ADirectCallerMustStateAnOutputOfFullSize) {
  for (std::uint32_t mode : {DM_COPY, DM_UPDATE}) {
    OutputBuffer out = Fresh();
    // A stated cbOut of 400 is below 496, so the call must fail, raise cbOut to 496 and set the
    // short-buffer error.
    auto header = Header(out, nullptr, mode, 400);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Direct(header), -1);
    EXPECT_EQ(header.cbOut, 496u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(Untouched(out));

    header = Header(out, nullptr, mode);
    EXPECT_EQ(Direct(header), 1);
    // The driver's own public part is 220 bytes, and 220 + 276 = 496.
    EXPECT_EQ(Read(out).pub.dmSize, 220);
  }
  OutputBuffer out = Fresh();
  auto header = Header(out, nullptr, DM_COPY);
  // A cbSize of 20 is too short for the header and is refused. Passing param 0 means there is no
  // header at all.
  header.cbSize = 20;
  EXPECT_EQ(Direct(header), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DocumentPropertySheets(nullptr, 0), -1);
  EXPECT_TRUE(Untouched(out));
}

TEST_F(DocumentProperties, UserFormatPaperSizeNamesOnlyFormatsOfTheGroup) {
  // Group 0 holds A as number 1 and C as number 2; group 1 holds only B as number 1.
  const UserFormat formats[] = {Format("A", 0, 366), Format("B", 1, 366), Format("C", 0, 366)};
  ASSERT_TRUE(WriteUserFormats(formats));
  struct Case {
    const char* what;
    std::int16_t paper;
    std::uint8_t number, group;
    std::uint16_t driver_extra;
    std::int16_t expected;
  } cases[] = {
      {"second of group 0", 366, 2, 0, 276, 318},
      {"first of group 0", 400, 1, 0, 276, 317},
      {"only one in group 1", 366, 1, 1, 276, 317},
      {"beyond group 1", 366, 2, 1, 276, 366},
      {"beyond group 0", 366, 3, 0, 276, 366},
      {"far beyond", 366, 255, 0, 276, 366},
      {"none selected", 366, 0, 0, 276, 366},
      {"custom size", 256, 1, 0, 276, 256},
      {"private part without the fields", 366, 1, 0, 200, 366},
  };
  for (const auto& c : cases) {
    Devmode d = defaults_;
    d.pub.dmPaperSize = c.paper;
    d.pub.dmDriverExtra = c.driver_extra;
    d.priv.UserFormatNo = c.number;
    d.priv.PaperGroup = c.group;
    ApplyUserFormatPaperSize(d.Bytes());
    EXPECT_EQ(d.pub.dmPaperSize, c.expected) << c.what;
  }
}

TEST_F(DocumentProperties, AnInputWithoutAPublicPartGivesTheDefaults) {
  Devmode expected = defaults_;
  expected.priv.Ext.ExtRequest = 0;
  // None of these sizes reaches dmPaperSize, so the input's 400 is ignored and the output equals
  // the defaults.
  for (std::uint16_t size : {0, 40, 71}) {
    Devmode in = defaults_;
    in.pub.dmSize = size;
    in.pub.dmPaperSize = 400;
    OutputBuffer out = Fresh();
    ASSERT_EQ(NoPrompt(out, &in), 1) << size;
    EXPECT_EQ(std::memcmp(out.data(), &expected, sizeof expected), 0) << size;
  }
}

TEST_F(DocumentProperties, AnUnknownPaperTakesTheUsersDefaultFormatOfAnotherGroup) {
  const UserFormat formats[] = {Format("A", 1, 366)};
  ASSERT_TRUE(WriteUserFormats(formats));
  Devmode user = defaults_;
  user.pub.dmPaperSize = 317;
  user.priv.PaperGroup = 1;
  // The user's stored DEVMODE selects 317 in paper group 1, which is B-less here: A is the only
  // format in group 1.
  ASSERT_TRUE(platform::SetUserDevmode(printer_, user.Bytes()));
  Devmode in = defaults_;
  in.pub.dmFields = DM_PAPERSIZE;
  in.pub.dmPaperSize = 999;
  OutputBuffer out = Fresh();
  ASSERT_EQ(NoPrompt(out, &in), 1);
  // Paper 999 is not known, so the output falls back to the user's format 317, numbered 1.
  EXPECT_EQ(Read(out).pub.dmPaperSize, 317);
  EXPECT_EQ(Read(out).priv.UserFormatNo, 1);
}

TEST_F(DocumentProperties, NoOutputNamesAUserFormatThatIsNotThere) {
  const UserFormat formats[] = {Format("A", 0, continuous_id_), Format("B", 0, continuous_id_)};
  ASSERT_NE(continuous_id_, -1);
  ASSERT_TRUE(WriteUserFormats(formats));
  // The sweep covers each paper with each format number, including numbers beyond the two stored
  // formats.
  for (std::int16_t paper : {366, 256, 317, 318, 319, 336, 337, 999}) {
    for (std::uint8_t number : {0, 1, 2, 3, 20, 255}) {
      Devmode in = defaults_;
      in.pub.dmPaperSize = paper;
      in.priv.UserFormatNo = number;
      OutputBuffer out = Fresh();
      ASSERT_EQ(NoPrompt(out, &in), 1);
      const Devmode got = Read(out);
      SCOPED_TRACE(::testing::Message() << "paper " << paper << ", format " << int{number});
      EXPECT_LE(got.priv.UserFormatNo, 2);
      // Any paper in the user-format range must be 316 plus the returned number; with two formats
      // it must be below 319.
      if (got.pub.dmPaperSize >= 317 && got.pub.dmPaperSize <= 336) {
        EXPECT_LT(got.pub.dmPaperSize, 319);
        EXPECT_EQ(got.pub.dmPaperSize, 316 + got.priv.UserFormatNo);
      }
    }
  }
  // The second format asked for by its paper size is what comes back.
  Devmode in = defaults_;
  // Asking for 318 by paper size alone must select format number 2.
  in.pub.dmPaperSize = 318;
  OutputBuffer out = Fresh();
  ASSERT_EQ(NoPrompt(out, &in), 1);
  EXPECT_EQ(Read(out).pub.dmPaperSize, 318);
  EXPECT_EQ(Read(out).priv.UserFormatNo, 2);
}

}  // namespace
}  // namespace klm::driver
