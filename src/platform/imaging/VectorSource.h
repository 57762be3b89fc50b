#pragma once

#include "platform/imaging/Bitmap.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <chrono>

// What one drawing may take, measuring included. librsvg cannot be interrupted, so all of
// its work on a document runs in a helper process that the kernel ends when it is over
// either limit.
struct DrawingLimits
{
    std::chrono::seconds cpuTime{30};
    qint64 memoryBytes = qint64(1) << 30; // address space, libraries included
};

// A drawing, and the size of the document it was drawn from.
struct VectorDrawing
{
    Bitmap bitmap;
    QSizeF documentSize; // points (CSS pixels at 72 dpi), with fractions
};

// An SVG document (plain or gzip-compressed), read into memory and checked for what would
// cost librsvg too much.
//
// librsvg never runs in this process: the document is parsed, measured and drawn by a
// helper process under DrawingLimits. It is parsed there without a base location, so it
// can never read another local file or fetch anything from the network: references
// outside the document are left out.
class VectorSource
{
public:
    // Reads and checks the file. Throws ImagingError when it is no usable SVG.
    static VectorSource open(const QByteArray &path); // the file system's bytes
    static VectorSource open(const QString &path);

    // Rasterises the whole document, on transparency, so that its longest side is exactly
    // longestSide pixels (the other side rounded half away from zero, never below one).
    // Throws ImagingError when it is no drawable SVG, also when the work goes over its
    // limits.
    VectorDrawing draw(int longestSide, DrawingLimits limits = {}) const;

private:
    explicit VectorSource(QByteArray document)
        : m_document(std::move(document))
    {}

    QByteArray m_document;
};
