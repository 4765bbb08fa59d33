/*
 * Reads a photo library SQLite file through a ReadOnlySqlite handle that the reader owns. Each
 * query is built from the columns the file actually has, and a missing column is selected as NULL
 * so that every column keeps its position in the result. photoTableRows reads the "Photo" table,
 * and assets reads ZGENERICASSET or ZASSET, whichever assetTable picks. Both stop at kRowLimit
 * rows. Numbers are clamped and dates range-checked before they are stored.
 */
#include "PhotoLibraryReader.h"

#include "TiPodError.h"

#include <QTimeZone>

namespace korvid {

namespace {

// Dates of the library are seconds from 1 January 2001, UTC.
constexpr qint64 kReferenceDate = 978307200;
// Anything further from it than this is not a date a camera wrote.
constexpr double kLatestOffset = 1e10;

// One column of a select: the file's own when the table has it, else NULL under the same place.
QByteArray columnOrNull(const QSet<QByteArray>& columns, const char* name) {
    // The column set is searched by lower-case name, but the returned text keeps the caller's
    // spelling: "thumbnailIndex" is found as "thumbnailindex" and selected as "thumbnailIndex".
    const QByteArray lower = QByteArray(name).toLower();
    return columns.contains(lower) ? QByteArray(name) : QByteArrayLiteral("NULL");
}

// A column counts as given only when its text form is non-empty.
bool given(const ReadOnlySqlite::Statement& st, int column) {
    return !st.text(column).isEmpty();
}

QDateTime libraryDate(const ReadOnlySqlite::Statement& st, int column) {
    if (!given(st, column))
        return {};
    const double seconds = st.real(column);
    // The negated test also rejects NaN. A value such as 1e11 seconds gives an invalid date
    // instead of a far-off one.
    if (!(seconds > -kLatestOffset && seconds < kLatestOffset))
        return {};
    // The cast truncates toward zero, so 12.9 seconds after the reference gives reference + 12
    // seconds.
    return QDateTime::fromSecsSinceEpoch(kReferenceDate + qint64(seconds), QTimeZone::utc());
}

} // namespace

// "12" gives 12. Both "-1" and "abc" give none: the first fails the sign check, the second fails
// the conversion.
std::optional<int> photoThumbnailIndex(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= 0 ? std::optional<int>(n) : std::nullopt;
}

PhotoLibraryReader::PhotoLibraryReader(const QString& path)
    : db_(std::make_unique<ReadOnlySqlite>(path, QStringLiteral("photo library"))) {}

PhotoLibraryReader::~PhotoLibraryReader() = default;

bool PhotoLibraryReader::hasPhotoTable() const {
    return db_->tables().contains("photo");
}

PhotoAssetTable PhotoLibraryReader::assetTable() const {
    if (db_->tables().contains("zgenericasset"))
        return PhotoAssetTable::GenericAsset;
    if (db_->tables().contains("zasset"))
        return PhotoAssetTable::Asset;
    return PhotoAssetTable::None;
}

QList<PhotoLibraryAsset> PhotoLibraryReader::photoTableRows() {
    QList<PhotoLibraryAsset> rows;
    if (!hasPhotoTable())
        return rows;
    const QSet<QByteArray> columns = db_->columns("photo");
    // Because missing columns read as NULL, columns 0 to 3 always hold title, directory, filename
    // and index, in that order.
    const QByteArray sql = "SELECT " + columnOrNull(columns, "title") + ", " +
                           columnOrNull(columns, "directory") + ", " + columnOrNull(columns, "filename") +
                           ", " + columnOrNull(columns, "thumbnailIndex") + " FROM Photo";
    auto st = db_->prepare(sql.constData());
    // The limit is tested before step, so no row beyond kRowLimit is fetched.
    while (rows.size() < kRowLimit && st.step()) {
        PhotoLibraryAsset a;
        a.title = st.text(0);
        a.directory = st.text(1);
        a.filename = st.text(2);
        a.thumbnailIndex = photoThumbnailIndex(st.text(3));
        rows.append(std::move(a));
    }
    return rows;
}

QList<PhotoLibraryAsset> PhotoLibraryReader::assets() {
    QList<PhotoLibraryAsset> rows;
    const PhotoAssetTable table = assetTable();
    if (table == PhotoAssetTable::None)
        return rows;
    // The table is looked up by its lower-case name and queried by its upper-case name.
    const QByteArray name = table == PhotoAssetTable::GenericAsset ? "ZGENERICASSET" : "ZASSET";
    const QSet<QByteArray> columns = db_->columns(name.toLower());
    QByteArrayList select;
    // This order fixes the column indexes 0 to 7 read below.
    for (const char* c : {"ZDIRECTORY", "ZFILENAME", "ZSAVEDASSETTYPE", "ZTHUMBNAILINDEX", "ZKIND", "ZWIDTH",
                          "ZHEIGHT", "ZDATECREATED"})
        select << columnOrNull(columns, c);
    const QByteArray sql = "SELECT " + select.join(", ") + " FROM " + name;
    auto st = db_->prepare(sql.constData());
    while (rows.size() < kRowLimit && st.step()) {
        PhotoLibraryAsset a;
        a.directory = st.text(0);
        a.filename = st.text(1);
        a.savedAssetType = st.int64(2);
        a.thumbnailIndex = photoThumbnailIndex(st.text(3));
        // A missing kind reads as -1. A stored kind is clamped into -1..0xffff, so 70000 becomes
        // 65535.
        a.kind = given(st, 4) ? int(std::clamp<qint64>(st.int64(4), -1, 0xffff)) : -1;
        // Negative sizes become 0, and sizes above 1 << 20 are clamped down to it.
        a.width = int(std::clamp<qint64>(st.int64(5), 0, 1 << 20));
        a.height = int(std::clamp<qint64>(st.int64(6), 0, 1 << 20));
        a.created = libraryDate(st, 7);
        rows.append(std::move(a));
    }
    return rows;
}

} // namespace korvid
