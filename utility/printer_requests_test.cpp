/*
 * Tests the status and setting requests against a simulated printer, reached through the fixture's
 * serial and USB ports, and against a scripted USB port. The cases vary the printer's
 * misbehaviour: stray bytes, pieces, delays, silence, hang-up, other model codes and line rate.
 * Each case checks both the result and the commands seen on the wire.
 */
#include "utility/printer_requests.h"

#include <gtest/gtest.h>

#include "utility/serial_link.h"
#include "utility/testing/sim_fixture.h"

namespace klm::utility {
namespace {

using CommandKind = testing::SimCommand;
using EngineOptions = testing::SimOptions;

class Requests : public testing::SimFixture {
 protected:
  // Every link runs at 9600 baud and expects kLm7100Codes. The kind comes from ClassifyPort, so
  // "LPT1:" gives Other.
  PrinterLink Link(const std::string& port) {
    return PrinterLink{port, ClassifyPort(port), testing::kLm7100Codes, 9600};
  }
};

TEST_F(Requests, SerialStatusRequestFindsTheReplyBehindNoiseAndAcrossPieces) {
  struct Case {
    const char* name;
    testing::Misbehaviour mb;
  } cases[] = {
      {"plain", {}},
      {"two stray bytes", {.stray_bytes = 2}},
      {"sixty stray bytes", {.stray_bytes = 60}},
      {"in pieces of 5 bytes", {.chunk_size = 5, .chunk_gap_ms = 40}},
      {"late but within budget", {.reply_delay_ms = 200}},
  };
  StartSim();
  auto path = platform::PortDevice("COM1:");
  ASSERT_TRUE(path);
  auto port = OpenTermiosChannel(*path);
  ASSERT_TRUE(port);
  ASSERT_TRUE(SetRequestTimeouts(**port));
  // One open port is used for every case. Each case clears the recorded commands first, so the
  // count of two covers only its own request.
  for (const auto& c : cases) {
    sim_->SetMisbehaviour(c.mb);
    sim_->ClearCommands();
    auto reply = SerialStatusRequest(**port, 9600, clock_);
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().message;
    EXPECT_EQ((*reply)[0], 0x80) << c.name;
    EXPECT_EQ((*reply)[1], 0x20) << c.name;
    EXPECT_EQ((*reply)[2], 0x42) << c.name;
    EXPECT_TRUE(ModelCheck(*reply, testing::kLm7100Codes)) << c.name;
    auto wire = sim_->Commands();
    // Exactly the mode switch and the status request reach the wire, and the status request goes
    // at the 9600 rate given.
    ASSERT_EQ(wire.size(), 2u) << c.name;
    EXPECT_EQ(wire[0].kind, CommandKind::SwitchCommandMode);
    EXPECT_EQ(wire[1].kind, CommandKind::StatusRequest);
    EXPECT_EQ(wire[1].line_rate, 9600u);
  }
}

TEST_F(Requests, SynchronousQueryReadsByte30OnEveryPortKind) {
  EngineOptions options;
  options.printer.command_system = 3;
  options.printer.power_on = 0;
  // The simulator sits on COM2: and USB001. "QMCOM2:" and its lower-case form both reach COM2:
  // through SerialDeviceName.
  StartSim(options, "COM2:", "USB001");
  for (const char* port : {"QMCOM2:", "qmcom2:", "USB001"}) {
    auto cs = SynchronousQuery(Link(port), Setting::CommandSystem, Services());
    ASSERT_TRUE(cs) << port << ": " << cs.error().message;
    EXPECT_EQ(*cs, 3) << port;
    auto po = SynchronousQuery(Link(port), Setting::PowerOn, Services());
    ASSERT_TRUE(po) << port;
    EXPECT_EQ(*po, 0) << port;
  }
  auto other = SynchronousQuery(Link("LPT1:"), Setting::CommandSystem, Services());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, ERROR_NOT_SUPPORTED);
  // A USB port has no serial device, whatever the port map says.
  EXPECT_FALSE(OpenSerialPort("USB001", PortKind::Usb, Services()));
}

TEST_F(Requests, MisbehavingPrintersFailTheQuery) {
  struct Case {
    const char* name;
    testing::Misbehaviour mb;
    std::uint32_t code;
  } cases[] = {
      {"silent", {.silent = true}, ERROR_TIMEOUT},
      {"other model codes", {.model_codes = '5' | ('2' << 8)}, kWrongModelError},
      {"later than every budget", {.reply_delay_ms = 1600}, ERROR_TIMEOUT},
  };
  // Each case gets a fresh simulator, which is reset at the end of the case, so one case's
  // misbehaviour never reaches the next.
  for (const auto& c : cases) {
    EngineOptions options;
    options.misbehaviour = c.mb;
    StartSim(options, "COM1:", "USB001");
    // Both port kinds must fail with the same code: silence and a reply 1600 ms late give
    // ERROR_TIMEOUT, and other model codes give kWrongModelError.
    for (const char* port : {"COM1:", "USB001"}) {
      auto v = SynchronousQuery(Link(port), Setting::CommandSystem, Services());
      ASSERT_FALSE(v) << c.name << " on " << port;
      EXPECT_EQ(v.error().code, c.code) << c.name << " on " << port << ": " << v.error().message;
    }
    sim_.reset();
  }
}

TEST_F(Requests, AHungUpPrinterFailsAndTheLinkStaysUsable) {
  EngineOptions options;
  // With hang_up_after set to 1, the query must fail and the simulator must report that it hung
  // up.
  options.misbehaviour.hang_up_after = 1;
  StartSim(options);
  EXPECT_FALSE(SynchronousQuery(Link("COM1:"), Setting::PowerOn, Services()));
  EXPECT_TRUE(sim_->hung_up());
  // A fresh simulator on the same port name answers again.
  sim_.reset();
  StartSim();
  EXPECT_TRUE(SynchronousQuery(Link("COM1:"), Setting::PowerOn, Services()));
}

TEST_F(Requests, ARateTheLineIsNotSetToGoesUnheard) {
  EngineOptions options;
  options.printer.baud_rate = 19200;
  StartSim(options);
  EXPECT_FALSE(SynchronousQuery(Link("COM1:"), Setting::PowerOn, Services()));
  auto wire = sim_->Commands();
  ASSERT_FALSE(wire.empty());
  // At the wrong rate, the first entry on the wire is read as no command at all, though it was
  // sent at the link's 9600.
  EXPECT_FALSE(wire[0].kind.has_value());
  EXPECT_EQ(wire[0].line_rate, 9600u);
  PrinterLink at_19200 = Link("COM1:");
  at_19200.baud_rate = 19200;
  // The same printer answers once the link's rate matches its 19200.
  EXPECT_TRUE(SynchronousQuery(at_19200, Setting::PowerOn, Services()));
}

TEST_F(Requests, AShortUsbSettingReplyFailsInsteadOfReportingAStaleByte) {
  StartSim({}, "COM1:", "USB001");
  UsbPortIo& usb = DeviceNodePortIo();
  // The status reply is found across pieces; the setting reply is read as it
  // comes, so a reply cut short by a pause is refused.
  sim_->SetMisbehaviour({.chunk_size = 20, .chunk_gap_ms = 150});
  // With 20-byte pieces, the setting read returns less than a full reply and is refused with
  // ERROR_INVALID_DATA.
  auto v = UsbSettingQuery(usb, "USB001", testing::kLm7100Codes, Setting::CommandSystem, 1500, clock_);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().code, ERROR_INVALID_DATA) << v.error().message;
  auto wire = sim_->Commands();
  ASSERT_EQ(wire.size(), 3u);
  EXPECT_EQ(wire[0].kind, CommandKind::StatusRequest);  // no mode switch before a USB status request
  EXPECT_EQ(wire[1].kind, CommandKind::SwitchCommandMode);
  // The third command must carry the exact bytes of the setting query.
  EXPECT_EQ(wire[2].bytes, (std::vector<std::uint8_t>{0x1B, 0x69, 0x55, 0x61, 0x01}));

