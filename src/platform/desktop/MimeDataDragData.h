#pragma once

#include "platform/desktop/DragData.h"

class QMimeData;

// DragData over a QMimeData, as a drop event or the clipboard hands it over.
class MimeDataDragData final : public DragData
{
public:
    explicit MimeDataDragData(const QMimeData *mimeData)
        : m_mimeData(mimeData)
    {}
    std::optional<QList<QUrl>> urls() const override;

private:
    const QMimeData *m_mimeData;
};
