#include "PlayerPathResolver.h"

#include <QFile>
#include <QList>

#include <cerrno>

#include <atomic>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvid {

namespace {

std::u16string_view view(QStringView s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

// Case folding with a fast path for plain ASCII, which nearly every name on a player is.
void fold(QStringView s, std::u16string& out) {
    out.resize(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x80) {
            const QString f = s.toString().toCaseFolded();
            out.assign(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
            return;
        }
        out[size_t(i)] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
}

// A link on a player could point anywhere on the computer, so for the resolver it is not there.
bool isLink(int dirFd, const dirent* e) {
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_LNK;
    struct stat st {};
    return ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode);
}

// A ".." part could climb above the root, and so could a path that starts at "/" (the root's
// descriptor means nothing to it); a NUL would cut the path short at another entry.
bool unfit(const QByteArray& relative) {
    if (relative.startsWith('/') || relative.contains('\0'))
        return true;
    for (qsizetype at = relative.indexOf(".."); at >= 0; at = relative.indexOf("..", at + 1)) {
        if ((at == 0 || relative[at - 1] == '/') && (at + 2 == relative.size() || relative[at + 2] == '/'))
            return true;
    }
    return false;
}

qint64 sizeFromStat(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return -2; // the case-blind lookup does not see links either, but may find a real entry
    return S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
}

qint64 notFound(int error) {
    // A link met on the way (ELOOP) hides nothing: another case of the name may be real.
    return error == ENOENT || error == ENOTDIR || error == ELOOP ? -2 : -1;
}

std::atomic<bool> openat2Missing{false};

// An O_PATH descriptor of `path` below the root, reached without leaving it or following any
// link (openat2); -1 with errno set otherwise.
int openBeneath(int rootFd, const char* path, uint64_t moreFlags) {
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | moreFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    do
        fd = int(::syscall(SYS_openat2, rootFd, path, &how, sizeof how));
    while (fd < 0 && errno == EAGAIN);
    return fd;
}

} // namespace

struct PlayerPathResolver::Directory {
    int fd = -1;
    QByteArray path;
    bool listed = false;
    // Case-folded name -> name on disk; of names that fold alike, the smallest.
    std::unordered_map<std::u16string, QByteArray, ViewHash, std::equal_to<>> folded;
    // Names that share a folded form with another: exact name -> name on disk.
    std::unordered_map<std::u16string, QByteArray, ViewHash, std::equal_to<>> ambiguous;
    std::unordered_map<std::string, Directory*> children;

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
    auto it = roots_.find(view(root));
    if (it != roots_.end())
        return it->second;
    Directory* dir = nullptr;
    const QByteArray path = QFile::encodeName(root);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        dirs_.push_back(std::make_unique<Directory>());
        dir = dirs_.back().get();
        dir->fd = fd;
        dir->path = path;
    }
    roots_.emplace(std::u16string(view(root)), dir);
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
    std::u16string key;
    while (dirent* e = ::readdir(d)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == ".." || isLink(fd, e))
            continue;
        const QString name = QFile::decodeName(raw);
        fold(name, key);
        auto [it, fresh] = dir->folded.try_emplace(key, raw);
        if (!fresh) {
            // Only a file system that tells case apart can hold both; exact names decide.
            dir->ambiguous.emplace(std::u16string(view(QFile::decodeName(it->second))), it->second);
            dir->ambiguous.emplace(std::u16string(view(name)), raw);
            if (raw < it->second)
                it->second = raw; // the same choice whatever order the directory lists in
        }
    }
    ::closedir(d);
}

const QByteArray* PlayerPathResolver::match(Directory* dir, QStringView component) {
    if (!dir->listed)
        list(dir);
    if (!dir->ambiguous.empty()) {
        auto exact = dir->ambiguous.find(view(component));
        if (exact != dir->ambiguous.end())
            return &exact->second;
    }
    fold(component, folded_);
    auto it = dir->folded.find(std::u16string_view(folded_));
    return it == dir->folded.end() ? nullptr : &it->second;
}

PlayerPathResolver::Directory* PlayerPathResolver::child(Directory* parent, const QByteArray& name) {
    const std::string key(name.constData(), size_t(name.size()));
    auto it = parent->children.find(key);
    if (it != parent->children.end())
        return it->second;
    Directory* dir = nullptr;
    // The listing left links out, but the folder may have changed since.
    const int fd = ::openat(parent->fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        dirs_.push_back(std::make_unique<Directory>());
        dir = dirs_.back().get();
        dir->fd = fd;
        dir->path = parent->path + '/' + name;
    }
    parent->children.emplace(key, dir);
    return dir;
}

