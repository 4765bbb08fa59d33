#pragma once

// A device server standing where the system's multiplexing daemon stands: it listens on a UNIX
// socket in a folder of the test's own, and a process started with
// USBMUXD_SOCKET_ADDRESS=UNIX:<path> reaches it through the real libusbmuxd and
// libimobiledevice. It speaks the daemon's plist messages (device list, listen with attach and
// detach events, connect, pairing record, system identifier), the lockdown service on the
// connected stream (no session or service encryption) and the file service backed by a folder.
// It opens no USB device and never touches the system's socket.
//
// Only reads are served: every other file-service operation and every lockdown request that
// would change the device is answered with an error and counted (a test asserts zero).
//
// What real devices do that a connecter must cope with: a device attached before the user
// trusted this computer has no pairing record until trust() (which sends the daemon's "Paired"
// event); a locked one refuses a session with PasswordProtected until unlock(); below iOS 7 a
// session is refused until the pairing record was validated on that connection; a device may
// encrypt its session, and one on iOS 5 or older does so without secure renegotiation, as
// those devices' TLS did.
//
//     korvid::test::UsbmuxSim sim(dir + "/usbmuxd");
//     EnvGuard mux("USBMUXD_SOCKET_ADDRESS", sim.address());
//     sim.attach({.udid = "...", .folder = "/tmp/.../iPod-touch"});

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvid::test {

// How a device encrypts its lockdown session.
enum class SimTls {
    None,   // not at all (the server's default: no certificates needed)
    Modern, // TLS with secure renegotiation
    Legacy, // TLS 1.0 without secure renegotiation (RFC 5746), as on iOS 5 and older
};

struct SimDevice {
    std::string udid;   // 40 hexadecimal digits, as a device gives it
    std::string folder; // the file service's root
    std::string model = "iPod touch";
    std::string version = "6.1.6";
    bool paired = true;    // the daemon holds a pairing record for it
    bool recovery = false; // attached, but its lockdown service refuses connections
    bool locked = false;   // refuses a session until unlock()
    SimTls sessionTls = SimTls::None;
    int readDelayMs = 0; // a slow link: a pause before every file read is answered
    // The device writes to its files while a client reads them: once a file opened from the
    // device path `changeAfter` is closed, the files below the folder `changeTo` stand for the
    // device's files of the same paths (their bytes, size and time), as if the device had
    // rewritten them then. The device's own folder is never changed.
    std::string changeAfter;
    std::string changeTo;
};

// Ways the server misbehaves on request, each once.
enum class SimFault {
    None,
    TruncatedPlist,        // the next lockdown answer is cut short (its length says so)
    LengthBeyondData,      // the next lockdown answer's length is larger than the bytes sent
    AfcWrongMagic,         // a file read answered in a packet with the wrong magic
    AfcLengthBeyondPacket, // a file read answer whose whole length is more than is sent
    ShortRead,             // a file read answered with fewer bytes, then the file ends early
    DisconnectMidFile,     // half a file read answer, then the stream is closed
    Shrinks,               // the file ends at half its size, from its first read on (a live
                           // journal shrinking while it is read); once per open
};

class UsbmuxSim {
public:
    // Starts listening at `socketPath` (which must not exist yet); ok() says whether it did.
    explicit UsbmuxSim(std::string socketPath);
    ~UsbmuxSim();
    UsbmuxSim(const UsbmuxSim&) = delete;
    UsbmuxSim& operator=(const UsbmuxSim&) = delete;

    bool ok() const { return listenFd_ >= 0; }
    // The value for USBMUXD_SOCKET_ADDRESS.
    std::string address() const { return "UNIX:" + path_; }

    // Plugs a device in (listening clients get an attach event); its handle, or 0 when the
    // identifier is already attached.
    uint32_t attach(const SimDevice& device);
    // Unplugs it: listening clients get a detach event and its open streams are closed.
    bool detach(const std::string& udid);
    // The user tapped Trust: the daemon now holds a pairing record and says so ("Paired").
    bool trust(const std::string& udid);
    // The user unlocked the device: its next session is accepted. No event, as on a device.
    bool unlock(const std::string& udid);

    // The fault happens `times` times: for the plist faults, on the next lockdown answers (to
    // the request `path` names, when it names one); for the file faults, on a read inside `path`
    // (not its first read, but for Shrinks) of any device.
    void armFault(SimFault fault, const std::string& path = {}, int times = 1);
    bool faultFired() const { return faultFired_; }
    // Sessions whose encryption could not be set up (the handshake failed).
    int tlsFailures() const { return tlsFailures_; }

    // Operations that would change a device (file writes, removals, lockdown value changes,
    // pairing...): always refused, and a test expects none.
    int writeAttempts() const { return writeAttempts_; }
    // Every operation refused as unsupported, writes included.
    int refused() const { return refused_; }
    uint64_t bytesServed() const { return bytesServed_; }

private:
    struct Attached {
        SimDevice device;
        uint32_t handle = 0;
        std::set<int> streams; // connected streams, closed on detach
        std::atomic<bool> paired{false};
        std::atomic<bool> locked{false};
        std::atomic<bool> changed{false}; // see SimDevice::changeAfter
    };
    struct Connection;
    class Tls;

    void acceptLoop();
    void serve(int fd);
    void serveLockdown(int fd, const std::shared_ptr<Attached>& device);
    void serveAfc(int fd, const std::shared_ptr<Attached>& device);
    bool sendEvent(int fd, const std::string& xml);
    void broadcast(const std::string& xml);
    std::shared_ptr<Attached> findByHandle(uint32_t handle);
    std::shared_ptr<Attached> findByUdid(const std::string& udid);
    bool takeFault(SimFault wanted, const std::string& request);
    bool takeReadFault(const std::string& path, SimFault* fault, bool firstRead);

    std::string path_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptor_;

    std::mutex mutex_; // guards everything below that is not atomic
    std::map<std::string, std::shared_ptr<Attached>> devices_;
    std::set<int> listeners_;
    std::set<int> open_; // every accepted socket, shut down on stop
    std::vector<std::thread> workers_;
    uint32_t nextHandle_ = 1;
    const uint16_t afcPort_ = 49200; // where the file service listens once started
    SimFault fault_ = SimFault::None;
    std::string faultPath_;
    int faultTimes_ = 0;
    bool stopping_ = false;
    std::shared_ptr<Tls> tls_; // the device certificate, made at the first encrypted session

    std::atomic<bool> faultFired_{false};
    std::atomic<int> tlsFailures_{0};
    std::atomic<int> writeAttempts_{0};
    std::atomic<int> refused_{0};
    std::atomic<uint64_t> bytesServed_{0};
};

} // namespace korvid::test