  // A USB port name that the simulator does not map fails with ERROR_UNKNOWN_PORT.
  auto unmapped = UsbStatusRequest(usb, "USB009", 1500, clock_);
  ASSERT_FALSE(unmapped);
  EXPECT_EQ(unmapped.error().code, ERROR_UNKNOWN_PORT);
}

// A port that answers each read with the next reply of a list.
class ScriptedUsb : public UsbPortIo {
 public:
  explicit ScriptedUsb(std::vector<Reply> replies) : replies_(std::move(replies)) {}
  // Each write reports all its bytes as written; the port name and the limit are ignored.
  Result<std::size_t> Write(std::string_view, std::span<const std::uint8_t> bytes, std::uint32_t) override {
    return bytes.size();
  }
  Result<std::size_t> Read(std::string_view, std::span<std::uint8_t> buffer, std::uint32_t) override {
    // Once the list is used up, every further read times out.
    if (next_ >= replies_.size()) return MakeError(ERROR_TIMEOUT, "nothing more");
    const Reply& r = replies_[next_++];
    // Copies no more than the caller's buffer holds, and reports that count.
    const std::size_t n = std::min(buffer.size(), r.size());
    std::copy_n(r.begin(), n, buffer.begin());
    return n;
  }

 private:
  std::vector<Reply> replies_;
  std::size_t next_ = 0;
};

// The setting reply is read as it comes; a reply that is not the printer's
// (no header in front) or whose value the setting cannot have is a failure,
// never a value shown.
TEST(SettingReply, NoiseOrAValueOutOfRangeIsAFailure) {
  // Builds a reply with the header in front, '5' and '1' at bytes 3 and 4, and the value at byte
  // 30. `shift` moves everything right and drops what falls past the end, so a shift of 2 moves
  // the header off byte 0.
  auto reply = [](std::uint8_t value, std::size_t shift = 0) {
    Reply r{};
    r[0] = 0x80, r[1] = 0x20, r[2] = 0x42, r[3] = '5', r[4] = '1', r[30] = value;
    Reply shifted{};
    for (std::size_t i = 0; i + shift < r.size(); ++i) shifted[i + shift] = r[i];
    return shifted;
  };
  struct Case {
    const char* what;
    Setting setting;
    Reply answer;
    std::optional<std::uint8_t> value;
  } cases[] = {
      {"command system 3", Setting::CommandSystem, reply(3), 3},
      {"command system 0", Setting::CommandSystem, reply(0), 0},
      {"command system 2", Setting::CommandSystem, reply(2), std::nullopt},
      {"command system 200", Setting::CommandSystem, reply(200), std::nullopt},
      {"power-on 1", Setting::PowerOn, reply(1), 1},
      {"power-on 2", Setting::PowerOn, reply(2), std::nullopt},
      {"two stray bytes in front", Setting::PowerOn, reply(1, 2), std::nullopt},
  };
  testing::SkippingClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first reply answers the status request and must pass the model check; the second is the
    // setting reply under test.
    ScriptedUsb usb({reply(0), c.answer});
    auto v = UsbSettingQuery(usb, "USB001", testing::kLm7100Codes, c.setting, 1500, clock);
    if (c.value) {
      ASSERT_TRUE(v) << v.error().message;
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().code, ERROR_INVALID_DATA) << v.error().message;
    }
  }
}

}  // namespace
}  // namespace klm::utility
