/*
 * Runs GET and POST requests on one network manager and hands each outcome to a callback on the
 * GUI thread. The reply goes to start, which gathers the body in a block shared by its handlers,
 * while a deadline timer and a size limit can abort the transfer. The finished handler alone
 * decides the outcome, so an abort ends there too, and it records a failure before the callback
 * runs. With no base address a request is failed from the event loop instead.
 */
#include "VXLOnlineLibraryClient.h"

#include <QMetaEnum>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// The script name of a path, without its query: what a log line names.
QByteArray scriptOf(const QString& path)
{
    return path.section('?', 0, 0).toUtf8();
}

}  // namespace

VXLOnlineLibraryClient::VXLOnlineLibraryClient(QObject* parent) : QObject(parent)
{
    // The library is reached directly, whatever proxy the system sets.
    manager.setProxy(QNetworkProxy::NoProxy);
}

void VXLOnlineLibraryClient::setBaseAddress(const QString& address)
{
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "http" || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        base = QUrl();
        return;
    }
    QString path = url.path();
    if (!path.endsWith('/'))
        path += '/';
    url.setPath(path);
    base = url;
}

QNetworkRequest VXLOnlineLibraryClient::request(const QString& path) const
{
    QNetworkRequest request(QUrl(base.toString() + path, QUrl::TolerantMode));
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

void VXLOnlineLibraryClient::fail(const QString& path, const QString& why)
{
    lastFailureText = why;
    std::fprintf(stderr, "Vexalo - %s (%s)\n", why.toUtf8().constData(), scriptOf(path).constData());
}

void VXLOnlineLibraryClient::failLater(const QString& path, Done done)
{
    fail(path, QStringLiteral("no online library server is set"));
    // Counted as running until the callback is due, like a request that was sent. The timer has
    // this client as its context, so the callback is dropped if the client is destroyed first.
    ++runningCount;
    QTimer::singleShot(0, this, [this, done = std::move(done)] {
        --runningCount;
        done(false, QByteArray());
    });
}

void VXLOnlineLibraryClient::get(const QString& path, Done done)
{
    if (!hasServer())
        return failLater(path, std::move(done));
    start(manager.get(request(path)), path, std::move(done));
}

void VXLOnlineLibraryClient::post(const QString& path, const QByteArray& body, Done done)
{
    if (!hasServer())
        return failLater(path, std::move(done));
    QNetworkRequest post = request(path);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=UTF-8"));
    start(manager.post(post, body), path, std::move(done));
}

void VXLOnlineLibraryClient::start(QNetworkReply* reply, const QString& path, Done done)
{
    ++runningCount;
    struct Pending {
        QByteArray body;
        bool tooLarge = false;
        bool timedOut = false;
    };
    auto pending = std::make_shared<Pending>();
    // The transfer timeout ends a silent server; this ends a trickling one.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, pending] {
        pending->timedOut = true;
        reply->abort();
    });
    deadline->start(timeoutMs);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, pending, limit = maxBytes] {
        if (pending->tooLarge)
            return;
        // Tested before reading, so the body never grows past the limit: with a limit of 100, 90
        // bytes held and 20 waiting make 110 and abort. The flag is set first because abort can
        // emit finished at once.
        if (pending->body.size() + reply->bytesAvailable() > limit) {
            pending->tooLarge = true;
            reply->abort();
            return;
        }
        pending->body += reply->readAll();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, pending, path, limit = maxBytes, done = std::move(done)] {
        reply->deleteLater();
        --runningCount;
        if (!pending->tooLarge && reply->error() == QNetworkReply::NoError) {
            // Bytes that came after the last readyRead are still unread and count against the same
            // limit.
            if (pending->body.size() + reply->bytesAvailable() > limit)
                pending->tooLarge = true;
            else
                pending->body += reply->readAll();
        }
        // Without an HTTP answer the attribute is empty and the status 0. A 404 sets an error as
        // well, but has a status, so it is reported by its number.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested before the timeout, because the abort for size also reports
        // OperationCanceledError.
        if (pending->tooLarge) {
            fail(path, QStringLiteral("the online library's reply is too large"));
        } else if (pending->timedOut || reply->error() == QNetworkReply::OperationCanceledError ||
                   reply->error() == QNetworkReply::TimeoutError) {
            fail(path, QStringLiteral("the online library did not answer in time"));
        } else if (reply->error() != QNetworkReply::NoError && status == 0) {
            // The error's name, not its text: the text holds the address, and an
            // unshare request's address holds the key.
            fail(path, QStringLiteral("the online library cannot be reached: %1")
                           .arg(QLatin1String(
                               QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()))));
        } else if (status != 200) {
            fail(path, QStringLiteral("the online library answered with status %1").arg(status));
        } else {
            done(true, pending->body);
            return;
        }
        done(false, QByteArray());
    });
}
