#pragma once

#include <QList>
#include <QString>

namespace extractor {

// A file pattern of the command line: '*' stands for any run of characters (separators
// included), '?' for one character. '\' and '/' both separate names and a doubled separator
// counts once; letters match without regard to case, and composed and decomposed forms of
// the same text are the same.
//
// A pattern is matched against the whole path from the volume root, as if the path began
// with a separator; a pattern that starts with a name is anchored at the root. With
// `recursive`, a pattern without any separator matches a file's name in every folder.
class PathPattern {
public:
    PathPattern(const QString& pattern, bool recursive);

    bool matches(const QString& path, const QString& name) const;
    const QString& text() const { return original_; }

private:
    QString original_;
    QList<uint> units_; // folded code points
    bool nameOnly_ = false;
};

// The text as the matcher compares it: separators as '/', doubled separators single,
// composed, case-folded.
QList<uint> foldForMatch(const QString& text);

} // namespace extractor
