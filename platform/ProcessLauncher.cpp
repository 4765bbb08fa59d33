/*
 * Starts a program from the suite's program folder with posix_spawn and tracks it through
 * ProcessHandle, a move-only owner of the child's pid. startSibling checks the name and builds
 * argv from the path and the split parameters. It also builds an environment that carries the show
 * command, which the started program reads back with startupShowCommand. A handle that is
 * overwritten or destroyed while it still holds a pid passes that pid to a detached thread that
 * reaps it.
 */
#include "ProcessLauncher.h"

#include "CommandLine.h"
#include "Folders.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvid {

namespace {

constexpr char kShowCommandVariable[] = "KORVID_SHOW_COMMAND";

// Maps a waitpid status to one code: the normal exit status, 128 plus the signal for a killed
// child (signal 15 gives 143), or -1 for anything else.
int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

QString errorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The environment of this process with the show command replaced.
std::vector<QByteArray> childEnvironment(int showCommand) {
    std::vector<QByteArray> env;
    const QByteArray prefix = QByteArray(kShowCommandVariable) + '=';
    // Every existing entry for the variable is dropped, so the one appended after the loop is the
    // only one the child sees.
    for (char** e = environ; e && *e; ++e) {
        if (!QByteArray::fromRawData(*e, int(std::strlen(*e))).startsWith(prefix))
            env.emplace_back(*e);
    }
    env.push_back(prefix + QByteArray::number(showCommand));
    return env;
}

// The pointers point into the QByteArrays of texts, so texts must stay alive and unchanged until
// the spawn; the trailing nullptr ends the list as posix_spawn needs.
std::vector<char*> pointersTo(std::vector<QByteArray>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (QByteArray& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        reapInBackground();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    reapInBackground();
}

// Clears pid_ before waiting in a detached thread, so neither the destructor nor move assignment
// blocks on a running program.
void ProcessHandle::reapInBackground() {
    if (pid_ <= 0)
        return;
    const pid_t pid = pid_;
    pid_ = -1;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

int ProcessHandle::wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    pid_ = -1;
    return r < 0 ? -1 : exitCodeOf(status);
}

bool ProcessHandle::waitFor(std::chrono::milliseconds timeout, int* exitCode) {
    if (pid_ <= 0) {
        if (exitCode)
            *exitCode = -1;
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A pidfd becomes readable when the child ends, which lets poll sleep until then; when this
    // call fails, the loop falls back to short sleeps.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // A waitpid error other than an interrupt also ends the wait; it reports -1 and empties
        // the handle.
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            if (pidfd >= 0)
                ::close(pidfd);
            if (exitCode)
                *exitCode = r == pid_ ? exitCodeOf(status) : -1;
            pid_ = -1;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidfd >= 0) {
            // Each sleep is capped at 1000 ms with a pidfd and 10 ms without; a 2500 ms timeout
            // polls for at most 1000, 1000 and 500 ms.
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        } else { // kernels without pidfd: look again shortly
            ::usleep(useconds_t(std::min<long long>(left.count(), 10)) * 1000);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return false;
}

StartResult startSibling(const QString& program, const QString& parameters, const QString& workingFolder,
                         int showCommand) {
    StartResult result;
    // Only a plain file name passes, so the path built below always names an entry of the program
    // folder.
    if (program.isEmpty() || program.contains(QLatin1Char('/')) || program == QLatin1String(".") ||
        program == QLatin1String("..")) {
        result.error = QStringLiteral("not a program name: \"%1\"").arg(program);
        return result;
    }
    const QString path = programFolder() + program;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) {
        result.error = QStringLiteral("no program %1").arg(path);
        return result;
    }
    const QString folder = workingFolder.isEmpty() ? dataFolder() : workingFolder;

    std::vector<QByteArray> argTexts{QFile::encodeName(path)};
    for (const QString& a : splitCommandLine(parameters))
        argTexts.push_back(QFile::encodeName(a));
    std::vector<char*> argv = pointersTo(argTexts);
    std::vector<QByteArray> envTexts = childEnvironment(showCommand);
    std::vector<char*> envp = pointersTo(envTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folderBytes = QFile::encodeName(folder);
    posix_spawn_file_actions_addchdir_np(&actions, folderBytes.constData());

    // The program starts with default signal handling and nothing blocked, whatever this
    // process (or the thread that starts it) has set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // argv[0] is the full path and the file to run, with no PATH search; posix_spawn returns its
    // error number, which errorText turns into text.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = QStringLiteral("cannot start %1 in %2: %3").arg(path, folder, errorText(rc));
        return result;
    }
    result.started = true;
    result.process = ProcessHandle(pid);
    return result;
}

int startupShowCommand() {
    bool ok = false;
    const int value = qEnvironmentVariable(kShowCommandVariable).toInt(&ok);
    // A missing value, a value that is not an integer or one outside 0 to 11 gives SW_SHOWDEFAULT;
    // "3" gives 3, "12" gives the default.
    return ok && value >= 0 && value <= 11 ? value : SW_SHOWDEFAULT;
}

} // namespace korvid
