/*
 * Keeps registry-style keys and values in a SQLite database through the store layer. reg_keys rows
 * hold a hive and a backslash path. reg_values rows hold a name, a type and bytes under a key id.
 * Every entry point normalises the key path first, then runs its statements inside a store::Read
 * or store::Write callback. Values are set only under keys that already exist, and RegCreateKey
 * adds each ancestor as its own row. RegValue's builders encode DWORDs little-endian and strings
 * as NUL-terminated UTF-16LE.
 */
#include "platform/registry.h"

#include <cstring>

#include "platform/byte_io.h"
#include "platform/codepage.h"
#include "platform/store.h"

namespace klm::platform {

namespace {

using store::Statement;

// "A\\B\\" and "\\a\\b" name the same key.
std::string NormaliseKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    // '/' is accepted as a separator too.
    if (c == '/') c = '\\';
    // Leading and repeated separators are dropped, so "/A//B\\" becomes "A\\B". A name of
    // separators alone becomes "".
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

Error NotFound(std::string_view what, std::string_view name) {
  return MakeError(ERROR_FILE_NOT_FOUND, std::string(what) + " \"" + std::string(name) + "\" does not exist");
}

Result<std::int64_t> FindKey(sqlite3* db, Hive hive, const std::string& key) {
  Statement q(db, "SELECT id FROM reg_keys WHERE hive=?1 AND path=?2");
  q.Bind(1, static_cast<int>(hive)).Bind(2, key);
  // The row id is what reg_values rows refer to.
  if (q.Step() == SQLITE_ROW) return q.Int(0);
  return NotFound("registry key", key);
}

// "A\\B\\C" inserts "A", "A\\B" and "A\\B\\C" in that order. OR IGNORE lets an insert that
// conflicts with an existing row pass without error.
Status CreateKeyIn(sqlite3* db, Hive hive, const std::string& key) {
  // Every ancestor exists as a key of its own, as on the platform.
  for (std::size_t pos = 0;;) {
    pos = key.find('\\', pos);
    // At the last component pos is npos, and substr takes the whole key.
    std::string prefix = key.substr(0, pos);
    Statement ins(db, "INSERT OR IGNORE INTO reg_keys(hive, path) VALUES (?1, ?2)");
    ins.Bind(1, static_cast<int>(hive)).Bind(2, prefix);
    if (ins.Step() != SQLITE_DONE) return store::DatabaseError(db, "creating registry key " + prefix);
    if (pos == std::string::npos) break;
    // Steps past the separator so the next find looks for the following one.
    ++pos;
  }
  return {};
}

}  // namespace

RegValue RegValue::Dword(std::uint32_t value) {
  RegValue v{RegType::Dword, std::vector<std::uint8_t>(4)};
  // Four bytes, least significant first.
  StoreLe32(v.data, 0, value);
  return v;
}

// Each UTF-16 unit is stored low byte first, then a two-byte terminator is added: u"A" gives 41 00
// 00 00.
RegValue RegValue::String(std::u16string_view text) {
  RegValue v{RegType::Sz, {}};
  v.data.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    v.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    v.data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

RegValue RegValue::StringUtf8(std::string_view text) { return String(Utf8ToUtf16(text)); }

RegValue RegValue::Binary(std::span<const std::uint8_t> bytes) {
  return RegValue{RegType::Binary, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

std::optional<std::uint32_t> RegValue::AsDword() const {
  // Binary data of exactly four bytes is also readable as a DWORD.
  if ((type != RegType::Dword && type != RegType::Binary) || data.size() != 4) return std::nullopt;
  return LoadLe32(data, 0);
}

std::optional<std::u16string> RegValue::AsString() const {
  if (type != RegType::Sz && type != RegType::ExpandSz) return std::nullopt;
  std::u16string out;
  // Reading stops at the first NUL unit, and an odd trailing byte is ignored.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t c = LoadLe16(data, i);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

bool RegKeyExists(Hive hive, std::string_view key) {
  bool found = false;
  (void)store::Read([&](sqlite3* db) -> Status {
    found = FindKey(db, hive, NormaliseKey(key)).ok();
    return {};
  });
  return found;
}

Status RegCreateKey(Hive hive, std::string_view key) {
  std::string k = NormaliseKey(key);
  // A name that normalises to nothing, such as "\\", is refused.
  if (k.empty()) return MakeError(ERROR_INVALID_PARAMETER, "empty registry key name");
  return store::Write([&](sqlite3* db) { return CreateKeyIn(db, hive, k); });
}

Result<RegValue> RegQueryValue(Hive hive, std::string_view key, std::string_view name) {
  RegValue value;
  std::string k = NormaliseKey(key);
  Status s = store::Read([&](sqlite3* db) -> Status {
    auto id = FindKey(db, hive, k);
    if (!id) return id.error();
    Statement q(db, "SELECT type, data FROM reg_values WHERE key_id=?1 AND name=?2");
    q.Bind(1, *id).Bind(2, name);
    // A missing key and a missing value both give ERROR_FILE_NOT_FOUND, with messages that tell
    // them apart.
    if (q.Step() != SQLITE_ROW) return NotFound("registry value", k + "\\" + std::string(name));
    value.type = static_cast<RegType>(q.Int(0));
    value.data = q.Blob(1);
    return {};
  });
  if (!s) return s.error();
  return value;
}

Status RegSetValue(Hive hive, std::string_view key, std::string_view name, const RegValue& value) {
  std::string k = NormaliseKey(key);
  return store::Write([&](sqlite3* db) -> Status {
    // Setting a value never creates its key; a missing key fails with the lookup's error.
    auto id = FindKey(db, hive, k);
    if (!id) return id.error();
    Statement up(db,
                 "INSERT INTO reg_values(key_id, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(key_id, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    up.Bind(1, *id).Bind(2, name).Bind(3, static_cast<std::int64_t>(value.type)).BindBlob(4, value.data);
    if (up.Step() != SQLITE_DONE) return store::DatabaseError(db, "setting registry value");
    return {};
  });
}

Status RegDeleteValue(Hive hive, std::string_view key, std::string_view name) {
  std::string k = NormaliseKey(key);
  return store::Write([&](sqlite3* db) -> Status {
    auto id = FindKey(db, hive, k);
    if (!id) return id.error();
    Statement del(db, "DELETE FROM reg_values WHERE key_id=?1 AND name=?2");
    del.Bind(1, *id).Bind(2, name);
    if (del.Step() != SQLITE_DONE) return store::DatabaseError(db, "deleting registry value");
    // Zero changed rows means the value was not there.
    if (sqlite3_changes(db) == 0) return NotFound("registry value", k + "\\" + std::string(name));
    return {};
  });
}

Status RegDeleteKey(Hive hive, std::string_view key) {
  std::string k = NormaliseKey(key);
  return store::Write([&](sqlite3* db) -> Status {
    if (auto id = FindKey(db, hive, k); !id) return id.error();
    // The subtree: the key itself and every path below "key\".
    Statement del(db, "DELETE FROM reg_keys WHERE hive=?1 AND (path=?2 OR substr(path, 1, length(?3))=?3 COLLATE NOCASE)");
    del.Bind(1, static_cast<int>(hive)).Bind(2, k).Bind(3, k + "\\");
    if (del.Step() != SQLITE_DONE) return store::DatabaseError(db, "deleting registry key");
    return {};
  });
}

Result<std::vector<std::string>> RegListValues(Hive hive, std::string_view key) {
  std::vector<std::string> names;
  std::string k = NormaliseKey(key);
  Status s = store::Read([&](sqlite3* db) -> Status {
    auto id = FindKey(db, hive, k);
    if (!id) return id.error();
    // Names come back in the order of the seq column.
    Statement q(db, "SELECT name FROM reg_values WHERE key_id=?1 ORDER BY seq");
    q.Bind(1, *id);
    while (q.Step() == SQLITE_ROW) names.push_back(q.Text(0));
    return {};
  });
  if (!s) return s.error();
  return names;
}

Result<std::vector<std::string>> RegListSubkeys(Hive hive, std::string_view key) {
  std::vector<std::string> names;
  std::string k = NormaliseKey(key);
  Status s = store::Read([&](sqlite3* db) -> Status {
    if (auto id = FindKey(db, hive, k); !id) return id.error();
    // All descendants match the prefix; the loop keeps only direct children.
    Statement q(db, "SELECT path FROM reg_keys WHERE hive=?1 AND substr(path, 1, length(?2))=?2 COLLATE NOCASE "
                    "ORDER BY id");
    q.Bind(1, static_cast<int>(hive)).Bind(2, k + "\\");
    while (q.Step() == SQLITE_ROW) {
      // Skips "key\"; the NOCASE match has the same length, so the offset holds. With key "A",
      // "A\\B" gives "B" (kept) and "A\\B\\C" gives "B\\C" (dropped).
      std::string rest = q.Text(0).substr(k.size() + 1);
      if (rest.find('\\') == std::string::npos) names.push_back(rest);
    }
    return {};
  });
  if (!s) return s.error();
  return names;
}

}  // namespace klm::platform
