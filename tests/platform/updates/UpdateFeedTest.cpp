#include "platform/updates/UpdateFeed.h"
#include "platform/updates/FeedUrlPolicy.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(UpdateFeed, ReadsEveryField)
{
    const auto parsed = parseUpdateFeed(R"({"version": "2.1.0", "displayVersion": "2.1 beta 1",
        "releasePage": "https://dropkiln.example/releases/2.1", "releaseNotes": "Faster.",
        "somethingNew": [1, 2]})");
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(parsed));
    const auto &item = std::get<UpdateItem>(parsed);
    EXPECT_EQ(item.version, *UpdateVersion::parse(u"2.1"));
    EXPECT_EQ(item.displayVersion, QStringLiteral("2.1 beta 1"));
    EXPECT_EQ(item.releasePage, QUrl(QStringLiteral("https://dropkiln.example/releases/2.1")));
    EXPECT_EQ(item.releaseNotes, QStringLiteral("Faster."));
}

TEST(UpdateFeed, DisplayVersionDefaultsToTheVersion)
{
    const auto parsed =
        parseUpdateFeed(R"({"version": "3.0", "releasePage": "https://dropkiln.example/3"})");
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(parsed));
    EXPECT_EQ(std::get<UpdateItem>(parsed).displayVersion, QStringLiteral("3.0"));
    EXPECT_TRUE(std::get<UpdateItem>(parsed).releaseNotes.isEmpty());
}

TEST(UpdateFeed, DisplayVersionMayBeAnyVisibleText)
{
    const char *shown[] = {"2.1 b\u00eata", "2.1\u00a0RC", "\u7248\u672c 2.1"};
    for (const char *text : shown) {
        const auto parsed = parseUpdateFeed(
            QByteArray(R"({"version": "2.1", "releasePage": "https://dropkiln.example/", )") +
            R"("displayVersion": ")" + text + R"("})");
        ASSERT_TRUE(std::holds_alternative<UpdateItem>(parsed)) << text;
    }
}

TEST(UpdateFeed, AnythingElseIsMalformed)
{
    const QByteArray longName(65, 'x');
    const QByteArray cases[] = {
        "",
        "not json",
        R"(["2.1"])",
        R"({"releasePage": "https://dropkiln.example/"})",
        R"({"version": 2.1, "releasePage": "https://dropkiln.example/"})",
        R"({"version": "2.1b", "releasePage": "https://dropkiln.example/"})",
        R"({"version": "2.1"})",
        R"({"version": "2.1", "releasePage": "http://dropkiln.example/"})",
        R"({"version": "2.1", "releasePage": "file:///usr/bin/xterm"})",
        R"j({"version": "2.1", "releasePage": "javascript:alert(1)"})j",
        R"({"version": "2.1", "releasePage": "/releases/2.1"})",
        R"({"version": "2.1", "releasePage": "https://user:secret@dropkiln.example/"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": ""})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\nFAKE LOG LINE"})",
        // Every way to break the line or hide text, not only the ASCII ones.
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\u2028FAKE LOG LINE"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\u2029FAKE LOG LINE"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\u0085FAKE LOG LINE"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\u000bFAKE"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\u202e1.2"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\u2066x"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\u001b]0;x\u0007"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": "2.1\ud800"})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": 2})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "displayVersion": ")" +
            longName + R"("})",
        R"({"version": "2.1", "releasePage": "https://dropkiln.example/", "releaseNotes": {}})",
    };
    for (const QByteArray &feed : cases) {
        const auto parsed = parseUpdateFeed(feed);
        ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(parsed)) << feed.toStdString();
        EXPECT_EQ(std::get<UpdateCheckError>(parsed).kind, UpdateCheckError::Kind::Malformed);
    }
}

TEST(FeedUrlPolicy, AllowsHttpsToPublicHostsAndPlainHttpOnlyToLoopbackAddresses)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://updates.dropkiln.example/feed.json", true},
        {"https://updates.dropkiln.example:8443/feed.json?channel=stable", true},
        {"https://UPDATES.dropkiln.example./feed.json", true},
        {"https://8.8.8.8/feed.json", true},
        {"https://172.32.0.1/feed.json", true},
        {"https://[2606:4700::1111]/feed.json", true},
        {"https://[::ffff:8.8.8.8]/feed.json", true},
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://127.9.9.9/feed.json", true},
        {"http://[::1]:8080/feed.json", true},
        {"http://updates.dropkiln.example/feed.json", false},
        {"http://localhost:8080/feed.json", false},
        {"http://192.168.1.10/feed.json", false},
        {"http://[::ffff:8.8.8.8]/feed.json", false},
        {"https://user:secret@updates.dropkiln.example/feed.json", false},
        {"ftp://updates.dropkiln.example/feed.json", false},
        {"file:///etc/passwd", false},
        {"https:///feed.json", false},
        {"", false},
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(isAllowedFeedUrl(QUrl(QString::fromLatin1(url))), allowed) << url;
}

