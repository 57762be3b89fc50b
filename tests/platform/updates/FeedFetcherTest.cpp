#include "platform/updates/FeedFetcher.h"

#include "LoopbackHttpServer.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Kind = UpdateCheckError::Kind;

namespace {

const QByteArray sampleFeed =
    R"({"version": "2.1", "releasePage": "https://dropkiln.example/2.1"})";

class FeedFetcherTest : public ::testing::Test
{
protected:
    // Starts a fetch of url; the outcome lands in result.
    void start(const QUrl &url)
    {
        result.reset();
        FeedFetcher::Request request;
        request.url = url;
        request.userAgent = "Dropkiln/9.9";
        request.maximumBytes = 1024;
        fetcher = std::make_unique<FeedFetcher>(std::move(request), clock,
                                                [this](FeedFetcher::Result r) { result = r; });
        fetcher->start();
    }

    FeedFetcher::Result fetch(const QUrl &url)
    {
        start(url);
        EXPECT_TRUE(spinUntil([this] { return result.has_value(); }));
        return result.value_or(UpdateCheckError{Kind::Unreachable});
    }

    ManualClock clock;
    LoopbackHttpServer server;
    LoopbackHttpServer otherServer;
    std::unique_ptr<FeedFetcher> fetcher;
    std::optional<FeedFetcher::Result> result;
};

TEST_F(FeedFetcherTest, SendsNothingButItsUserAgent)
{
    auto response = LoopbackHttpServer::Response::json(sampleFeed);
    response.headers.append("Set-Cookie: visitor=42");
    server.setResponse(QStringLiteral("/feed.json"), response);

    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(std::get<QByteArray>(fetch(server.url(QStringLiteral("/feed.json")))),
                  sampleFeed);

    ASSERT_EQ(server.requestCount(), 2);
    for (const QByteArray &head : server.requests()) {
        const QList<QByteArray> lines = head.split('\n');
        EXPECT_EQ(lines.first().trimmed(), "GET /feed.json HTTP/1.1");
        QStringList names;
        for (const QByteArray &line : lines.mid(1)) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
            names.append(QString::fromLatin1(name));
            if (name == "user-agent") {
                EXPECT_EQ(value, "Dropkiln/9.9");
            }
            if (name == "accept-language") {
                EXPECT_EQ(value, "*") << "the user's locale must not leave the machine";
            }
        }
        for (const QString &name : names)
            EXPECT_TRUE(QStringList({u"host"_s, u"user-agent"_s, u"accept-language"_s,
                                     u"accept-encoding"_s, u"connection"_s})
                            .contains(name))
                << "unexpected header " << name.toStdString();
    }
}

struct FailureCase
{
    const char *name;
    LoopbackHttpServer::Response response;
    Kind expected;
    int expectedStatus = 0;
};

TEST_F(FeedFetcherTest, FailuresEndTheFetchWithTheirReason)
{
    const QByteArray tooLarge = "{\"padding\": \"" + QByteArray(2000, 'x') + "\"}";
    auto withoutLength = LoopbackHttpServer::Response::json(tooLarge);
    withoutLength.sendContentLength = false;
    const QUrl plainHttpByName(
        QStringLiteral("http://localhost:%1/feed.json").arg(otherServer.port()));
    // https leaves the test feed's own exception for loopback behind.
    const QUrl httpsOnLoopback(
        QStringLiteral("https://127.0.0.1:%1/feed.json").arg(otherServer.port()));

    const FailureCase cases[] = {
        {"missing feed", LoopbackHttpServer::Response::withStatus(404), Kind::ServerError, 404},
        {"server error", LoopbackHttpServer::Response::withStatus(500), Kind::ServerError, 500},
        {"no content", {204, {}, {}}, Kind::ServerError, 204},
        {"too large, announced", LoopbackHttpServer::Response::json(tooLarge), Kind::TooLarge},
        {"too large, unannounced", withoutLength, Kind::TooLarge},
        {"redirect to plain http", LoopbackHttpServer::Response::redirect(plainHttpByName),
         Kind::InsecureRedirect},
        {"redirect to https on loopback", LoopbackHttpServer::Response::redirect(httpsOnLoopback),
         Kind::InsecureRedirect},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(QStringLiteral("/feed.json"), c.response);
        const auto outcome = fetch(server.url(QStringLiteral("/feed.json")));
        ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(outcome));
        EXPECT_EQ(std::get<UpdateCheckError>(outcome).kind, c.expected);
        EXPECT_EQ(std::get<UpdateCheckError>(outcome).httpStatus, c.expectedStatus);
    }
    EXPECT_EQ(otherServer.connectionCount(), 0) << "a refused redirect must not be followed";
}

TEST_F(FeedFetcherTest, RefusesAnInsecureFeedWithoutConnecting)
{
    const QString refused[] = {
        QStringLiteral("http://localhost:%1/feed.json"),
        QStringLiteral("https://127.0.0.1:%1/feed.json"),
        QStringLiteral("https://localhost:%1/feed.json"),
    };
    for (const QString &url : refused) {
        SCOPED_TRACE(url.toStdString());
        const auto outcome = fetch(QUrl(url.arg(server.port())));
        ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(outcome));
        EXPECT_EQ(std::get<UpdateCheckError>(outcome).kind, Kind::InsecureFeed);
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(FeedFetcherTest, AnUnreachableServerIsReported)
{
    quint16 closedPort = 0;
    {
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    const auto outcome =
        fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(closedPort)));
    ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(outcome));
    EXPECT_EQ(std::get<UpdateCheckError>(outcome).kind, Kind::Unreachable);
}

TEST_F(FeedFetcherTest, FollowsRedirectsToAllowedAddresses)
{
    otherServer.setResponse(QStringLiteral("/moved.json"),
                            LoopbackHttpServer::Response::json(sampleFeed));
    server.setResponse(QStringLiteral("/feed.json"),
                       LoopbackHttpServer::Response::redirect(otherServer.url(u"/moved.json"_s)));
    const auto outcome = fetch(server.url(QStringLiteral("/feed.json")));
    ASSERT_TRUE(std::holds_alternative<QByteArray>(outcome));
    EXPECT_EQ(std::get<QByteArray>(outcome), sampleFeed);
}

TEST_F(FeedFetcherTest, GivesUpWhenTheServerNeverAnswers)
{
    LoopbackHttpServer::Response silent;
    silent.silent = true;
    server.setResponse(QStringLiteral("/feed.json"), silent);
    start(server.url(QStringLiteral("/feed.json")));
    ASSERT_TRUE(spinUntil([this] { return server.requestCount() == 1; }));

    clock.advance(29s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    clock.advance(1s);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(*result));
    EXPECT_EQ(std::get<UpdateCheckError>(*result).kind, Kind::TimedOut);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FeedFetcherTest, AFetcherDestroyedMidwayReportsNothing)
{
    LoopbackHttpServer::Response silent;
    silent.silent = true;
    server.setResponse(QStringLiteral("/feed.json"), silent);
    start(server.url(QStringLiteral("/feed.json")));
    ASSERT_TRUE(spinUntil([this] { return server.requestCount() == 1; }));

    fetcher.reset();
    clock.advance(1min);
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

} // namespace
