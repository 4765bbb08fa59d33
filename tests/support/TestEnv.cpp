#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace korvid::test {

namespace {
std::vector<std::unique_ptr<QTemporaryDir>>& dirs() {
    static std::vector<std::unique_ptr<QTemporaryDir>> d;
    return d;
}
} // namespace

QString realSamplesDir() {
    QString dir = qEnvironmentVariable("KORVID_REAL_SAMPLES", QStringLiteral(KORVID_REAL_SAMPLES_DEFAULT));
    if (!QFileInfo(dir).isDir())
        dir = QStringLiteral("/work/shared/samples/real");
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString binDir() {
    return qEnvironmentVariable("KORVID_BIN", QStringLiteral(KORVID_BIN_DIR));
}

QString freshDir(const QString& name) {
    auto d = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/korvid-") + name +
                                             QStringLiteral("-XXXXXX"));
    const QString path = d->path();
    dirs().push_back(std::move(d));
    return path;
}

int runTool(const QString& program, const QStringList& args, QByteArray* out, QByteArray* err,
            int timeoutMs) {
    QProcess p;
    p.start(binDir() + QLatin1Char('/') + program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace korvid::test
