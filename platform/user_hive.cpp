/*
 * Keeps this user's per-printer default DEVMODE blobs in a SQLite file under the private root,
 * keyed by machine root and printer name. Each thread holds one connection in t_hive, which
 * Connect reuses until the hive path or the process id changes. Reads open the file read-only and
 * never create it, so a missing hive means nothing is stored. Writes make the folders, the file
 * and the table, then insert, replace or delete one row; failures become ERROR_DISK_FULL or
 * ERROR_ACCESS_DENIED naming the file.
 */
#include "platform/user_hive.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file_modes.h"
#include "platform/machine_root.h"

namespace klm::platform::user_hive {

namespace fs = std::filesystem;

namespace {

// The printer column compares with NOCASE, so the primary key treats "HP" and "hp" on the same
// root as one row, and a lookup with either spelling finds it.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS user_devmodes ("
    " root TEXT NOT NULL, printer TEXT NOT NULL COLLATE NOCASE, devmode BLOB NOT NULL,"
    " PRIMARY KEY (root, printer));";

// One connection per thread, opened at its first use and kept for the
// hive file it was opened on.
struct Hive {
  fs::path path;
  pid_t pid = 0;
  sqlite3* db = nullptr;
  ~Hive() { Close(); }
  void Close() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }
};
thread_local Hive t_hive;

std::string RootKey(const fs::path& root) { return root.lexically_normal().string(); }

Error HiveError(sqlite3* db, const std::string& what) {
  // The low byte of an extended result code is its primary code, so SQLITE_IOERR_WRITE counts here
  // as SQLITE_IOERR.
  const int code = sqlite3_errcode(db) & 0xFF;
  const int err = sqlite3_system_errno(db);
  // A write that failed for lack of space or quota reads as a full disk; every other failure is
  // reported as access denied, with SQLite's own message.
  const bool full = code == SQLITE_FULL || (code == SQLITE_IOERR && (err == ENOSPC || err == EDQUOT));
  return MakeError(full ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED,
                   "this user's settings " + HivePath().string() + ": " + what + ": " +
                       (full ? std::string("the disk is full") : std::string(sqlite3_errmsg(db))));
}

// The thread's connection to the hive; made when `create`, else none when
// the hive does not exist.
sqlite3* Connect(bool create, Error* error) {
  const fs::path path = HivePath();
  // A cached connection is dropped when the hive path has changed (the private root moved) or when
  // the connection was inherited through fork().
  if (t_hive.db && (t_hive.pid != ::getpid() || t_hive.path != path)) {
    if (t_hive.pid != ::getpid()) t_hive.db = nullptr;  // never across fork()
    t_hive.Close();
  }
  if (t_hive.db) return t_hive.db;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // Reading a hive that does not exist answers no connection and leaves *error untouched; callers
  // treat that as nothing stored.
  if (!exists && !create) return nullptr;
  if (!exists) {
    if (auto s = CreatePackageFolders(path.parent_path()); !s) {
      if (error) *error = s.error();
      return nullptr;
    }
  }
  sqlite3* db = nullptr;
  const int flags = (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  // The user's own: nobody else reads or changes it, whatever the umask.
  const mode_t old_mask = exists ? 0 : ::umask(077);
  // umask is process-wide, so it is put back right after the open; with 077 the new file gets no
  // group or other permissions.
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (!exists) ::umask(old_mask);
  if (rc != SQLITE_OK) {
    if (error) *error = HiveError(db, "opening");
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to 15 seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db, 15000);
  // The table is made only on the writing path; a read of a hive without the table fails to
  // prepare and answers nothing.
  if (create && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = HiveError(db, "setting up");
    sqlite3_close(db);
    return nullptr;
  }
  t_hive.path = path;
  t_hive.pid = ::getpid();
  t_hive.db = db;
  return db;
}

}  // namespace

fs::path HivePath() { return PrivateMachineRoot() / "user-settings.db"; }

std::optional<std::vector<std::uint8_t>> UserDevmode(const fs::path& root, std::string_view printer) {
  sqlite3* db = Connect(false, nullptr);
  if (!db) return std::nullopt;
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT devmode FROM user_devmodes WHERE root=?1 AND printer=?2", -1, &q, nullptr) !=
      SQLITE_OK)
    return std::nullopt;
  const std::string key = RootKey(root);
  sqlite3_bind_text(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(q, 2, printer.data(), static_cast<int>(printer.size()), SQLITE_TRANSIENT);
  std::optional<std::vector<std::uint8_t>> found;
  if (sqlite3_step(q) == SQLITE_ROW) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(q, 0));
    found.emplace(data, data + sqlite3_column_bytes(q, 0));
  }
  sqlite3_finalize(q);
  return found;
}

Status SetUserDevmode(const fs::path& root, std::string_view printer, std::span<const std::uint8_t> devmode) {
  Error error{};
  // A hive opened read-only by an earlier read is opened again for writing.
  if (t_hive.db && sqlite3_db_readonly(t_hive.db, "main") == 1) t_hive.Close();
  sqlite3* db = Connect(true, &error);
  if (!db) return error;
  sqlite3_stmt* q = nullptr;
  // An empty devmode deletes the row, and deleting an absent row still steps to SQLITE_DONE and
  // succeeds; the upsert keeps one row per root and printer.
  const char* sql = devmode.empty() ? "DELETE FROM user_devmodes WHERE root=?1 AND printer=?2"
                                    : "INSERT INTO user_devmodes(root, printer, devmode) VALUES (?1, ?2, ?3) "
                                      "ON CONFLICT(root, printer) DO UPDATE SET devmode=excluded.devmode";
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) return HiveError(db, "storing");
  const std::string key = RootKey(root);
  sqlite3_bind_text(q, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(q, 2, printer.data(), static_cast<int>(printer.size()), SQLITE_TRANSIENT);
  if (!devmode.empty())
    sqlite3_bind_blob(q, 3, devmode.data(), static_cast<int>(devmode.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(q);
  sqlite3_finalize(q);
  if (rc != SQLITE_DONE) return HiveError(db, "storing the default settings of \"" + std::string(printer) + "\"");
  return {};
}

}  // namespace klm::platform::user_hive
