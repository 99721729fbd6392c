/*
 * Keeps a port-to-device map and per-port serial defaults in the store's ports table, and checks
 * port names against the forms the driver accepts. Every store access first trims the name with
 * PortKey, so "COM1:" and "COM1" reach the same row. Mapping and serial settings share that one
 * row per port: MapPort and UnmapPort touch only the device column, the comm-config functions only
 * the serial columns, and each upsert leaves the other columns as they were. The name checks read
 * no table; only CheckPrinterPortName may consult the registry.
 */
#include "platform/ports.h"

#include <cctype>

#include "platform/port_prefix.h"
#include "platform/registry.h"
#include "platform/store.h"

namespace klm::platform {

namespace {

using store::Statement;

// Strips every trailing ':' and blank, so "COM1: " and "COM1::" both become "COM1"; case is kept
// as given.
std::string PortKey(std::string_view name) {
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.remove_suffix(1);
  return std::string(name);
}

// False for an empty string, so a bare prefix such as "COM" carries no number.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Drops only one trailing ':' and no blanks, unlike PortKey, so "COM1 " is not a device port.
bool IsDevicePort(std::string_view name) {
  std::string_view key = name;
  if (!key.empty() && key.back() == ':') key.remove_suffix(1);
  const std::string_view n = AfterPortPrefix(key);
  switch (PortPrefixOf(key)) {
    case PortPrefix::kQmCom:
    case PortPrefix::kCom:
    case PortPrefix::kLpt:
      // AllDigits runs first so stoi cannot throw, and the three-digit limit keeps it from
      // overflowing. Example: "qmcom12:" gives prefix kQmCom and n "12", accepted; "COM0" and
      // "LPT257" fail the range, "COM0001" fails the length.
      return AllDigits(n) && n.size() <= 3 && std::stoi(std::string(n)) >= 1 && std::stoi(std::string(n)) <= 256;
    case PortPrefix::kQmUsb:
    case PortPrefix::kUsb: return AllDigits(n);
    default: return false;
  }
}

// Shared by both error messages so they list the same forms.
const char* kPortForms = "COMn:, QMCOMn:, LPTn: (n 1-256) or USBnnn, QMUSBnnn";

}  // namespace

Status CheckDevicePortName(std::string_view port_name) {
  if (IsDevicePort(port_name)) return {};
  return MakeError(ERROR_UNKNOWN_PORT, "\"" + std::string(port_name) + "\" is no port name the driver knows (" +
                                           kPortForms + ")");
}

// Accepts, in this order: a device port, FILE with or without ':', QMLAN or KVSPL followed by at
// least one character and no blank, tab or backslash ("kvspl3" passes, "QMLAN" alone fails), then
// a port the TCP/IP monitor lists.
Status CheckPrinterPortName(std::string_view port_name) {
  if (IsDevicePort(port_name)) return {};
  std::string_view key = port_name;
  if (!key.empty() && key.back() == ':') key.remove_suffix(1);
  if (EqualsIgnoringAsciiCase(key, "FILE")) return {};
  const PortPrefix prefix = PortPrefixOf(key);
  if ((prefix == PortPrefix::kQmLan || prefix == PortPrefix::kKvspl) && !AfterPortPrefix(key).empty() &&
      key.find_first_of(" \t\\") == std::string_view::npos)
    return {};
  // The untrimmed name becomes a registry subkey, so a name containing '\\' is refused first, as
  // it would otherwise reach into a deeper key.
  if (!port_name.empty() && port_name.find('\\') == std::string_view::npos &&
      RegKeyExists(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" +
                                           std::string(port_name)))
    return {};
  return MakeError(ERROR_UNKNOWN_PORT, "\"" + std::string(port_name) + "\" is no port name the driver knows (" +
                                           kPortForms + ", FILE:, QMLANn, KVSPLn, or a standard TCP/IP port)");
}

// A row whose device is NULL (only serial settings, or unmapped) counts as not mapped.
Result<std::string> PortDevice(std::string_view port_name) {
  std::string device;
  std::string key = PortKey(port_name);
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT device FROM ports WHERE port=?1 AND device IS NOT NULL");
    q.Bind(1, key);
    if (q.Step() != SQLITE_ROW)
      return MakeError(ERROR_UNKNOWN_PORT, "port \"" + std::string(port_name) + "\" is not mapped to a device");
    device = q.Text(0);
    return {};
  });
  // Both a store failure and the not-mapped error arrive through s.
  if (!s) return s.error();
  return device;
}

