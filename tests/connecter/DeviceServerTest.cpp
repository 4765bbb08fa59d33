// The device server against the real libimobiledevice in this process: the calls the backend
// does not make (the library's own handshake, values, writes) are answered as a device would,
// and every change asked for is refused and counted.

#include "DockFixture.h"
#include "UsbmuxSim.h"

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <mutex>
#include <thread>

using namespace korvid::test;

namespace {

const char* const kUdid = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c";
const char* const kPhoneUdid = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";

struct Server {
    QString device = freshDir(QStringLiteral("device"));
    UsbmuxSim sim{QFile::encodeName(freshDir(QStringLiteral("mux"))).toStdString() + "/usbmuxd"};
    EnvGuard socket{"USBMUXD_SOCKET_ADDRESS", QByteArray::fromStdString(sim.address())};
    QByteArray db;

    Server() {
        QDir().mkpath(device + QStringLiteral("/iTunes_Control/iTunes"));
        for (int i = 0; i < 3000; ++i)
            db.append(char(i * 7));
        QFile f(device + QStringLiteral("/iTunes_Control/iTunes/iTunesDB"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(db) == db.size());
    }
    SimDevice touch() const {
        SimDevice d;
        d.udid = kUdid;
        d.folder = QFile::encodeName(device).toStdString();
        return d;
    }
};

QStringList listOf(char** list) {
    QStringList out;
    for (char** p = list; p && *p; ++p)
        out << QString::fromUtf8(*p);
    return out;
}

TEST(DeviceServer, ServesTheLibrarysHandshakeAndReadsAndRefusesAndCountsEveryChange) {
    Server s;
    ASSERT_TRUE(s.sim.ok());
    ASSERT_NE(s.sim.attach(s.touch()), 0u);
    const QMap<QString, QByteArray> before = checksums(s.device);

    char** udids = nullptr;
    int count = 0;
    ASSERT_EQ(idevice_get_device_list(&udids, &count), IDEVICE_E_SUCCESS);
    EXPECT_EQ(listOf(udids), QStringList{QString::fromLatin1(kUdid)});
    idevice_device_list_free(udids);

    idevice_t device = nullptr;
    ASSERT_EQ(idevice_new_with_options(&device, kUdid, IDEVICE_LOOKUP_USBMUX), IDEVICE_E_SUCCESS);
    // Query type, product version, pairing validation (a system before 7) and session start.
    lockdownd_client_t lockdown = nullptr;
    ASSERT_EQ(lockdownd_client_new_with_handshake(device, &lockdown, "test"), LOCKDOWN_E_SUCCESS);
    plist_t value = nullptr;
    ASSERT_EQ(lockdownd_get_value(lockdown, nullptr, "ProductType", &value), LOCKDOWN_E_SUCCESS);
    char* text = nullptr;
    plist_get_string_val(value, &text);
    EXPECT_STREQ(text, "iPod5,1");
    std::free(text);
    plist_free(value);
    EXPECT_NE(lockdownd_set_value(lockdown, nullptr, "DeviceName", plist_new_string("renamed")),
              LOCKDOWN_E_SUCCESS);

    lockdownd_service_descriptor_t service = nullptr;
    ASSERT_EQ(lockdownd_start_service(lockdown, "com.apple.afc", &service), LOCKDOWN_E_SUCCESS);
    EXPECT_EQ(service->ssl_enabled, 0);
    afc_client_t afc = nullptr;
    ASSERT_EQ(afc_client_new(device, service, &afc), AFC_E_SUCCESS);

    char** info = nullptr;
    ASSERT_EQ(afc_get_device_info(afc, &info), AFC_E_SUCCESS);
    EXPECT_EQ(listOf(info).mid(0, 2), (QStringList{QStringLiteral("Model"), QStringLiteral("iPod touch")}));
    afc_dictionary_free(info);
    char** names = nullptr;
    ASSERT_EQ(afc_read_directory(afc, "/ITUNES_CONTROL/iTunes", &names), AFC_E_SUCCESS);
    EXPECT_TRUE(listOf(names).contains(QStringLiteral("iTunesDB")));
    afc_dictionary_free(names);
    char** file = nullptr;
    ASSERT_EQ(afc_get_file_info(afc, "/iTunes_Control/iTunes/iTunesDB", &file), AFC_E_SUCCESS);
    EXPECT_EQ(listOf(file).mid(0, 2), (QStringList{QStringLiteral("st_size"), QString::number(s.db.size())}));
    afc_dictionary_free(file);
    EXPECT_EQ(afc_get_file_info(afc, "/../mux/usbmuxd", &file), AFC_E_OBJECT_NOT_FOUND);

    uint64_t handle = 0;
    ASSERT_EQ(afc_file_open(afc, "/iTunes_Control/iTunes/iTunesDB", AFC_FOPEN_RDONLY, &handle),
              AFC_E_SUCCESS);
    ASSERT_EQ(afc_file_seek(afc, handle, 10, SEEK_SET), AFC_E_SUCCESS);
    char buffer[100];
    uint32_t got = 0;
    ASSERT_EQ(afc_file_read(afc, handle, buffer, sizeof(buffer), &got), AFC_E_SUCCESS);
    EXPECT_EQ(QByteArray(buffer, int(got)), s.db.mid(10, 100));
    EXPECT_EQ(afc_file_close(afc, handle), AFC_E_SUCCESS);

    // Every change: refused, counted, and the folder as it was.
    uint64_t writable = 0;
    EXPECT_NE(afc_file_open(afc, "/iTunes_Control/iTunes/iTunesDB", AFC_FOPEN_RW, &writable), AFC_E_SUCCESS);
    EXPECT_NE(afc_make_directory(afc, "/made"), AFC_E_SUCCESS);
    EXPECT_NE(afc_remove_path(afc, "/iTunes_Control/iTunes/iTunesDB"), AFC_E_SUCCESS);
    EXPECT_NE(afc_rename_path(afc, "/iTunes_Control/iTunes/iTunesDB", "/moved"), AFC_E_SUCCESS);
    EXPECT_NE(afc_truncate(afc, "/iTunes_Control/iTunes/iTunesDB", 0), AFC_E_SUCCESS);
    EXPECT_EQ(s.sim.writeAttempts(), 6);
    EXPECT_EQ(s.sim.refused(), 6);
    EXPECT_EQ(checksums(s.device), before);

    afc_client_free(afc);
    lockdownd_service_descriptor_free(service);
    lockdownd_client_free(lockdown);
    idevice_free(device);
}

TEST(DeviceServer, ListenersSeeAttachAndDetachAndUnpairedOrRecoveryDevicesGetNoSession) {
    Server s;
    ASSERT_TRUE(s.sim.ok());
    ASSERT_NE(s.sim.attach(s.touch()), 0u);
    static std::mutex mutex;
    static QStringList events;
    events.clear();
    ASSERT_EQ(idevice_event_subscribe(
                  [](const idevice_event_t* e, void*) {
                      std::lock_guard lock(mutex);
                      events << QString::fromLatin1(e->event == IDEVICE_DEVICE_ADD ? "+" : "-") +
                                    QString::fromLatin1(e->udid);
                  },
                  nullptr),
              IDEVICE_E_SUCCESS);
    auto waitForEvents = [&](qsizetype n) {
        for (int t = 0; t < 5000; t += 10) {
            {
                std::lock_guard lock(mutex);
                if (events.size() >= n)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    waitForEvents(1); // the library listens from here on; what came before was in the list
    SimDevice phone = s.touch();
    phone.udid = kPhoneUdid;
    phone.paired = false;
    ASSERT_NE(s.sim.attach(phone), 0u);
    EXPECT_EQ(s.sim.attach(phone), 0u); // already there
    ASSERT_TRUE(s.sim.detach(kPhoneUdid));
    const QStringList expected = {QStringLiteral("+") + QString::fromLatin1(kUdid),
                                  QStringLiteral("+") + QString::fromLatin1(kPhoneUdid),
                                  QStringLiteral("-") + QString::fromLatin1(kPhoneUdid)};
    waitForEvents(expected.size());
    idevice_event_unsubscribe();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events.mid(0, 3), expected);
    }

    // Not paired: no pairing record, and a session with a made-up host is refused.
    ASSERT_NE(s.sim.attach(phone), 0u);
    idevice_t device = nullptr;
    ASSERT_EQ(idevice_new_with_options(&device, kPhoneUdid, IDEVICE_LOOKUP_USBMUX), IDEVICE_E_SUCCESS);
    lockdownd_client_t lockdown = nullptr;
    ASSERT_EQ(lockdownd_client_new(device, &lockdown, "test"), LOCKDOWN_E_SUCCESS);
    EXPECT_EQ(lockdownd_start_session(lockdown, "00000000-0000-0000-0000-000000000000", nullptr, nullptr),
              LOCKDOWN_E_INVALID_HOST_ID);
    lockdownd_client_free(lockdown);
    idevice_free(device);

    // In recovery: listed, but its lockdown service takes no connection.
    SimDevice recovery = s.touch();
    recovery.udid = std::string(40, 'e');
    recovery.recovery = true;
    ASSERT_NE(s.sim.attach(recovery), 0u);
    ASSERT_EQ(idevice_new_with_options(&device, recovery.udid.c_str(), IDEVICE_LOOKUP_USBMUX),
              IDEVICE_E_SUCCESS);
    EXPECT_NE(lockdownd_client_new(device, &lockdown, "test"), LOCKDOWN_E_SUCCESS);
    idevice_free(device);
    EXPECT_EQ(s.sim.writeAttempts(), 0);
}

} // namespace
