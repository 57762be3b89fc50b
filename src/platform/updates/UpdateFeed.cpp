#include "platform/updates/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

constexpr qsizetype maximumDisplayVersionLength = 64;

const UpdateCheckError malformed{UpdateCheckError::Kind::Malformed};

// The display version ends up in a window and in a log line: one short line of visible text.
// Controls and format characters (bidi overrides among them) are not printable; the line and
// paragraph separators are, but break the line as a newline does. Checked per UTF-16 unit,
// so characters beyond U+FFFF (surrogate pairs) are refused too.
bool isSafeDisplayCharacter(QChar c)
{
    return c.isPrint() && c.category() != QChar::Separator_Line &&
           c.category() != QChar::Separator_Paragraph;
}

bool isSafeDisplayText(const QString &text)
{
    return !text.trimmed().isEmpty() && text.size() <= maximumDisplayVersionLength &&
           std::all_of(text.cbegin(), text.cend(), isSafeDisplayCharacter);
}

// Opening the page must never start anything but a browser on a secure page.
bool isSafeReleasePage(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

} // namespace

std::variant<UpdateItem, UpdateCheckError> parseUpdateFeed(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return malformed;
    const QJsonObject feed = document.object();

    const QJsonValue version = feed.value(u"version");
    const QJsonValue releasePage = feed.value(u"releasePage");
    const QJsonValue displayVersion = feed.value(u"displayVersion");
    const QJsonValue releaseNotes = feed.value(u"releaseNotes");
    if (!version.isString() || !releasePage.isString())
        return malformed;
    if (!(displayVersion.isUndefined() || displayVersion.isString()) ||
        !(releaseNotes.isUndefined() || releaseNotes.isString()))
        return malformed;

    UpdateItem item;
    const auto parsedVersion = UpdateVersion::parse(version.toString());
    if (!parsedVersion)
        return malformed;
    item.version = *parsedVersion;
    item.displayVersion =
        displayVersion.isString() ? displayVersion.toString() : version.toString();
    if (!isSafeDisplayText(item.displayVersion))
        return malformed;
    item.releasePage = QUrl(releasePage.toString(), QUrl::StrictMode);
    if (!isSafeReleasePage(item.releasePage))
        return malformed;
    item.releaseNotes = releaseNotes.toString();
    return item;
}
