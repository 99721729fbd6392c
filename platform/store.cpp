#include "platform/store.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/file_modes.h"
#include "platform/machine_root.h"
#include "platform/store_snapshot.h"
#include "platform/system.h"

namespace klm::platform::store {

namespace fs = std::filesystem;

namespace {

constexpr int kSchemaVersion = 1;

// Names compare as the platform compares them: without regard to ASCII case.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys (
  id INTEGER PRIMARY KEY,
  hive INTEGER NOT NULL,
  path TEXT NOT NULL COLLATE NOCASE,
  UNIQUE (hive, path));
CREATE TABLE IF NOT EXISTS reg_values (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  key_id INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE (key_id, name));
CREATE TABLE IF NOT EXISTS printers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  driver TEXT NOT NULL,
  port TEXT NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  location TEXT NOT NULL DEFAULT '',
  attributes INTEGER NOT NULL,
  devmode BLOB,
  user_devmode BLOB);
CREATE TABLE IF NOT EXISTS printer_data (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  printer_id INTEGER NOT NULL REFERENCES printers(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE (printer_id, name));
CREATE TABLE IF NOT EXISTS drivers (
  name TEXT PRIMARY KEY COLLATE NOCASE,
  environment TEXT NOT NULL,
  driver_path TEXT NOT NULL,
  data_file TEXT NOT NULL,
  config_file TEXT NOT NULL,
  help_file TEXT NOT NULL,
  dependent_files TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS forms (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  flags INTEGER NOT NULL,
  width INTEGER NOT NULL, height INTEGER NOT NULL,
  left_ INTEGER NOT NULL, top_ INTEGER NOT NULL, right_ INTEGER NOT NULL, bottom_ INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS ports (
  port TEXT PRIMARY KEY COLLATE NOCASE,
  device TEXT,
  baud INTEGER, data_bits INTEGER, parity TEXT, stop_bits INTEGER, handshake TEXT);
CREATE TABLE IF NOT EXISTS locale_overrides (
  item TEXT PRIMARY KEY COLLATE NOCASE,
  value TEXT NOT NULL);
)sql";

struct SqlHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};

struct Connection {
  fs::path path;
  pid_t pid = 0;
  sqlite3* db = nullptr;
  bool read_only = false;
  // Read-only because the disk was full when the store was opened: a change
  // opens it again in full, and says the disk is full when that fails too.
  bool disk_full = false;
  // Opened read-only by choice for a read; the first change reopens it read-write.
  bool for_reading = false;
  // No store exists at `path`: reads see an empty machine held in memory,
  // and the first change makes the store.
  bool absent = false;
  // Prepared statements not in use, by their SQL: compiling a query costs
  // more than running it. A statement in use is in no list.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, SqlHash, std::equal_to<>> idle;
  std::size_t idle_count = 0;

  void Close() {
    for (auto& [sql, list] : idle) {
      for (sqlite3_stmt* stmt : list) sqlite3_finalize(stmt);
    }
    idle.clear();
    idle_count = 0;
    // A statement still in use finalizes itself later; v2 waits for it.
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }
  ~Connection() { Close(); }
  // `opened` becomes this thread's connection to the store at `at`, with
  // the ways it was opened.
  sqlite3* Hold(sqlite3* opened, const fs::path& at, bool is_read_only, bool is_absent = false,
                bool is_for_reading = false, bool is_disk_full = false) {
    path = at;
    pid = getpid();
    db = opened;
    read_only = is_read_only;
    absent = is_absent;
    for_reading = is_for_reading;
    disk_full = is_disk_full;
    return db;
  }
};

// More distinct statements than the code has mean SQL built from data; those
// are not kept.
constexpr std::size_t kMaxIdleStatements = 128;

// One connection per thread and root: SQLite in WAL mode lets readers and one
// writer of every process work side by side, and no lock is shared in-process.
thread_local Connection t_connection;

// The StoreChange scopes of this thread: how many are open, and the
// connection whose transaction the first write inside them began.
struct ChangeState {
  int depth = 0;
  sqlite3* db = nullptr;
};
thread_local ChangeState t_change;

// SQLite reports a full disk as SQLITE_FULL, or as an I/O error whose
// system error is ENOSPC. Where it does not keep the system's error (its WAL
// index), an I/O error on a file system with next to no room counts too.
bool NoRoomBeside(const fs::path& file) {
  struct statvfs fs_info {};
  return ::statvfs(file.parent_path().c_str(), &fs_info) == 0 &&
         static_cast<unsigned long long>(fs_info.f_bavail) * fs_info.f_frsize < 1024 * 1024;
}

bool DiskFull(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  const int err = sqlite3_system_errno(db);
  if ((code & 0xFF) == SQLITE_FULL) return true;
  if ((code & 0xFF) != SQLITE_IOERR) return false;
  return err == ENOSPC || err == EDQUOT || NoRoomBeside(DatabasePath());
}

Error DiskFullError(std::string_view what) {
  return MakeError(ERROR_DISK_FULL, "machine store " + DatabasePath().string() + ": " + std::string(what) +
                                        ": the disk is full; nothing was changed");
}

// What failed, SQLite's reason and, for a damaged file, the cure: reads do
// not check the whole store first, so damage can show at any statement.
Error StoreError(sqlite3* db, std::string_view what, std::string_view reason) {
  std::string text = "machine store " + DatabasePath().string() + ": " + std::string(what) + ": " + std::string(reason);
  const int code = sqlite3_errcode(db) & 0xFF;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) text += "; the store is damaged; move it aside to start a new machine";
  return MakeError(ERROR_BADDB, text);
}

