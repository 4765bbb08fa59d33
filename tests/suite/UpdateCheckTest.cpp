#include "UpdateCheck.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace suite;

namespace {

TEST(UpdateCheck, QueryAndScrambling) {
    EXPECT_EQ(updateQuery(true, QStringLiteral("x")), QStringLiteral("a1=a&a2=t&a3=7&a4=x"));
    EXPECT_EQ(updateQuery(false, {}), QStringLiteral("a1=a&a2=w&a3=7&a4="));
    const QByteArray key = QByteArrayLiteral("\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_EQ(scrambleQuery(QStringLiteral("abc"), key), QStringLiteral("606060"));
    EXPECT_EQ(scrambleQuery(QStringLiteral("aaaaaaaaa"), key), QStringLiteral("606362656467666960"));
    EXPECT_EQ(updateAddress(QStringLiteral("http://u.example"), QStringLiteral("AB")),
              QStringLiteral("http://u.example/update.php?\?=AB"));
    EXPECT_EQ(updateAddress({}, QStringLiteral("AB")), QString());
}

TEST(UpdateCheck, ProgramListNamesTheSuitesProgramsOnly) {
    const QString dir = korvid::test::freshDir(QStringLiteral("prog"));
    for (const char* name : {"tunedrain", "picbridge", "README.EXE", "other.exe", "tunedrain.txt"}) {
        QFile f(dir + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    const QString list = programFileList(dir);
    const QStringList items = list.split(QLatin1Char('?'), Qt::SkipEmptyParts);
    EXPECT_TRUE(list.endsWith(QLatin1Char('?')));
    ASSERT_EQ(items.size(), 2);
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash("tunedrain", QCryptographicHash::Md5).toHex());
    EXPECT_TRUE(items.contains(QStringLiteral("tunedrain*") + md5));
    EXPECT_TRUE(
        std::any_of(items.begin(), items.end(), [](const QString& i) { return i.startsWith("picbridge*"); }));
}

TEST(UpdateCheck, ReplyLines) {
    EXPECT_FALSE(parseUpdateReply(QStringLiteral("1\n1\nl\nhttp://a\nn\n")).valid); // five lines
    const UpdateReply quiet =
        parseUpdateReply(QStringLiteral("0\r\n0\r\nNew link\r\nhttp://l\r\nText\r\nhttp://n\r\n"));
    EXPECT_TRUE(quiet.valid);
    EXPECT_FALSE(quiet.showNotice || quiet.mandatory);
    EXPECT_EQ(quiet.linkText, QStringLiteral("New link"));
    EXPECT_EQ(quiet.linkAddress, QStringLiteral("http://l"));
    const UpdateReply both = parseUpdateReply(QStringLiteral("1\r1\rl\rhttp://a\rnotice\rhttps://b\rextra"));
    EXPECT_TRUE(both.showNotice && both.mandatory);
    EXPECT_EQ(both.noticeText, QStringLiteral("notice"));
    EXPECT_EQ(both.noticeAddress, QStringLiteral("https://b"));

    for (const char* ok : {"http://example.com", "https://example.com/x?y=1"})
        EXPECT_TRUE(isWebAddress(QString::fromLatin1(ok))) << ok;
    for (const char* bad :
         {"", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "/usr/bin/xterm", "ftp://x"})
        EXPECT_FALSE(isWebAddress(QString::fromLatin1(bad))) << bad;
}

// The photo window reads the link and the mandatory flag from replies of four lines or more.
TEST(UpdateCheck, ShortRepliesKeepTheLinesTheyHave) {
    struct Case {
        const char* reply;
        int lines;
        bool mandatory;
        const char* linkText;
        const char* linkAddress;
    } cases[] = {
        {"", 0, false, "", ""},
        {"0\n1\nNews\n", 3, true, "News", ""},
        {"0\n1\nNews\nhttps://n.example\n", 4, true, "News", "https://n.example"},
        {"0\r\n0\r\n\r\nhttps://n.example\r\n\r\n", 5, false, "", "https://n.example"},
    };
    for (const Case& c : cases) {
        const UpdateReply r = parseUpdateReply(QString::fromLatin1(c.reply));
        EXPECT_EQ(r.lines, c.lines) << c.reply;
        EXPECT_FALSE(r.valid) << c.reply;
        EXPECT_EQ(r.mandatory, c.mandatory) << c.reply;
        EXPECT_EQ(r.linkText, QString::fromLatin1(c.linkText)) << c.reply;
        EXPECT_EQ(r.linkAddress, QString::fromLatin1(c.linkAddress)) << c.reply;
        EXPECT_TRUE(r.noticeAddress.isEmpty()) << c.reply;
    }
}

TEST(UpdateCheck, ThreadFetchesTheReplyOverHttp) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray request;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [s, &request] {
            request += s->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            const QByteArray body = "0\r\n0\r\nlink\r\nhttp://x\r\nnotice\r\nhttp://y\r\n";
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
            s->disconnectFromHost();
        });
    });
    QString delivered;
    TUpdateThread thread([&](const QString& reply) { delivered = reply; });
    thread.SetUpdateURL(QStringLiteral("http://127.0.0.1:%1/update.php?\?=ABCD").arg(server.serverPort()));
    thread.start();
    while (!thread.wait(10))
        QCoreApplication::processEvents();
    EXPECT_TRUE(request.startsWith("GET /update.php?\?=ABCD HTTP/1.1")) << request.toStdString();
    EXPECT_EQ(delivered, QStringLiteral("0\r\n0\r\nlink\r\nhttp://x\r\nnotice\r\nhttp://y\r\n"));

    // Nothing listening: the thread ends quietly.
    server.close();
    delivered.clear();
    TUpdateThread refused([&](const QString& reply) { delivered = reply; });
    refused.SetUpdateURL(QStringLiteral("http://127.0.0.1:%1/update.php").arg(server.serverPort()));
    refused.start();
    ASSERT_TRUE(refused.wait(30000));
    EXPECT_TRUE(delivered.isEmpty());
}

} // namespace
