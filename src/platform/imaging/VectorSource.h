#pragma once

#include "platform/imaging/Bitmap.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <chrono>

// What one drawing may take. librsvg cannot be interrupted, so each drawing runs in a
// helper process that the kernel ends when it is over either limit.
struct DrawingLimits
{
    std::chrono::seconds cpuTime{30};
    qint64 memoryBytes = qint64(1) << 30; // address space, libraries included
};

// An SVG document (plain or gzip-compressed), read into memory and parsed by librsvg.
//
// The document is parsed without a base location, so it can never read another local
// file or fetch anything from the network: references outside the document are left out.
// It is measured here and drawn in a separate process.
class VectorSource
{
public:
    // Reads and parses the file. Throws ImagingError when it is no usable SVG.
    static VectorSource open(const QByteArray &path); // the file system's bytes
    static VectorSource open(const QString &path);

    // The document's intrinsic size in points (CSS pixels at 72 dpi), with fractions.
    QSizeF size() const { return m_size; }

    // Rasterises the whole document at exactly pixelSize, on transparency. Throws
    // ImagingError, also when the drawing goes over its limits.
    Bitmap render(QSize pixelSize, DrawingLimits limits = {}) const;

private:
    VectorSource(QByteArray document, QSizeF size)
        : m_document(std::move(document))
        , m_size(size)
    {}

    QByteArray m_document;
    QSizeF m_size;
};
