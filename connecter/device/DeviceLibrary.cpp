#include "DeviceLibrary.h"

namespace korvid::device {

std::unique_ptr<DeviceLibrary> DeviceLibrary::create(QString* error) {
    const QByteArray backend = qgetenv("KORVID_DEVICE_BACKEND");
    if (backend.isEmpty() || backend == "libimobiledevice")
        return makeMobileDeviceLibrary(error);
    if (backend == "simulated")
        return makeSimulatedLibrary(qEnvironmentVariable("KORVID_SIMULATED_DEVICES"), error);
    if (error)
        *error = QStringLiteral("unknown device backend \"%1\"").arg(QString::fromLocal8Bit(backend));
    return nullptr;
}

} // namespace korvid::device
