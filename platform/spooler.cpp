/*
 * Carries out printer spooler calls on a SQLite store reached through store::Read and
 * store::Write, which hand each callback a connection. The store holds printers, their named data
 * values, installed drivers and added forms. OpenPrinter looks a printer up by name and returns a
 * heap-allocated PrinterHandle that the other calls take and ClosePrinter frees. A printer may be
 * removed after its handle was opened, so calls that act on a handle look its row up again and
 * report ERROR_INVALID_PRINTER_NAME when it is gone. Forms are a fixed built-in list followed by
 * the stored ones, and a user's own devmode is kept in their hive, not in the store.
 */
#include "platform/spooler.h"

#include <cstdio>

#include "platform/ascii_case.h"
#include "platform/machine_root.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/text_split.h"
#include "platform/user_hive.h"

namespace klm::platform {

// The id is the printers row id used by every later query. The name is the one read from the row,
// used in messages and as the hive key. The access field holds the mask granted at open.
struct PrinterHandle {
  std::int64_t id;
  std::string name;
  std::uint32_t access;
};

namespace {

using store::Statement;

Error NoPrinter(std::string_view name) {
  // The message names the machine root in use, so it tells which store was searched.
  return MakeError(ERROR_INVALID_PRINTER_NAME,
                   "there is no printer named \"" + std::string(name) + "\" in " + MachineRootInUse());
}

Error BadHandle() { return MakeError(ERROR_INVALID_HANDLE, "invalid printer handle"); }

// Checks that the handle's printer still exists (it may have been removed by
// another process since it was opened).
Status CheckPrinter(sqlite3* db, const PrinterHandle* printer) {
  // A null handle gets ERROR_INVALID_HANDLE before any query is made.
  if (!printer) return BadHandle();
  Statement q(db, "SELECT 1 FROM printers WHERE id=?1");
  q.Bind(1, printer->id);
  if (q.Step() != SQLITE_ROW) return NoPrinter(printer->name);
  return {};
}

// Newline-joined, the inverse of the SplitLines in ReadDriver. An empty list gives "", and an item
// that itself holds '\n' comes back as several files.
std::string JoinLines(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += '\n';
    out += item;
  }
  return out;
}


// The platform's built-in forms, in their fixed order (a DEVMODE paper size
// n names the n-th of them). Sizes in micrometres.
struct StandardForm {
  const char* name;
  std::int32_t width, height;
};
// Sizes are in micrometres, so Letter's 215900 is 8.5 in × 25400 µm. AddForm refuses these names,
// EnumForms lists them first, and CountForms counts them.
constexpr StandardForm kStandardForms[] = {
    {"Letter", 215900, 279400},
    {"Letter Small", 215900, 279400},
    {"Tabloid", 279400, 431800},
    {"Ledger", 431800, 279400},
    {"Legal", 215900, 355600},
    {"Statement", 139700, 215900},
    {"Executive", 184150, 266700},
    {"A3", 297000, 420000},
    {"A4", 210000, 297000},
    {"A4 Small", 210000, 297000},
    {"A5", 148000, 210000},
    {"B4 (JIS)", 257000, 364000},
    {"B5 (JIS)", 182000, 257000},
    {"Folio", 215900, 330200},
    {"Quarto", 215000, 275000},
    {"10x14", 254000, 355600},
    {"11x17", 279400, 431800},
    {"Note", 215900, 279400},
    {"Envelope #9", 98425, 225425},
    {"Envelope #10", 104775, 241300},
    {"Envelope #11", 114300, 263525},
    {"Envelope #12", 120650, 279400},
    {"Envelope #14", 127000, 292100},
    {"C size sheet", 431800, 558800},
    {"D size sheet", 558800, 863600},
    {"E size sheet", 863600, 1117600},
    {"Envelope DL", 110000, 220000},
    {"Envelope C5", 162000, 229000},
    {"Envelope C3", 324000, 458000},
    {"Envelope C4", 229000, 324000},
    {"Envelope C6", 114000, 162000},
    {"Envelope C65", 114000, 229000},
    {"Envelope B4", 250000, 353000},
    {"Envelope B5", 176000, 250000},
    {"Envelope B6", 176000, 125000},
    {"Envelope", 110000, 230000},
    {"Envelope Monarch", 98425, 190500},
    {"6 3/4 Envelope", 92075, 165100},
    {"US Std Fanfold", 377825, 279400},
    {"German Std Fanfold", 215900, 304800},
    {"German Legal Fanfold", 215900, 330200},
};

}  // namespace

