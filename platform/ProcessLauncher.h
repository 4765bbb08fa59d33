#pragma once

#include <QString>

#include <chrono>
#include <sys/types.h>

namespace korvid {

// Show commands a program is started with; the started program reads its own with
// startupShowCommand(). Values as the suite's programs know them.
enum ShowCommand : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOW = 5,
    SW_SHOWDEFAULT = 10,
};

// A started program, to wait on. Move-only. A handle that is dropped without a wait leaves the
// program running and has it reaped in the background, so no program ever lingers as a zombie.
class ProcessHandle {
public:
    ProcessHandle() = default;
    explicit ProcessHandle(pid_t pid) : pid_(pid) {}
    ProcessHandle(ProcessHandle&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    bool isValid() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits without a time limit until the program ends. Returns its exit code, 128 + the
    // signal number when a signal ended it, or -1 when there is nothing to wait for. The handle
    // is empty afterwards.
    int wait();
    // As wait(), but gives up after `timeout`: false and the handle kept when still running.
    bool waitFor(std::chrono::milliseconds timeout, int* exitCode);

private:
    void reapInBackground();
    pid_t pid_ = -1;
};

struct StartResult {
    bool started = false;
    QString error;         // why not, when !started
    ProcessHandle process; // valid when started
    explicit operator bool() const { return started; }
};

// Starts the program `program` (a plain file name such as "tunebridge") from the program folder,
// never through a shell. `parameters` is a parameter text split into arguments by
// splitCommandLine; texts from outside must go into it through quoteArgument. The program
// starts in `workingFolder`, or in the data folder when that is empty, and finds `showCommand`
// with startupShowCommand(). Nothing else of this process reaches it but its environment.
StartResult startSibling(const QString& program, const QString& parameters, const QString& workingFolder,
                         int showCommand);

// The show command this program was started with by startSibling; SW_SHOWDEFAULT when it was
// started some other way.
int startupShowCommand();

} // namespace korvid
