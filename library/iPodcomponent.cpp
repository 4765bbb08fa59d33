#include "iPodcomponent.h"

#include <QLocale>

#include <system_error>
#include <thread>

namespace korvid {

TiPod::TiPod(QObject* AOwner) : QObject(AOwner), decimalPoint_(QLocale::system().decimalPoint()) {}

TiPod::~TiPod() {
    releaseSongs();
}

// A large table's texts are let go on two threads: freeing them one by one on one thread takes
// a fair part of what the load took. A table another holder shares is only let go of.
void TiPod::releaseSongs() {
    constexpr qsizetype kWorthTwoThreads = 4000;
    if (Songs.size() >= kWorthTwoThreads && Songs.isDetached() && std::thread::hardware_concurrency() >= 2) {
        TSong* songs = Songs.data();
        auto release = [songs](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                songs[i] = TSong{};
        };
        const qsizetype half = Songs.size() / 2;
        std::thread helper;
        try {
            helper = std::thread(release, half, Songs.size());
        } catch (const std::system_error&) {
            release(half, Songs.size()); // no thread to be had: all of it here
        }
        release(0, half);
        if (helper.joinable())
            helper.join();
    }
    Songs.clear();
}

void TiPod::forgetDerivedData() {
    idIndexValid_ = false;
    listCache_ = {};
}

void TiPod::report(const QString& text) const {
    if (reporter_)
        reporter_(text);
}

} // namespace korvid
