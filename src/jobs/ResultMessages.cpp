/*
 * Turns a batch's totals into the phase shown to the user. A write failure with nothing saved is
 * settled first; otherwise the counts choose the headline. The byte totals matter only on full
 * success, where they form the detail line.
 */
#include "jobs/ResultMessages.h"

#include "platform/bytes/ByteCount.h"

#include <cmath>

Phase resultPhase(qint64 savedCount, qint64 failedCount, qint64 originalBytes, qint64 outputBytes)
{
    const qint64 total = savedCount + failedCount;
    // An empty batch, with both counts 0, also lands here and gets the plural text.
    if (savedCount == 0) {
        return Phase::failed(total == 1 ? QStringLiteral("Couldn't read the image")
                                        : QStringLiteral("Couldn't read the images"));
    }
    if (failedCount <= 0) {
        const QString message = total == 1 ? QStringLiteral("Saved and copied to clipboard")
                                           : QStringLiteral("Saved %1 images").arg(total);
        return Phase::succeeded(message, sizeSummary(originalBytes, outputBytes));
    }
    // Files that were saved do not soften this: 2 saved and 1 failed gives a failed phase reading
    // "1 of 3 images failed".
    return Phase::failed(QStringLiteral("%1 of %2 images failed")
                             .arg(QString::number(failedCount), QString::number(total)));
}

Phase resultPhase(const ConversionResult &result)
{
    // Once something was saved, the write error is ignored here and the counts decide.
    if (result.savedCount == 0 && !result.writeError.isEmpty())
        return Phase::failed(couldNotSaveMessage());
    return resultPhase(result.savedCount, result.failedCount, result.originalBytes,
                       result.outputBytes);
}

QString sizeSummary(qint64 originalBytes, qint64 outputBytes)
{
    QString summary =
        formatByteCount(originalBytes) + QStringLiteral(" \u2192 ") + formatByteCount(outputBytes);
    if (const std::optional<QString> change = percentChange(originalBytes, outputBytes))
        summary += QStringLiteral(" \u00B7 ") + *change;
    return summary;
}

std::optional<QString> percentChange(qint64 originalBytes, qint64 outputBytes)
{
    if (originalBytes <= 0)
        return std::nullopt;
    // In doubles throughout, so the difference of two huge totals cannot overflow.
    const double change = (static_cast<double>(outputBytes) - static_cast<double>(originalBytes)) /
                          static_cast<double>(originalBytes) * 100.0;
    // From 100 bytes, 1099 gives +999% while 1100 gives nothing. The limit also keeps the cast to
    // int below in range.
    if (!(change < 1000.0))
        return std::nullopt;

    int percent = -100;
    if (outputBytes > 0) {
        // std::round takes halves away from zero; anything left of the output is not -100 %.
        percent = std::max(static_cast<int>(std::round(change)), -99);
        // Growth from 1000 to 1004 bytes is 0.4 %, which rounds to 0 and takes no sign. Shrinking
        // from 1000 to 1 is -99.9 %, which would round to -100 and is held at -99.
        if (percent == 0)
            return QStringLiteral("0%");
    }
    const QString sign = percent < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
    return sign + QString::number(std::abs(percent)) + u'%';
}

QString couldNotSaveMessage()
{
    return QStringLiteral("Couldn't save the images");
}
