#pragma once

class DragData;

// What the icon answers a drag hovering over it: yes for a drag of image files, decided from
// the files it carries when it enters, and kept while it moves.
//
// Reading that list can fail at the moment the drag enters: Qt's drag sources, for one,
// hand it over only for the time of their latest move, and by the time our request reaches
// them the pointer may have moved on. So while the list could not be read (URLs offered but
// none came), the drag is followed, not taken: Qt delivers the moves and the drop only to a
// widget that accepted the entering, and the list is read again on each move, a few times at
// most, and at the drop.
class IconDragAnswer
{
public:
    // Each starts a new hover.
    void enter(const DragData &drag);
    void move(const DragData &drag);
    void leave();

    // Whether the icon takes the drag now: it is highlighted and the source may drop.
    bool takesDrag() const { return m_verdict == Verdict::images; }
    // Whether the entering is accepted, so that the moves and the drop still come.
    bool followsDrag() const { return m_verdict != Verdict::noImages; }

    // Reads of a list that came back empty, after the one on entering.
    static constexpr int maxRereads = 20;

private:
    enum class Verdict { images, noImages, unread };
    static Verdict verdictOn(const DragData &drag);

    Verdict m_verdict = Verdict::noImages;
    int m_rereadsLeft = 0;
};
