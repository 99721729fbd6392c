/*
 * Sends the printer's status request and setting queries over a serial line or a USB port, and
 * checks the replies. SynchronousQuery picks the path by port kind. Each path first gets a status
 * reply and checks its model codes, then sends the command-mode switch and the setting query.
 * SettingValue then decides whether the answer is a value the setting can have. The writes and the
 * read of one request share one budget, which Remaining measures from a start tick taken before
 * the first write.
 */
#include "utility/printer_requests.h"

#include <algorithm>
#include <array>

#include "utility/serial_link.h"

namespace klm::utility {

namespace {

Error WrongModel(const Reply& status, std::uint16_t model_codes) {
  // The expected pair is split with the low byte first: the series code comes from the low 8 bits
  // and the model code from the high 8.
  return MakeError(kWrongModelError, "the printer reports model codes " + std::to_string(status[kSeriesCodeByte]) +
                                         "/" + std::to_string(status[kModelCodeByte]) + ", expected " +
                                         std::to_string(model_codes & 0xFF) + "/" + std::to_string(model_codes >> 8));
}

}  // namespace

Result<Reply> SerialStatusRequest(SerialChannel& port, std::uint32_t baud_rate, Clock& clock) {
  if (Status line = ConfigureLine(port, std::to_string(baud_rate)); !line) {
    (void)port.ClearErrors();
    return line.error();
  }
  std::uint32_t budget = ReplyBudgetMs(baud_rate);
  (void)port.Purge();
  // The start tick is taken before the mode-switch write, so both writes and the read spend one
  // budget. The result of the switch is ignored, and only its fixed limit bounds it.
  std::uint32_t start = clock.TickCount();
  (void)TimedWrite(port, kSwitchCommandMode, kCommandWriteLimitMs, clock);
  if (Status w = TimedWrite(port, kStatusRequest, budget, clock); !w) return w.error();
  std::uint32_t left = Remaining(clock, start, budget);
  // A write that spent the whole budget ends the request here, instead of going on to a read with
  // a zero limit.
  if (left == 0) return MakeError(ERROR_TIMEOUT, "no time left for the status reply");
  std::array<std::uint8_t, 64> buffer{};
  if (Status r = SerialSynchronisedRead(port, std::span(buffer).first(kReplySize), left, clock); !r)
    return r.error();
  Reply reply{};
  std::copy_n(buffer.begin(), kReplySize, reply.begin());
  return reply;
}

Result<Reply> UsbStatusRequest(UsbPortIo& usb, std::string_view port_name, std::uint32_t timeout_ms, Clock& clock) {
  std::uint32_t start = clock.TickCount();
  // No mode switch is sent before a USB status request. The write and the read share `timeout_ms`.
  if (auto w = usb.Write(port_name, kStatusRequest, timeout_ms); !w) return w.error();
  std::uint32_t left = Remaining(clock, start, timeout_ms);
  if (left == 0) return MakeError(ERROR_TIMEOUT, "no time left for the status reply");
  Reply reply{};
  if (Status r = UsbSynchronisedRead(usb, port_name, reply, left, clock); !r) return r.error();
  return reply;
}

namespace {

// The setting reply is read as it comes, without a search for its header;
// so a reply that does not begin with the header, or whose value is none
// the setting can have, is noise on the line: a failure, never a value.
Result<std::uint8_t> SettingValue(const Reply& reply, Setting setting, const std::string& where) {
  // The header must start at byte 0, so even two stray bytes in front fail here.
  if (!std::equal(kStatusHeader.begin(), kStatusHeader.end(), reply.begin()))
    return MakeError(ERROR_INVALID_DATA, "the setting reply on " + where +
                                             " does not begin with the printer's reply header");
  const std::uint8_t value = reply[kSettingValueByte];
  // Command system accepts 0, 1 or 3 (so 2 is refused); the other setting accepts only 0 or 1.
  const bool known = setting == Setting::CommandSystem ? (value == 0 || value == 1 || value == 3) : value <= 1;
  if (!known)
    return MakeError(ERROR_INVALID_DATA, "the printer answered " +
                                             std::string(setting == Setting::CommandSystem ? "command system "
                                                                                           : "power-on setting ") +
                                             std::to_string(value) + " on " + where +
                                             ", which is none it has");
  return value;
}

}  // namespace

Result<std::uint8_t> SerialSettingQuery(SerialChannel& port, Setting setting, std::uint32_t limit_ms, Clock& clock) {
  if (Status w = TimedWrite(port, QueryCommand(setting), kCommandWriteLimitMs, clock); !w) return w.error();
  Reply reply{};
  // This is a plain timed read, not the synchronised one, so SettingValue's header check is the
  // only guard against noise.
  if (Status r = TimedRead(port, reply, limit_ms, clock); !r) return r.error();
  return SettingValue(reply, setting, "the serial line");
}

Result<std::uint8_t> UsbSettingQuery(UsbPortIo& usb, std::string_view port_name, std::uint16_t model_codes,
                                     Setting setting, std::uint32_t timeout_ms, Clock& clock) {
  // The status check is bounded by kCommandWriteLimitMs, not by `timeout_ms`; `timeout_ms` serves
  // only the query's write and read.
  auto status = UsbStatusRequest(usb, port_name, kCommandWriteLimitMs, clock);
  if (!status) return status.error();
  if (!ModelCheck(*status, model_codes)) return WrongModel(*status, model_codes);
  (void)usb.Write(port_name, kSwitchCommandMode, kCommandWriteLimitMs);
  if (auto w = usb.Write(port_name, QueryCommand(setting), timeout_ms); !w) return w.error();
  Reply reply{};
  auto n = usb.Read(port_name, reply, timeout_ms);
  if (!n) return n.error();
  // A read cut short by a pause leaves the setting byte unfilled, so the reply is refused instead
  // of a value being returned.
  if (*n < kReplySize)
    return MakeError(ERROR_INVALID_DATA, "setting reply on port " + std::string(port_name) + " has " +
                                             std::to_string(*n) + " of 32 bytes");
  return SettingValue(reply, setting, "port " + std::string(port_name));
}

Result<std::uint8_t> SynchronousQuery(const PrinterLink& link, Setting setting, const LinkServices& services) {
  Clock& clock = *services.clock;
  if (link.kind == PortKind::Usb)
    return UsbSettingQuery(*services.usb, link.port_name, link.model_codes, setting, kCommandWriteLimitMs, clock);
  if (link.kind == PortKind::Other)
    return MakeError(ERROR_NOT_SUPPORTED, "port " + link.port_name + " takes no printer commands");

  std::uint32_t budget = ReplyBudgetMs(link.baud_rate);
  // Com and QmCom reach this point. ScopedSerialPort holds the opened port until return, on every
  // path.
  auto opened = OpenSerialPort(link.port_name, link.kind, services);
  if (!opened) return opened.error();
  ScopedSerialPort port(std::move(*opened));
  (void)port->ModemStatus();
  (void)port->Purge();
  if (Status s = ConfigureLine(*port, std::to_string(link.baud_rate)); !s) return s.error();
  if (Status s = SetRequestTimeouts(*port); !s) return s.error();
  // SerialStatusRequest sets the line to the same rate again and sends its own mode switch before
  // the status request.
  auto status = SerialStatusRequest(*port, link.baud_rate, clock);
  if (!status) return status.error();
  if (!ModelCheck(*status, link.model_codes)) return WrongModel(*status, link.model_codes);
  (void)port->Purge();
  (void)TimedWrite(*port, kSwitchCommandMode, kCommandWriteLimitMs, clock);
  // A second purge and mode switch come before the query, whose reply gets the rate's budget from
  // ReplyBudgetMs.
  return SerialSettingQuery(*port, setting, budget, clock);
}

}  // namespace klm::utility
