#pragma once

// A local copy of a device's SQLite database, opened so that nothing in it can change and nothing
// in it can run. The files are opened read-only through a file layer that creates and deletes
// nothing; the -wal journal beside the copy is applied in private memory (a -shm file beside it
// is never read: the journal's own checksums decide which of its frames count); triggers, views,
// extensions and untrusted schema functions are off; values are capped in length, the page cache
// in size, and the statements' steps by a budget that grows with the files' size.
//
//     ReadOnlySqlite db(path);                  // throws TiPodError
//     if (db.tables().contains("item")) {
//         auto st = db.prepare("SELECT item_pid FROM item");
//         while (st.step())
//             use(st.int64(0));
//     }

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace korvid {

class ReadOnlySqlite {
public:
    // The longest text or blob a value may have; a longer one ends the statement with an error.
    static constexpr int kMaxValueBytes = 4 << 20;

    // `subject` names the file in the error of a read that ran out of steps ("The photo library
    // takes longer to read than its size allows").
    explicit ReadOnlySqlite(const QString& path, const QString& subject = QStringLiteral("music library"));
    ~ReadOnlySqlite();
    ReadOnlySqlite(const ReadOnlySqlite&) = delete;
    ReadOnlySqlite& operator=(const ReadOnlySqlite&) = delete;

    // Bytes of the database and its journal as they were when opened.
    qint64 inputBytes() const { return inputBytes_; }

    // The plain tables of the schema (no views, no virtual tables), names lower-cased.
    const QSet<QByteArray>& tables() const { return tables_; }
    // The columns of one of tables(), names lower-cased; empty for any other name.
    QSet<QByteArray> columns(const QByteArray& table);

    class Statement {
    public:
        Statement(Statement&& other) noexcept;
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        void bind(int index, qint64 value);
        // True with a row to read, false at the end; throws TiPodError on any failure.
        bool step();
        // Column values of the current row, converted as SQLite converts them (a text that is no
        // number reads as 0; a NULL as 0 or an empty text).
        qint64 int64(int column) const;
        double real(int column) const;
        QString text(int column) const;
        QByteArray blob(int column) const;

    private:
        friend class ReadOnlySqlite;
        Statement(ReadOnlySqlite& db, sqlite3_stmt* st) : db_(&db), st_(st) {}
        ReadOnlySqlite* db_;
        sqlite3_stmt* st_;
    };
    // `sql` is the program's own text, never built from the file's contents.
    Statement prepare(const char* sql);

private:
    [[noreturn]] void fail(int rc) const;
    void applySettings();
    void readSchema();
    static int onProgress(void* self);

    sqlite3* db_ = nullptr;
    qint64 inputBytes_ = 0;
    qint64 stepsLeft_ = 0;
    QSet<QByteArray> tables_;
    QString subject_;
};

} // namespace korvid
