#pragma once

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace korvid::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitWorks = false; // sanitizers reserve terabytes up front
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kAddressSpaceLimitWorks = false;
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitWorks = true;
#endif

// While it lives, the process may map at most `headroom` bytes more than it has mapped now, so a
// reader that would eat memory fails with std::bad_alloc instead of taking the machine's.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(qint64 headroom) {
        ::getrlimit(RLIMIT_AS, &old_);
        QFile statm(QStringLiteral("/proc/self/statm"));
        qint64 pages = 0;
        if (statm.open(QIODevice::ReadOnly))
            pages = statm.readLine().split(' ').value(0).toLongLong();
        rlimit now = old_;
        now.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + headroom);
        ::setrlimit(RLIMIT_AS, &now);
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &old_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit old_{};
};

} // namespace korvid::test
