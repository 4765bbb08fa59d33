#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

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

struct UpdateReply {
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

} // namespace suite