Result<PrinterHandle*> OpenPrinter(std::string_view name, std::uint32_t access) {
  // A request for the default access is stored as PRINTER_ACCESS_USE.
  if (access == PRINTER_ACCESS_DEFAULT) access = PRINTER_ACCESS_USE;
  // The administrator check happens only here. Later calls such as SetPrinterData trust the mask
  // kept in the handle.
  if ((access & PRINTER_ACCESS_ADMINISTER) && !IsAdministrator())
    return MakeError(ERROR_ACCESS_DENIED,
                     "administering printer \"" + std::string(name) + "\" needs an administrator");
  // The id 0 and the caller's spelling of the name are only placeholders until the row is read.
  PrinterHandle handle{0, std::string(name), access};
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT id, name FROM printers WHERE name=?1");
    q.Bind(1, name);
    if (q.Step() != SQLITE_ROW) return NoPrinter(name);
    handle.id = q.Int(0);
    // The stored name replaces the caller's, so messages and hive lookups use one spelling.
    handle.name = q.Text(1);
    return {};
  });
  if (!s) return s.error();
  // The caller owns the handle and must pass it to ClosePrinter.
  return new PrinterHandle(std::move(handle));
}

// Deleting a null handle does nothing.
void ClosePrinter(PrinterHandle* printer) { delete printer; }

std::uint32_t PrinterAccess(const PrinterHandle* printer) { return printer ? printer->access : 0; }

Result<PrinterInfo> GetPrinter(const PrinterHandle* printer) {
  if (!printer) return BadHandle();
  PrinterInfo info;
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db,
                "SELECT name, port, driver, comment, location, attributes, devmode, user_devmode "
                "FROM printers WHERE id=?1");
    q.Bind(1, printer->id);
    if (q.Step() != SQLITE_ROW) return NoPrinter(printer->name);
    info.name = q.Text(0);
    info.port = q.Text(1);
    info.driver = q.Text(2);
    info.comment = q.Text(3);
    info.location = q.Text(4);
    info.attributes = static_cast<std::uint32_t>(q.Int(5));
    info.devmode = q.Blob(6);
    info.user_devmode = q.Blob(7);
    return {};
  });
  if (!s) return s.error();
  // This user's own default, where they stored one, before the machine's.
  if (auto mine = user_hive::UserDevmode(CurrentMachineRoot(), info.name)) info.user_devmode = std::move(*mine);
  return info;
}

namespace {
// The sql must bind the printer id as ?1. bind fills the other parameters, and ?1 is set after it,
// so a value bound to 1 in bind would be overwritten. The existence check and the update run in
// the same Write callback.
Status UpdatePrinterColumn(PrinterHandle* printer, const char* sql, const std::function<void(Statement&)>& bind) {
  if (!printer) return BadHandle();
  return store::Write([&](sqlite3* db) -> Status {
    if (auto s = CheckPrinter(db, printer); !s) return s;
    Statement up(db, sql);
    bind(up);
    up.Bind(1, printer->id);
    // Any result other than SQLITE_DONE becomes a store error naming the printer.
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "changing printer " + printer->name);
    return {};
  });
}
}  // namespace

Status SetPrinterPort(PrinterHandle* printer, std::string_view port) {
  // An empty port is refused before the store is touched.
  if (port.empty()) return MakeError(ERROR_INVALID_PARAMETER, "a printer needs a port");
  return UpdatePrinterColumn(printer, "UPDATE printers SET port=?2 WHERE id=?1",
                             [&](Statement& st) { st.Bind(2, port); });
}

