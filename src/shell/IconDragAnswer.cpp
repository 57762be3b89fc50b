#include "shell/IconDragAnswer.h"

#include "engine/ImageConverter.h"
#include "platform/desktop/DragData.h"

void IconDragAnswer::enter(const DragData &drag)
{
    m_verdict = verdictOn(drag);
    m_rereadsLeft = maxRereads;
}

void IconDragAnswer::move(const DragData &drag)
{
    if (m_verdict != Verdict::unread)
        return;
    if (m_rereadsLeft == 0) {
        // The list never came: stop following a drag that cannot be read.
        m_verdict = Verdict::noImages;
        return;
    }
    --m_rereadsLeft;
    m_verdict = verdictOn(drag);
}

void IconDragAnswer::leave()
{
    m_verdict = Verdict::noImages;
    m_rereadsLeft = 0;
}

IconDragAnswer::Verdict IconDragAnswer::verdictOn(const DragData &drag)
{
    const std::optional<QList<QUrl>> urls = drag.urls();
    if (!urls)
        return Verdict::noImages;
    if (urls->isEmpty())
        return Verdict::unread;
    // One read: each asks the drag source again.
    return ImageConverter::imageFileURLs(*urls).isEmpty() ? Verdict::noImages : Verdict::images;
}
