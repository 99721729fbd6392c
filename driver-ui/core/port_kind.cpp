/*
 * Classifies a port name into one of the PORT_KIND_* values by the prefix that
 * platform::PortPrefixOf reports, asks the spooler for a printer's port to tell USB from the rest,
 * and checks the registry for a standard TCP/IP port of a given name.
 */
#include "driver-ui/core/port_kind.h"

#include <string>

#include "platform/port_prefix.h"
#include "platform/registry.h"
#include "platform/spooler.h"

namespace klm::driver {
namespace {

using platform::PortPrefix;

}  // namespace

std::uint32_t PortKind(std::string_view port_name) {
  switch (platform::PortPrefixOf(port_name)) {
    case PortPrefix::kUsb:
    case PortPrefix::kQmUsb: return PORT_KIND_USB;
    case PortPrefix::kQmLan: return PORT_KIND_QMLAN;
    case PortPrefix::kCom: return PORT_KIND_COM;
    case PortPrefix::kQmCom: return PORT_KIND_QMCOM;
    case PortPrefix::kLpt: return PORT_KIND_LPT;
    case PortPrefix::kKvspl: return PORT_KIND_KVSPL;
    case PortPrefix::kNone: break;
  }
  return PORT_KIND_OTHER;
}

bool IsNotUsbPort(const platform::PrinterHandle* printer) {
  auto info = platform::GetPrinter(printer);
  // A failed query answers false, so a printer that cannot be asked counts as USB.
  if (!info) return false;
  return PortKind(info->port) != PORT_KIND_USB;
}

bool IsStandardTcpIpPort(std::string_view port_name) {
  // An empty name would test the monitor's Ports key itself, and a '\' would reach a key below a
  // port, so both are refused before the registry is asked.
  if (port_name.empty() || port_name.find('\\') != std::string_view::npos) return false;
  std::string key(kStandardTcpIpPortsKey);
  key += '\\';
  key += port_name;
  return platform::RegKeyExists(platform::Hive::LocalMachine, key);
}

}  // namespace klm::driver
