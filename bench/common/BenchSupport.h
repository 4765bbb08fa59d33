#pragma once

// Shared by the benchmark programs: run the registered benchmarks with repetitions, keep each
// one's median, and print side-by-side ratios against the peer measured in the same run.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <map>
#include <string>

namespace korvid::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median") {
                medians[r.run_name.function_name] = r.GetAdjustedRealTime() * unitSeconds(r.time_unit);
                for (const auto& [name, counter] : r.counters)
                    counters[r.run_name.function_name + "/" + name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // Median wall time in seconds of the benchmark registered under `name`.
    double seconds(const std::string& name) const {
        auto it = medians.find(name);
        return it == medians.end() ? 0 : it->second;
    }
    // Median of a user counter, named "<benchmark>/<counter>".
    double counter(const std::string& name) const {
        auto it = counters.find(name);
        return it == counters.end() ? 0 : it->second;
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> counters;

private:
    static double unitSeconds(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        default:
            return 1;
        }
    }
};

// Runs everything registered (5 repetitions unless the command line says otherwise).
inline MedianReporter runAll(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5";
    std::string aggr = "--benchmark_report_aggregates_only=true";
    args.push_back(reps.data());
    args.push_back(aggr.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter;
}

inline void printRatio(const char* what, double ours, double peer, const char* peerName) {
    std::printf("RESULT %-44s ours %9.3f ms  %s %9.3f ms  ratio %.2fx %s\n", what, ours * 1e3, peerName,
                peer * 1e3, ours > 0 ? peer / ours : 0.0, ours <= peer ? "(faster)" : "(slower)");
}

// One figure against a base measured in the same run: "ours ms = N x base's, goal".
inline void printTimes(const char* what, double ours, double base, const char* baseName, const char* goal) {
    std::printf("RESULT %-44s %9.3f ms  = %.2fx %s %s\n", what, ours * 1e3, base > 0 ? ours / base : 0,
                baseName, goal);
}

// Folder for generated fixtures: KORVID_BENCH_WORK when scripts/bench runs us, else a temp folder.
inline QString workDir() {
    QString dir = qEnvironmentVariable("KORVID_BENCH_WORK");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/korvid-bench");
    QDir().mkpath(dir);
    return dir;
}

// Folder for fixtures that take minutes to write (inputs, never results): KORVID_BENCH_FIXTURES
// when scripts/bench runs us (kept in the build folder between runs), else the work folder.
inline QString fixturesDir() {
    const QString dir = qEnvironmentVariable("KORVID_BENCH_FIXTURES");
    if (dir.isEmpty())
        return workDir();
    QDir().mkpath(dir);
    return dir;
}

// The folder of the built programs (sample-player and friends).
inline QString binDir(const char* argv0) {
    const QString env = qEnvironmentVariable("KORVID_BIN");
    return env.isEmpty() ? QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath() : env;
}

inline bool runProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Peak resident memory of this process image in kB. VmHWM starts afresh at exec, unlike
// getrusage's figure, which a child inherits from the parent that forked it.
inline long maxRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Runs this program again with `args` and reads the number it prints: a load's peak memory is
// measured in a fresh process, so nothing the benchmarks before it left in the heap counts.
inline double childFigure(const QStringList& args) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toDouble();
}

} // namespace korvid::bench
