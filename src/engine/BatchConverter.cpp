#include "engine/BatchConverter.h"

#include "engine/ImageConverter.h"
#include "engine/UniqueFileWriter.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/files/LocalPath.h"
#include "platform/logging/LogCategories.h"
#include "platform/types/UniformTypes.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace {

// One worker per core: every source of a batch is queued at once, but only this many are
// decoded at the same time, so memory stays bounded for any batch size.
QThreadPool &conversionPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// What one worker leaves for the main thread. Each slot is written by its own worker only
// and read after all workers have finished.
struct Slot
{
    QUrl url;
    std::optional<ResizedImage> image;
    std::optional<ImageResizerError> error;
    int finishedAs = 0; // completion order
};

struct Batch
{
    std::vector<Slot> slots;
    std::atomic<int> finished{0};
    // Which slot each task converts, in the order the tasks start: planned by the first
    // task to run (the headers are read on the pool, never on the main thread).
    std::once_flag planned;
    QList<qsizetype> order;
    std::atomic<qsizetype> started{0};
};

// The source's name as the file system has it; only local files are ever converted.
QByteArray sourceName(const QUrl &url)
{
    const QByteArray path = LocalPath::fromUrl(url);
    return path.isEmpty() ? url.fileName().toUtf8() : LocalPath::fileName(path);
}

qint64 fileSize(const QUrl &url)
{
    struct stat status;
    const QByteArray path = LocalPath::fromUrl(url);
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0 ? qint64(status.st_size) : 0;
}

ConversionResult finishBatch(Batch &batch, const ConversionOptions &options, Pasteboard *pasteboard,
                             const BatchObserver &observer)
{
    std::vector<const Slot *> converted;
    for (const Slot &slot : batch.slots) {
        if (slot.image)
            converted.push_back(&slot);
        else if (observer.failed && slot.error)
            observer.failed(*slot.error);
    }
    // Outputs that want the same name are numbered in the order their conversions finished.
    std::sort(converted.begin(), converted.end(),
              [](const Slot *a, const Slot *b) { return a->finishedAs < b->finishedAs; });

    QList<NamedImage> named;
    for (const Slot *slot : converted) {
        named.append({outputFileName(slot->url, options.maxPixelSize, slot->image->type),
                      *slot->image, slot->url});
    }
    const QList<QUrl> written = writeImages(named, options.outputFolder);

    if (observer.written) {
        for (qsizetype i = 0; i < written.size(); ++i)
            observer.written(named[i].source, written[i], named[i].image);
    }
    if (batch.slots.size() == 1 && written.size() == 1 && pasteboard)
        copyImageToPasteboard(named.first().image, written.first(), *pasteboard);

    ConversionResult result;
    result.savedCount = named.size();
    result.failedCount = qint64(batch.slots.size()) - result.savedCount;
    for (const NamedImage &image : named) {
        // Sizes from the file system; a size that cannot be read counts as 0.
        result.originalBytes += fileSize(image.source);
        result.outputBytes += image.image.data.size();
    }
    return result;
}

} // namespace

