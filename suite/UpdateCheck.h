#pragma once

#include "ProgramProtocol.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace korvid {
class ShellOpener;
}

namespace suite {

// The suite's program files, the ones the update service asks about.
const QStringList& suiteProgramNames();

// One item per suite program in `folder`, in the folder listing's order: its name, "*", the
// lower-case hexadecimal MD5 of its content, "?".
QString programFileList(const QString& folder);

// "a1=a&a2=t&a3=7&a4=<list>" (a2=w when the query is opened in the browser).
QString updateQuery(bool background, const QString& fileList);

// Each UTF-16 unit's low byte XOR key[i mod 8], as two upper-case hexadecimal digits.
QString scrambleQuery(const QString& query, const QByteArray& key);

// service + "/update.php??=" + the scrambled query; empty when no service is set.
QString updateAddress(const QString& service, const QString& scrambled);

// The service's answer, line by line; fields stand empty where the reply has no such line. The
// music window reads a reply that is `valid`, the photo window one of more than three lines.
struct UpdateReply {
    int lines = 0;      // a line break at the end opens no further line
    bool valid = false; // six lines or more
    bool showNotice = false;
    bool mandatory = false;
    QString linkText;
    QString linkAddress;
    QString noticeText;
    QString noticeAddress;
};
UpdateReply parseUpdateReply(const QString& reply);

// True for the addresses an update reply may make us open: http and https only.
bool isWebAddress(const QString& address);

// One GET of the update address beside the window's thread; a non-empty reply body goes to
// `deliver` (which hands it to the window synchronously). Failures end it silently.
class TUpdateThread : public QThread {
    Q_OBJECT
public:
    explicit TUpdateThread(std::function<void(const QString&)> deliver, QObject* parent = nullptr);
    void SetUpdateURL(const QString& url) { FUpdateURL = url; }
    QString UpdateURL() const { return FUpdateURL; }
    static constexpr int kTimeoutMs = 20000;

protected:
    void run() override;

private:
    QString FUpdateURL;
    std::function<void(const QString&)> deliver_;
};

// A program's update request, as its controller makes it: in the background when the window is
// first shown, in the browser from the menu and for a mandatory update.
class UpdateRequester {
public:
    ~UpdateRequester() { stopForExit(); }

    // Background: starts a TUpdateThread whose reply reaches the window through `send` as
    // WM_UPDATE_REPLY; one check at a time. Otherwise the service's page opens in the browser.
    // Nothing happens when no service is set, and nothing ever bothers the user.
    void request(bool background, korvid::ShellOpener& shell, const WindowSender& send);

    // Interrupts a check under way and waits for it. Its reply may be on its way to this thread:
    // events other than the user's are served meanwhile, so the thread can hand it over and end.
    void stopForExit();

private:
    QPointer<TUpdateThread> thread_;
};

} // namespace suite