Status SetPrinterAttributes(PrinterHandle* printer, std::uint32_t attributes) {
  return UpdatePrinterColumn(printer, "UPDATE printers SET attributes=?2 WHERE id=?1",
                             [&](Statement& st) { st.Bind(2, std::int64_t{attributes}); });
}

Status SetPrinterDevmode(PrinterHandle* printer, std::span<const std::uint8_t> devmode) {
  return UpdatePrinterColumn(printer, "UPDATE printers SET devmode=?2 WHERE id=?1",
                             [&](Statement& st) { devmode.empty() ? st.BindNull(2) : st.BindBlob(2, devmode); });
}

// The user's own setting: kept in their hive, so that a user may keep it on
// a machine root only administrators may change.
Status SetUserDevmode(PrinterHandle* printer, std::span<const std::uint8_t> devmode) {
  if (!printer) return BadHandle();
  // Checks only that the printer exists, through a read of the machine store. The write goes to
  // the user's hive, so no administer access and no store write is needed.
  if (auto s = store::Read([&](sqlite3* db) { return CheckPrinter(db, printer); }); !s) return s;
  return user_hive::SetUserDevmode(CurrentMachineRoot(), printer->name, devmode);
}

Result<RegValue> GetPrinterData(const PrinterHandle* printer, std::string_view name) {
  RegValue value;
  if (!printer) return BadHandle();
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT type, data FROM printer_data WHERE printer_id=?1 AND name=?2");
    // Bind returns the statement, which allows the chained calls.
    q.Bind(1, printer->id).Bind(2, name);
    // Whether the printer is gone is asked only when nothing was found.
    if (q.Step() != SQLITE_ROW) {
      // When no value is found, a removed printer reports NoPrinter. Otherwise the missing value
      // gets ERROR_FILE_NOT_FOUND.
      if (auto c = CheckPrinter(db, printer); !c) return c;
      return MakeError(ERROR_FILE_NOT_FOUND, "printer \"" + printer->name + "\" has no value \"" +
                                                 std::string(name) + "\"");
    }
    // The value type is kept in the store as its integer.
    value.type = static_cast<RegType>(q.Int(0));
    value.data = q.Blob(1);
    return {};
  });
  if (!s) return s.error();
  return value;
}

Status SetPrinterData(PrinterHandle* printer, std::string_view name, const RegValue& value) {
  if (!printer) return BadHandle();
  // Needs a handle opened with PRINTER_ACCESS_ADMINISTER, which OpenPrinter grants only to
  // administrators.
  if (!(printer->access & PRINTER_ACCESS_ADMINISTER))
    return MakeError(ERROR_ACCESS_DENIED, "printer \"" + printer->name + "\" was not opened for administration");
  return store::Write([&](sqlite3* db) -> Status {
    if (auto c = CheckPrinter(db, printer); !c) return c;
    // If the name already exists for this printer, its type and data are replaced in place instead
    // of a second row being added.
    Statement up(db,
                 "INSERT INTO printer_data(printer_id, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(printer_id, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    up.Bind(1, printer->id).Bind(2, name).Bind(3, static_cast<std::int64_t>(value.type)).BindBlob(4, value.data);
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "setting printer data");
    return {};
  });
}

Result<std::vector<std::string>> ListPrinterData(const PrinterHandle* printer) {
  std::vector<std::string> names;
  Status s = store::Read([&](sqlite3* db) -> Status {
    // A null handle is caught here, because CheckPrinter returns BadHandle for it. Names come back
    // in seq order.
    if (auto c = CheckPrinter(db, printer); !c) return c;
    Statement q(db, "SELECT name FROM printer_data WHERE printer_id=?1 ORDER BY seq");
    q.Bind(1, printer->id);
    while (q.Step() == SQLITE_ROW) names.push_back(q.Text(0));
    return {};
  });
  if (!s) return s.error();
  return names;
}