Status Exec(sqlite3* db, const char* sql, std::string_view what) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    if (DiskFull(db)) return DiskFullError(what);
    return StoreError(db, what, text);
  }
  return {};
}

// SQLite answers "locked" at once, without its busy handler, where waiting
// could deadlock (changing the journal mode of a database another process is
// creating): such steps are retried here until the store's own timeout.
constexpr auto kBusyWait = std::chrono::seconds(15);

Status ExecWaiting(sqlite3* db, const char* sql, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  for (;;) {
    Status s = Exec(db, sql, what);
    const int code = sqlite3_errcode(db) & 0xFF;
    if (s || (code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() > deadline)
      return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + std::rand() % 20));
  }
}

// A deferred read transaction: the snapshot is taken at its first read.
Status Begin(sqlite3* db) {
  Statement begin(db, "BEGIN");
  if (begin.Step() != SQLITE_DONE) return DatabaseError(db, "starting a read");
  return {};
}

void End(sqlite3* db) {
  Statement commit(db, "COMMIT");
  (void)commit.Step();
}

Result<std::int64_t> SchemaVersion(sqlite3* db) {
  Statement version(db, "PRAGMA user_version");
  if (!version.prepared() || version.Step() != SQLITE_ROW) return DatabaseError(db, "reading the version");
  return version.Int(0);
}

Status CheckIntegrity(sqlite3* db) {
  // Scoped: a statement left open would hold a read transaction, and a
  // transaction that must later write cannot wait for other writers.
  Statement check(db, "PRAGMA quick_check");
  if (!check.prepared() || check.Step() != SQLITE_ROW || check.Text(0) != "ok")
    return MakeError(ERROR_BADDB, "machine store " + DatabasePath().string() +
                                      " is damaged; move it aside to start a new machine");
  return {};
}

Status CheckVersion(std::int64_t found) {
  if (found > kSchemaVersion)
    return MakeError(ERROR_BADDB, "machine store " + DatabasePath().string() + " has version " +
                                      std::to_string(found) + ", newer than this package understands (" +
                                      std::to_string(kSchemaVersion) + ")");
  return {};
}

