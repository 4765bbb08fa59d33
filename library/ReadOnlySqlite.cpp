#include "ReadOnlySqlite.h"

#include "TiPodError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include <sqlite3.h>

namespace korvid {

namespace {

// Steps a statement may take per byte of input, and a floor for small files. A load of a real
// library takes well under one step per byte (see notes/library.md); the budget only ends
// a file built to make the queries run for ever.
constexpr qint64 kStepsPerInputByte = 64;
constexpr qint64 kStepsFloor = 50'000'000;
constexpr int kStepsPerCallback = 1000;

// ---- the file layer ---------------------------------------------------------------------------
// The default layer's no-lock variant underneath: the copy is private to its reader, and a lock on
// a read-only descriptor would fail. Whatever SQLite asks for, the database and its journal are
// opened read-only and nothing is created or deleted; a journal that is not there is an empty
// one (SQLite opens the -wal of a database in WAL mode whether it exists or not).

sqlite3_vfs* baseVfs() {
    static sqlite3_vfs* base = sqlite3_vfs_find("unix-none");
    return base;
}

struct EmptyFile {
    sqlite3_file file;
};

int emptyClose(sqlite3_file*) {
    return SQLITE_OK;
}
int emptyRead(sqlite3_file*, void* into, int n, sqlite3_int64) {
    std::memset(into, 0, size_t(n));
    return SQLITE_IOERR_SHORT_READ;
}
int emptyWrite(sqlite3_file*, const void*, int, sqlite3_int64) {
    return SQLITE_READONLY;
}
int emptyTruncate(sqlite3_file*, sqlite3_int64) {
    return SQLITE_READONLY;
}
int emptySync(sqlite3_file*, int) {
    return SQLITE_OK;
}
int emptySize(sqlite3_file*, sqlite3_int64* size) {
    *size = 0;
    return SQLITE_OK;
}
int emptyLock(sqlite3_file*, int) {
    return SQLITE_OK;
}
int emptyCheckLock(sqlite3_file*, int* held) {
    *held = 0;
    return SQLITE_OK;
}
int emptyControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}
int emptySector(sqlite3_file*) {
    return 4096;
}
int emptyCharacteristics(sqlite3_file*) {
    return 0;
}

// Version 1: no shared memory, no mapping; those members stay empty.
const sqlite3_io_methods kEmptyMethods = {
    1,
    emptyClose,
    emptyRead,
    emptyWrite,
    emptyTruncate,
    emptySync,
    emptySize,
    emptyLock,
    emptyLock,
    emptyCheckLock,
    emptyControl,
    emptySector,
    emptyCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool endsWith(const char* name, const char* tail) {
    const size_t n = std::strlen(name);
    const size_t t = std::strlen(tail);
    return n >= t && std::memcmp(name + n - t, tail, t) == 0;
}

int roOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* base = baseVfs();
    if (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) {
        int exists = 0;
        if (name && (flags & SQLITE_OPEN_WAL) &&
            base->xAccess(base, name, SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && !exists) {
            std::memset(file, 0, sizeof(EmptyFile));
            file->pMethods = &kEmptyMethods;
            if (outFlags)
                *outFlags = SQLITE_OPEN_READONLY;
            return SQLITE_OK;
        }
        flags &=
            ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_EXCLUSIVE);
        flags |= SQLITE_OPEN_READONLY;
    }
    return base->xOpen(base, name, file, flags, outFlags);
}

int roDelete(sqlite3_vfs*, const char*, int) {
    return SQLITE_IOERR_DELETE;
}

int roAccess(sqlite3_vfs*, const char* name, int what, int* result) {
    // No rollback journal is ever played back (that would mean writing), and nothing is writable.
    if (endsWith(name, "-journal") || what == SQLITE_ACCESS_READWRITE) {
        *result = 0;
        return SQLITE_OK;
    }
    return baseVfs()->xAccess(baseVfs(), name, what, result);
}

const char* readOnlyVfsName() {
    static const char* name = [] {
        static sqlite3_vfs vfs = *baseVfs();
        vfs.pNext = nullptr;
        vfs.zName = "korvid-readonly";
        vfs.szOsFile = std::max<int>(vfs.szOsFile, int(sizeof(EmptyFile)));
        vfs.xOpen = roOpen;
        vfs.xDelete = roDelete;
        vfs.xAccess = roAccess;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

// ---- checks before SQLite sees the files ------------------------------------------------------

// The size of a regular file at `path`; 0 when there is none and `required` is false.
qint64 regularFileSize(const QString& path, bool required) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (!required && errno == ENOENT)
            return 0;
        throw TiPodError(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // A FIFO would block SQLite's open, a device could be endless.
    if (!S_ISREG(st.st_mode))
        throw TiPodError(path + QStringLiteral(": not a regular file"));
    return qint64(st.st_size);
}

QByteArray lowered(const unsigned char* text, int n) {
    return QByteArray(reinterpret_cast<const char*>(text), n).toLower();
}

} // namespace

ReadOnlySqlite::ReadOnlySqlite(const QString& path, const QString& subject) : subject_(subject) {
    if (!baseVfs())
        throw TiPodError(QStringLiteral("This SQLite has no unix-none file layer to read libraries with"));
    inputBytes_ = regularFileSize(path, true) + regularFileSize(path + QStringLiteral("-wal"), false);
    stepsLeft_ = inputBytes_ * kStepsPerInputByte + kStepsFloor;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE,
                                   readOnlyVfsName());
    if (rc != SQLITE_OK) {
        const QString why = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw TiPodError(why);
    }
    try {
        applySettings();
        readSchema();
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

ReadOnlySqlite::~ReadOnlySqlite() {
    sqlite3_close(db_);
}

void ReadOnlySqlite::applySettings() {
    sqlite3_extended_result_codes(db_, 1);
    for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
                                        {SQLITE_DBCONFIG_ENABLE_FKEY, 0},
                                        {SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1},
                                        {SQLITE_DBCONFIG_DQS_DML, 0}})
        sqlite3_db_config(db_, option, value, nullptr);
    // Only limits that the file's schema cannot run into: a device's own triggers and views are
    // parsed with the schema, and an expression limit below theirs would refuse a good library.
    for (const auto& [limit, value] : {std::pair{SQLITE_LIMIT_LENGTH, kMaxValueBytes},
                                       {SQLITE_LIMIT_SQL_LENGTH, 1 << 20},
                                       {SQLITE_LIMIT_ATTACHED, 0},
                                       {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 64},
                                       {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
                                       {SQLITE_LIMIT_WORKER_THREADS, 0}})
        sqlite3_limit(db_, limit, value);
    sqlite3_progress_handler(db_, kStepsPerCallback, &ReadOnlySqlite::onProgress, this);
    // Exclusive locking before the first read keeps the journal's index in private memory, so
    // the -shm beside the copy is neither read nor written.
    static const char* const kPragmas[] = {
        "PRAGMA locking_mode=EXCLUSIVE", "PRAGMA query_only=ON",       "PRAGMA mmap_size=0",
        "PRAGMA temp_store=MEMORY",      "PRAGMA automatic_index=OFF", "PRAGMA cell_size_check=ON",
        "PRAGMA cache_size=-8192", // KiB
    };
    for (const char* pragma : kPragmas) {
        const int rc = sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }
}

int ReadOnlySqlite::onProgress(void* self) {
    auto* db = static_cast<ReadOnlySqlite*>(self);
    db->stepsLeft_ -= kStepsPerCallback;
    return db->stepsLeft_ < 0 ? 1 : 0;
}

void ReadOnlySqlite::fail(int rc) const {
    if ((rc & 0xff) == SQLITE_INTERRUPT)
        throw TiPodError(QStringLiteral("The %1 takes longer to read than its size allows").arg(subject_));
    if ((rc & 0xff) == SQLITE_NOMEM)
        throw TiPodError(QStringLiteral("Not enough memory to read the database"));
    throw TiPodError(QString::fromUtf8(sqlite3_errmsg(db_)));
}

void ReadOnlySqlite::readSchema() {
    // The first read of the file: this is where a file that is no database, or a damaged schema,
    // shows.
    Statement st = prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table'");
    while (st.step()) {
        const QByteArray sql = st.blob(1).trimmed().left(32).toUpper().simplified();
        // A virtual table needs its module, which only the device has.
        if (sql.startsWith("CREATE VIRTUAL"))
            continue;
        tables_.insert(st.blob(0).toLower());
    }
}

QSet<QByteArray> ReadOnlySqlite::columns(const QByteArray& table) {
    QSet<QByteArray> names;
    if (!tables_.contains(table))
        return names;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?1)", -1, &raw, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    Statement st(*this, raw);
    sqlite3_bind_text(raw, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
    while (st.step()) {
        const unsigned char* name = sqlite3_column_text(raw, 0);
        if (name)
            names.insert(lowered(name, sqlite3_column_bytes(raw, 0)));
    }
    return names;
}

ReadOnlySqlite::Statement ReadOnlySqlite::prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    return Statement(*this, st);
}

ReadOnlySqlite::Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), st_(std::exchange(other.st_, nullptr)) {}

ReadOnlySqlite::Statement::~Statement() {
    sqlite3_finalize(st_);
}

void ReadOnlySqlite::Statement::bind(int index, qint64 value) {
    sqlite3_reset(st_);
    sqlite3_bind_int64(st_, index, value);
}

bool ReadOnlySqlite::Statement::step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_->fail(rc);
}

qint64 ReadOnlySqlite::Statement::int64(int column) const {
    return sqlite3_column_int64(st_, column);
}

double ReadOnlySqlite::Statement::real(int column) const {
    return sqlite3_column_double(st_, column);
}

QString ReadOnlySqlite::Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st_, column)) : QString();
}

QByteArray ReadOnlySqlite::Statement::blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, column));
    return p ? QByteArray(p, sqlite3_column_bytes(st_, column)) : QByteArray();
}

} // namespace korvid