namespace {
// The macro puts the column list into both the constant and the string literal at compile time,
// and is undefined right after.
#define KLM71_DRIVER_COLUMNS "name, environment, driver_path, data_file, config_file, help_file, dependent_files"
constexpr const char* kDriverColumns = KLM71_DRIVER_COLUMNS;
// One text, so the statement is compiled once per connection.
constexpr const char* kDriverOfPrinter =
    "SELECT " KLM71_DRIVER_COLUMNS " FROM drivers WHERE name=(SELECT driver FROM printers WHERE id=?1)";
#undef KLM71_DRIVER_COLUMNS

// The column indexes 0 to 6 must follow the order of the driver column list.
DriverInfo ReadDriver(const Statement& q) {
  DriverInfo d;
  d.name = q.Text(0);
  d.environment = q.Text(1);
  d.driver_path = q.Text(2);
  d.data_file = q.Text(3);
  d.config_file = q.Text(4);
  d.help_file = q.Text(5);
  const std::string files = q.Text(6);  // the lines are views into it
  // Each line becomes a string of its own, and empty text gives no dependent files.
  for (std::string_view file : SplitLines(files)) d.dependent_files.emplace_back(file);
  return d;
}
}  // namespace

Result<DriverInfo> GetPrinterDriver(const PrinterHandle* printer) {
  DriverInfo info;
  if (!printer) return BadHandle();
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, kDriverOfPrinter);
    q.Bind(1, printer->id);
    // No row means either the printer is gone or its driver is not installed. CheckPrinter tells
    // the two apart.
    if (q.Step() != SQLITE_ROW) {
      if (auto c = CheckPrinter(db, printer); !c) return c;
      return MakeError(ERROR_UNKNOWN_PRINTER_DRIVER, "the driver of printer \"" + printer->name + "\" is not installed in " +
                                                         MachineRootInUse());
    }
    info = ReadDriver(q);
    return {};
  });
  if (!s) return s.error();
  return info;
}

Result<std::string> GetPrinterDriverDataFile(const PrinterHandle* printer) {
  if (!printer) return BadHandle();
  std::string data_file;
  Status s = store::Read([&](sqlite3* db) -> Status {
    // The same lookup as GetPrinterDriver, but it reads only the data_file column.
    Statement q(db, "SELECT data_file FROM drivers WHERE name=(SELECT driver FROM printers WHERE id=?1)");
    q.Bind(1, printer->id);
    if (q.Step() != SQLITE_ROW) {
      if (auto c = CheckPrinter(db, printer); !c) return c;
      return MakeError(ERROR_UNKNOWN_PRINTER_DRIVER, "the driver of printer \"" + printer->name + "\" is not installed in " +
                                                         MachineRootInUse());
    }
    data_file = q.Text(0);
    return {};
  });
  if (!s) return s.error();
  return data_file;
}

Result<std::vector<DriverInfo>> EnumPrinterDrivers() {
  std::vector<DriverInfo> drivers;
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, std::string("SELECT ") + kDriverColumns + " FROM drivers ORDER BY rowid");
    while (q.Step() == SQLITE_ROW) drivers.push_back(ReadDriver(q));
    return {};
  });
  if (!s) return s.error();
  return drivers;
}

// The handle is not used. Built-in forms get flags 1 and an imageable area of the whole sheet, so
// Letter becomes {Letter, 1, 215900, 279400, 0, 0, 215900, 279400}. Added forms follow in seq
// order.
Result<std::vector<FormInfo>> EnumForms(const PrinterHandle*) {
  std::vector<FormInfo> forms;
  for (const auto& f : kStandardForms)
    forms.push_back(FormInfo{f.name, 1, f.width, f.height, 0, 0, f.width, f.height});
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT name, flags, width, height, left_, top_, right_, bottom_ FROM forms ORDER BY seq");
    while (q.Step() == SQLITE_ROW) {
      FormInfo f;
      f.name = q.Text(0);
      f.flags = static_cast<std::uint32_t>(q.Int(1));
      f.width_um = static_cast<std::int32_t>(q.Int(2));
      f.height_um = static_cast<std::int32_t>(q.Int(3));
      f.left_um = static_cast<std::int32_t>(q.Int(4));
      f.top_um = static_cast<std::int32_t>(q.Int(5));
      f.right_um = static_cast<std::int32_t>(q.Int(6));
      f.bottom_um = static_cast<std::int32_t>(q.Int(7));
      forms.push_back(std::move(f));
    }
    return {};
  });
  if (!s) return s.error();
  return forms;
}

