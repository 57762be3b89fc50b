#pragma once

#include "platform/updates/UpdateCheckError.h"
#include "platform/time/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches the update feed once, carefully: only from an allowed address (also after each
// redirect), with nothing but a User-Agent (no cookies, no credentials, no locale), at most
// maximumBytes of body, and within timeout. The callback runs exactly once, always from the
// event loop (never from start()), unless the fetcher is destroyed first; it must not
// destroy the fetcher itself.
class FeedFetcher : public QObject
{
    Q_OBJECT

public:
    using Result = std::variant<QByteArray, UpdateCheckError>;

    struct Request
    {
        QUrl url;
        QByteArray userAgent;
        qint64 maximumBytes = 64 * 1024;
        std::chrono::milliseconds timeout{30'000};
    };

    FeedFetcher(Request request, Clock &clock, std::function<void(Result)> callback,
                QObject *parent = nullptr);
    ~FeedFetcher() override;

    void start();

private:
    void handleRedirect(const QUrl &target);
    void handleMetaData();
    void handleReadyRead();
    void handleFinished();
    bool takeAvailableBody();
    void complete(Result result);

    Request m_request;
    Clock &m_clock;
    std::function<void(Result)> m_callback;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QUrl m_currentUrl; // where the reply is now, after any redirects
    std::unique_ptr<Clock::Timer> m_deadline;
    QByteArray m_body;
    bool m_started = false;
    bool m_completed = false;
};
