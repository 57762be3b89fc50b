/*
 * Shows the conversion status and collects image files, by drop or through a file chooser, for one
 * handler. Phase changes arrive through the observer set up in the constructor and end in
 * showPhase, which stores the content, fills the labels, informs screen readers and recolours.
 * Mouse, keyboard and the accessible press action meet in chooseFiles, while drops go to the
 * handler directly. The drag state in m_targeted and the stored content feed applyColors, and
 * painting reads the drag and focus flags. The chooser and the handler run foreign code, so the
 * members touch nothing of the view after calling them, unless they have checked that it still
 * exists.
 */
#include "intake/DropZoneView.h"

#include "engine/ImageConverter.h"
#include "intake/FittedTextLabel.h"
#include "intake/ImageFileChooser.h"
#include "intake/SpokenNotice.h"
#include "jobs/ConversionStatus.h"
#include "platform/artwork/Artwork.h"
#include "platform/artwork/PaletteColors.h"
#include "platform/desktop/ApplicationActivation.h"
#include "platform/observation/Observation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr qreal cornerRadius = 10;
constexpr qreal strokeWidth = 1.5;
constexpr int minimumZoneHeight = 96;
constexpr int stackSpacing = 6;
constexpr int contentMargin = 12;
constexpr qreal captionScale = 0.85;
// Applies on top of captionScale: a 10 pt label font becomes an 8.5 pt caption, which may shrink
// to 6.8 pt before the detail is cut off.
constexpr qreal detailMinimumScale = 0.8;

// Screen readers see the zone as the push button it behaves like.
class DropZoneAccessible final : public QAccessibleWidget
{
public:
    explicit DropZoneAccessible(DropZoneView *zone)
        : QAccessibleWidget(zone, QAccessible::Button)
    {}

    QStringList actionNames() const override
    {
        // Press comes first and is handled in doAction below; the inherited actions stay available
        // and go back to the base class there.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            static_cast<DropZoneView *>(widget())->chooseFiles();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks installed factories with the class names of an object, from its own class up through its
// bases. Returning null for other names leaves those objects to other factories. The qobject_cast
// is what makes the static_cast in doAction valid.
QAccessibleInterface *dropZoneAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("DropZoneView"))
        if (auto *zone = qobject_cast<DropZoneView *>(object))
            return new DropZoneAccessible(zone);
    return nullptr;
}

} // namespace

DropZoneView::DropZoneView(const ConversionStatus &status, const QString &idleMessage,
                           DropHandler onDrop, QWidget *parent)
    : QWidget(parent)
    , m_idleMessage(idleMessage)
    , m_onDrop(std::move(onDrop))
    , m_chooseFiles(chooseImageFiles)
    , m_symbol(new QLabel(this))
    , m_headline(new QLabel(this))
    , m_detail(new FittedTextLabel(this))
    , m_result(new SpokenNotice(this))
{
    // The initialiser of a local static runs once, so the factory is installed with the first zone
    // and later zones skip it.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(dropZoneAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    setAcceptDrops(true);
    // Focus comes by Tab and not by a click, so clicking the zone does not take the focus from
    // another widget.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // The height hint is a floor: the zone may grow beyond it but is not squeezed below it by the
    // layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    m_symbol->setObjectName(QStringLiteral("symbol"));
    m_symbol->setAlignment(Qt::AlignCenter);
    m_headline->setObjectName(QStringLiteral("headline"));
    m_headline->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_headline->setWordWrap(true);
    // Phase messages are shown literally; without this a label guesses the format and could read
    // characters such as < as markup.
    m_headline->setTextFormat(Qt::PlainText);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_detail->setMinimumScale(detailMinimumScale);
    m_detail->setTabularDigits(true);
    m_detail->setTextOpacity(0.8);
    QFont caption = m_detail->font();
    caption.setPointSizeF(caption.pointSizeF() * captionScale);
    m_detail->setFont(caption);
    // The labels only show; clicks and drops belong to the zone.
    for (QWidget *child : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_headline),
                           static_cast<QWidget *>(m_detail)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(contentMargin, contentMargin, contentMargin, contentMargin);
    stack->setSpacing(stackSpacing);
    // This stretch and the one at the end share the spare height, which keeps the block of labels
    // vertically centred.
    stack->addStretch();
    stack->addWidget(m_symbol);
    stack->addWidget(m_headline);
    stack->addWidget(m_detail);
    stack->addStretch();

    // Subscribed last, because the handler writes to the labels and to m_result, which must be set
    // up by the time it runs.
    observe(&status, &ConversionStatus::phase, &ConversionStatus::phaseChanged, this,
            [this](const Phase &phase) { showPhase(phase); });
}

