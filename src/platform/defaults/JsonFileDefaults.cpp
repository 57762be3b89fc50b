#include "platform/defaults/JsonFileDefaults.h"

#include "platform/logging/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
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
    read();
}

void JsonFileDefaults::read()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_foundUnreadableFile = true;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_foundUnreadableFile = true;
        return;
    }
    m_contents = document.object();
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
    m_contents.insert(key, encoded(value));
    save();
}

void JsonFileDefaults::remove(const QString &key)
{
    m_contents.remove(key);
    save();
}

void JsonFileDefaults::save()
{
    m_lastWriteSucceeded = write();
    // The settings stay in effect in memory; the user is not interrupted for this.
    if (!m_lastWriteSucceeded)
        qCWarning(lcSettings, "Could not save the settings to %s", qUtf8Printable(m_filePath));
}

bool JsonFileDefaults::moveUnreadableFileAside()
{
    const QByteArray from = QFile::encodeName(m_filePath);
    const QByteArray to = QFile::encodeName(m_filePath + QLatin1String(".unreadable"));
    // Gone already (another process moved it): nothing left to keep.
    if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT)
        return false;
    m_unreadableFileMovedAside = true;
    return true;
}

bool JsonFileDefaults::write()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    if (m_foundUnreadableFile && !m_unreadableFileMovedAside && !moveUnreadableFileAside())
        return false;

    // QSaveFile writes a uniquely named temporary file next to the target, so two writers
    // never share one, and renames it over the target only when everything was written.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(m_contents).toJson(QJsonDocument::Indented);
    // Not committed, the temporary file is discarded and the old file stays untouched.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    if (!file.commit())
        return false;
    syncFolder(folder);
    return true;
}