// The 41 built-in forms plus the stored rows. This is the size EnumForms would return, though it
// comes from a separate read.
Result<std::size_t> CountForms(const PrinterHandle*) {
  std::size_t added = 0;
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT count(*) FROM forms");
    if (q.Step() != SQLITE_ROW) return store::DatabaseError(db, "counting forms");
    added = static_cast<std::size_t>(q.Int(0));
    return {};
  });
  if (!s) return s.error();
  return std::size(kStandardForms) + added;
}

namespace {
// Reads all rows and filters them here. A mask of 0 keeps every printer, and any other mask keeps
// printers that share at least one bit with it.
Result<std::vector<PrinterInfo>> ListPrinters(std::uint32_t attributes_wanted) {
  std::vector<PrinterInfo> printers;
  Status s = store::Read([&](sqlite3* db) -> Status {
    Statement q(db, "SELECT name, port, driver, comment, location, attributes FROM printers ORDER BY id");
    while (q.Step() == SQLITE_ROW) {
      PrinterInfo p;
      p.name = q.Text(0);
      p.port = q.Text(1);
      p.driver = q.Text(2);
      p.comment = q.Text(3);
      p.location = q.Text(4);
      p.attributes = static_cast<std::uint32_t>(q.Int(5));
      if (attributes_wanted == 0 || (p.attributes & attributes_wanted)) printers.push_back(std::move(p));
    }
    return {};
  });
  if (!s) return s.error();
  return printers;
}
}  // namespace

Result<std::vector<PrinterInfo>> EnumLocalPrinters() { return ListPrinters(PRINTER_ATTRIBUTE_LOCAL); }

Result<std::vector<PrinterInfo>> EnumPrinters() { return ListPrinters(0); }

// Rules are checked in a fixed order: empty, only spaces, control bytes, backslash or comma, then
// length in bytes. Only ' ' counts as a blank, so a name of tabs fails the control check instead.
// Bytes 0x80 and above are allowed.
Status CheckPrinterName(std::string_view name) {
  auto refuse = [&](const std::string& why) {
    return MakeError(ERROR_INVALID_PRINTER_NAME, "\"" + std::string(name) + "\" is not a valid printer name: " + why);
  };
  if (name.empty()) return refuse("it is empty");
  if (name.find_first_not_of(' ') == std::string_view::npos) return refuse("it holds only blanks");
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) {
      char code[8];
      // The byte is shown in hex together with its offset, so "a\tb" reports 0x09 at byte 1.
      std::snprintf(code, sizeof code, "0x%02X", b);
      return refuse(std::string("it holds a control character (") + code + " at byte " + std::to_string(i) + ")");
    }
  }
  if (name.find_first_of("\\,") != std::string_view::npos) return refuse("it holds '\\' or ','");
  if (name.size() > kMaxPrinterNameBytes)
    return refuse("it is " + std::to_string(name.size()) + " bytes long, longer than " +
                  std::to_string(kMaxPrinterNameBytes) + " bytes");
  return {};
}

Status AddPrinter(const NewPrinter& printer) {
  // The name and port are checked before the store is touched. The driver check, the duplicate
  // check and the insert then run in one Write callback.
  if (auto s = CheckPrinterName(printer.name); !s) return s;
  if (printer.port.empty()) return MakeError(ERROR_INVALID_PARAMETER, "printer \"" + printer.name + "\" needs a port");
  return store::Write([&](sqlite3* db) -> Status {
    Statement drv(db, "SELECT 1 FROM drivers WHERE name=?1");
    drv.Bind(1, printer.driver);
    if (drv.Step() != SQLITE_ROW)
      return MakeError(ERROR_UNKNOWN_PRINTER_DRIVER, "driver \"" + printer.driver + "\" is not installed in " +
                                                         MachineRootInUse());
    // Returns ERROR_ALREADY_EXISTS when a row with this name exists.
    Statement exists(db, "SELECT 1 FROM printers WHERE name=?1");
    exists.Bind(1, printer.name);
    if (exists.Step() == SQLITE_ROW)
      return MakeError(ERROR_ALREADY_EXISTS, "a printer named \"" + printer.name + "\" exists already");
    Statement ins(db, "INSERT INTO printers(name, driver, port, attributes) VALUES (?1, ?2, ?3, ?4)");
    ins.Bind(1, printer.name).Bind(2, printer.driver).Bind(3, printer.port).Bind(4, printer.attributes);
    if (ins.Step() != SQLITE_DONE) return store::DatabaseError(db, "adding printer " + printer.name);
    return {};
  });
}