void DropZoneView::setFileChooser(FileChooser chooser)
{
    // Replaces the default dialog. An empty function is allowed: chooseFiles then treats it like a
    // cancelled choice.
    m_chooseFiles = std::move(chooser);
}

void DropZoneView::chooseFiles()
{
    activateApplication(window()->windowHandle());
    // The dialog runs its own event loop, during which this view may be destroyed.
    const QPointer<DropZoneView> self(this);
    const QList<QUrl> chosen = m_chooseFiles ? m_chooseFiles(this) : QList<QUrl>();
    // The order matters: self is tested first, so m_onDrop is not read from a view that was
    // destroyed while the chooser ran.
    if (!self || chosen.isEmpty() || !m_onDrop)
        return;
    m_onDrop(chosen);
}

void DropZoneView::showPhase(const Phase &phase)
{
    // Stored before anything else, since applyColors at the end draws the symbol named in it.
    m_content = DropZoneContent::forPhase(phase, m_idleMessage);
    m_headline->setText(m_content.headline);
    m_detail->setText(m_content.detail.value_or(QString()));
    // Visibility follows the presence of a detail, not its text. A hidden label gives up its row
    // in the layout, while an empty but present detail keeps it.
    m_detail->setVisible(m_content.detail.has_value());
    // Each sends its change to screen readers; the description goes first, so a reader told
    // of the new name (the result) reads the matching detail with it.
    setAccessibleDescription(m_content.detail.value_or(QString()));
    setAccessibleName(m_content.headline);
    // Readers speak the focused zone's new name themselves; anywhere else the result needs
    // the notification. Only a zone on screen shows one, so a hidden zone never repeats it.
    const bool isResult =
        phase.kind() == Phase::Kind::succeeded || phase.kind() == Phase::Kind::failed;
    if (isResult && !hasFocus())
        m_result->announce(m_content.headline, m_content.detail.value_or(QString()));
    else
        m_result->withdraw();
    applyColors();
}

// The side of the square symbol in logical pixels: a font height of 17 gives 35.7, rounded to 36.
// The screen's pixel ratio is passed separately when the symbol is drawn.
int DropZoneView::symbolSize() const
{
    // About the size of a title's text, as the status symbol is meant to read.
    return qRound(fontMetrics().height() * 2.1);
}

// The colour is baked into the symbol's pixmap and the label palettes, so this must run again
// whenever the symbol, the drag state, the palette, the style or the font changes.
void DropZoneView::applyColors()
{
    const QColor foreground =
        m_targeted ? PaletteColors::accent(palette()) : PaletteColors::secondary(palette());
    for (QWidget *label : {static_cast<QWidget *>(m_headline), static_cast<QWidget *>(m_detail)}) {
        // Copying the label's palette keeps its other roles. Only the children's palettes are set,
        // not the zone's own, so changeEvent is not entered again from here.
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, foreground);
        label->setPalette(labelPalette);
    }
    const int size = symbolSize();
    m_symbol->setPixmap(Artwork::symbolPixmap(m_content.symbolName, QSize(size, size), foreground,
                                              devicePixelRatioF()));
    // The zone's own fill and outline depend on the same state but are drawn in paintEvent.
    update();
}

