#include "iPodcomponent.h"

#include <QLocale>

namespace korvid {

TiPod::TiPod(QObject* AOwner) : QObject(AOwner), decimalPoint_(QLocale::system().decimalPoint()) {}

TiPod::~TiPod() = default;

void TiPod::forgetDerivedData() {
    idIndexValid_ = false;
    listCache_ = {};
}

void TiPod::report(const QString& text) const {
    if (reporter_)
        reporter_(text);
}

} // namespace korvid
