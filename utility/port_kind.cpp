/*
 * Sorts a port name into a link kind by its prefix, gives the serial kinds the device name to
 * open, and sizes a serial reply's time budget from the line rate.
 */
#include "utility/port_kind.h"

#include <algorithm>

#include "platform/port_prefix.h"

namespace klm::utility {

PortKind ClassifyPort(std::string_view port_name) {
  switch (platform::PortPrefixOf(port_name)) {
    case platform::PortPrefix::kQmCom: return PortKind::QmCom;
    case platform::PortPrefix::kCom: return PortKind::Com;
    case platform::PortPrefix::kUsb:
    case platform::PortPrefix::kQmUsb: return PortKind::Usb;
    default: return PortKind::Other;
  }
}

std::optional<std::string> SerialDeviceName(std::string_view port_name, PortKind kind) {
  switch (kind) {
    // The first two characters are dropped, so "QMCOM2:" opens "COM2:".
    case PortKind::QmCom: return std::string(port_name.substr(2));
    case PortKind::Com: return std::string(port_name);
    default: return std::nullopt;
  }
}

std::uint32_t ReplyBudgetMs(std::uint32_t baud_rate, std::uint32_t minimum_ms) {
  if (baud_rate == 0) return minimum_ms;
  // The steps are integer steps. At 9600 baud, 350000/9600 = 36, times 3 = 108, halved to 54 ms,
  // then raised to `minimum_ms` if that is larger.
  std::uint32_t budget = (350000u / baud_rate * 3u) >> 1;
  return std::max(budget, minimum_ms);
}

}  // namespace klm::utility
