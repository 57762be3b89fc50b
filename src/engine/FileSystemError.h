#pragma once

#include <QString>

#include <stdexcept>

// A failure of the file system while writing a batch: the output folder could not be
// created, or an output could not be written. It aborts the batch.
class FileSystemError : public std::runtime_error
{
public:
    FileSystemError(const QString &path, int errorCode, const QString &what)
        : std::runtime_error(what.toStdString())
        , m_path(path)
        , m_errorCode(errorCode)
    {}

    QString path() const { return m_path; }
    int errorCode() const { return m_errorCode; } // errno
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString m_path;
    int m_errorCode;
};