// Many processes may make their first use of a new root at once: the schema
// is created inside one immediate transaction, by whichever gets it first;
// the others find the version set when their turn comes.
Status Prepare(sqlite3* db) {
  if (auto s = ExecWaiting(db, "PRAGMA journal_mode=WAL", "setting up the journal"); !s) return s;
  if (auto s = Exec(db, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", "setting up the journal"); !s) return s;
  if (auto s = CheckIntegrity(db); !s) return s;
  auto found = SchemaVersion(db);
  if (!found) return found.error();
  if (auto s = CheckVersion(*found); !s) return s;
  if (*found == kSchemaVersion) return {};
  if (auto s = ExecWaiting(db, "BEGIN IMMEDIATE", "starting the schema"); !s) return s;
  found = SchemaVersion(db);
  Status made = !found ? Status(found.error()) : CheckVersion(*found);
  if (made && *found < kSchemaVersion) {
    const std::string sql = std::string(kSchema) + "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    made = Exec(db, sql.c_str(), "creating the schema");
  }
  if (!made) {
    (void)Exec(db, "ROLLBACK", "rolling back");
    return made;
  }
  return Exec(db, "COMMIT", "committing the schema");
}

// A root that can be read but not written (another user's, a read-only
// mount) is read as it is: nothing is set up, and a write says why it fails.
Status PrepareReadOnly(sqlite3* db) {
  if (auto s = Exec(db, "PRAGMA foreign_keys=ON;", "setting up"); !s) return s;
  if (auto s = CheckIntegrity(db); !s) return s;
  auto found = SchemaVersion(db);
  if (!found) return found.error();
  return CheckVersion(*found);
}

// A new store is writable only by its maker (and, for an administrator by
// group, by the administrators' group), whatever the umask: everyone else
// may read it, and changes go through the package's administrator rule
// rather than around it. The journal files SQLite adds take these modes.
// A root folder already given to the administrators' group (the system
// root, root:lpadmin 2775) stays theirs: its store is the group's too,
// whoever makes it.
void ProtectNewStore(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;  // another process made it first
  mode_t mode = 0644, dir_mode = 0755;
  const group* admins = ::getgrnam("lpadmin");
  struct stat st {};
  const bool shared = admins && ::stat(path.parent_path().c_str(), &st) == 0 && st.st_gid == admins->gr_gid &&
                      (st.st_mode & S_IWGRP) != 0 && (st.st_mode & S_IWOTH) == 0;
  if (shared) {
    if (::fchown(fd, static_cast<uid_t>(-1), admins->gr_gid) == 0) mode = 0664;
  } else if (admins && ::geteuid() != 0 && IsAdministrator() &&
             ::fchown(fd, static_cast<uid_t>(-1), admins->gr_gid) == 0) {
    mode = 0664;
    dir_mode = 02775;
    (void)::chown(path.parent_path().c_str(), static_cast<uid_t>(-1), admins->gr_gid);
  }
  (void)::fchmod(fd, mode);
  ::close(fd);
  if (shared) return;
  // Only a root folder this process owns gets the store's modes; a given
  // shared one keeps its own. A root an administrator by group makes is
  // the group's (2775) however its folder was made, so that every other
  // administrator may change it too.
  if (::stat(path.parent_path().c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
      ((st.st_mode & 07777) != dir_mode && ((st.st_mode & 022) != 0 || dir_mode == 02775)))
    (void)::chmod(path.parent_path().c_str(), dir_mode);
}

bool Writable(const fs::path& path) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  return ::access(exists ? path.c_str() : path.parent_path().c_str(), W_OK) == 0 &&
         (!exists || ::access(path.parent_path().c_str(), W_OK) == 0);
}

// Before SQLite's first use: no memory statistics, which take one
// process-wide lock on every allocation (serialising the threads' separate
// connections) and which nothing here reads. SQLite is this library's alone;
// where it was set up already, it is left as it is.
void ConfigureSqlite() { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

sqlite3* OpenFile(const std::string& name, int flags, int& rc) {
  static const bool kConfigured = (ConfigureSqlite(), true);
  (void)kConfigured;
  sqlite3* db = nullptr;
  rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, static_cast<int>(std::chrono::milliseconds(kBusyWait).count()));
  return db;
}

// Asked on every use of the store; built again only for another root.
const fs::path& CurrentDatabasePath() {
  thread_local fs::path root, database;
  const fs::path& now = CurrentMachineRoot();
  if (database.empty() || now.native() != root.native()) {
    root = now;
    database = now / "machine.db";
  }
  return database;
}

// An empty machine in memory, for reads of a root that holds no store: a
// read never makes a machine.
sqlite3* OpenAbsent() {
  int rc = SQLITE_OK;
  sqlite3* db = OpenFile(":memory:", SQLITE_OPEN_READWRITE, rc);
  if (db && !Exec(db, kSchema, "creating an empty machine")) {
    sqlite3_close(db);
    db = nullptr;
  }
  return db;
}

// A root that can be read but not written, or a disk too full to set the
// journal up: the store is read as it is. Read-only WAL needs its
// shared-memory file; where that cannot be made, the file is read as it
// stands on disk.
Result<sqlite3*> OpenReadOnly(const fs::path& path) {
  int rc = SQLITE_OK;
  sqlite3* db = OpenFile(path.string(), SQLITE_OPEN_READONLY, rc);
  if (db && !PrepareReadOnly(db)) {
    sqlite3_close(db);
    db = OpenFile("file:" + path.string() + "?immutable=1", SQLITE_OPEN_READONLY, rc);
  }
  if (db) {
    if (auto s = PrepareReadOnly(db); !s) {
      sqlite3_close(db);
      return MakeError(ERROR_ACCESS_DENIED, "the machine root " + path.parent_path().string() +
                                                " is read-only and cannot be read: " + s.error().message);
    }
  }
  if (!db)
    return MakeError(ERROR_ACCESS_DENIED, "cannot open the machine store " + path.string() + ": " + sqlite3_errstr(rc));
  return db;
}

// A read of a store that is there and current needs none of the set-up:
// no journal mode to set, no integrity check (which reads every page, so it
// grows with the site), no write lock, no checkpoint when it closes. A store
// still to be made or upgraded is left to the full open.
sqlite3* OpenForReading(const fs::path& path) {
  int rc = SQLITE_OK;
  sqlite3* db = OpenFile(path.string(), SQLITE_OPEN_READONLY, rc);
  if (!db) return nullptr;
  auto found = SchemaVersion(db);
  if (!found || *found != kSchemaVersion) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

enum class Need { kRead, kWrite };

Result<sqlite3*> Open(Need need = Need::kWrite) {
  const fs::path& path = CurrentDatabasePath();
  if (t_connection.db && t_connection.pid != getpid()) {
    // A connection must not cross fork(): abandon the parent's without closing.
    t_connection.db = nullptr;
    t_connection.idle.clear();
    t_connection.idle_count = 0;
    t_change = {};
  }
  if (t_connection.db && t_connection.path.native() == path.native()) {
    // The stand-in for a missing store serves reads until the store appears;
    // a read-only one for a full disk serves reads, and a change tries again.
    // One opened read-only for a read serves reads; a change outside a
    // transaction opens it again for writing (inside one it is refused there).
    const bool stale = (t_connection.absent && (need == Need::kWrite || fs::exists(path))) ||
                       ((t_connection.disk_full || t_connection.for_reading) && need == Need::kWrite &&
                        sqlite3_get_autocommit(t_connection.db));
    if (!stale) return t_connection.db;
  }
  t_connection.Close();
  t_connection.absent = t_connection.disk_full = t_connection.for_reading = false;
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (!exists && need == Need::kRead) {
    sqlite3* db = OpenAbsent();
    if (!db) return MakeError(ERROR_NOT_ENOUGH_MEMORY, "cannot hold an empty machine in memory");
    return t_connection.Hold(db, path, /*is_read_only=*/true, /*is_absent=*/true);
  }
  if (need == Need::kRead && exists && Writable(path)) {
    if (sqlite3* db = OpenForReading(path))
      return t_connection.Hold(db, path, /*is_read_only=*/false, /*is_absent=*/false, /*is_for_reading=*/true);
  }
  if (!exists) {
    if (auto made = CreatePackageFolders(path.parent_path()); !made)
      return MakeError(made.error().code == ERROR_DISK_FULL ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED,
                       "cannot create the machine root " + path.parent_path().string() + ": " + made.error().message);
    ProtectNewStore(path);
  }
  int rc = SQLITE_OK;
  sqlite3* db = nullptr;
  bool read_only = false, disk_full = false;
  if (Writable(path)) {
    db = OpenFile(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
    if (db) {
      if (auto s = Prepare(db); !s) {
        // Setting the journal up needs room; reading needs none.
        const bool full = s.error().code == ERROR_DISK_FULL || DiskFull(db);
        sqlite3_close(db);
        db = nullptr;
        if (!full || !exists) return full ? DiskFullError("setting up the journal") : s.error();
        auto opened = OpenReadOnly(path);
        if (!opened) return s.error();
        db = *opened;
        read_only = disk_full = true;
      }
    }
  } else if (exists) {
    auto opened = OpenReadOnly(path);
    if (!opened) return opened.error();
    db = *opened;
    read_only = true;
  } else {
    return MakeError(ERROR_ACCESS_DENIED, "the machine root " + path.parent_path().string() +
                                              " is read-only; no machine store can be made there");
  }
  if (!db)
    return MakeError(ERROR_ACCESS_DENIED, "cannot open the machine store " + path.string() + ": " + sqlite3_errstr(rc));
  return t_connection.Hold(db, path, read_only, /*is_absent=*/false, /*is_for_reading=*/false, disk_full);
}

// Peek's own connection, apart from t_connection so that a later change of
// this thread still opens, sets up and checks the store in full.
struct PeekConnection {
  fs::path path;
  pid_t pid = 0;
  sqlite3* db = nullptr;
  ~PeekConnection() { if (db) sqlite3_close(db); }
};
thread_local PeekConnection t_peek;

}  // namespace

Status Peek(const std::function<Status(sqlite3*)>& work) {
  const fs::path path = DatabasePath();
  if (t_connection.db && !t_connection.absent && t_connection.pid == getpid() && t_connection.path == path)
    return Read(work);
  if (t_peek.db && t_peek.pid != getpid()) t_peek.db = nullptr;  // never across fork(), as above
  if (t_peek.db && t_peek.path != path) {
    sqlite3_close(t_peek.db);
    t_peek.db = nullptr;
  }
  if (!t_peek.db) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return MakeError(ERROR_FILE_NOT_FOUND, "there is no machine store " + path.string());
    int rc = SQLITE_OK;
    sqlite3* db = OpenFile(path.string(), SQLITE_OPEN_READONLY, rc);
    if (!db) return MakeError(ERROR_ACCESS_DENIED, "cannot open the machine store " + path.string() + ": " + sqlite3_errstr(rc));
    t_peek.path = path;
    t_peek.pid = getpid();
    t_peek.db = db;
  }
  if (auto s = Exec(t_peek.db, "BEGIN", "starting a read"); !s) return s;
  Status result = work(t_peek.db);
  (void)Exec(t_peek.db, "COMMIT", "ending a read");
  return result;
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // Only the thread's own connection keeps statements; one being set up does not yet.
  cached_ = db != nullptr && db == t_connection.db;
  if (cached_) {
    auto it = t_connection.idle.find(sql);
    if (it != t_connection.idle.end() && !it->second.empty()) {
      stmt_ = it->second.back();
      it->second.pop_back();
      --t_connection.idle_count;
      return;
    }
  }
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // Reset ends the statement's part in any read transaction.
  if (cached_ && db_ == t_connection.db && t_connection.idle_count < kMaxIdleStatements &&
      sqlite3_reset(stmt_) == SQLITE_OK && sqlite3_clear_bindings(stmt_) == SQLITE_OK) {
    t_connection.idle[sqlite3_sql(stmt_)].push_back(stmt_);
    ++t_connection.idle_count;
    return;
  }
  sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::Bind(int index, std::string_view text) {
  if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob must still bind as a blob, not as NULL.
  static const std::uint8_t kEmpty = 0;
  if (stmt_)
    sqlite3_bind_blob(stmt_, index, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::BindNull(int index) {
  if (stmt_) sqlite3_bind_null(stmt_, index);
  return *this;
}
int Statement::Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column)) : std::string();
}
std::vector<std::uint8_t> Statement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}
bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Error DatabaseError(sqlite3* db, std::string_view what) {
  if (DiskFull(db)) return DiskFullError(what);
  return StoreError(db, what, sqlite3_errmsg(db));
}

fs::path DatabasePath() { return CurrentDatabasePath(); }

Status Check() {
  auto db = Open();
  if (!db) return db.error();
  return {};
}

namespace {

Error ReadOnlyError() {
  if (t_connection.disk_full) return DiskFullError("starting a change");
  return MakeError(ERROR_ACCESS_DENIED, "the machine root " + DatabasePath().parent_path().string() +
                                            " is read-only for this user; changes need write access to it");
}

// Commits, or rolls back and says why not.
Status Commit(sqlite3* db) {
  if (auto s = Exec(db, "COMMIT", "committing a change"); !s) {
    (void)Exec(db, "ROLLBACK", "rolling back");
    return s;
  }
  return {};
}

// The connection with a write transaction begun on it, waiting for other
// writers; refused on a read-only root and inside this thread's snapshot.
Result<sqlite3*> BeginChange() {
  auto db = Open();
  if (!db) return db.error();
  if (t_connection.read_only) return ReadOnlyError();
  if (!sqlite3_get_autocommit(*db))
    return MakeError(ERROR_BUSY, "machine store " + DatabasePath().string() +
                                     ": a change cannot be made while this thread holds a read snapshot");
  if (auto s = ExecWaiting(*db, "BEGIN IMMEDIATE", "starting a change"); !s) return s.error();
  return db;
}

}  // namespace

Status Write(const std::function<Status(sqlite3*)>& work) {
  if (t_change.depth > 0 && t_change.db == nullptr) {
    // The first write of a StoreChange begins its transaction: what the
    // command did before (copying files, asking the printer) holds no lock.
    auto db = BeginChange();
    if (!db) return db.error();
    t_change.db = *db;
  }
  // Inside a StoreChange the write is a part of it: a part that fails is
  // undone alone, and its caller decides about the rest.
  if (t_change.depth > 0 && t_change.db == t_connection.db && t_connection.pid == getpid() &&
      t_connection.path.native() == DatabasePath().native() && !sqlite3_get_autocommit(t_change.db)) {
    sqlite3* db = t_change.db;
    if (auto s = Exec(db, "SAVEPOINT part", "starting a change"); !s) return s;
    Status result = work(db);
    if (!result) (void)Exec(db, "ROLLBACK TO part", "rolling back");
    if (auto s = Exec(db, "RELEASE part", "ending a change"); !s && result) return s;
    return result;
  }
  auto db = BeginChange();
  if (!db) return db.error();
  Status result = work(*db);
  if (!result) {
    (void)Exec(*db, "ROLLBACK", "rolling back");
    return result;
  }
  return Commit(*db);
}

Status Read(const std::function<Status(sqlite3*)>& work) {
  auto db = Open(Need::kRead);
  if (!db) return db.error();
  // Inside a snapshot or a change the open transaction serves.
  if (!sqlite3_get_autocommit(*db)) return work(*db);
  if (auto s = Begin(*db); !s) return s;
  Status result = work(*db);
  End(*db);
  return result;
}

}  // namespace klm::platform::store

