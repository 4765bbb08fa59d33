#include "PlayerPathResolver.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvid {

struct PlayerPathResolver::Directory {
    int fd = -1;
    QByteArray path;
    bool listed = false;
    QHash<QString, QByteArray> exact;  // decoded name -> name on disk
    QHash<QString, QByteArray> folded; // case-folded name -> name on disk (smallest wins)
    QHash<QByteArray, Directory*> children;

    ~Directory() {
        if (fd >= 0)
            ::close(fd);
    }
};

PlayerPathResolver::PlayerPathResolver() = default;
PlayerPathResolver::~PlayerPathResolver() = default;

PlayerPathResolver::Directory* PlayerPathResolver::rootDirectory(const QString& root) {
    if (root.isEmpty())
        return nullptr;
    auto it = roots_.constFind(root);
    if (it != roots_.constEnd())
        return it.value();
    Directory* dir = nullptr;
    const QByteArray path = QFile::encodeName(root);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        dirs_.push_back(std::make_unique<Directory>());
        dir = dirs_.back().get();
        dir->fd = fd;
        dir->path = path;
    }
    roots_.insert(root, dir);
    return dir;
}

void PlayerPathResolver::list(Directory* dir) {
    dir->listed = true;
    ++listings_;
    const int fd = ::openat(dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        dir->exact.insert(name, raw);
        const QString key = name.toCaseFolded();
        auto it = dir->folded.find(key);
        if (it == dir->folded.end())
            dir->folded.insert(key, raw);
        else if (raw < it.value())
            it.value() = raw; // the same choice whatever order the directory lists in
    }
    ::closedir(d);
}

QByteArray PlayerPathResolver::match(Directory* dir, const QString& component) {
    if (!dir->listed)
        list(dir);
    auto exact = dir->exact.constFind(component);
    if (exact != dir->exact.constEnd())
        return exact.value();
    return dir->folded.value(component.toCaseFolded());
}

PlayerPathResolver::Directory* PlayerPathResolver::child(Directory* parent, const QByteArray& name) {
    auto it = parent->children.constFind(name);
    if (it != parent->children.constEnd())
        return it.value();
    Directory* dir = nullptr;
    const int fd = ::openat(parent->fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        dirs_.push_back(std::make_unique<Directory>());
        dir = dirs_.back().get();
        dir->fd = fd;
        dir->path = parent->path + '/' + name;
    }
    parent->children.insert(name, dir);
    return dir;
}

PlayerPathResolver::Entry PlayerPathResolver::lookup(const QString& root, const QString& relative) {
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relative.left(slash);
    const QString leaf = relative.mid(slash + 1);

    const QString key = root + QLatin1Char('\n') + folder;
    auto cached = byRelativeParent_.constFind(key);
    Directory* dir = nullptr;
    if (cached != byRelativeParent_.constEnd()) {
        dir = cached.value();
    } else {
        dir = rootDirectory(root);
        const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            if (!dir)
                break;
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) { // a player's path never leaves the player
                dir = nullptr;
                break;
            }
            const QByteArray name = match(dir, part);
            dir = name.isEmpty() ? nullptr : child(dir, name);
        }
        byRelativeParent_.insert(key, dir);
    }
    if (!dir)
        return {};
    if (leaf.isEmpty() || leaf == QLatin1String("."))
        return {dir, QByteArray()};
    if (leaf == QLatin1String(".."))
        return {};
    const QByteArray name = match(dir, leaf);
    if (name.isEmpty())
        return {};
    return {dir, name};
}

QString PlayerPathResolver::resolve(const QString& root, const QString& relative) {
    const Entry e = lookup(root, relative);
    if (!e.dir)
        return {};
    return QFile::decodeName(e.name.isEmpty() ? e.dir->path : e.dir->path + '/' + e.name);
}

qint64 PlayerPathResolver::fileSize(const QString& root, const QString& relative) {
    const Entry e = lookup(root, relative);
    if (!e.dir)
        return -1;
    if (e.name.isEmpty())
        return 0;
    struct stat st {};
    if (::fstatat(e.dir->fd, e.name.constData(), &st, 0) != 0)
        return -1;
    return S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
}

} // namespace korvid
