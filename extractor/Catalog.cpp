/*
 * Turns the catalog B-tree's leaf records into a sorted listing of paths. readCatalog walks every
 * leaf record once. It collects folder records into a map by id and file records into a list,
 * skips thread records and takes the root folder's name as the volume name. It then marks the
 * private metadata folders hidden and indexes the files of the file-link folder by name.
 * PathBuilder resolves each folder's path by following parent ids, caching results in the shared
 * map. Files land under their folder's path, hard links take their target's fork, and the listing
 * is sorted by path.
 */
#include "Catalog.h"

#include "BTree.h"
#include "Bytes.h"
#include "HfsError.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace extractor {

namespace {

constexpr int16_t kFolderRecord = 1;
constexpr int16_t kFileRecord = 2;
constexpr int16_t kFolderThread = 3;
constexpr int16_t kFileThread = 4;
// Minimum record sizes, checked before any field is read so that a short record fails with its own
// message.
constexpr size_t kFolderRecordSize = 88;
constexpr size_t kFileRecordSize = 248;
constexpr int64_t kMacEpochOffset = 2082844800;   // seconds from 1904-01-01 to 1970-01-01
constexpr uint32_t kHardLinkType = 0x686C6E6B;    // 'hlnk'
constexpr uint32_t kHardLinkCreator = 0x6866732B; // 'hfs+'
// Every entry keeps its whole path, so a chain of long names would cost the square of its
// length; paths past these are left out. Far beyond any player's own layout.
constexpr int kMaxDepth = 1024;            // folders below the root
constexpr qsizetype kMaxPathLength = 4096; // UTF-16 units of a path from the root

struct Folder {
    uint32_t parent = 0;
    QString name;
    int64_t modified = 0;
    QString path; // filled on demand
    int depth = 0;
    // TooDeep: its path passes the limits (it or a folder above it).
    enum State { Unknown, Resolving, Done, Broken, Hidden, TooDeep } state = Unknown;
};

// Files are held until every folder is known, because a file's folder record may come later in the
// walk.
struct RawFile {
    uint32_t parent;
    QString name;
    CatalogEntry entry;
    uint32_t linkTarget; // iNode number of a hard link, else 0
};

// The key holds the parent id at 0, the name length in UTF-16 units at 4 and big-endian units from
// 6. Five units need bytes 6 to 15, so a shorter key throws.
QString rawName(const Bytes& key, size_t& units) {
    units = key.be16(4);
    if (units > 255 || !key.has(6, 2 * units))
        throw HfsError("catalog key: name of " + std::to_string(units) + " characters does not fit its key");
    QString s(qsizetype(units), Qt::Uninitialized);
    for (size_t i = 0; i < units; ++i)
        s[qsizetype(i)] = QChar(key.be16(6 + 2 * i));
    return s;
}

// Compares the stored name exactly; the file-link folder's name begins with four NUL characters.
bool isPrivateFolderName(const QString& name) {
    static const QString fileLinks = QString(4, QChar(0)) + QStringLiteral("HFS+ Private Data");
    static const QString folderLinks = QStringLiteral(".HFS+ Private Directory Data\r");
    return name == fileLinks || name == folderLinks;
}

// '/' becomes ':' because '/' separates path components in the listing; NUL becomes U+FFFD, and
// the result is NFC-normalised.
QString personName(const QString& stored) {
    QString s = stored;
    s.replace(QLatin1Char('/'), QLatin1Char(':'));
    s.replace(QChar(0), QChar(0xFFFD));
    return s.normalized(QString::NormalizationForm_C);
}

class PathBuilder {
public:
    PathBuilder(std::unordered_map<uint32_t, Folder>& folders, QStringList& warnings)
        : folders_(folders), warnings_(warnings) {}

