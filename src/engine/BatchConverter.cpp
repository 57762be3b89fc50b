#include "engine/BatchConverter.h"

#include "engine/ImageConverter.h"
#include "engine/UniqueFileWriter.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/files/LocalPath.h"
#include "platform/logging/LogCategories.h"
#include "platform/types/UniformTypes.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One worker per core: every source of a batch is queued at once, but only this many are
// decoded at the same time, and each output leaves memory when it is written, so memory
// stays bounded for any batch size.
QThreadPool &conversionPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// Each batch queues its files ahead of those every earlier batch still has waiting.
int nextBatchPriority()
{
    static std::atomic<int> serial{0};
    const int next = serial.fetch_add(1, std::memory_order_relaxed);
    return next < 0 ? std::numeric_limits<int>::max() : next;
}

// Calls f on the main thread, later.
template <typename F> void onMainThread(F &&f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f),
                              Qt::QueuedConnection);
}

// The source's name as the file system has it; only local files are ever converted.
QByteArray sourceName(const QUrl &url)
{
    const QByteArray path = LocalPath::fromUrl(url);
    return path.isEmpty() ? url.fileName().toUtf8() : LocalPath::fileName(path);
}

// The writer reports from the workers; the observer hears it on the main thread.
BatchWriter::Events writerEvents(const BatchObserver &observer)
{
    BatchWriter::Events events;
    if (observer.written) {
        events.written = [written = observer.written](const WrittenImage &image) {
            onMainThread([written, image] { written(image); });
        };
    }
    if (observer.notSaved) {
        events.notSaved = [notSaved = observer.notSaved](const QUrl &source,
                                                         const QString &reason) {
            onMainThread([notSaved, source, reason] { notSaved(source, reason); });
        };
    }
    events.beforeWriting = observer.beforeWriting;
    return events;
}

class Batch
{
public:
    Batch(const QList<QUrl> &urls, const ConversionOptions &options, Pasteboard *pasteboard,
          const BatchObserver &observer, std::stop_token stop)
        : m_urls(urls)
        , m_options(options)
        , m_pasteboard(pasteboard)
        , m_observer(observer)
        , m_stop(std::move(stop))
        , m_writer(options.outputFolder, urls, options.maxPixelSize, writerEvents(observer))
    {
        m_promise.start();
    }

    static std::shared_ptr<Batch> make(const QList<QUrl> &urls, const ConversionOptions &options,
                                       Pasteboard *pasteboard, const BatchObserver &observer,
                                       std::stop_token stop)
    {
        auto batch = std::make_shared<Batch>(urls, options, pasteboard, observer, std::move(stop));
        batch->m_self = batch;
        return batch;
    }

    QFuture<ConversionResult> future() { return m_promise.future(); }
    qsizetype size() const { return m_urls.size(); }

    // One task per source; each takes the next source in the batch's order.
    void runTask()
    {
        plan();
        const qsizetype index = m_order[m_started.fetch_add(1)];
        const QUrl &url = m_urls[index];
        std::optional<ResizedImage> image;
        if (m_folderError || m_stop.stop_requested()) {
            // Nothing can be written, or the caller stopped the batch: it only counts.
        } else if (m_writer.hasStopped()) {
            if (m_observer.notSaved) {
                onMainThread([notSaved = m_observer.notSaved, url,
                              reason = QStringLiteral("not converted after a write failed (%1)")
                                           .arg(m_writer.writeError())] { notSaved(url, reason); });
            }
        } else {
            image = convert(url);
        }
        if (m_writer.settle(index, std::move(image)))
            finish();
    }

    // A batch of no sources: only the folder.
    void runEmpty()
    {
        plan();
        finish();
    }

private:
    // Done by the first task to run, on the pool: the output folder, then the order (the
    // headers are read there, never on the main thread).
    void plan()
    {
        std::call_once(m_planned, [this] {
            try {
                m_writer.createFolder();
                // A single file has no order to find: its header is read once, by its
                // conversion, not a second time here.
                if (m_urls.size() > 1)
                    m_order = conversionOrder(m_urls, m_options, m_stop);
            } catch (const FileSystemError &error) {
                m_folderError = error;
            } catch (const std::exception &) {
                // An exhausted machine: every file still gets its turn, in the given order.
            }
            if (m_order.size() != m_urls.size()) {
                m_order.clear();
                for (qsizetype index = 0; index < m_urls.size(); ++index)
                    m_order.append(index);
            }
        });
    }

