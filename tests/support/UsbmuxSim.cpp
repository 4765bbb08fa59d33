#include "UsbmuxSim.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvid::test {

namespace {

constexpr uint16_t kLockdownPort = 62078;
constexpr uint32_t kMuxPlistMessage = 8;
constexpr uint32_t kMaxMuxMessage = 1 << 20; // a client's request never needs more
constexpr uint32_t kMaxLockdownMessage = 1 << 20;
constexpr uint64_t kMaxAfcRequest = 1 << 20; // requests carry paths and numbers only
constexpr uint64_t kMaxAfcRead = 8u << 20;
constexpr char kAfcMagic[8] = {'C', 'F', 'A', '6', 'L', 'P', 'A', 'A'};
constexpr const char* kHostId = "5D1B7A3C-0F42-4E8B-9C61-2A7E3B9D4F10";
constexpr const char* kSystemBuid = "0E3F5A71-6B2C-4D9E-8A14-7C5B2E9F3D06";

// File-service operation codes and the result codes the server sends.
enum AfcOp : uint64_t {
    OpStatus = 0x01,
    OpData = 0x02,
    OpReadDir = 0x03,
    OpGetFileInfo = 0x0A,
    OpGetDevInfo = 0x0B,
    OpFileOpen = 0x0D,
    OpFileOpenResult = 0x0E,
    OpFileRead = 0x0F,
    OpFileSeek = 0x11,
    OpFileClose = 0x14,
};
enum AfcStatus : uint64_t {
    StatusOk = 0,
    StatusUnknown = 1,
    StatusInvalidArg = 7,
    StatusNotFound = 8,
    StatusIsDir = 9,
    StatusPermDenied = 10,
    StatusNotSupported = 15,
};
constexpr uint64_t kOpenReadOnly = 1;

// Operation codes that change a device, whatever else they do.
bool isWriteOp(uint64_t op) {
    switch (op) {
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0C:
    case 0x10:
    case 0x15:
    case 0x18:
    case 0x1C:
    case 0x1E:
    case 0x20:
    case 0x22:
    case 0x28:
        return true;
    default:
        return false;
    }
}

// Moves all `size` bytes with `step` (a recv or a send), retrying where a signal cut it short.
template <typename Step> bool whole(char* p, size_t size, Step step) {
    while (size > 0) {
        const ssize_t n = step(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readFull(int fd, void* data, size_t size) {
    return whole(static_cast<char*>(data), size, [fd](char* p, size_t n) { return ::recv(fd, p, n, 0); });
}

bool writeFull(int fd, const void* data, size_t size) {
    return whole(const_cast<char*>(static_cast<const char*>(data)), size,
                 [fd](char* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

// An owned plist node.
struct Plist {
    plist_t node = nullptr;
    explicit Plist(plist_t n = plist_new_dict()) : node(n) {}
    ~Plist() {
        if (node)
            plist_free(node);
    }
    Plist(const Plist&) = delete;
    Plist& operator=(const Plist&) = delete;

    Plist& set(const char* key, plist_t value) {
        plist_dict_set_item(node, key, value);
        return *this;
    }
    Plist& set(const char* key, const std::string& text) { return set(key, plist_new_string(text.c_str())); }
    std::string string(const char* key) const {
        plist_t item = node ? plist_dict_get_item(node, key) : nullptr;
        if (!item || plist_get_node_type(item) != PLIST_STRING)
            return {};
        char* value = nullptr;
        plist_get_string_val(item, &value);
        std::string out = value ? value : "";
        std::free(value);
        return out;
    }
    uint64_t number(const char* key) const {
        plist_t item = node ? plist_dict_get_item(node, key) : nullptr;
        uint64_t value = 0;
        if (item && plist_get_node_type(item) == PLIST_UINT)
            plist_get_uint_val(item, &value);
        return value;
    }
    std::string xml() const {
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(node, &text, &length);
        std::string out(text ? text : "", length);
        std::free(text);
        return out;
    }
};

std::string productType(const SimDevice& d) {
    return d.model.find("iPod") != std::string::npos ? "iPod5,1" : "iPhone5,2";
}

plist_t deviceProperties(const SimDevice& d, uint32_t handle) {
    Plist p;
    p.set("ConnectionSpeed", plist_new_uint(480000000))
        .set("ConnectionType", std::string("USB"))
        .set("DeviceID", plist_new_uint(handle))
        .set("LocationID", plist_new_uint(0x14100000 + handle))
        .set("ProductID", plist_new_uint(productType(d)[1] == 'P' ? 0x12ab : 0x12a8))
        .set("SerialNumber", d.udid);
    plist_t out = p.node;
    p.node = nullptr;
    return out;
}

std::string pairRecord() {
    Plist r;
    const std::string pem =
        "-----BEGIN CERTIFICATE-----\nnot used: no encryption\n-----END CERTIFICATE-----\n";
    r.set("DeviceCertificate", plist_new_data(pem.data(), pem.size()))
        .set("HostCertificate", plist_new_data(pem.data(), pem.size()))
        .set("RootCertificate", plist_new_data(pem.data(), pem.size()))
        .set("HostID", std::string(kHostId))
        .set("SystemBUID", std::string(kSystemBuid));
    return r.xml();
}

// Resolves a device path below `root`, component by component: no "..", no links; a name
// matches without regard to case when it does not match exactly, as on the device.
bool resolve(const std::string& root, const std::string& devicePath, std::string* out) {
    std::string current = root;
    size_t at = 0;
    while (at <= devicePath.size()) {
        size_t end = devicePath.find('/', at);
        if (end == std::string::npos)
            end = devicePath.size();
        const std::string part = devicePath.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        std::string next = current + '/' + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            DIR* dir = ::opendir(current.c_str());
            if (!dir)
                return false;
            next.clear();
            while (dirent* e = ::readdir(dir)) {
                if (::strcasecmp(e->d_name, part.c_str()) == 0) {
                    next = current + '/' + e->d_name;
                    break;
                }
            }
            ::closedir(dir);
            if (next.empty() || ::lstat(next.c_str(), &st) != 0)
                return false;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            return false;
        current = next;
    }
    *out = current;
    return true;
}

std::string nulJoined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) {
        out += s;
        out.push_back('\0');
    }
    return out;
}

uint64_t le64(const std::string& s, size_t at) {
    uint64_t v = 0;
    if (s.size() >= at + 8)
        std::memcpy(&v, s.data() + at, 8);
    return v; // the wire is little-endian, as is every machine this runs on
}

struct AfcHeader {
    char magic[8];
    uint64_t entireLength;
    uint64_t thisLength;
    uint64_t packetNum;
    uint64_t operation;
};
static_assert(sizeof(AfcHeader) == 40);

// A lockdown stream, plain or inside the session's encryption.
struct Channel {
    int fd = -1;
    gnutls_session_t tls = nullptr;

    bool read(void* data, size_t size) const {
        if (!tls)
            return readFull(fd, data, size);
        return whole(static_cast<char*>(data), size, [this](char* p, size_t n) -> ssize_t {
            ssize_t got;
            do
                got = gnutls_record_recv(tls, p, n);
            while (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED);
            if (got < 0)
                errno = EIO;
            return got;
        });
    }
    bool write(const void* data, size_t size) const {
        if (!tls)
            return writeFull(fd, data, size);
        return whole(const_cast<char*>(static_cast<const char*>(data)), size,
                     [this](char* p, size_t n) -> ssize_t {
                         ssize_t sent;
                         do
                             sent = gnutls_record_send(tls, p, n);
                         while (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED);
                         if (sent < 0)
                             errno = EIO;
                         return sent;
                     });
    }
    // Back to plain after the session: the client's close_notify is taken, ours sent.
    void endTls() {
        if (!tls)
            return;
        gnutls_bye(tls, GNUTLS_SHUT_WR);
        char byte = 0;
        gnutls_record_recv(tls, &byte, 1);
        gnutls_deinit(tls);
        tls = nullptr;
    }
    ~Channel() {
        if (tls)
            gnutls_deinit(tls);
    }
};

} // namespace

// The device's side of an encrypted session: a key and a self-signed certificate, made once.
class UsbmuxSim::Tls {
public:
    Tls() {
        gnutls_x509_privkey_init(&key_);
        gnutls_x509_crt_init(&crt_);
        gnutls_certificate_allocate_credentials(&credentials_);
        const time_t now = ::time(nullptr);
        const unsigned char serial = 1;
        ok_ = gnutls_x509_privkey_generate(key_, GNUTLS_PK_RSA, 2048, 0) == 0 &&
              gnutls_x509_crt_set_key(crt_, key_) == 0 && gnutls_x509_crt_set_version(crt_, 3) == 0 &&
              gnutls_x509_crt_set_serial(crt_, &serial, 1) == 0 &&
              gnutls_x509_crt_set_activation_time(crt_, now - 3600) == 0 &&
              gnutls_x509_crt_set_expiration_time(crt_, now + 86400) == 0 &&
              gnutls_x509_crt_sign2(crt_, crt_, key_, GNUTLS_DIG_SHA256, 0) == 0 &&
              gnutls_certificate_set_x509_key(credentials_, &crt_, 1, key_) == 0;
    }
    ~Tls() {
        gnutls_certificate_free_credentials(credentials_);
        gnutls_x509_crt_deinit(crt_);
        gnutls_x509_privkey_deinit(key_);
    }
    Tls(const Tls&) = delete;
    Tls& operator=(const Tls&) = delete;

    // The server's handshake on the stream; false when it failed (the client gave up).
    bool start(Channel& channel, SimTls kind) const {
        if (!ok_ || gnutls_init(&channel.tls, GNUTLS_SERVER) != 0)
            return false;
        // A legacy device knows TLS 1.0 and nothing of secure renegotiation: it sends no
        // renegotiation_info, which OpenSSL 3 refuses unless told otherwise.
        const char* priority = kind == SimTls::Legacy
                                   ? "NORMAL:-VERS-ALL:+VERS-TLS1.0:%DISABLE_SAFE_RENEGOTIATION"
                                   : "NORMAL:+VERS-TLS1.0:+VERS-TLS1.1";
        if (gnutls_priority_set_direct(channel.tls, priority, nullptr) != 0 ||
            gnutls_credentials_set(channel.tls, GNUTLS_CRD_CERTIFICATE, credentials_) != 0)
            return false;
        gnutls_transport_set_int(channel.tls, channel.fd);
        gnutls_handshake_set_timeout(channel.tls, 30000);
        int r;
        do
            r = gnutls_handshake(channel.tls);
        while (r < 0 && !gnutls_error_is_fatal(r));
        return r == 0;
    }

private:
    gnutls_x509_privkey_t key_ = nullptr;
    gnutls_x509_crt_t crt_ = nullptr;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    bool ok_ = false;
};

UsbmuxSim::UsbmuxSim(std::string socketPath) : path_(std::move(socketPath)) {
    sockaddr_un addr{};
    if (path_.size() >= sizeof(addr.sun_path) || ::pipe2(wakePipe_, O_CLOEXEC) != 0)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

UsbmuxSim::~UsbmuxSim() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    if (wakePipe_[1] >= 0)
        (void)!::write(wakePipe_[1], "x", 1);
    if (acceptor_.joinable())
        acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (std::thread& t : workers)
        t.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

void UsbmuxSim::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_.insert(fd);
        workers_.emplace_back([this, fd] {
            serve(fd);
            std::lock_guard done(mutex_);
            open_.erase(fd);
            listeners_.erase(fd);
            ::close(fd);
        });
    }
}

uint32_t UsbmuxSim::attach(const SimDevice& device) {
    std::lock_guard lock(mutex_);
    if (devices_.count(device.udid))
        return 0;
    auto a = std::make_shared<Attached>();
    a->device = device;
    a->handle = nextHandle_++;
    a->paired = device.paired;
    a->locked = device.locked;
    devices_[device.udid] = a;
    Plist event;
    event.set("MessageType", std::string("Attached"))
        .set("DeviceID", plist_new_uint(a->handle))
        .set("Properties", deviceProperties(device, a->handle));
    broadcast(event.xml());
    return a->handle;
}

bool UsbmuxSim::detach(const std::string& udid) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(udid);
    if (it == devices_.end())
        return false;
    const std::shared_ptr<Attached> a = it->second;
    devices_.erase(it);
    Plist event;
    event.set("MessageType", std::string("Detached")).set("DeviceID", plist_new_uint(a->handle));
    broadcast(event.xml());
    // An unplugged device's streams end with it, as a cable pulled out ends them.
    for (int fd : a->streams)
        ::shutdown(fd, SHUT_RDWR);
    return true;
}

bool UsbmuxSim::trust(const std::string& udid) {
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Attached> a = findByUdid(udid);
    if (!a)
        return false;
    a->paired = true;
    // What the daemon sends once it saved the record the device agreed to.
    Plist event;
    event.set("MessageType", std::string("Paired")).set("DeviceID", plist_new_uint(a->handle));
    broadcast(event.xml());
    return true;
}

bool UsbmuxSim::unlock(const std::string& udid) {
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Attached> a = findByUdid(udid);
    if (a)
        a->locked = false;
    return a != nullptr;
}

void UsbmuxSim::armFault(SimFault fault, const std::string& path, int times) {
    std::lock_guard lock(mutex_);
    fault_ = times > 0 ? fault : SimFault::None;
    faultPath_ = path;
    faultTimes_ = times;
    faultFired_ = false;
}

bool UsbmuxSim::takeFault(SimFault wanted, const std::string& request) {
    std::lock_guard lock(mutex_);
    if (fault_ != wanted || (!faultPath_.empty() && faultPath_ != request))
        return false;
    if (--faultTimes_ <= 0)
        fault_ = SimFault::None;
    faultFired_ = true;
    return true;
}

bool UsbmuxSim::takeReadFault(const std::string& path, SimFault* fault, bool firstRead) {
    std::lock_guard lock(mutex_);
    if (firstRead && fault_ != SimFault::Shrinks)
        return false;
    switch (fault_) {
    case SimFault::AfcWrongMagic:
    case SimFault::AfcLengthBeyondPacket:
    case SimFault::ShortRead:
    case SimFault::DisconnectMidFile:
    case SimFault::Shrinks:
        break;
    default:
        return false;
    }
    if (::strcasecmp(path.c_str(), faultPath_.c_str()) != 0)
        return false;
    *fault = fault_;
    if (--faultTimes_ <= 0)
        fault_ = SimFault::None;
    faultFired_ = true;
    return true;
}

std::shared_ptr<UsbmuxSim::Attached> UsbmuxSim::findByHandle(uint32_t handle) {
    for (auto& [udid, a] : devices_)
        if (a->handle == handle)
            return a;
    return nullptr;
}

std::shared_ptr<UsbmuxSim::Attached> UsbmuxSim::findByUdid(const std::string& udid) {
    auto it = devices_.find(udid);
    return it == devices_.end() ? nullptr : it->second;
}

// Caller holds mutex_.
bool UsbmuxSim::sendEvent(int fd, const std::string& xml) {
    const uint32_t header[4] = {uint32_t(16 + xml.size()), 1, kMuxPlistMessage, 0};
    return writeFull(fd, header, sizeof(header)) && writeFull(fd, xml.data(), xml.size());
}

void UsbmuxSim::broadcast(const std::string& xml) {
    for (int fd : listeners_)
        sendEvent(fd, xml);
}

void UsbmuxSim::serve(int fd) {
    // sendfile has no MSG_NOSIGNAL: a client gone mid-answer must not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Daemon messages until the stream turns into a device connection (or ends).
    for (;;) {
        uint32_t header[4];
        if (!readFull(fd, header, sizeof(header)) || header[0] < 16 || header[0] - 16 > kMaxMuxMessage)
            return;
        std::string body(header[0] - 16, '\0');
        if (!readFull(fd, body.data(), body.size()))
            return;
        const uint32_t tag = header[3];
        auto reply = [&](const std::string& xml) {
            const uint32_t h[4] = {uint32_t(16 + xml.size()), 1, kMuxPlistMessage, tag};
            return writeFull(fd, h, sizeof(h)) && writeFull(fd, xml.data(), xml.size());
        };
        auto result = [&](uint64_t number) {
            Plist r;
            r.set("MessageType", std::string("Result")).set("Number", plist_new_uint(number));
            return reply(r.xml());
        };
        if (header[2] != kMuxPlistMessage) {
            // Only the plist protocol is spoken; a binary client is told to use it.
            ++refused_;
            if (!result(6))
                return;
            continue;
        }
        plist_t parsed = nullptr;
        plist_from_xml(body.data(), uint32_t(body.size()), &parsed);
        Plist request(parsed);
        const std::string type = request.string("MessageType");

        if (type == "ListDevices") {
            Plist list;
            plist_t array = plist_new_array();
            {
                std::lock_guard lock(mutex_);
                for (auto& [udid, a] : devices_) {
                    Plist entry;
                    entry.set("DeviceID", plist_new_uint(a->handle))
                        .set("MessageType", std::string("Attached"))
                        .set("Properties", deviceProperties(a->device, a->handle));
                    plist_array_append_item(array, entry.node);
                    entry.node = nullptr;
                }
            }
            list.set("DeviceList", array);
            if (!reply(list.xml()))
                return;
        } else if (type == "Listen") {
            // The answer, the devices already there and the registration happen under one
            // lock, so no event is lost or doubled.
            std::lock_guard lock(mutex_);
            if (!result(0))
                return;
            for (auto& [udid, a] : devices_) {
                Plist event;
                event.set("MessageType", std::string("Attached"))
                    .set("DeviceID", plist_new_uint(a->handle))
                    .set("Properties", deviceProperties(a->device, a->handle));
                sendEvent(fd, event.xml());
            }
            listeners_.insert(fd);
        } else if (type == "ReadBUID") {
            Plist r;
            r.set("BUID", std::string(kSystemBuid));
            if (!reply(r.xml()))
                return;
        } else if (type == "ReadPairRecord") {
            std::shared_ptr<Attached> a;
            {
                std::lock_guard lock(mutex_);
                a = findByUdid(request.string("PairRecordID"));
            }
            if (a && a->paired) {
                const std::string record = pairRecord();
                Plist r;
                r.set("PairRecordData", plist_new_data(record.data(), record.size()));
                if (!reply(r.xml()))
                    return;
            } else if (!result(2)) {
                return;
            }
        } else if (type == "Connect") {
            const auto port = uint16_t(((request.number("PortNumber") & 0xff) << 8) |
                                       ((request.number("PortNumber") >> 8) & 0xff));
            std::shared_ptr<Attached> a;
            bool afc = false;
            {
                std::lock_guard lock(mutex_);
                a = findByHandle(uint32_t(request.number("DeviceID")));
                afc = a && port != kLockdownPort && port == afcPort_;
                if (a && !a->device.recovery && (port == kLockdownPort || afc))
                    a->streams.insert(fd);
            }
            if (!a)
                return void(result(2));
            if (a->device.recovery || (port != kLockdownPort && !afc))
                return void(result(3));
            if (result(0)) {
                if (afc)
                    serveAfc(fd, a);
                else
                    serveLockdown(fd, a);
            }
            std::lock_guard lock(mutex_);
            a->streams.erase(fd);
            return;
        } else if (type.empty()) {
            return; // not a message of this protocol
        } else {
            // SavePairRecord, DeletePairRecord and whatever else: nothing here is changed.
            if (type.find("Save") != std::string::npos || type.find("Delete") != std::string::npos)
                ++writeAttempts_;
            ++refused_;
            if (!result(1))
                return;
        }
    }
}

void UsbmuxSim::serveLockdown(int fd, const std::shared_ptr<Attached>& device) {
    const SimDevice& d = device->device;
    bool session = false;
    // Below iOS 7 a device counts a host as trusted only after ValidatePair on the connection.
    bool validated = std::atoi(d.version.c_str()) >= 7;
    Channel channel;
    channel.fd = fd;
    auto send = [&](const Plist& answer) {
        std::string xml = answer.xml();
        uint32_t length = uint32_t(xml.size());
        bool closeAfter = false;
        const std::string request = answer.string("Request");
        if (takeFault(SimFault::TruncatedPlist, request)) {
            xml.resize(xml.size() / 2);
            length = uint32_t(xml.size());
        } else if (takeFault(SimFault::LengthBeyondData, request)) {
            length += 4096;
            closeAfter = true;
        }
        const uint32_t be = htobe32(length);
        const bool ok = channel.write(&be, 4) && channel.write(xml.data(), xml.size());
        if (closeAfter)
            ::shutdown(fd, SHUT_RDWR);
        return ok && !closeAfter;
    };
    for (;;) {
        uint32_t be = 0;
        if (!channel.read(&be, 4))
            return;
        const uint32_t length = be32toh(be);
        if (length == 0 || length > kMaxLockdownMessage)
            return;
        std::string body(length, '\0');
        if (!channel.read(body.data(), body.size()))
            return;
        plist_t parsed = nullptr;
        plist_from_memory(body.data(), length, &parsed);
        Plist request(parsed);
        const std::string what = request.string("Request");
        Plist answer;
        answer.set("Request", what);

        if (what == "QueryType") {
            answer.set("Type", std::string("com.apple.mobile.lockdown"));
        } else if (what == "GetValue") {
            const std::string key = request.string("Key");
            const std::map<std::string, std::string> values = {
                {"DeviceClass", d.model.find("iPod") != std::string::npos ? "iPod" : "iPhone"},
                {"DeviceName", d.model},
                {"ProductType", productType(d)},
                {"ProductVersion", d.version},
                {"UniqueDeviceID", d.udid},
            };
            if (!request.string("Domain").empty()) {
                answer.set("Error", std::string("MissingValue"));
            } else if (key.empty()) {
                Plist all;
                for (const auto& [k, v] : values)
                    all.set(k.c_str(), v);
                answer.set("Value", all.node);
                all.node = nullptr;
            } else if (auto it = values.find(key); it != values.end()) {
                answer.set("Key", key).set("Value", plist_new_string(it->second.c_str()));
            } else {
                answer.set("Key", key).set("Error", std::string("MissingValue"));
            }
        } else if (what == "ValidatePair") {
            plist_t record = request.node ? plist_dict_get_item(request.node, "PairRecord") : nullptr;
            std::string host;
            if (record && plist_get_node_type(record) == PLIST_DICT)
                if (plist_t id = plist_dict_get_item(record, "HostID");
                    id && plist_get_node_type(id) == PLIST_STRING) {
                    char* text = nullptr;
                    plist_get_string_val(id, &text);
                    host = text ? text : "";
                    std::free(text);
                }
            if (!device->paired || host != kHostId)
                answer.set("Error", std::string("InvalidHostID"));
            else
                validated = true;
        } else if (what == "StartSession") {
            const bool tls = d.sessionTls != SimTls::None;
            if (!device->paired || request.string("HostID") != kHostId || !validated) {
                answer.set("Error", std::string("InvalidHostID"));
            } else if (device->locked) {
                answer.set("Error", std::string("PasswordProtected"));
            } else {
                session = true;
                answer.set("SessionID", std::string("3C8A41E2-SIM-SESSION"))
                    .set("EnableSessionSSL", plist_new_bool(tls ? 1 : 0));
            }
            if (!send(answer))
                return;
            if (session && tls) {
                std::shared_ptr<Tls> keys;
                {
                    std::lock_guard lock(mutex_);
                    if (!tls_)
                        tls_ = std::make_shared<Tls>();
                    keys = tls_;
                }
                if (!keys->start(channel, d.sessionTls)) {
                    ++tlsFailures_;
                    return;
                }
            }
            continue;
        } else if (what == "StopSession") {
            session = false;
            if (!send(answer))
                return;
            channel.endTls();
            continue;
        } else if (what == "StartService") {
            const std::string service = request.string("Service");
            answer.set("Service", service);
            if (!session) {
                answer.set("Error", std::string("NoRunningSession"));
            } else if (service != "com.apple.afc") {
                ++refused_;
                answer.set("Error", std::string("InvalidService"));
            } else {
                answer.set("Port", plist_new_uint(afcPort_)).set("EnableServiceSSL", plist_new_bool(0));
            }
        } else if (what == "Goodbye") {
            send(answer);
            return;
        } else {
            // SetValue, RemoveValue, Pair, Unpair, EnterRecovery, Activate...: refused, and
            // the ones that would change the device counted as writes.
            static const std::set<std::string> changing = {
                "SetValue", "RemoveValue", "Pair", "Unpair", "EnterRecovery", "Activate", "Deactivate"};
            if (changing.count(what))
                ++writeAttempts_;
            ++refused_;
            answer.set("Error", std::string("NotSupported"));
        }
        if (!send(answer))
            return;
    }
}

void UsbmuxSim::serveAfc(int fd, const std::shared_ptr<Attached>& device) {
    const SimDevice& d = device->device;
    struct OpenFile {
        int fd = -1;
        std::string path; // as the client named it
        uint64_t offset = 0;
        bool endsEarly = false;
    };
    std::map<uint64_t, OpenFile> files;
    uint64_t nextFile = 1;
    // A device path's file: the rewritten one once the device changed its files, else its own.
    auto resolveNow = [&](const std::string& path, std::string* local) {
        return (device->changed && !d.changeTo.empty() && resolve(d.changeTo, path, local)) ||
               resolve(d.folder, path, local);
    };
    const int sendBuffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    auto closeAll = [&] {
        for (auto& [h, f] : files)
            ::close(f.fd);
    };

    auto packet = [&](uint64_t num, uint64_t op, const std::string& head, const std::string& payload) {
        AfcHeader h{};
        std::memcpy(h.magic, kAfcMagic, 8);
        h.thisLength = sizeof(AfcHeader) + head.size();
        h.entireLength = h.thisLength + payload.size();
        h.packetNum = num;
        h.operation = op;
        return writeFull(fd, &h, sizeof(h)) && writeFull(fd, head.data(), head.size()) &&
               writeFull(fd, payload.data(), payload.size());
    };
    auto status = [&](uint64_t num, uint64_t code) {
        return packet(num, OpStatus, std::string(reinterpret_cast<const char*>(&code), 8), {});
    };

    for (;;) {
        AfcHeader h{};
        if (!readFull(fd, &h, sizeof(h)) || std::memcmp(h.magic, kAfcMagic, 8) != 0 ||
            h.thisLength < sizeof(h) || h.entireLength < h.thisLength || h.entireLength > kMaxAfcRequest)
            return closeAll();
        std::string data(h.entireLength - sizeof(h), '\0');
        if (!readFull(fd, data.data(), data.size()))
            return closeAll();
        const uint64_t num = h.packetNum;
        bool ok = true;

        switch (h.operation) {
        case OpGetDevInfo:
            ok = packet(num, OpData, {},
                        nulJoined({"Model", d.model, "FSTotalBytes", "15989469184", "FSFreeBytes",
                                   "2147483648", "FSBlockSize", "4096"}));
            break;
        case OpGetFileInfo:
        case OpReadDir: {
            std::string local;
            struct stat st {};
            const std::string path(data.c_str());
            if (!resolveNow(path, &local) || ::stat(local.c_str(), &st) != 0) {
                ok = status(num, StatusNotFound);
            } else if (h.operation == OpGetFileInfo) {
                const std::string mtime =
                    std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
                ok = packet(num, OpData, {},
                            nulJoined({"st_size", std::to_string(st.st_size), "st_blocks",
                                       std::to_string(st.st_blocks), "st_nlink", std::to_string(st.st_nlink),
                                       "st_ifmt", S_ISDIR(st.st_mode) ? "S_IFDIR" : "S_IFREG", "st_mtime",
                                       mtime, "st_birthtime", mtime}));
            } else if (!S_ISDIR(st.st_mode)) {
                ok = status(num, StatusInvalidArg);
            } else {
                std::vector<std::string> names;
                if (DIR* dir = ::opendir(local.c_str())) {
                    while (dirent* e = ::readdir(dir))
                        names.emplace_back(e->d_name);
                    ::closedir(dir);
                }
                std::sort(names.begin(), names.end());
                ok = packet(num, OpData, {}, nulJoined(names));
            }
            break;
        }
        case OpFileOpen: {
            const uint64_t mode = le64(data, 0);
            const std::string path = data.size() > 8 ? std::string(data.c_str() + 8) : std::string();
            std::string local;
            if (mode != kOpenReadOnly) {
                ++writeAttempts_;
                ++refused_;
                ok = status(num, StatusPermDenied);
            } else if (!resolveNow(path, &local)) {
                ok = status(num, StatusNotFound);
            } else {
                const int file = ::open(local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                struct stat st {};
                if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
                    if (file >= 0)
                        ::close(file);
                    ok = status(num, S_ISDIR(st.st_mode) ? StatusIsDir : StatusNotFound);
                } else {
                    const uint64_t handle = nextFile++;
                    files[handle] = {file, path, 0, false};
                    ok = packet(num, OpFileOpenResult, std::string(reinterpret_cast<const char*>(&handle), 8),
                                {});
                }
            }
            break;
        }
        case OpFileSeek: {
            auto it = files.find(le64(data, 0));
            const uint64_t whence = le64(data, 8);
            const auto offset = int64_t(le64(data, 16));
            if (it == files.end() || whence > 2) {
                ok = status(num, StatusInvalidArg);
                break;
            }
            const off_t to = ::lseek(it->second.fd, offset, int(whence));
            if (to < 0) {
                ok = status(num, StatusInvalidArg);
            } else {
                it->second.offset = uint64_t(to);
                ok = status(num, StatusOk);
            }
            break;
        }
        case OpFileRead: {
            auto it = files.find(le64(data, 0));
            if (it == files.end()) {
                ok = status(num, StatusInvalidArg);
                break;
            }
            OpenFile& f = it->second;
            if (d.readDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(d.readDelayMs));
            // The bytes go from the file to the socket without a copy here: the benchmark
            // measures the library, not this server.
            struct stat st {};
            if (::fstat(f.fd, &st) != 0) {
                ok = status(num, StatusUnknown);
                break;
            }
            const uint64_t left = uint64_t(st.st_size) > f.offset ? uint64_t(st.st_size) - f.offset : 0;
            size_t count = f.endsEarly ? 0 : size_t(std::min({le64(data, 8), kMaxAfcRead, left}));
            SimFault fault = SimFault::None;
            if (count > 0 && !f.endsEarly)
                takeReadFault(f.path, &fault, f.offset == 0);
            if (fault == SimFault::ShortRead) {
                count /= 2;
                f.endsEarly = true;
            } else if (fault == SimFault::Shrinks) {
                const uint64_t half = uint64_t(st.st_size) / 2;
                count = size_t(std::min<uint64_t>(count, half > f.offset ? half - f.offset : 0));
                f.endsEarly = true;
            }
            AfcHeader out{};
            std::memcpy(out.magic, fault == SimFault::AfcWrongMagic ? "XXXXXXXX" : kAfcMagic, 8);
            out.thisLength = sizeof(out);
            out.entireLength = sizeof(out) + count;
            out.packetNum = num;
            out.operation = OpData;
            size_t send = count;
            if (fault == SimFault::AfcLengthBeyondPacket)
                out.entireLength += 65536;
            if (fault == SimFault::DisconnectMidFile)
                send /= 2;
            ok = writeFull(fd, &out, sizeof(out));
            auto from = off_t(f.offset);
            for (size_t sent = 0; ok && sent < send;) {
                const ssize_t n = ::sendfile(fd, f.fd, &from, send - sent);
                if (n < 0 && errno == EINTR)
                    continue;
                ok = n > 0;
                sent += ok ? size_t(n) : 0;
            }
            f.offset += count;
            bytesServed_ += count;
            if (fault == SimFault::AfcLengthBeyondPacket || fault == SimFault::DisconnectMidFile) {
                ::shutdown(fd, SHUT_RDWR);
                ok = false;
            }
            break;
        }
        case OpFileClose: {
            auto it = files.find(le64(data, 0));
            if (it == files.end()) {
                ok = status(num, StatusInvalidArg);
            } else {
                if (!d.changeAfter.empty() &&
                    ::strcasecmp(it->second.path.c_str(), d.changeAfter.c_str()) == 0)
                    device->changed = true;
                ::close(it->second.fd);
                files.erase(it);
                ok = status(num, StatusOk);
            }
            break;
        }
        default:
            if (isWriteOp(h.operation))
                ++writeAttempts_;
            ++refused_;
            ok = status(num, isWriteOp(h.operation) ? StatusPermDenied : StatusNotSupported);
            break;
        }
        if (!ok)
            return closeAll();
    }
}

} // namespace korvid::test