PlayerPathResolver::Directory* PlayerPathResolver::walk(Directory* dir, QStringView folder, QChar separator) {
    ViewMap<Directory*>& cache = folders_[dir];
    auto cached = cache.find(view(folder));
    if (cached != cache.end())
        return cached->second;
    Directory* at = dir;
    for (QStringView part : folder.split(separator, Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        const QByteArray* name = part == u".." ? nullptr : match(at, part); // never above the root
        at = name ? child(at, *name) : nullptr;
        if (!at)
            break;
    }
    cache.emplace(std::u16string(view(folder)), at);
    return at;
}

PlayerPathResolver::Entry PlayerPathResolver::lookup(const QString& root, QStringView relative,
                                                     QChar separator) {
    Directory* top = rootDirectory(root);
    if (!top)
        return {};
    const qsizetype cut = relative.lastIndexOf(separator);
    Directory* dir = cut < 0 ? top : walk(top, relative.left(cut), separator);
    const QStringView leaf = relative.mid(cut + 1);
    if (!dir || leaf == u"..")
        return {};
    if (leaf.isEmpty() || leaf == u".")
        return {dir, QByteArray()};
    const QByteArray* name = match(dir, leaf);
    return name ? Entry{dir, *name} : Entry{};
}

QString PlayerPathResolver::resolve(const QString& root, QStringView relative, QChar separator) {
    const Entry e = lookup(root, relative, separator);
    if (!e.dir)
        return {};
    return QFile::decodeName(e.name.isEmpty() ? e.dir->path : e.dir->path + '/' + e.name);
}

qint64 PlayerPathResolver::fileSize(const QString& root, QStringView relative, QChar separator) {
    return sizeOf(locate(root, relative, separator));
}

PlayerPathResolver::Location PlayerPathResolver::locate(const QString& root, QStringView relative,
                                                        QChar separator) {
    const Entry e = lookup(root, relative, separator);
    return e.dir ? Location{e.dir->fd, e.name} : Location{};
}

qint64 PlayerPathResolver::sizeOf(const Location& location) {
    if (!location.found())
        return -1;
    if (location.name.isEmpty())
        return 0;
    struct stat st {};
    if (::fstatat(location.dirFd, location.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode))
        return -1;
    return S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
}

int PlayerPathResolver::openRegular(const Location& location) {
    if (!location.found() || location.name.isEmpty()) {
        errno = location.found() ? EISDIR : ENOENT;
        return -1;
    }
    const int fd = ::openat(location.dirFd, location.name.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads of a regular file never block anyway; a descriptor handed on should behave plainly.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int PlayerPathResolver::openFile(const QString& root, QStringView relative, QChar separator) {
    return openRegular(locate(root, relative, separator));
}

int PlayerPathResolver::rootFd(const QString& root) {
    Directory* dir = rootDirectory(root);
    return dir ? dir->fd : -1;
}

qint64 PlayerPathResolver::exactSize(int rootFd, const QByteArray& relative) {
    if (rootFd < 0 || unfit(relative))
        return -1;
    if (openat2Missing.load(std::memory_order_relaxed))
        return exactSizeByComponents(rootFd, relative);
    // O_PATH never opens the file itself, so a FIFO cannot block here.
    const int fd = openBeneath(rootFd, relative.isEmpty() ? "." : relative.constData(), 0);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) { // EPERM: a sandbox refusing the call
        openat2Missing = true;
        return exactSizeByComponents(rootFd, relative);
    }
    if (fd < 0)
        return errno == EXDEV ? -1 : notFound(errno);
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    return ok ? sizeFromStat(st) : -1;
}

PlayerPathResolver::FolderSizes::~FolderSizes() {
    for (const auto& [path, f] : folders_)
        if (f.fd >= 0)
            ::close(f.fd);
}

const PlayerPathResolver::FolderSizes::Folder*
PlayerPathResolver::FolderSizes::folder(const QByteArray& path) {
    const std::string key(path.constData(), size_t(path.size()));
    if (const auto found = folders_.find(key); found != folders_.end())
        return &found->second;
    if (qsizetype(folders_.size()) >= kMostOpen) {
        for (const auto& [p, f] : folders_)
            if (f.fd >= 0)
                ::close(f.fd);
        folders_.clear();
    }
    Folder f;
    f.fd = openBeneath(rootFd_, key.c_str(), O_DIRECTORY);
    if (f.fd < 0) {
        const int error = errno;
        if (error == ENOSYS || error == EPERM)
            openat2Missing = true;
        // Only a folder that is not there (or leaves the root) answers for all its files; any
        // other failure (out of descriptors, say) leaves each file to the single lookup.
        f.failure = error == EXDEV ? -1 : notFound(error);
        if (error != EXDEV && f.failure != -2)
            return nullptr;
    }
    return &folders_.emplace(key, f).first->second;
}

qint64 PlayerPathResolver::FolderSizes::size(const QByteArray& relative) {
    const qsizetype slash = relative.lastIndexOf('/');
    const QByteArray leaf = relative.mid(slash + 1);
    // Only "folder/file" takes the short way; anything unusual is looked up whole.
    if (rootFd_ < 0 || unfit(relative) || slash <= 0 || leaf.isEmpty() || leaf == "." ||
        relative.contains("//") || relative.contains("/./") || relative.startsWith("./") ||
        openat2Missing.load(std::memory_order_relaxed))
        return exactSize(rootFd_, relative);
    const Folder* f = folder(relative.left(slash));
    if (!f)
        return exactSize(rootFd_, relative);
    if (f->fd < 0)
        return f->failure;
    struct stat st {};
    if (::fstatat(f->fd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return notFound(errno);
    return sizeFromStat(st);
}

qint64 PlayerPathResolver::exactSizeByComponents(int rootFd, const QByteArray& relative) {
    if (rootFd < 0 || unfit(relative))
        return -1;
    QList<QByteArray> parts = relative.split('/');
    parts.removeAll(QByteArray());
    const QByteArray leaf = parts.isEmpty() ? QByteArray(".") : parts.takeLast();
    int dir = rootFd;
    for (const QByteArray& part : parts) {
        const int next = ::openat(dir, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (dir != rootFd)
            ::close(dir);
        if (next < 0)
            return notFound(error);
        dir = next;
    }
    struct stat st {};
    const bool ok = ::fstatat(dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    if (dir != rootFd)
        ::close(dir);
    return ok ? sizeFromStat(st) : notFound(error);
}

} // namespace korvid