QFuture<ConversionResult> convertImages(const QList<QUrl> &urls, const ConversionOptions &options,
                                        Pasteboard *pasteboard, const BatchObserver &observer)
{
    Q_ASSERT(QCoreApplication::instance());
    auto batch = std::make_shared<Batch>();
    batch->slots.resize(size_t(urls.size()));

    QList<QFuture<void>> tasks;
    tasks.reserve(urls.size());
    const qsizetype total = urls.size();
    for (qsizetype i = 0; i < total; ++i)
        batch->slots[size_t(i)].url = urls[i];
    for (qsizetype i = 0; i < total; ++i) {
        // The pool starts tasks in the order they were queued; each takes the next slot
        // in the batch's order, so the costliest files start first.
        tasks.append(QtConcurrent::run(&conversionPool(), [batch, urls, options, observer, total] {
            std::call_once(batch->planned, [&] {
                try {
                    batch->order = conversionOrder(urls, options);
                } catch (const std::exception &) {
                    // An exhausted machine: every file still gets its turn, in the given order.
                    batch->order.clear();
                    for (qsizetype index = 0; index < total; ++index)
                        batch->order.append(index);
                }
            });
            Slot &slot = batch->slots[size_t(batch->order[batch->started.fetch_add(1)])];
            try {
                slot.image = ImageConverter::resizeImage(slot.url, options);
            } catch (const ImageResizerError &error) {
                slot.error = error;
            } catch (const std::exception &unexpected) {
                // A fault of ours or an exhausted machine, not a bad file: counted as a
                // failed file like any other, but worth a line in the log.
                qCWarning(lcEngine, "Converting %s failed unexpectedly: %s",
                          qUtf8Printable(slot.url.toString()), unexpected.what());
                slot.error = ImageResizerError::unreadable(
                    slot.url, QString::fromLocal8Bit(unexpected.what()));
            } catch (...) {
                qCWarning(lcEngine, "Converting %s failed unexpectedly",
                          qUtf8Printable(slot.url.toString()));
                slot.error = ImageResizerError::unreadable(slot.url);
            }
            slot.finishedAs = batch->finished.fetch_add(1) + 1;
            if (observer.progress) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [progress = observer.progress, done = slot.finishedAs, total] {
                        progress(done, total);
                    },
                    Qt::QueuedConnection);
            }
        }));
    }

    // Naming, writing and the clipboard happen on the main thread, after every worker.
    return QtFuture::whenAll(tasks.begin(), tasks.end())
        .then(QCoreApplication::instance(), [batch, options, pasteboard, observer](auto) {
            return finishBatch(*batch, options, pasteboard, observer);
        });
}

QList<qsizetype> conversionOrder(const QList<QUrl> &urls, const ConversionOptions &options)
{
    std::vector<std::pair<qint64, qsizetype>> costs;
    costs.reserve(size_t(urls.size()));
    for (qsizetype i = 0; i < urls.size(); ++i)
        costs.emplace_back(ImageConverter::estimatedCost(urls[i], options), i);
    std::stable_sort(costs.begin(), costs.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<qsizetype> order;
    order.reserve(urls.size());
    for (const auto &[cost, index] : costs)
        order.append(index);
    return order;
}

OutputFileName outputFileName(const QUrl &source, qint64 maxPixelSize, const QMimeType &outputType)
{
    const QByteArray name = sourceName(source);
    const qsizetype dot = name.lastIndexOf('.');
    QByteArray extension = UniformTypes::preferredExtension(outputType).toUtf8();
    if (extension.isEmpty())
        extension = dot > 0 ? name.mid(dot + 1) : QByteArray();
    // Concatenated, not built with arg(): a name like "scan%1.jpg" must stay as it is.
    return {dot > 0 ? name.left(dot) : name, '-' + QByteArray::number(maxPixelSize) + "px",
            '.' + extension};
}

QList<QUrl> writeImages(const QList<NamedImage> &named, const QUrl &folder)
{
    const QByteArray path = LocalPath::fromUrl(folder);
    if (path.isEmpty())
        throw FileSystemError(QString(), ENOENT, QStringLiteral("No output folder"));
    std::error_code error;
    std::filesystem::create_directories(path.toStdString(), error);
    if (error)
        throw FileSystemError(
            LocalPath::display(path), error.value(),
            QStringLiteral("%1: %2").arg(LocalPath::display(path),
                                         QString::fromStdString(error.message())));

    QList<QUrl> written;
    for (const NamedImage &image : named)
        written.append(
            LocalPath::toUrl(UniqueFileWriter::write(path, image.fileName, image.image.data)));
    return written;
}

void copyImageToPasteboard(const ResizedImage &image, const QUrl &fileUrl, Pasteboard &pasteboard)
{
    pasteboard.copyImageFile(image.data, image.type.name(), fileUrl);
}
