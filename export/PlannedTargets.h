#pragma once

// The targets a plan gives, unique without regard to case (so that the tree is the same on a
// case-folding file system).

#include "SafeFiles.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace korvid::exporting::detail {

// Targets already given, folded, and the spelling the first one chose for each folder, so
// that names differing only in case meet in one folder and never in one file.
class TargetSet {
public:
    // `wanted` ("folder/.../name"), or the unique rule's form of it when a file or folder that
    // folds to the same text was given before; a folder takes the spelling given first.
    QString claim(const QString& wanted) {
        const QStringList parts = wanted.split(QLatin1Char('/'));
        QString folder;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const QString path = folder + parts[i];
            const QString folded = path.toCaseFolded();
            auto it = folders_.constFind(folded);
            if (it == folders_.constEnd()) {
                QString spelled = path;
                if (files_.contains(folded)) // a file took that name: the folder moves on
                    spelled = MakeUniqueFileName(path, [this](const QString& p) { return taken(p); });
                it = folders_.insert(folded, spelled);
                folders_.insert(spelled.toCaseFolded(), spelled);
            }
            folder = *it + QLatin1Char('/');
        }
        QString target = folder + parts.last();
        if (taken(target))
            target = MakeUniqueFileName(target, [this](const QString& p) { return taken(p); });
        files_.insert(target.toCaseFolded());
        return target;
    }

private:
    bool taken(const QString& path) const {
        const QString folded = path.toCaseFolded();
        return files_.contains(folded) || folders_.contains(folded);
    }
    QHash<QString, QString> folders_;
    QSet<QString> files_;
};

} // namespace korvid::exporting::detail
