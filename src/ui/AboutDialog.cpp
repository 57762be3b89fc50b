/*
 * Stacks icon, name and text lines above a Close button, and lets showFor() reuse the window while
 * it is open. The constructor fills the layout from top to bottom, so the order of its calls is
 * the order on screen. Closing deletes the dialog, and the next showFor() builds another.
 */
#include "ui/AboutDialog.h"

#include "platform/artwork/Artwork.h"
#include "platform/desktop/ApplicationActivation.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Dropkiln"));
    setWindowIcon(Artwork::applicationIcon());

    auto *icon = new QLabel(this);
    icon->setPixmap(Artwork::applicationIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);

    auto *name = new QLabel(QStringLiteral("Dropkiln"), this);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);

    auto *stack = new QVBoxLayout(this);
    stack->addWidget(icon);
    stack->addWidget(name);
    auto addLine = [&](const QString &text, Qt::TextFormat format = Qt::PlainText) {
        auto *line = new QLabel(text, this);
        line->setTextFormat(format);
        line->setAlignment(Qt::AlignCenter);
        // Only the link takes the keyboard focus: plain lines would be Tab stops where
        // nothing can be done.
        line->setTextInteractionFlags(format == Qt::RichText ? Qt::TextBrowserInteraction
                                                             : Qt::TextSelectableByMouse);
        line->setOpenExternalLinks(true);
        stack->addWidget(line);
    };
    addLine(QStringLiteral("Version " DROPKILN_VERSION));
    addLine(QStringLiteral("Drop images, get them smaller"));
    // An empty licence or home page leaves its line out, rather than a label with nothing after
    // it.
    if (!QStringLiteral(DROPKILN_LICENSE).isEmpty())
        addLine(QStringLiteral("Licence: " DROPKILN_LICENSE));
    if (!QStringLiteral(DROPKILN_HOMEPAGE_URL).isEmpty())
        addLine(
            QStringLiteral("<a href=\"" DROPKILN_HOMEPAGE_URL "\">" DROPKILN_HOMEPAGE_URL "</a>"),
            Qt::RichText);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box reports it as rejected(), and it ends the dialog as
    // Escape does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    stack->addWidget(buttons);
    stack->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutDialog::showFor(QWidget *)
{
    // Its own window, not a child of the popover, so it stays when the popover closes.
    static QPointer<AboutDialog> open;
    // QPointer turns null when WA_DeleteOnClose has deleted the dialog, so a stale pointer is
    // never shown again.
    if (!open) {
        open = new AboutDialog();
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Shown first: windowHandle() has a native window to return only once show() has created it.
    open->show();
    activateApplication(open->windowHandle());
}
