#include "platform/updates/FeedUrlPolicy.h"

#include <QHostAddress>

#include <algorithm>
#include <utility>

namespace {

using Subnet = std::pair<QHostAddress, int>;

Subnet subnet(const char *text)
{
    return QHostAddress::parseSubnet(QString::fromLatin1(text));
}

// IPv4 ranges that do not lead to a server on the public internet.
const Subnet nonPublicIPv4[] = {
    subnet("0.0.0.0/8"),      // "this network"; 0.0.0.0 reaches the machine itself
    subnet("10.0.0.0/8"),     // private
    subnet("100.64.0.0/10"),  // shared by a carrier's customers
    subnet("127.0.0.0/8"),    // loopback
    subnet("169.254.0.0/16"), // link-local, cloud metadata services among them
    subnet("172.16.0.0/12"),  // private
    subnet("192.0.0.0/24"),   // protocol assignments
    subnet("192.168.0.0/16"), // private
    subnet("198.18.0.0/15"),  // network benchmarks
    subnet("224.0.0.0/3"),    // multicast, reserved and broadcast
};

const Subnet nonPublicIPv6[] = {
    subnet("::/128"),    // unspecified
    subnet("::1/128"),   // loopback
    subnet("fc00::/7"),  // unique local
    subnet("fe80::/10"), // link-local
    subnet("fec0::/10"), // site-local (deprecated)
    subnet("ff00::/8"),  // multicast
};

// IPv6 forms that carry an IPv4 address in their last 32 bits and may lead to it: mapped
// (::ffff:a.b.c.d, which the kernel connects to over IPv4), compatible (::a.b.c.d), and
// the NAT64 prefix (64:ff9b::a.b.c.d, which a NAT64 gateway forwards to a.b.c.d).
const Subnet carryingIPv4[] = {
    subnet("::ffff:0:0/96"),
    subnet("::/96"),
    subnet("64:ff9b::/96"),
};

bool isIn(const QHostAddress &address, const auto &subnets)
{
    return std::any_of(std::begin(subnets), std::end(subnets),
                       [&](const Subnet &s) { return address.isInSubnet(s.first, s.second); });
}

QHostAddress embeddedIPv4(const QHostAddress &address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return QHostAddress((quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) |
                        (quint32(bytes[14]) << 8) | quint32(bytes[15]));
}

bool isPublicAddress(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return !isIn(address, nonPublicIPv4);
    if (isIn(address, nonPublicIPv6))
        return false;
    if (isIn(address, carryingIPv4))
        return isPublicAddress(embeddedIPv4(address));
    return true;
}

// Names that resolve to the machine itself or only within the local network: "localhost"
// and names under it (resolved to loopback by the system), names of one label (completed
// by the local search domains), and the suffixes set aside for local networks.
bool isLocalName(const QString &host)
{
    static const QString localSuffixes[] = {
        QStringLiteral(".localhost"),
        QStringLiteral(".local"),     // multicast DNS on the link
        QStringLiteral(".home.arpa"), // home networks
        QStringLiteral(".internal"),  // private use
    };
    return host == u"localhost" || !host.contains(u'.') ||
           std::any_of(std::begin(localSuffixes), std::end(localSuffixes),
                       [&](const QString &suffix) { return host.endsWith(suffix); });
}

// The host as the resolver sees it: lower case, in ASCII (QUrl has mapped international and
// numeric forms already: "0x7f.1" is 127.0.0.1), without the root's trailing dot.
QString resolvedHost(const QUrl &url)
{
    QString host = url.host(QUrl::EncodeUnicode).toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

bool isPublicHost(const QUrl &url)
{
    const QString host = resolvedHost(url);
    if (host.isEmpty())
        return false;
    const QHostAddress address(host);
    return address.isNull() ? !isLocalName(host) : isPublicAddress(address);
}

// The test feed: plain http to a loopback address written as one.
bool isLoopbackAddress(const QUrl &url)
{
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool isAllowedFeedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return isPublicHost(url);
    return url.scheme() == u"http" && isLoopbackAddress(url);
}

bool isAllowedFeedRedirect(const QUrl &from, const QUrl &to)
{
    return isAllowedFeedUrl(to) && (to.scheme() == u"https" || from.scheme() == u"http");
}
