#pragma once

#include <QStringList>

namespace sampleplayer {

int runMusic(const QStringList& args);
int runMac(const QStringList& args);
int runPhoto(const QStringList& args);
int runTouchDock(const QStringList& args);
int runMediaLibrary(const QStringList& args);

} // namespace sampleplayer
