#include "UpdateCheck.h"

#include "ShellOpener.h"
#include "Website.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace suite {

const QStringList& suiteProgramNames() {
    static const QStringList names = {QStringLiteral("drainhub"),  QStringLiteral("tunedrain"),
                                      QStringLiteral("picdrain"),  QStringLiteral("tunebridge"),
                                      QStringLiteral("picbridge"), QStringLiteral("AppleMobileBackup")};
    return names;
}

QString programFileList(const QString& folder) {
    QString list;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Unsorted)) {
        if (!suiteProgramNames().contains(name))
            continue;
        QFile f(dir.filePath(name));
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!f.open(QIODevice::ReadOnly) || !md5.addData(&f))
            continue;
        list += name + QLatin1Char('*') + QString::fromLatin1(md5.result().toHex()) + QLatin1Char('?');
    }
    return list;
}

QString updateQuery(bool background, const QString& fileList) {
    return QStringLiteral("a1=a&a2=") + (background ? QLatin1Char('t') : QLatin1Char('w')) +
           QStringLiteral("&a3=7&a4=") + fileList;
}

QString scrambleQuery(const QString& query, const QByteArray& key) {
    QString out;
    out.reserve(query.size() * 2);
    for (qsizetype i = 0; i < query.size(); ++i) {
        const uchar k = key.size() >= 8 ? uchar(key[i % 8]) : 0;
        out += QStringLiteral("%1")
                   .arg(uint((query[i].unicode() & 0xFF) ^ k), 2, 16, QLatin1Char('0'))
                   .toUpper();
    }
    return out;
}

QString updateAddress(const QString& service, const QString& scrambled) {
    if (service.isEmpty())
        return {};
    return service + QStringLiteral("/update.php?\?=") + scrambled;
}

UpdateReply parseUpdateReply(const QString& reply) {
    QStringList lines = reply.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // a line break at the end opens no further line
    const auto line = [&lines](int i) {
        return i < lines.size() ? lines[i] : QString();
    };
    UpdateReply r;
    r.lines = int(lines.size());
    r.valid = r.lines >= 6;
    r.showNotice = line(0) == QLatin1String("1");
    r.mandatory = line(1) == QLatin1String("1");
    r.linkText = line(2);
    r.linkAddress = line(3);
    r.noticeText = line(4);
    r.noticeAddress = line(5);
    return r;
}

bool isWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

TUpdateThread::TUpdateThread(std::function<void(const QString&)> deliver, QObject* parent)
    : QThread(parent), deliver_(std::move(deliver)) {}

void TUpdateThread::run() {
    const QUrl url(FUpdateURL);
    if (!url.isValid() || FUpdateURL.isEmpty())
        return;
    QNetworkAccessManager http;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = http.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer interruption; // the program may close while the service is still thinking
    QObject::connect(&interruption, &QTimer::timeout, reply, [this, reply] {
        if (isInterruptionRequested())
            reply->abort();
    });
    interruption.start(50);
    loop.exec();
    if (isInterruptionRequested())
        return;
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (!body.isEmpty() && deliver_)
        deliver_(QString::fromUtf8(body));
}

void UpdateRequester::request(bool background, korvid::ShellOpener& shell, const WindowSender& send) {
    try {
        const QString address = updateRequestAddress(background);
        if (address.isEmpty())
            return;
        if (!background) {
            shell.openAddress(address);
            return;
        }
        if (thread_)
            return;
        auto* thread = new TUpdateThread([send](const QString& reply) {
            if (send)
                send(WM_UPDATE_REPLY, 0, reply);
        });
        thread->SetUpdateURL(address);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread_ = thread;
        thread->start();
    } catch (const std::exception&) {
    }
}

void UpdateRequester::stopForExit() {
    if (!thread_)
        return;
    thread_->requestInterruption();
    while (thread_ && !thread_->wait(20))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace suite
