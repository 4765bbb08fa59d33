#include "ExportFixture.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>

namespace exporttest {

QMap<QString, QString> treeDigest(const QString& root) {
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = path.mid(root.size() + 1);
        if (info.isSymLink())
            out.insert(relative, QStringLiteral("link -> ") + info.symLinkTarget());
        else if (info.isDir())
            out.insert(relative, QStringLiteral("dir"));
        else
            out.insert(relative,
                       QString::fromLatin1(
                           QCryptographicHash::hash(readAll(path), QCryptographicHash::Md5).toHex()));
    }
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void fillSongs(const QString& player, const QJsonObject& description, qint64 size) {
    quint64 state = 88172645463325252ull;
    for (const QJsonValue& t : description.value(QStringLiteral("tracks")).toArray()) {
        QByteArray bytes(size, Qt::Uninitialized);
        auto* words = reinterpret_cast<quint64*>(bytes.data());
        for (qint64 i = 0; i < size / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        QFile f(player + QLatin1Char('/') + t.toObject().value(QStringLiteral("diskPath")).toString());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), size);
    }
}

QJsonObject writeSamplePlayer(const QString& dir, const QStringList& args) {
    const QString description = dir + QStringLiteral(".json");
    QByteArray err;
    const int code = korvid::test::runTool(QStringLiteral("sample-player"),
                                           QStringList{QStringLiteral("music"), QStringLiteral("--out"), dir,
                                                       QStringLiteral("--with-files"),
                                                       QStringLiteral("--describe"), description} +
                                               args,
                                           nullptr, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    return QJsonDocument::fromJson(readAll(description)).object();
}

QJsonObject writeSamplePlayerFrom(const QString& dir, const QJsonObject& description) {
    const QString from = dir + QStringLiteral(".from.json");
    QFile f(from);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(description).toJson());
    f.close();
    return writeSamplePlayer(dir, {QStringLiteral("--from"), from});
}

QJsonObject tagObject(int type, const QString& text) {
    return {{QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
}

QJsonObject taggedPlayer(const QVector<QStringList>& tags) {
    QJsonArray tracks, ids;
    for (int i = 0; i < tags.size(); ++i) {
        const QString disk = QStringLiteral("iPod_Control/Music/F00/S%1.mp3").arg(i);
        tracks.append(
            QJsonObject{{QStringLiteral("id"), 100 + i},
                        {QStringLiteral("fileSize"), 5000 + i},
                        {QStringLiteral("diskPath"), disk},
                        {QStringLiteral("objects"),
                         QJsonArray{tagObject(1, tags[i][2]),
                                    tagObject(2, QLatin1Char(':') + QString(disk).replace('/', ':')),
                                    tagObject(3, tags[i][1]), tagObject(4, tags[i][0])}}});
        ids.append(100 + i);
    }
    return {{QStringLiteral("tracks"), tracks},
            {QStringLiteral("playlists"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("iPod")},
                                    {QStringLiteral("master"), true},
                                    {QStringLiteral("ids"), ids}},
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("../Mix\n")},
                                    {QStringLiteral("ids"), ids}}}}};
}

int runExport(const QStringList& args, QList<QJsonObject>* lines, QByteArray* err) {
    QByteArray out;
    const int code = korvid::test::runTool(QStringLiteral("ipod-export"), args, &out, err);
    if (lines)
        for (const QByteArray& line : out.split('\n'))
            if (!line.isEmpty())
                lines->append(QJsonDocument::fromJson(line).object());
    return code;
}

void expectLooksLike(const QImage& jpeg, const QImage& expected) {
    ASSERT_EQ(jpeg.size(), expected.size());
    double total = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = jpeg.pixel(x, y), b = expected.pixel(x, y);
            total +=
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(total / (3.0 * expected.width() * expected.height()), 6.0);
}

} // namespace exporttest
