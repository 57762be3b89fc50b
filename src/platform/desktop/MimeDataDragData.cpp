/*
 * Yields the QMimeData's URLs, or nothing when null or without any.
 */
#include "platform/desktop/MimeDataDragData.h"

#include <QMimeData>

std::optional<QList<QUrl>> MimeDataDragData::urls() const
{
    if (!m_mimeData || !m_mimeData->hasUrls())
        return std::nullopt;
    return m_mimeData->urls();
}
