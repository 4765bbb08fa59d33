#pragma once

#include "ShellOpener.h"

#include <QList>
#include <QUrl>

namespace korvid::test {

// A shell that opens nothing and remembers what it was asked to open.
class RecordingOpener : public korvid::ShellOpener {
public:
    QList<QUrl> opened;

protected:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
};

} // namespace korvid::test
