#include "platform/updates/FeedUrlPolicy.h"

#include <QHostAddress>

bool isAllowedFeedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

bool isAllowedFeedRedirect(const QUrl &from, const QUrl &to)
{
    return isAllowedFeedUrl(to) && (to.scheme() == u"https" || from.scheme() == u"http");
}