TEST(FeedUrlPolicy, HttpsNeverReachesTheUsersMachineOrNetwork)
{
    const char *refused[] = {
        // the machine itself, by name and in every way to write its addresses
        "https://localhost/feed.json",
        "https://LOCALHOST./feed.json",
        "https://feed.localhost/feed.json",
        "https://127.0.0.1/feed.json",
        "https://127.0.0.1./feed.json",
        "https://127.1/feed.json",
        "https://2130706433/feed.json",
        "https://0x7f.0.0.1/feed.json",
        "https://0.0.0.0/feed.json",
        "https://0/feed.json",
        "https://[::1]/feed.json",
        "https://[::]/feed.json",
        "https://[::ffff:127.0.0.1]/feed.json",
        "https://[::ffff:7f00:1]/feed.json",
        "https://[::127.0.0.1]/feed.json",
        // private, shared and link-local networks, cloud metadata
        "https://10.1.2.3/feed.json",
        "https://172.16.0.1/feed.json",
        "https://172.31.255.255/feed.json",
        "https://192.168.1.10/feed.json",
        "https://100.64.0.1/feed.json",
        "https://169.254.169.254/latest/meta-data/",
        "https://[::ffff:169.254.169.254]/feed.json",
        "https://[64:ff9b::a9fe:a9fe]/feed.json",
        "https://[::ffff:10.0.0.1]/feed.json",
        "https://[fc00::1]/feed.json",
        "https://[fd12:3456::1]/feed.json",
        "https://[fe80::1]/feed.json",
        "https://[fe80::1%25eth0]/feed.json",
        // multicast and broadcast
        "https://224.0.0.1/feed.json",
        "https://255.255.255.255/feed.json",
        "https://[ff02::1]/feed.json",
        // names only the local network resolves
        "https://router/feed.json",
        "https://printer.local/feed.json",
        "https://nas.home.arpa/feed.json",
        "https://metadata.google.internal/feed.json",
    };
    for (const char *url : refused)
        EXPECT_FALSE(isAllowedFeedUrl(QUrl(QString::fromLatin1(url)))) << url;
}

TEST(FeedUrlPolicy, RedirectsNeverLeaveHttpsNorReachTheUsersMachine)
{
    const QUrl https(u"https://updates.dropkiln.example/feed.json"_s);
    const QUrl otherHttps(u"https://cdn.dropkiln.example/feed.json"_s);
    const QUrl loopback(u"http://127.0.0.1:8080/feed.json"_s);
    const QUrl otherLoopback(u"http://[::1]:8081/feed.json"_s);
    const QUrl plain(u"http://cdn.dropkiln.example/feed.json"_s);

    EXPECT_TRUE(isAllowedFeedRedirect(https, otherHttps));
    EXPECT_TRUE(isAllowedFeedRedirect(loopback, otherLoopback));
    EXPECT_TRUE(isAllowedFeedRedirect(loopback, https));
    EXPECT_FALSE(isAllowedFeedRedirect(https, loopback));
    EXPECT_FALSE(isAllowedFeedRedirect(https, plain));
    EXPECT_FALSE(isAllowedFeedRedirect(loopback, plain));

    const char *local[] = {
        "https://localhost/admin",
        "https://127.0.0.1/admin",
        "https://[::1]:631/admin",
        "https://[::ffff:127.0.0.1]/admin",
        "https://169.254.169.254/latest/meta-data/",
        "https://192.168.1.1/",
        "https://[fe80::1]/",
    };
    for (const char *to : local) {
        EXPECT_FALSE(isAllowedFeedRedirect(https, QUrl(QString::fromLatin1(to)))) << to;
        EXPECT_FALSE(isAllowedFeedRedirect(loopback, QUrl(QString::fromLatin1(to)))) << to;
    }
}

} // namespace
