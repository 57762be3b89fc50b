#include "platform/defaults/JsonFileDefaults.h"

#include "platform/defaults/SettingsFile.h"
#include "platform/logging/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

const QLatin1String dataTag("$data");
const QLatin1String doubleTag("$double");

QJsonValue encoded(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return value.toLongLong();
        return QJsonObject{{doubleTag, value.toDouble()}};
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON has no infinity or NaN; those go in as text.
        const double number = value.toDouble();
        if (std::isfinite(number))
            return QJsonObject{{doubleTag, number}};
        return QJsonObject{{doubleTag, QString::number(number)}};
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

std::optional<QVariant> decodedTagged(const QJsonObject &object)
{
    if (object.size() != 1)
        return std::nullopt;
    const QJsonValue data = object.value(dataTag);
    if (data.isString()) {
        auto bytes = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            return std::nullopt;
        return QVariant(*bytes);
    }
    const QJsonValue number = object.value(doubleTag);
    if (number.isDouble())
        return QVariant(number.toDouble());
    if (number.isString()) {
        bool ok = false;
        const double parsed = number.toString().toDouble(&ok);
        if (ok)
            return QVariant(parsed);
    }
    return std::nullopt;
}

QVariant decoded(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // The parser keeps a number written without fraction or exponent as an integer.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return number;
        return value.toDouble();
    }
    case QJsonValue::Object:
        if (auto tagged = decodedTagged(value.toObject()))
            return *tagged;
        return value.toVariant();
    default:
        return value.toVariant();
    }
}

// Makes a finished rename durable; losing it to a power cut would bring the old file back.
void syncFolder(const QString &folderPath)
{
    const int fd = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The file's JSON object; nothing when it is missing, unreadable or holds something else.
struct ParsedFile
{
    SettingsFile::Contents::State state = SettingsFile::Contents::State::missing;
    QJsonObject contents;
    SettingsFile::Identity identity;
};

ParsedFile parsedFile(const QString &path)
{
    using State = SettingsFile::Contents::State;
    const SettingsFile::Contents read = SettingsFile::read(path, JsonFileDefaults::maxFileBytes);
    ParsedFile parsed{read.state, {}, read.identity};
    if (read.state != State::readable)
        return parsed;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        parsed.state = State::unreadable;
    else
        parsed.contents = document.object();
    return parsed;
}

} // namespace

QString JsonFileDefaults::standardFilePath()
{
    // Like every XDG variable, a relative value is invalid and counts as unset.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QLatin1String("/.config");
    return QDir::cleanPath(configHome + QLatin1String("/dropkiln/settings.json"));
}

JsonFileDefaults::JsonFileDefaults(const QString &filePath)
    : m_filePath(filePath)
{
    const ParsedFile file = parsedFile(m_filePath);
    m_foundUnreadableFile = file.state == SettingsFile::Contents::State::unreadable;
    m_contents = file.contents;
}

std::optional<QVariant> JsonFileDefaults::object(const QString &key) const
{
    const auto found = m_contents.constFind(key);
    if (found == m_contents.constEnd())
        return std::nullopt;
    return decoded(found.value());
}

void JsonFileDefaults::setObject(const QString &key, const QVariant &value)
{
    const QJsonValue json = encoded(value);
    m_contents.insert(key, json);
    m_unsaved.insert(key, json);
    save();
}

void JsonFileDefaults::remove(const QString &key)
{
    m_contents.remove(key);
    m_unsaved.insert(key, std::nullopt);
    save();
}

void JsonFileDefaults::reload()
{
    // Without the lock: every writer renames a whole file into place.
    const ParsedFile onDisk = parsedFile(m_filePath);
    if (onDisk.state != SettingsFile::Contents::State::readable)
        return;
    QJsonObject merged = onDisk.contents;
    for (auto change = m_unsaved.cbegin(); change != m_unsaved.cend(); ++change) {
        if (change.value())
            merged.insert(change.key(), *change.value());
        else
            merged.remove(change.key());
    }
    QStringList keys = m_contents.keys() + merged.keys();
    keys.removeDuplicates();
    keys.sort();
    QStringList changed;
    for (const QString &key : std::as_const(keys)) {
        if (m_contents.value(key) != merged.value(key))
            changed.append(key);
    }
    m_contents = merged;
    // Last: a handler may write again.
    for (const QString &key : std::as_const(changed))
        notifyChangedElsewhere(key);
}

void JsonFileDefaults::save()
{
    QStringList changedElsewhere;
    m_lastWriteSucceeded = write(&changedElsewhere);
    // The settings stay in effect in memory; the user is not interrupted for this.
    if (!m_lastWriteSucceeded)
        qCWarning(lcSettings, "Could not save the settings to %s", qUtf8Printable(m_filePath));
    // Last: a handler may write again.
    for (const QString &key : std::as_const(changedElsewhere))
        notifyChangedElsewhere(key);
}

bool JsonFileDefaults::write(QStringList *changedElsewhere)
{
    using State = SettingsFile::Contents::State;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Between reading what is on disk and renaming the new file over it, no other store
    // may write: its change would be lost.
    const SettingsFile::Lock lock(m_filePath + QLatin1String(".lock"), lockWaitMilliseconds);
    if (!lock.isLocked())
        return false;

    const ParsedFile onDisk = parsedFile(m_filePath);
    // Nothing to merge with a missing or unreadable file: this session's values stand.
    QJsonObject merged = onDisk.state == State::readable ? onDisk.contents : m_contents;
    for (auto change = m_unsaved.cbegin(); change != m_unsaved.cend(); ++change) {
        if (change.value())
            merged.insert(change.key(), *change.value());
        else
            merged.remove(change.key());
    }
    if (onDisk.state == State::unreadable) {
        const auto keptAt = SettingsFile::moveAside(m_filePath, onDisk.identity);
        if (!keptAt)
            return false;
        if (!keptAt->isEmpty()) {
            m_keptAsidePath = *keptAt;
            qCWarning(lcSettings, "The settings file could not be read; kept it as %s",
                      qUtf8Printable(*keptAt));
        }
    }

    const QByteArray bytes = QJsonDocument(merged).toJson(QJsonDocument::Indented);
    // A file no store would read back would be moved aside, and everything in it lost.
    if (bytes.size() > maxFileBytes)
        return false;
    // QSaveFile writes a uniquely named temporary file next to the target, and renames it
    // over the target only when everything was written.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Not committed, the temporary file is discarded and the old file stays untouched.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    if (!file.commit())
        return false;
    syncFolder(folder);

    QStringList keys = m_contents.keys() + merged.keys();
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        if (m_contents.value(key) != merged.value(key))
            changedElsewhere->append(key);
    }
    changedElsewhere->sort();
    m_contents = merged;
    m_unsaved.clear();
    return true;
}