    // The path of folder `id` ("" for the root), or a null string when its chain is broken,
    // passes through a hidden folder, or goes past the limits.
    QString path(uint32_t id) {
        std::vector<uint32_t> chain;
        // Climbs parent ids until the root, a folder already Done, or a folder that cannot give a
        // path. Each folder climbed through is marked Resolving and pushed onto chain.
        for (uint32_t at = id;;) {
            if (at == kRootFolderId)
                break;
            auto it = folders_.find(at);
            // Meeting a Resolving folder again means the parent chain loops back on itself.
            if (it == folders_.end() || it->second.state == Folder::Resolving ||
                it->second.state == Folder::Broken || it->second.state == Folder::Hidden ||
                it->second.state == Folder::TooDeep) {
                // A missing or looping chain marks the climbed folders Broken. A Hidden or TooDeep
                // ancestor passes its own state down, so leftOutQuietly can tell these cases apart
                // later.
                const Folder::State mark = it == folders_.end() || it->second.state == Folder::Resolving
                                               ? Folder::Broken
                                               : it->second.state;
                for (uint32_t c : chain)
                    folders_[c].state = mark;
                return QString();
            }
            if (it->second.state == Folder::Done)
                break;
            it->second.state = Folder::Resolving;
            chain.push_back(at);
            at = it->second.parent;
        }
        // Walks chain from the top down so each parent's path and depth exist first. For chain [7,
        // 5] where folder 5 sits in the root, 5 gets "A" at depth 1 and 7 gets "A/B" at depth 2.
        for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
            Folder& f = folders_[*c];
            const bool top = f.parent == kRootFolderId;
            const QString parent = top ? QString() : folders_[f.parent].path;
            f.depth = top ? 1 : folders_[f.parent].depth + 1;
            // The length counts the '/' separator except directly under the root.
            const qsizetype length = parent.size() + (top ? 0 : 1) + f.name.size();
            if (f.depth > kMaxDepth || length > kMaxPathLength) {
                warnings_ << QStringLiteral("folder \"%1\" (id %2) and everything in it left out: %3")
                                 .arg(f.name)
                                 .arg(*c)
                                 .arg(f.depth > kMaxDepth
                                          ? QStringLiteral("deeper than %1 folders").arg(kMaxDepth)
                                          : tooLong());
                // The offending folder and everything below it on this chain become TooDeep.
                // Folders reached through them later inherit TooDeep in the climb and get no
                // warning of their own.
                for (auto below = c; below != chain.rend(); ++below)
                    folders_[*below].state = Folder::TooDeep;
                return QString();
            }
            f.path = top ? f.name : parent + QLatin1Char('/') + f.name;
            f.state = Folder::Done;
        }
        // The root yields an empty but non-null string, so callers tell it apart from the null
        // string of a failure.
        return id == kRootFolderId ? QStringLiteral("") : folders_[id].path;
    }

    // Left out without a warning of its own: hidden, or below a folder already named.
    bool leftOutQuietly(uint32_t id) const {
        const auto it = folders_.find(id);
        return it != folders_.end() &&
               (it->second.state == Folder::Hidden || it->second.state == Folder::TooDeep);
    }

    static QString tooLong() {
        return QStringLiteral("its path would pass %1 characters").arg(kMaxPathLength);
    }

private:
    std::unordered_map<uint32_t, Folder>& folders_;
    QStringList& warnings_;
};

} // namespace