    std::optional<ResizedImage> convert(const QUrl &url)
    {
        std::optional<ImageResizerError> error;
        std::optional<ResizedImage> image;
        try {
            image = ImageConverter::resizeImage(url, m_options);
        } catch (const ImageResizerError &failure) {
            error = failure;
        } catch (const std::exception &unexpected) {
            // A fault of ours or an exhausted machine, not a bad file: counted as a failed
            // file like any other, but worth a line in the log.
            qCWarning(lcEngine, "Converting %s failed unexpectedly: %s",
                      qUtf8Printable(url.toString()), unexpected.what());
            error = ImageResizerError::unreadable(url, QString::fromLocal8Bit(unexpected.what()));
        } catch (...) {
            qCWarning(lcEngine, "Converting %s failed unexpectedly",
                      qUtf8Printable(url.toString()));
            error = ImageResizerError::unreadable(url);
        }
        const qsizetype done = m_converted.fetch_add(1) + 1;
        if (error && m_observer.failed)
            onMainThread([failed = m_observer.failed, failure = *error] { failed(failure); });
        if (m_observer.progress) {
            onMainThread([progress = m_observer.progress, done, total = m_urls.size()] {
                progress(done, total);
            });
        }
        return image;
    }

    // On the worker that settled the last source.
    void finish()
    {
        if (m_folderError) {
            m_promise.setException(std::make_exception_ptr(*m_folderError));
            m_promise.finish();
            return;
        }
        const BatchWriter::Totals totals = m_writer.totals();
        ConversionResult result;
        result.savedCount = totals.savedCount;
        result.failedCount = qint64(m_urls.size()) - totals.savedCount;
        result.originalBytes = totals.originalBytes;
        result.outputBytes = totals.outputBytes;
        result.writeError = totals.writeError;
        if (m_pasteboard && m_writer.onlyImage()) {
            // The clipboard lives on the main thread; the batch ends once it is filled.
            onMainThread([self = m_self.lock(), result] {
                copyImageToPasteboard(*self->m_writer.onlyImage(), self->m_writer.onlyDestination(),
                                      *self->m_pasteboard);
                self->m_promise.addResult(result);
                self->m_promise.finish();
            });
            return;
        }
        m_promise.addResult(result);
        m_promise.finish();
    }

    const QList<QUrl> m_urls;
    const ConversionOptions m_options;
    Pasteboard *const m_pasteboard;
    const BatchObserver m_observer;
    const std::stop_token m_stop;
    BatchWriter m_writer;
    QPromise<ConversionResult> m_promise;
    std::weak_ptr<Batch> m_self;

    std::once_flag m_planned;
    std::optional<FileSystemError> m_folderError; // set once, by plan()
    QList<qsizetype> m_order;                     // set once, by plan()
    std::atomic<qsizetype> m_started{0};
    std::atomic<qsizetype> m_converted{0};
};

} // namespace

QFuture<ConversionResult> convertImages(const QList<QUrl> &urls, const ConversionOptions &options,
                                        Pasteboard *pasteboard, const BatchObserver &observer,
                                        std::stop_token stop)
{
    Q_ASSERT(QCoreApplication::instance());
    const std::shared_ptr<Batch> batch =
        Batch::make(urls, options, pasteboard, observer, std::move(stop));
    const int priority = nextBatchPriority();
    if (batch->size() == 0)
        conversionPool().start([batch] { batch->runEmpty(); }, priority);
    for (qsizetype i = 0; i < batch->size(); ++i)
        conversionPool().start([batch] { batch->runTask(); }, priority);
    return batch->future();
}

void waitForBatchWorkers()
{
    conversionPool().waitForDone();
}

QList<qsizetype> conversionOrder(const QList<QUrl> &urls, const ConversionOptions &options,
                                 std::stop_token stop)
{
    std::vector<std::pair<qint64, qsizetype>> costs;
    costs.reserve(size_t(urls.size()));
    // Files not looked at count as cheapest: after a stop none of them is converted anyway.
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const bool look = !stop.stop_requested();
        costs.emplace_back(look ? ImageConverter::estimatedCost(urls[i], options) : 0, i);
    }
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
    createOutputFolder(path);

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