Status DeletePrinter(std::string_view name) {
  return store::Write([&](sqlite3* db) -> Status {
    Statement del(db, "DELETE FROM printers WHERE name=?1");
    del.Bind(1, name);
    if (del.Step() != SQLITE_DONE) return store::DatabaseError(db, "removing a printer");
    // sqlite3_changes counts the rows the DELETE removed, so 0 means no printer had this name.
    if (sqlite3_changes(db) == 0) return NoPrinter(name);
    return {};
  });
}

Status AddPrinterDriver(const DriverInfo& driver) {
  if (driver.name.empty()) return MakeError(ERROR_INVALID_PARAMETER, "a driver needs a name");
  return store::Write([&](sqlite3* db) -> Status {
    // A row in conflict with the new one is replaced instead of causing an error.
    Statement up(db, std::string("INSERT OR REPLACE INTO drivers(") + kDriverColumns +
                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    up.Bind(1, driver.name)
        .Bind(2, driver.environment)
        .Bind(3, driver.driver_path)
        .Bind(4, driver.data_file)
        .Bind(5, driver.config_file)
        .Bind(6, driver.help_file)
        .Bind(7, JoinLines(driver.dependent_files));
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "installing driver " + driver.name);
    return {};
  });
}

Status AddForm(const FormInfo& form) {
  // A form needs a name and a width and height above 0, or it is refused with
  // ERROR_INVALID_FORM_NAME.
  if (form.name.empty() || form.width_um <= 0 || form.height_um <= 0)
    return MakeError(ERROR_INVALID_FORM_NAME, "a form needs a name and a positive size");
  // Built-in names are compared ignoring ASCII case, so "a4" is refused too.
  for (const auto& f : kStandardForms)
    if (EqualsIgnoringAsciiCase(f.name, form.name))
      return MakeError(ERROR_ALREADY_EXISTS, "\"" + form.name + "\" is a built-in form");
  return store::Write([&](sqlite3* db) -> Status {
    Statement ins(db,
                  "INSERT INTO forms(name, flags, width, height, left_, top_, right_, bottom_) "
                  "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(name) DO UPDATE SET "
                  "width=excluded.width, height=excluded.height, left_=excluded.left_, top_=excluded.top_, "
                  "right_=excluded.right_, bottom_=excluded.bottom_");
    ins.Bind(1, form.name).Bind(2, form.width_um).Bind(3, form.height_um).Bind(4, form.left_um).Bind(5, form.top_um);
    // A right or bottom of 0 means the full width or height. A width of 100000 with right 0 stores
    // right as 100000.
    ins.Bind(6, form.right_um ? form.right_um : form.width_um).Bind(7, form.bottom_um ? form.bottom_um : form.height_um);
    if (ins.Step() != SQLITE_DONE) return store::DatabaseError(db, "adding form " + form.name);
    return {};
  });
}

Status DeleteForm(std::string_view name) {
  return store::Write([&](sqlite3* db) -> Status {
    Statement del(db, "DELETE FROM forms WHERE name=?1");
    del.Bind(1, name);
    if (del.Step() != SQLITE_DONE) return store::DatabaseError(db, "removing a form");
    if (sqlite3_changes(db) == 0)
      return MakeError(ERROR_INVALID_FORM_NAME, "there is no added form named \"" + std::string(name) + "\"");
    return {};
  });
}

}  // namespace klm::platform
