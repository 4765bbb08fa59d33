#pragma once

#include <QStringList>

namespace dbdump {

int runMusic(const QStringList& args);
int runPhoto(const QStringList& args);

} // namespace dbdump
