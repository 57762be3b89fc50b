#include "intake/DropShelf.h"

#include "intake/DropShelfView.h"
#include "intake/ShelfPlacement.h"
#include "platform/desktop/WindowHints.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWindow>

DropShelf::DropShelf(const ConversionStatus &status, WindowHints &hints, Clock &clock,
                     QObject *parent)
    : QObject(parent)
    , m_hints(hints)
    , m_clock(clock)
{
    QPointer<DropShelf> self(this);
    m_view = std::make_unique<DropShelfView>(status, [self](const QList<QUrl> &urls) {
        if (self)
            self->acceptDrop(urls);
    });
    // A floating tool window that never takes focus from the program the drag comes from.
    // Unmanaged where the window manager would place it elsewhere than below the icon.
    m_view->setWindowFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
        Qt::WindowDoesNotAcceptFocus |
        (hints.placesWindowsItself() ? Qt::X11BypassWindowManagerHint : Qt::WindowFlags()));
    m_view->setAttribute(Qt::WA_ShowWithoutActivating);
    // An alpha channel from the start: the visual is chosen when the window is created, and
    // a compositor may come or go between two drags.
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setWindowTitle(tr("Dropkiln drop shelf"));
    m_view->adjustSize();
    m_view->setFixedHeight(m_view->height());
    m_view->winId();

    m_fade = new QPropertyAnimation(m_view.get(), "windowOpacity", this);
    m_fade->setDuration(static_cast<int>(fadeDuration.count()));
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (const auto completion = std::exchange(m_fadeCompletion, nullptr))
            completion();
    });
}

DropShelf::~DropShelf()
{
    // The animation outlives the window it animates by a moment.
    m_fade->stop();
}

void DropShelf::setOnDrop(DropHandler onDrop)
{
    m_onDrop = std::move(onDrop);
}

QWidget &DropShelf::window()
{
    return *m_view;
}

void DropShelf::show(const QRect &anchorInScreenCoordinates)
{
    m_view->move(ShelfPlacement::position(anchorInScreenCoordinates, m_view->size(),
                                          ShelfPlacement::currentScreens()));
    m_state = State::awaitingDrop;
    // Asked at each show: a compositor may have started or stopped since the last drag.
    m_compositing = m_hints.isCompositing();
    m_view->setTranslucent(m_compositing);
    // A shelf still on screen (showing a result, or fading out) is neither made
    // transparent again nor re-mapped: it fades back from where it is.
    if (!m_view->isVisible()) {
        applyWindowHints();
        m_view->setWindowOpacity(m_compositing ? 0.0 : 1.0);
        m_view->show();
        m_view->raise();
    }
    fade(1.0);
}

// The window manager forgets a window's state and desktop when the window is withdrawn, so
// they are asked for again before every map, not only the first.
void DropShelf::applyWindowHints()
{
    if (QWindow *window = m_view->windowHandle()) {
        m_hints.setRole(*window, QStringLiteral("drop-shelf"));
        m_hints.setSkipTaskbarAndPager(*window);
        m_hints.setOnAllDesktops(*window);
    }
}

void DropShelf::dragEnded()
{
    if (m_state != State::awaitingDrop)
        return;
    const quint64 id = m_nextGraceTimer++;
    m_graceTimers[id] = m_clock.startTimer(gracePeriod, [this, id] {
        const auto finished = m_graceTimers.extract(id);
        // A drop during the grace period has moved the shelf on: then it stays.
        if (m_state == State::awaitingDrop)
            hide();
    });
}

void DropShelf::dismissResult()
{
    if (m_state == State::showingResult)
        hide();
}

void DropShelf::acceptDrop(const QList<QUrl> &urls)
{
    m_state = State::showingResult;
    fade(1.0);
    if (m_onDrop)
        m_onDrop(urls);
}

void DropShelf::hide()
{
    m_state = State::hidden;
    fade(0.0, [this] {
        // A show or a drop during the fade-out keeps the shelf on screen.
        if (m_state == State::hidden)
            m_view->hide();
    });
}

void DropShelf::fade(qreal opacity, std::function<void()> completion)
{
    m_fade->stop();
    if (!m_compositing) {
        // Nothing draws opacity without a compositor: the change is immediate.
        m_fadeCompletion = nullptr;
        m_view->setWindowOpacity(opacity);
        if (completion)
            completion();
        return;
    }
    m_fadeCompletion = std::move(completion);
    m_fade->setStartValue(m_view->windowOpacity());
    m_fade->setEndValue(opacity);
    m_fade->start();
}