Status MapPort(std::string_view port_name, std::string_view device) {
  std::string key = PortKey(port_name);
  // A name that trims to nothing, such as ":", is rejected before touching the store.
  if (key.empty() || device.empty()) return MakeError(ERROR_INVALID_PARAMETER, "a port map needs a port and a device");
  return store::Write([&](sqlite3* db) -> Status {
    // On an existing row only device changes, so the port's serial defaults survive a re-map.
    Statement up(db, "INSERT INTO ports(port, device) VALUES (?1, ?2) "
                     "ON CONFLICT(port) DO UPDATE SET device=excluded.device");
    up.Bind(1, key).Bind(2, device);
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "mapping port " + key);
    return {};
  });
}

Status UnmapPort(std::string_view port_name) {
  std::string key = PortKey(port_name);
  return store::Write([&](sqlite3* db) -> Status {
    // Clears the device instead of deleting the row, so serial defaults outlive the mapping.
    Statement up(db, "UPDATE ports SET device=NULL WHERE port=?1 AND device IS NOT NULL");
    up.Bind(1, key);
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "unmapping port " + key);
    // No changed row means the port was never mapped or is already unmapped; both report
    // ERROR_UNKNOWN_PORT.
    if (sqlite3_changes(db) == 0)
      return MakeError(ERROR_UNKNOWN_PORT, "port \"" + std::string(port_name) + "\" is not mapped");
    return {};
  });
}

Result<std::vector<PortMapping>> ListPorts() {
  std::vector<PortMapping> out;
  Status s = store::Read([&](sqlite3* db) -> Status {
    // Rows holding only serial settings are left out; the order follows the table's comparison of
    // port.
    Statement q(db, "SELECT port, device FROM ports WHERE device IS NOT NULL ORDER BY port");
    while (q.Step() == SQLITE_ROW) out.push_back({q.Text(0), q.Text(1)});
    return {};
  });
  if (!s) return s.error();
  return out;
}

Result<SerialDefaults> GetDefaultCommConfig(std::string_view port_name) {
  SerialDefaults config;
  std::string key = PortKey(port_name);
  // A port with no stored baud leaves config at the struct's defaults, so an unconfigured port is
  // no error.
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT baud, data_bits, parity, stop_bits, handshake FROM ports WHERE port=?1 AND baud IS NOT NULL");
    q.Bind(1, key);
    if (q.Step() == SQLITE_ROW) {
      config.baud_rate = static_cast<std::uint32_t>(q.Int(0));
      config.data_bits = static_cast<std::uint8_t>(q.Int(1));
      std::string parity = q.Text(2), handshake = q.Text(4);
      // Only the first character of the stored text counts; empty text falls back to 'n' and 'p'.
      config.parity = parity.empty() ? 'n' : parity[0];
      config.stop_bits = static_cast<std::uint8_t>(q.Int(3));
      config.handshake = handshake.empty() ? 'p' : handshake[0];
    }
    return {};
  });
  if (!s) return s.error();
  return config;
}

Status SetDefaultCommConfig(std::string_view port_name, const SerialDefaults& config) {
  std::string key = PortKey(port_name);
  if (key.empty()) return MakeError(ERROR_INVALID_PARAMETER, "a port configuration needs a port name");
  return store::Write([&](sqlite3* db) -> Status {
    Statement up(db,
                 "INSERT INTO ports(port, baud, data_bits, parity, stop_bits, handshake) VALUES (?1,?2,?3,?4,?5,?6) "
                 "ON CONFLICT(port) DO UPDATE SET baud=excluded.baud, data_bits=excluded.data_bits, "
                 "parity=excluded.parity, stop_bits=excluded.stop_bits, handshake=excluded.handshake");
    up.Bind(1, key)
        .Bind(2, config.baud_rate)
        .Bind(3, config.data_bits)
        .Bind(4, std::string_view(&config.parity, 1))
        .Bind(5, config.stop_bits)
        .Bind(6, std::string_view(&config.handshake, 1));
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "configuring port " + key);
    return {};
  });
}

}  // namespace klm::platform
