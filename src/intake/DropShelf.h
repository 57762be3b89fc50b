#pragma once

#include "platform/time/Clock.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class ConversionStatus;
class DropShelfView;
class QPropertyAnimation;
class QWidget;
class WindowHints;

// The small floating window below the tray icon that image files can be dropped on while
// they are dragged anywhere on screen. After a drop it stays to show the job's progress and
// result until it is dismissed. Its window is built once and reused for every drag.
class DropShelf : public QObject
{
    Q_OBJECT

public:
    enum class State {
        hidden,        // not in use: unmapped, or fading out
        awaitingDrop,  // a drag is in progress and nothing was dropped yet
        showingResult, // files were dropped; shows the job until dismissed
    };
    Q_ENUM(State)

    using DropHandler = std::function<void(const QList<QUrl> &)>;

    static constexpr std::chrono::milliseconds fadeDuration{150};
    // How long the shelf waits after a drag ends elsewhere, so that a drop that was
    // released on it has time to arrive.
    static constexpr std::chrono::milliseconds gracePeriod{250};

    DropShelf(const ConversionStatus &status, WindowHints &hints, Clock &clock = Clock::system(),
              QObject *parent = nullptr);
    ~DropShelf() override;

    // Where dropped files go; nothing happens to them until it is set.
    void setOnDrop(DropHandler onDrop);

    // Shows the shelf centred just below anchor, the tray icon's rectangle in screen
    // coordinates, fading in where a compositor runs.
    void show(const QRect &anchorInScreenCoordinates);
    // The drag reported by the monitor is over. A shelf still waiting for a drop hides
    // itself after the grace period.
    void dragEnded();
    // The job's result has been shown long enough: a shelf that shows it goes away.
    void dismissResult();

    State state() const { return m_state; }
    QWidget &window();

private:
    void applyWindowHints();
    void acceptDrop(const QList<QUrl> &urls);
    void hide();
    void fade(qreal opacity, std::function<void()> completion = {});

    WindowHints &m_hints;
    Clock &m_clock;
    DropHandler m_onDrop;
    State m_state = State::hidden;
    bool m_compositing = false;
    std::unique_ptr<DropShelfView> m_view;
    QPropertyAnimation *m_fade;
    std::function<void()> m_fadeCompletion;
    // Every grace period started runs out; each re-checks the state when it does.
    std::map<quint64, std::unique_ptr<Clock::Timer>> m_graceTimers;
    quint64 m_nextGraceTimer = 0;
};
