#pragma once

#include <QString>
#include <QStringList>

namespace gallery {

// Renders every control of the skinned set in each of its states into PNG files in `folder`.
// Returns the files written; `error` is set when one could not be written.
QStringList renderAll(const QString& folder, QString* error);

} // namespace gallery
