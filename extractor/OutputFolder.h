#pragma once

#include <QByteArray>
#include <QString>

#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace extractor {

// The folder extracted files go to, held open for the run so that every file lands in the
// folder that was opened whatever happens to its path meanwhile.
//
// A file is written under a temporary name and then given its own. That step never goes
// through or replaces a symbolic link, a folder or a special file, never replaces a file this
// run wrote (on a target that ignores case, "Song.mp3" and "song.mp3" are one entry), and
// replaces an existing plain file only when asked. Throws std::runtime_error with the reason.
class OutputFolder {
public:
    explicit OutputFolder(const QString& path);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // A new empty file under a temporary name; its descriptor, the name in *temp.
    int createTemporary(QByteArray* temp);
    // Gives the closed temporary file `temp` (whose identity is `written`) the name `name`.
    void publish(const QByteArray& temp, const QString& name, bool replace, const struct stat& written);
    void discard(const QByteArray& temp);

private:
    int renameWithoutReplacing(const QByteArray& from, const QByteArray& to) const;

    int fd_ = -1;
    std::set<std::pair<dev_t, ino_t>> written_;
};

} // namespace extractor
