// The kinds of port the package tells apart by the start of a port's name,
// compared without regard to case. Every classification of a port name asks
// here, so the driver, the utility and the port checks cannot disagree.
#pragma once

#include <string_view>

#include "platform/ascii_case.h"

namespace klm::platform {

enum class PortPrefix { kNone, kUsb, kQmUsb, kQmLan, kCom, kQmCom, kLpt, kKvspl };

struct PortPrefixName {
  std::string_view text;
  PortPrefix prefix;
};

// None of these is the start of another, so the order does not matter.
inline constexpr PortPrefixName kPortPrefixes[] = {
    {"USB", PortPrefix::kUsb}, {"QMUSB", PortPrefix::kQmUsb}, {"QMLAN", PortPrefix::kQmLan},
    {"COM", PortPrefix::kCom}, {"QMCOM", PortPrefix::kQmCom}, {"LPT", PortPrefix::kLpt},
    {"KVSPL", PortPrefix::kKvspl},
};

// The prefix `port_name` starts with; kNone for any other name and an empty one.
constexpr PortPrefix PortPrefixOf(std::string_view port_name) {
  for (const auto& p : kPortPrefixes) {
    if (StartsWithIgnoringAsciiCase(port_name, p.text)) return p.prefix;
  }
  return PortPrefix::kNone;
}

// What follows the prefix ("2:" of "QMCOM2:"); the whole name for kNone.
constexpr std::string_view AfterPortPrefix(std::string_view port_name) {
  for (const auto& p : kPortPrefixes) {
    if (StartsWithIgnoringAsciiCase(port_name, p.text)) return port_name.substr(p.text.size());
  }
  return port_name;
}

constexpr bool IsUsbPortName(std::string_view port_name) {
  const PortPrefix p = PortPrefixOf(port_name);
  return p == PortPrefix::kUsb || p == PortPrefix::kQmUsb;
}

// A serial port: COMn, or QMCOMn (the same line through COMn).
constexpr bool IsSerialPortName(std::string_view port_name) {
  const PortPrefix p = PortPrefixOf(port_name);
  return p == PortPrefix::kCom || p == PortPrefix::kQmCom;
}

}  // namespace klm::platform
