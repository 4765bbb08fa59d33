#pragma once

// What an export did, as the window tells it: how it ended, how many photos were written,
// which were skipped or failed and why. The notifier gets a short text that fits its line; the
// report window the whole story.

#include <QString>
#include <QStringList>
#include <QVector>

namespace photo {

struct ExportReport {
    enum class Ending {
        Finished, // every photo was tried
        Stopped,  // the user stopped it
        Failed,   // something that ends every photo's copy (the folder, the disk, the connecter)
        Lost,     // the player went away
    };
    struct Item {
        QString photo;
        QString reason;
        bool failed = false; // else skipped: nothing there to write
    };

    Ending ending = Ending::Finished;
    bool touch = false;
    int total = 0;
    int written = 0;
    QVector<Item> items; // skipped and failed photos in export order
    QString failure;     // what ended a failed export, in full

    void skip(const QString& photo, const QString& reason) { items.append({photo, reason, false}); }
    void fail(const QString& photo, const QString& reason) { items.append({photo, reason, true}); }
    int skipped() const;
    int failed() const;
    // Photos dealt with, one way or the other.
    int reached() const { return written + int(items.size()); }

    // For the notifier: the program's own words where everything went, otherwise what happened
    // in at most 46 characters.
    QString notifierText() const;
    // For the report window: how it ended, the counts, and the question about the folder.
    QString headline() const;
    // One line per skipped or failed photo.
    QStringList itemLines() const;
};

// The part of a failure's text that says why ("Cannot write "/a/b.jpg": No space left on
// device" gives "No space left on device").
QString shortReason(const QString& reason);
// Whether a failure's text says that the disk (or the user's quota) is full.
bool isNoSpaceReason(const QString& reason);

} // namespace photo
