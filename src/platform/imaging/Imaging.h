#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// Why a decode, render or encode did not work, in the codec's own words.
class ImagingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit ImagingError(const QString &message)
        : std::runtime_error(message.toStdString())
    {}
    QString message() const { return QString::fromUtf8(what()); }
};

namespace Imaging {

// Starts libvips once per process. The operation cache is off so that a file changed
// between two drops is read again. libvips sets an environment variable (VIPSHOME) as it
// starts, which is safe only while no other thread runs: programs call this in main(),
// before anything starts a thread. Any thread may call it after that.
void initialize();

// Holds glibc's allocator to the given number of malloc arenas, for the whole process.
// Changes every allocation the process makes: programs call it once, first thing in
// main(), and say why there.
void limitMallocArenas(int arenas);

// MIME names of the types this machine can encode, checked by encoding a tiny image once.
const QStringList &writableTypeIdentifiers();

} // namespace Imaging
