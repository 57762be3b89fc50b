/*
 * Downloads a feed into memory under a size limit, a deadline and a check of each redirect, and
 * reports one result through the callback. start() issues the request, and the reply's signals and
 * the deadline timer then drive the handlers. Every outcome, good or bad, goes through complete(),
 * which lets only the first one count. Destroying the fetcher earlier cancels the download without
 * a callback.
 */
#include "platform/updates/FeedFetcher.h"

#include "platform/updates/FeedUrlPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Going over this ends the reply with TooManyRedirectsError, which errorFor() reports as a
// ServerError.
constexpr int maximumRedirects = 5;

// Specific network errors are matched first, then the HTTP status decides. A 404 falls through to
// ServerError with 404; a refused connection has no status, so toInt() gives 0 and the result is
// Unreachable.
UpdateCheckError errorFor(const QNetworkReply &reply)
{
    using Kind = UpdateCheckError::Kind;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply.error()) {
    case QNetworkReply::SslHandshakeFailedError:
        return {Kind::UntrustedServer};
    case QNetworkReply::InsecureRedirectError:
        return {Kind::InsecureRedirect};
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return {Kind::TimedOut};
    case QNetworkReply::TooManyRedirectsError:
        return {Kind::ServerError};
    default:
        break;
    }
    if (status > 0)
        return {Kind::ServerError, status};
    return {Kind::Unreachable};
}

} // namespace

FeedFetcher::FeedFetcher(Request request, Clock &clock, std::function<void(Result)> callback,
                         QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_clock(clock)
    , m_callback(std::move(callback))
{}

FeedFetcher::~FeedFetcher()
{
    if (m_reply) {
        // abort() emits finished(), which would run handleFinished() and the callback during
        // destruction, so the signals are cut first.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void FeedFetcher::start()
{
    if (m_started)
        return;
    m_started = true;

    if (!isAllowedFeedUrl(m_request.url)) {
        // Queued so that the callback never runs inside start(); with this as context, the call is
        // dropped if the fetcher is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { complete(UpdateCheckError{UpdateCheckError::Kind::InsecureFeed}); },
            Qt::QueuedConnection);
        return;
    }

    m_currentUrl = m_request.url;
    QNetworkRequest request(m_request.url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_request.userAgent);
    // Qt would otherwise announce the user's locale.
    request.setRawHeader("Accept-Language", "*");
    // Under this policy Qt holds each redirect until redirectAllowed() is emitted, which gives
    // handleRedirect() the chance to refuse it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    // Manual keeps stored cookies and cached credentials out of the request, and cookies from the
    // response out of the jar.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // No cache is set on the manager, so every check goes to the network; forcing that
    // would add Cache-Control and Pragma headers.

    m_network = new QNetworkAccessManager(this);
    m_reply = m_network->get(request);
    // Qt stops reading from the socket once this much is buffered, so an endless body
    // never piles up in memory before we see it.
    m_reply->setReadBufferSize(m_request.maximumBytes + 1);
    connect(m_reply, &QNetworkReply::redirected, this, &FeedFetcher::handleRedirect);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &FeedFetcher::handleMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &FeedFetcher::handleReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &FeedFetcher::handleFinished);

    // One deadline for the whole fetch: neither redirects nor arriving data restart it, so a
    // server that trickles bytes still times out.
    m_deadline = m_clock.startTimer(m_request.timeout, [this] {
        complete(UpdateCheckError{UpdateCheckError::Kind::TimedOut});
    });
}

void FeedFetcher::handleRedirect(const QUrl &target)
{
    // Each hop is judged against the address that sent it, not the first one, so m_currentUrl must
    // move along with every accepted redirect.
    if (!isAllowedFeedRedirect(m_currentUrl, target)) {
        complete(UpdateCheckError{UpdateCheckError::Kind::InsecureRedirect});
        return;
    }
    m_currentUrl = target;
    m_body.clear();
    Q_EMIT m_reply->redirectAllowed();
}

void FeedFetcher::handleMetaData()
{
    // Gives up early on a declared length over the limit. Without the header nothing is decided
    // here, and takeAvailableBody() enforces the limit on the bytes received.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_request.maximumBytes)
        complete(UpdateCheckError{UpdateCheckError::Kind::TooLarge});
}

void FeedFetcher::handleReadyRead()
{
    if (!takeAvailableBody())
        complete(UpdateCheckError{UpdateCheckError::Kind::TooLarge});
}

void FeedFetcher::handleFinished()
{
    if (m_reply->error() != QNetworkReply::NoError) {
        complete(errorFor(*m_reply));
        return;
    }
    // Collects what is still buffered before the body is judged complete.
    if (!takeAvailableBody()) {
        complete(UpdateCheckError{UpdateCheckError::Kind::TooLarge});
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other success codes, such as 204, raise no network error but are still refused here.
    if (status != 200) {
        complete(UpdateCheckError{UpdateCheckError::Kind::ServerError, status});
        return;
    }
    complete(m_body);
}

// Appends what the reply holds; false once the body is over the limit.
bool FeedFetcher::takeAvailableBody()
{
    // Asks for one byte more than fits, to tell a full body from an oversized one. With a limit of
    // 1000 and 990 bytes held, it reads up to 11: reaching 1000 passes, 1001 fails.
    m_body += m_reply->read(m_request.maximumBytes + 1 - m_body.size());
    return m_body.size() <= m_request.maximumBytes;
}

void FeedFetcher::complete(Result result)
{
    if (m_completed)
        return;
    m_completed = true;
    m_deadline.reset();
    if (m_reply) {
        // Disconnected before abort(), whose finished() would otherwise call back into
        // handleFinished().
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
    }
    m_body.clear();
    // Comes last, when the timer and reply are already shut down. The result is a separate value,
    // so clearing m_body above does not empty it.
    m_callback(std::move(result));
}
