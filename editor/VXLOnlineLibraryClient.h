// The requests to the online library server, through Qt Network on the GUI
// thread: a GET of a script path, or a POST of a body, under the server's
// base address ("http://host[:port]/"). Each request ends once, on the GUI
// thread, with the reply's body, or as failed: no address set, a refused or
// broken connection, a status other than 200, a reply larger than
// maxReplyBytes, or no whole reply within the timeout (a server that hangs
// or trickles). A failure is one log line and the client's last failure (for
// the window's status line); the key of an unshare request is never part of
// either.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

class QNetworkReply;

class VXLOnlineLibraryClient : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 10000;
    static constexpr int64_t maxReplyBytes = 64ll << 20;

    // ok: a reply with status 200 came whole; body: its body.
    using Done = std::function<void(bool ok, const QByteArray& body)>;

    explicit VXLOnlineLibraryClient(QObject* parent = nullptr);

    // The server's base address; an address that is not "http://host..."
    // with a host leaves the client without one.
    void setBaseAddress(const QString& address);
    bool hasServer() const { return base.isValid(); }
    QString host() const { return base.host(); }
    // The whole time a request may take.
    void setTimeout(int milliseconds) { timeoutMs = milliseconds; }
    // The largest reply taken (maxReplyBytes unless set).
    void setMaxReplyBytes(int64_t bytes) { maxBytes = bytes; }

    // path: the script with its query, as VXLOnlineLibraryProtocol gives it.
    // Without a server the request fails at once (done is still called,
    // from the event loop).
    void get(const QString& path, Done done);
    // POST with "Content-Type: text/xml; charset=UTF-8".
    void post(const QString& path, const QByteArray& body, Done done);

    // Requests started and not yet ended.
    int running() const { return runningCount; }
    // Why the last request that failed failed, in words for the user (no
    // address and no key in it); empty while none has.
    const QString& lastFailure() const { return lastFailureText; }

private:
    // Logs the failure of a request (why, then the script) and keeps why.
    void fail(const QString& path, const QString& why);
    void start(QNetworkReply* reply, const QString& path, Done done);
    QNetworkRequest request(const QString& path) const;
    void failLater(const QString& path, Done done);

    QNetworkAccessManager manager;
    QUrl base;
    int timeoutMs = defaultTimeoutMs;
    int64_t maxBytes = maxReplyBytes;
    int runningCount = 0;
    QString lastFailureText;
};
