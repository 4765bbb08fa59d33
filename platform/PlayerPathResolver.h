#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvid {

// Finds files on a player without regard to case, as the player's own file system does.
// One resolver serves one scan or load: each directory is listed once however many files
// are looked up in it. Paths never leave the root they are resolved against: a ".." part finds
// nothing, and neither does a symbolic link (a player may hold links to anywhere on the
// computer), whether it stands for a folder on the way or for the entry itself.
class PlayerPathResolver {
public:
    PlayerPathResolver();
    ~PlayerPathResolver();
    PlayerPathResolver(const PlayerPathResolver&) = delete;
    PlayerPathResolver& operator=(const PlayerPathResolver&) = delete;

    // `relative` is split at `separator`; leading and doubled separators are ignored.
    // Returns the path as it exists on disk, or an empty string when there is no such entry.
    // The text is for naming the entry (showing it, handing it to a program that reads the
    // player itself). Read through openFile instead: opening the text would follow whatever
    // links the player grew since.
    QString resolve(const QString& root, QStringView relative, QChar separator = QLatin1Char('/'));

    // Size in bytes of the entry (0 for a directory), or -1 when there is no such entry.
    qint64 fileSize(const QString& root, QStringView relative, QChar separator = QLatin1Char('/'));

    // An entry found on the player: its folder's descriptor (owned by the resolver, valid while
    // it lives) and its name there. `found()` is false when there is no such entry.
    struct Location {
        int dirFd = -1;
        QByteArray name; // empty for the folder itself
        bool found() const { return dirFd >= 0; }
    };
    Location locate(const QString& root, QStringView relative, QChar separator = QLatin1Char('/'));

    // Size of a located entry as fileSize gives it. Safe to call from several threads at once.
    static qint64 sizeOf(const Location& location);

    // Opens a located entry for reading. Only a regular file is opened: a symbolic link, FIFO,
    // device or folder is refused, and the open never blocks. Returns the descriptor (the
    // caller closes it), or -1 with errno set (ENOENT when nothing was found). Thread-safe.
    static int openRegular(const Location& location);

    // locate + openRegular.
    int openFile(const QString& root, QStringView relative, QChar separator = QLatin1Char('/'));

    // The fast path for many lookups: the root's descriptor (or -1) ...
    int rootFd(const QString& root);
    // ... and the size of `relative` (UTF-8, '/' separators, not starting with '/', no ".."
    // part; otherwise -1) below it when the path exists with exactly this case: >= 0 found,
    // -1 not found at all, -2 not found with this case (ask fileSize, which ignores case).
    // Safe to call from several threads at once. Like every lookup it stays beneath the root
    // and follows no link.
    static qint64 exactSize(int rootFd, const QByteArray& relative);
    // exactSize one folder at a time, which it falls back to on a kernel without openat2.
    static qint64 exactSizeByComponents(int rootFd, const QByteArray& relative);

    // Number of directory listings made so far.
    int listingCount() const { return listings_; }

    // exactSize for many files below one root: a folder is opened once for all the files in it
    // (beneath the root, following no link), then each file takes one status call. Gives what
    // exactSize gives, path by path. One per thread; it holds a few folders open until destroyed.
    class FolderSizes {
    public:
        explicit FolderSizes(int rootFd) : rootFd_(rootFd) {}
        ~FolderSizes();
        FolderSizes(const FolderSizes&) = delete;
        FolderSizes& operator=(const FolderSizes&) = delete;
        qint64 size(const QByteArray& relative);

    private:
        static constexpr qsizetype kMostOpen = 64; // then all are closed and opened again as met
        struct Folder {
            int fd = -1;
            qint64 failure = -1; // the result for every file in it when it could not be opened
        };
        // The folder, opened or known missing; null when the lookup of each file must decide.
        const Folder* folder(const QByteArray& path);
        int rootFd_;
        std::unordered_map<std::string, Folder> folders_;
    };

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view v) const noexcept {
            return std::hash<std::u16string_view>{}(v);
        }
    };
    template <typename T> using ViewMap = std::unordered_map<std::u16string, T, ViewHash, std::equal_to<>>;

    struct Directory;
    struct Entry {
        Directory* dir = nullptr; // parent directory, null when not found
        QByteArray name;          // name on disk inside dir; empty for the directory itself
    };
    Entry lookup(const QString& root, QStringView relative, QChar separator);
    Directory* rootDirectory(const QString& root);
    Directory* walk(Directory* dir, QStringView folder, QChar separator);
    Directory* child(Directory* parent, const QByteArray& name);
    const QByteArray* match(Directory* dir, QStringView component);
    void list(Directory* dir);

    ViewMap<Directory*> roots_;
    // Folders already walked, per root: the folder text as asked -> directory (or null).
    std::unordered_map<Directory*, ViewMap<Directory*>> folders_;
    std::vector<std::unique_ptr<Directory>> dirs_;
    std::u16string folded_; // scratch for case folding
    int listings_ = 0;
};

} // namespace korvid
