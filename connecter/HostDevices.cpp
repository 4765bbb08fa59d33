// The connecter host's devices: notifications, the steps that open a device's file service, the
// one device served, and the devices that wait for it to leave or for the user.

#include "ConnecterHost.h"
#include "ConnecterProtocol.h"

#include <algorithm>

namespace korvid::connecter {

namespace {

constexpr auto kLossWait = std::chrono::seconds(1);
constexpr auto kBusLookEvery = std::chrono::seconds(2);

} // namespace

void ConnecterHost::handleDeviceEvents() {
    for (;;) {
        device::Notification n;
        {
            std::lock_guard lock(eventsMutex_);
            auto next = events_.begin();
            if (busy_ > 0)
                next = std::find_if(events_.begin(), events_.end(), [](const device::Notification& e) {
                    return e.event == device::Event::Disconnected;
                });
            if (next == events_.end())
                return;
            n = *next;
            events_.erase(next);
        }
        if (n.event == device::Event::Disconnected)
            deviceLeft(n.device);
        else if (n.event == device::Event::Connected)
            deviceArrived(n.device);
    }
}

void ConnecterHost::deviceLeft(const QByteArray& id) {
    const auto was = waiting_.find(id);
    const char told = was == waiting_.end() ? 0 : was->second.told;
    if (was != waiting_.end()) {
        waiting_.erase(was);
        std::erase(arrivalOrder_, id);
    }
    if (served_.isNull() || id != served_) {
        // Only the served device's loss is news: an iPhone unplugged beside it ends nothing. A
        // touch the GUI program was told about takes its notice with it.
        const bool otherNotice =
            std::any_of(waiting_.begin(), waiting_.end(), [](const auto& w) { return w.second.told != 0; });
        if (told && served_.isNull() && !otherNotice && noticeShown_) {
            noticeShown_ = false;
            sendStatus(identity_.lostStatus);
        }
        return;
    }
    served_ = QByteArray();
    afc_.reset();
    service_.reset();
    device_.reset();
    sendStatus(identity_.lostStatus);
    noticeShown_ = false;
    // One that came meanwhile is served next, at once.
    for (auto& [other, w] : waiting_)
        if (w.why == device::Refusal::None)
            w.next = std::chrono::steady_clock::now();
}

void ConnecterHost::notice(const QByteArray& id, char status) {
    if (!served_.isNull())
        return; // never in the middle of the served device's work
    auto it = waiting_.find(id);
    if (it != waiting_.end()) {
        if (it->second.told == status)
            return;
        it->second.told = status;
    }
    noticeShown_ = true;
    sendStatus(status);
}

void ConnecterHost::keepWaiting(const QByteArray& id, device::Refusal why, bool again) {
    auto [it, added] = waiting_.try_emplace(id);
    if (added)
        arrivalOrder_.push_back(id);
    Waiting& w = it->second;
    w.why = why;
    // Bounded: a device left waiting for hours is not asked for ever; a replug starts over.
    w.next = again && ++w.attempts < kRetryLimit ? std::chrono::steady_clock::now() + kRetryEvery
                                                 : std::chrono::steady_clock::time_point::max();
    if (identity_.traceSteps)
        trace("waiting-" + QByteArray::number(int(why)) + '-' + QByteArray::number(w.attempts));
}

bool ConnecterHost::connect(device::Device& device, const QByteArray& id) {
    if (device.connect() != 0) {
        // Not reachable the normal way: a device in recovery mode.
        if (identity_.describeRecovery)
            describe255(device.recoveryDescription());
        return false;
    }
    if (!device.isPaired()) {
        // Pairing is the user's business, never the connecter's: the system's service asks the
        // touch to trust this computer, and says so once the user tapped Trust (the device then
        // arrives again). An iPhone beside it is left alone.
        if (!device.value("DeviceClass").contains("iPod"))
            return false;
        keepWaiting(id, device::Refusal::NotPaired, true);
        notice(id, kWaitingForTrust);
        return false;
    }
    if (device.validatePairing() == 0 && device.startSession() == 0)
        return true;
    switch (device.refusal()) {
    case device::Refusal::Locked:
        // Unlocking makes no event: the device is asked again every few seconds.
        keepWaiting(id, device::Refusal::Locked, true);
        notice(id, kWaitingForUnlock);
        break;
    case device::Refusal::SecureChannel:
        keepWaiting(id, device::Refusal::SecureChannel, false);
        notice(id, kUnreachable);
        break;
    default:
        break; // a record the device no longer accepts: pairing again is the user's business
    }
    return false;
}

void ConnecterHost::deviceArrived(const QByteArray& id) {
    if (!served_.isNull()) {
        // The served device keeps its place, so a job on it never changes devices half way.
        if (id != served_ && waiting_.try_emplace(id).second)
            arrivalOrder_.push_back(id);
        return;
    }
    // One that only waited for the served device to leave is tried once now; connect() keeps
    // it waiting again when it waits for the user.
    if (const auto it = waiting_.find(id); it != waiting_.end() && it->second.why == device::Refusal::None) {
        waiting_.erase(it);
        std::erase(arrivalOrder_, id);
    }
    std::unique_ptr<device::Device> device = library_->device(id);
    if (!connect(*device, id))
        return;
    std::unique_ptr<device::Service> service;
    const int started = device->startService(device::kAfcService, &service);
    if (identity_.traceSteps)
        trace("a0-" + QByteArray::number(started));
    std::unique_ptr<device::AfcConnection> afc;
    const int opened = service ? device->openAfc(*service, &afc) : started;
    if (identity_.traceSteps) {
        trace("a1-" + QByteArray::number(opened));
        trace("a2-" + QByteArray::number(opened));
    }
    if (!afc) {
        if (device->refusal() == device::Refusal::Locked) {
            // Some devices take a session and refuse the service until they are unlocked.
            keepWaiting(id, device::Refusal::Locked, true);
            notice(id, kWaitingForUnlock);
        }
        return;
    }

    bool iPod = false;
    device::KeyValues info;
    const int infoResult = afc->deviceInfo(&info);
    if (identity_.traceSteps)
        trace("a3-" + QByteArray::number(infoResult));
    if (infoResult == 0) {
        for (const auto& [key, value] : info) {
            if (key.isEmpty() || value.isEmpty())
                break;
            if (key.contains("Model") && value.contains("iPod"))
                iPod = true;
        }
    }
    if (identity_.traceSteps)
        trace("a6-" + QByteArray::number(int(iPod)));
    if (waiting_.erase(id))
        std::erase(arrivalOrder_, id);
    if (!iPod)
        return; // an iPhone and the like are left alone

    served_ = id;
    device_ = std::move(device);
    service_ = std::move(service);
    afc_ = std::move(afc);
    noticeShown_ = false;
    {
        const Busy busy(*this);
        arrivalWork();
    }
    dropStaging();
}

void ConnecterHost::retryWaiting() {
    if (busy_ > 0 || !served_.isNull() || !library_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const std::deque<QByteArray> order = arrivalOrder_;
    for (const QByteArray& id : order) {
        const auto it = waiting_.find(id);
        if (it == waiting_.end() || it->second.next > now)
            continue;
        deviceArrived(id);
        if (!served_.isNull())
            return;
    }
}

void ConnecterHost::watchUnannounced() {
    const auto now = std::chrono::steady_clock::now();
    if (!library_ || busy_ > 0 || now - lastBusLook_ < kBusLookEvery)
        return;
    lastBusLook_ = now;
    const QList<QByteArray> silent = library_->unannounced();
    bool told = false;
    for (auto it = unannounced_.begin(); it != unannounced_.end();) {
        if (silent.contains(it->first)) {
            told = told || it->second.second;
            ++it;
            continue;
        }
        it = unannounced_.erase(it); // announced at last, or unplugged
    }
    for (const QByteArray& serial : silent) {
        auto [it, added] = unannounced_.try_emplace(serial, now, false);
        if (added || it->second.second || now - it->second.first < kAnnounceWait || !served_.isNull())
            continue;
        it->second.second = true;
        told = true;
        if (identity_.traceSteps)
            trace("not announced by the device service: " + serial);
        noticeShown_ = true;
        sendStatus(kUnreachable);
    }
    // The touch that was told about went without a word: its notice goes with it.
    const bool otherNotice =
        std::any_of(waiting_.begin(), waiting_.end(), [](const auto& w) { return w.second.told != 0; });
    if (!told && !otherNotice && noticeShown_ && served_.isNull()) {
        noticeShown_ = false;
        sendStatus(identity_.lostStatus);
    }
}

void ConnecterHost::awaitLoss(const device::AfcConnection* failed) {
    // A read fails mostly because the device went; its removal may still be on its way from the
    // backend. Waiting for it a moment lets the loss be reported before the end of the request.
    const auto until = std::chrono::steady_clock::now() + kLossWait;
    while (failed == afc_.get() && std::chrono::steady_clock::now() < until) {
        MessageBus::pump(std::chrono::milliseconds(50));
        handleDeviceEvents();
    }
}

} // namespace korvid::connecter