void DropZoneView::setTargeted(bool targeted)
{
    // Repeated calls with the same state must not render the symbol again.
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    applyColors();
}

QSize DropZoneView::sizeHint() const
{
    // Only the height is raised, to at least 96; the width of 0 leaves the layout's own width as
    // it is.
    return QWidget::sizeHint().expandedTo(QSize(0, minimumZoneHeight));
}

QSize DropZoneView::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(QSize(0, minimumZoneHeight));
}

void DropZoneView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();

    // The outline is drawn inside the edge: inset by half the line width.
    const qreal inset = strokeWidth / 2;
    const QRectF outline = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    // The path runs along the middle of the line, so its radius is 10 - 0.75 = 9.25; the outer
    // edge of the line then curves with the full radius of 10.
    shape.addRoundedRect(outline, cornerRadius - inset, cornerRadius - inset);

    painter.fillPath(shape, m_targeted
                                ? PaletteColors::withOpacity(PaletteColors::accent(colors), 0.12)
                                : PaletteColors::withOpacity(PaletteColors::primary(colors), 0.04));

    const bool accented = m_targeted || (m_showsFocus && hasFocus());
    // At a width of 1.5 the pattern below becomes 4 units on and about 2.67 off, which is 6 and 4
    // pixels.
    QPen dashes(accented ? PaletteColors::accent(colors)
                         : PaletteColors::withOpacity(PaletteColors::secondary(colors), 0.5),
                strokeWidth);
    // Dash lengths are in units of the line width: 6 on, 4 off.
    dashes.setDashPattern({6 / strokeWidth, 4 / strokeWidth});
    dashes.setDashOffset(0);
    // Flat caps keep those lengths. Square ones would add 0.75 to both ends of a dash and leave
    // gaps of 2.5 instead of 4.
    dashes.setCapStyle(Qt::FlatCap);
    dashes.setJoinStyle(Qt::MiterJoin);
    dashes.setMiterLimit(10);
    painter.strokePath(shape, dashes);
}

void DropZoneView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A font change counts too, because the symbol's size is taken from the font's height.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        applyColors();
}

void DropZoneView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Remembered until the release, so a release whose press began elsewhere does not open the
    // chooser.
    m_pressed = true;
    event->accept();
}

void DropZoneView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Like a button: the click counts only when released over the zone.
    const bool clicked = m_pressed && rect().contains(event->position().toPoint());
    // Reset and accepted before chooseFiles, whose nested event loop may deliver more events or
    // destroy the view. Nothing may use a member after that call.
    m_pressed = false;
    event->accept();
    if (clicked)
        chooseFiles();
}

void DropZoneView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted first, since the view may be gone when chooseFiles returns.
        event->accept();
        chooseFiles();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void DropZoneView::focusInEvent(QFocusEvent *event)
{
    // A ring only when the keyboard brought focus here, not whenever the window opens.
    m_showsFocus = event->reason() == Qt::TabFocusReason ||
                   event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void DropZoneView::focusOutEvent(QFocusEvent *event)
{
    m_showsFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void DropZoneView::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL drag highlights the zone; only the drop looks at what the files are.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Without accepting the enter event, Qt would send the zone neither the later moves nor the
    // drop.
    event->acceptProposedAction();
    setTargeted(true);
}

void DropZoneView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void DropZoneView::dropEvent(QDropEvent *event)
{
    // No leave event follows a drop, so the highlight has to be cleared here, also when the drop
    // is refused.
    setTargeted(false);
    // In a mixed drop only the URLs that come back from this call are passed on; if none do, the
    // drop is refused and the handler is not called.
    const QList<QUrl> images = ImageConverter::imageFileURLs(event->mimeData()->urls());
    if (images.isEmpty()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (m_onDrop)
        m_onDrop(images);
}
