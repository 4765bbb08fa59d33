#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

namespace korvid {

// Finds files on a player without regard to case, as the player's own file system does.
// One resolver serves one scan or load: each directory is listed once however many files
// are looked up in it. Paths never leave the root they are resolved against.
class PlayerPathResolver {
public:
    PlayerPathResolver();
    ~PlayerPathResolver();
    PlayerPathResolver(const PlayerPathResolver&) = delete;
    PlayerPathResolver& operator=(const PlayerPathResolver&) = delete;

    // `relative` uses '/' separators; leading and doubled separators are ignored.
    // Returns the path as it exists on disk, or an empty string when there is no such entry.
    QString resolve(const QString& root, const QString& relative);

    // Size in bytes of the entry (0 for a directory), or -1 when there is no such entry.
    qint64 fileSize(const QString& root, const QString& relative);

    // Number of directory listings made so far.
    int listingCount() const { return listings_; }

private:
    struct Directory;
    struct Entry {
        Directory* dir = nullptr; // parent directory, null when not found
        QByteArray name;          // name on disk inside dir; empty for the directory itself
    };
    Entry lookup(const QString& root, const QString& relative);
    Directory* rootDirectory(const QString& root);
    Directory* child(Directory* parent, const QByteArray& name);
    QByteArray match(Directory* dir, const QString& component);
    void list(Directory* dir);

    QHash<QString, Directory*> roots_;
    QHash<QString, Directory*> byRelativeParent_; // key: root + '\n' + relative folder as asked
    std::vector<std::unique_ptr<Directory>> dirs_;
    int listings_ = 0;
};

} // namespace korvid
