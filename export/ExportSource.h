#pragma once

#include "iPodcomponent.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

namespace korvid::exporting {

// One song file of the player, open for reading from its start.
class SourceFile {
public:
    virtual ~SourceFile() = default;
    virtual qint64 size() const = 0;
    // Seconds since 1970 of the last change as the player records it; 0 when unknown.
    virtual qint64 modified() const = 0;
    // Reads the next bytes; returns how many (0 at the end) or throws std::runtime_error.
    virtual qint64 read(char* buffer, qint64 max) = 0;
};

// Where songs are read from: a mounted player folder or a disk image of a Mac-formatted player.
// Nothing is ever written to either; reads never leave the player.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    // The player's music database, loaded. Throws std::runtime_error with a person's message.
    virtual void loadLibrary(TiPod& ipod) = 0;
    // The file of a colon path, or null with `error` set ("not found on the player", ...).
    virtual std::unique_ptr<SourceFile> open(const QString& colonPath, QString& error) = 0;
    // Size and change time without opening, for telling whether a done file is still current;
    // false when the file is not there.
    virtual bool stat(const QString& colonPath, qint64& size, qint64& modified) = 0;
    // The folder or file the source reads, for refusing a target inside it.
    virtual QString location() const = 0;
    // `size` bytes at `offset` of a player file (a picture in a thumbnail store); empty, with
    // `error` set, when the file is not there or does not hold them. The sources read the range
    // alone; this one reads the file from its start.
    virtual QByteArray readRange(const QString& colonPath, qint64 offset, qint64 size, QString& error);
    // The names in a player folder, "." and ".." left out; empty when there is none.
    virtual QStringList list(const QString& colonFolder) {
        Q_UNUSED(colonFolder);
        return {};
    }
    // The folder of the player's own files: "iPod_Control", on an iPod touch "iTunes_Control".
    virtual QString controlFolder() const { return QStringLiteral("iPod_Control"); }
    // The local copy of the player's own music library that loadLibrary read the songs from (an
    // iPod touch from iOS 5 on; its journal beside it), kept as long as the source is; empty for
    // any other form of database.
    virtual QString mediaLibraryCopy() const { return {}; }

    // The whole of a player file of at most `limit` bytes (a database). Empty, with `error` set,
    // when it is not there (then `missing` is set), is larger, or cannot be read.
    QByteArray readWhole(const QString& colonPath, qint64 limit, QString& error, bool* missing = nullptr);

    // A folder becomes a drive source, anything else an image. Throws std::runtime_error.
    static std::unique_ptr<ExportSource> open(const QString& path);

    // A stop flag that long reads look at between their pieces: once set, they end with a
    // std::runtime_error.
    void setStop(const std::atomic<bool>* stop) { stop_ = stop; }

protected:
    bool stopping() const { return stop_ && stop_->load(); }

private:
    const std::atomic<bool>* stop_ = nullptr;
};

} // namespace korvid::exporting
