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

int fileStamp(AfcConnection& afc, const QByteArray& path, FileStamp* stamp) {
    *stamp = {};
    KeyValues info;
    if (const int e = afc.fileInfo(path, &info); e != 0)
        return e;
    for (const auto& [key, value] : info) {
        bool number = false;
        if (key == "st_size" && (stamp->size = value.toLongLong(&number), !number))
            stamp->size = -1;
        else if (key == "st_mtime")
            stamp->modified = value;
    }
    return 0;
}

} // namespace korvid::device
