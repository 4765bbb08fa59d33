#pragma once

// A simulated dock and the real tunebridge process serving it. Devices are written to a
// staging folder and plugged by moving them (ini first) into the dock; unplugged by moving
// them back. Every device file is checksummed when staged and compared at the end: a
// connecter never writes to a device.

#include "Folders.h"
#include "MessageBus.h"
#include "MusicSample.h"
#include "ProcessLauncher.h"
#include "TestEnv.h"
#include "TouchDock.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace korvid::test {

// Path below `root` -> checksum of the content (or of the link text) and the mode.
inline QMap<QString, QByteArray> checksums(const QString& root) {
    QMap<QString, QByteArray> sums;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray sum = QByteArray::number(int(info.permissions()), 16) + ':';
        if (info.isSymLink()) {
            sum += "link:" + QFile::encodeName(info.symLinkTarget());
        } else if (info.isFile()) {
            QFile f(path);
            QCryptographicHash h(QCryptographicHash::Sha256);
            if (f.open(QIODevice::ReadOnly) && h.addData(&f))
                sum += h.result().toHex();
            else
                sum += "unreadable";
        }
        sums.insert(QDir(root).relativeFilePath(path), sum);
    }
    return sums;
}

struct Dock {
    QString stage = freshDir(QStringLiteral("stage"));
    QString dock = freshDir(QStringLiteral("dock"));
    sampleplayer::MusicSample sample;
    QMap<QString, QByteArray> before;
    EnvGuard backend{"KORVID_DEVICE_BACKEND", "simulated"};
    EnvGuard folder{"KORVID_SIMULATED_DEVICES", QFile::encodeName(dock)};

    explicit Dock(const sampleplayer::MusicSampleOptions& songs = small(),
                  const sampleplayer::TouchDockOptions& options = {}) {
        sample = sampleplayer::makeTouchSample(songs);
        sampleplayer::writeTouchDock(stage, sample, options);
    }
    // Takes the device checksums; call once the staged devices are complete.
    void seal() { before = checksums(stage); }
    ~Dock() {
        // Devices still in the dock go back to the stage for the comparison.
        for (const QString& name : QDir(dock).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            unplug(name);
        EXPECT_EQ(checksums(stage), before) << "a device folder changed";
    }

    static sampleplayer::MusicSampleOptions small() {
        sampleplayer::MusicSampleOptions o;
        o.songs = 6;
        o.playlists = 1;
        o.minFileSize = 1000;
        o.maxFileSize = 300000;
        return o;
    }

    void plug(const QString& name) {
        ASSERT_TRUE(QFile::rename(stage + u'/' + name + QStringLiteral(".ini"),
                                  dock + u'/' + name + QStringLiteral(".ini")));
        ASSERT_TRUE(QFile::rename(stage + u'/' + name, dock + u'/' + name));
    }
    void unplug(const QString& name) {
        QFile::rename(dock + u'/' + name, stage + u'/' + name);
        QFile::rename(dock + u'/' + name + QStringLiteral(".ini"),
                      stage + u'/' + name + QStringLiteral(".ini"));
    }
    // A file of the iPod touch, wherever the device is now (plugged or not).
    QString touchFile(const QString& relative) const {
        const QString in = QFileInfo::exists(dock + u'/' + sampleplayer::kDockTouch) ? dock : stage;
        return in + u'/' + sampleplayer::kDockTouch + u'/' + relative;
    }
    QByteArray touchBytes(const QString& relative) const {
        QFile f(touchFile(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Waits until no window of this class and title is left, or the time is up.
inline bool waitGone(const QString& cls, const QString& title, int ms = 10000) {
    for (int t = 0; t < ms; t += 20) {
        if (!MessageBus::findWindow(cls, title))
            return true;
        MessageBus::pump(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace korvid::test