CatalogListing readCatalog(const HfsVolume& volume) {
    CatalogListing out;
    std::unordered_map<uint32_t, Folder> folders;
    std::vector<RawFile> files;
    uint32_t privateFiles = 0;
    std::vector<uint32_t> hidden;

    volume.catalog().forEachLeafRecord([&](const Bytes& key, const Bytes& data) {
        // Six bytes cover the parent id and the name length that rawName reads.
        if (key.size() < 6)
            throw HfsError("catalog key of " + std::to_string(key.size()) + " bytes");
        const uint32_t parent = key.be32(0);
        size_t units = 0;
        const QString stored = rawName(key, units);
        const int16_t type = int16_t(data.be16(0));
        if (type == kFolderThread || type == kFileThread)
            return;
        if (type == kFolderRecord) {
            if (data.size() < kFolderRecordSize)
                throw HfsError("catalog: folder record of " + std::to_string(data.size()) + " bytes");
            const uint32_t id = data.be32(8);
            // The root folder supplies the volume name and is not listed as an entry.
            if (id == kRootFolderId) {
                out.volumeName = personName(stored);
                return;
            }
            // Only folders directly in the root with an exact private name are hidden. The one
            // whose name starts with NUL becomes privateFiles, the holder of hard-link targets.
            if (parent == kRootFolderId && isPrivateFolderName(stored)) {
                hidden.push_back(id);
                if (stored.startsWith(QChar(0)))
                    privateFiles = id;
            }
            const int64_t modified = int64_t(data.be32(16)) - kMacEpochOffset;
            // A duplicate id keeps the first record seen and warns with that record's name.
            auto [it, added] = folders.try_emplace(
                id, Folder{parent, personName(stored), modified, QString(), 0, Folder::Unknown});
            if (!added)
                out.warnings
                    << QStringLiteral("folder id %1 appears twice; kept \"%2\"").arg(id).arg(it->second.name);
            return;
        }
        if (type != kFileRecord)
            throw HfsError("catalog: unknown record type " + std::to_string(type));
        if (data.size() < kFileRecordSize)
            throw HfsError("catalog: file record of " + std::to_string(data.size()) + " bytes");
        RawFile f{parent, personName(stored), {}, 0};
        f.entry.id = data.be32(8);
        f.entry.forkOwner = f.entry.id;
        f.entry.modified = int64_t(data.be32(16)) - kMacEpochOffset;
        // The 80-byte data fork record starts at 88, and its first eight bytes are the logical
        // size read just after.
        std::memcpy(f.entry.dataFork.data(), data.sub(88, 80).data(), 80);
        f.entry.size = data.be64(88);
        // A hard link is recognised by its type and creator at 48 and 52; the target number is
        // read from 44.
        if (data.be32(48) == kHardLinkType && data.be32(52) == kHardLinkCreator)
            f.linkTarget = data.be32(44);
        files.push_back(std::move(f));
    });

    // Set after the walk so that no later step starts these folders from Unknown; path() then
    // propagates Hidden to everything beneath them.
    for (uint32_t id : hidden)
        folders[id].state = Folder::Hidden; // they and their content stay out of the listing
    QHash<QString, size_t> inodes;
    // QHash::insert replaces earlier values, so two files with one name in privateFiles keep the
    // later one.
    for (size_t i = 0; i < files.size(); ++i)
        if (privateFiles != 0 && files[i].parent == privateFiles)
            inodes.insert(files[i].name, i);

    PathBuilder paths(folders, out.warnings);
    for (auto& [id, folder] : folders) {
        const QString p = paths.path(id);
        if (p.isNull()) {
            if (!paths.leftOutQuietly(id))
                out.warnings << QStringLiteral(
                                    "folder \"%1\" (id %2) left out: its parent folders are missing")
                                    .arg(folder.name)
                                    .arg(id);
            continue;
        }
        CatalogEntry e;
        e.folder = true;
        e.id = id;
        e.name = folder.name;
        e.path = p;
        e.modified = folder.modified;
        out.entries.push_back(std::move(e));
    }
    for (RawFile& f : files) {
        // The hard-link targets themselves stay out of the listing; they are reached only through
        // their links.
        if (f.parent == privateFiles && privateFiles != 0)
            continue;
        const QString dir = paths.path(f.parent);
        if (dir.isNull()) {
            if (!paths.leftOutQuietly(f.parent))
                out.warnings << QStringLiteral("file \"%1\" (id %2) left out: its folder is missing")
                                    .arg(f.name)
                                    .arg(f.entry.id);
            continue;
        }
        if (dir.size() + 1 + f.name.size() > kMaxPathLength) {
            out.warnings << QStringLiteral("file \"%1\" (id %2) left out: %3")
                                .arg(f.name)
                                .arg(f.entry.id)
                                .arg(PathBuilder::tooLong());
            continue;
        }
        // A link whose "iNode" file is not found keeps its own fork and size. For linkTarget 1234
        // the lookup name is "iNode1234".
        if (f.linkTarget != 0) {
            const auto it = inodes.find(QStringLiteral("iNode%1").arg(f.linkTarget));
            if (it != inodes.end()) {
                const CatalogEntry& target = files[it.value()].entry;
                f.entry.dataFork = target.dataFork;
                f.entry.size = target.size;
                f.entry.forkOwner = target.id;
            }
        }
        f.entry.name = f.name;
        f.entry.path = dir.isEmpty() ? f.name : dir + QLatin1Char('/') + f.name;
        out.entries.push_back(std::move(f.entry));
    }
    // Case-insensitive order first; ties such as "a" and "A" fall back to an exact comparison so
    // their order is fixed.
    std::sort(out.entries.begin(), out.entries.end(), [](const CatalogEntry& a, const CatalogEntry& b) {
        const int c = a.path.compare(b.path, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.path < b.path;
    });
    return out;
}

} // namespace extractor
