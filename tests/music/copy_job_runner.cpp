// copy-job-runner [--fsize BYTES] SOURCE TARGET [SOURCE TARGET ...]
// Runs one drive copy job and prints each entry's result, then "finish=<1|2>". With --fsize the
// process may write no file beyond that size, as on a full disk: writes then fall short.

#include "MusicProtocol.h"
#include "TCopyThread.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("--fsize")) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead of killing us
        const rlim_t limit = rlim_t(args[1].toLongLong());
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        args = args.mid(2);
    }
    QStringList input, output, names;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        input << args[i];
        output << args[i + 1];
        names << args[i];
    }
    quint64 finish = 0;
    music::TCopyThread thread(
        [&](quint32 msg, quint64 wParam, const QString&) {
            if (msg == music::WM_PROGRESS_FINISH)
                finish = wParam;
        },
        {});
    thread.SetInputPath(&input);
    thread.SetOutputPath(&output);
    thread.SetFileNames(&names);
    thread.start();
    thread.wait();
    for (const QString& entry : output)
        std::printf("%s\n", qPrintable(entry));
    std::printf("finish=%llu\n", static_cast<unsigned long long>(finish));
    return 0;
}