namespace klm::platform {

StoreSnapshot::StoreSnapshot() {
  auto db = store::Open(store::Need::kRead);
  if (db && sqlite3_get_autocommit(*db) && store::Begin(*db)) db_ = *db;
}

StoreSnapshot::~StoreSnapshot() {
  if (db_ != nullptr && db_ == store::t_connection.db) store::End(static_cast<sqlite3*>(db_));
}

}  // namespace klm::platform

namespace klm::platform {

StoreChange::StoreChange() : outermost_(++store::t_change.depth == 1) {}

StoreChange::~StoreChange() {
  using store::t_change;
  if (done_) return;
  if (--t_change.depth > 0 || !outermost_) return;
  sqlite3* db = std::exchange(t_change.db, nullptr);
  if (db != nullptr && db == store::t_connection.db && !sqlite3_get_autocommit(db))
    (void)store::Exec(db, "ROLLBACK", "rolling back");
}

Status StoreChange::Commit() {
  using store::t_change;
  if (done_) return {};
  done_ = true;
  if (--t_change.depth > 0 || !outermost_) return {};
  sqlite3* db = std::exchange(t_change.db, nullptr);
  if (db == nullptr) return {};  // nothing was written
  if (db != store::t_connection.db || sqlite3_get_autocommit(db))
    return MakeError(ERROR_INVALID_HANDLE, "machine store " + store::DatabasePath().string() +
                                               ": the change's transaction ended before it was committed");
  return store::Commit(db);
}

}  // namespace klm::platform
