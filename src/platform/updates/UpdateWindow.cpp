/*
 * One reusable dialog for all stages of a check. Each show method calls present(), which replaces
 * the texts and removes the old buttons, and then adds the buttons of its own stage, so present()
 * has to come first. Buttons report a choice, if they carry one, and close the dialog;
 * QDialog::finished then runs the closed handler.
 */
#include "platform/updates/UpdateWindow.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString applicationName()
{
    return QGuiApplication::applicationDisplayName();
}

} // namespace

UpdateWindow::UpdateWindow(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Software Update"));
    // Not modal, so the application stays usable while a check runs or an update waits.
    setModal(false);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setTextFormat(Qt::PlainText);
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    m_heading->setFont(headingFont);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    // The message includes text from the feed; without this QLabel would guess the format and
    // might render markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);

    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("releaseNotes"));
    m_notes->setReadOnly(true);

    m_buttons = new QDialogButtonBox(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_message);
    // The notes alone stretch, so they take the extra height when the user enlarges the window.
    layout->addWidget(m_notes, 1);
    layout->addWidget(m_buttons);

    // finished also covers Escape and the window's own close button, so these end the session just
    // as the buttons do.
    connect(this, &QDialog::finished, this, [this] {
        if (m_handlers.closed)
            m_handlers.closed();
    });
}

void UpdateWindow::setHandlers(Handlers handlers)
{
    m_handlers = std::move(handlers);
}

void UpdateWindow::showChecking()
{
    present(QStringLiteral("Checking for updates…"), QString(), QString());
    addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
}

void UpdateWindow::showUpToDate(const QString &currentVersion)
{
    present(QStringLiteral("You're up to date!"),
            QStringLiteral("%1 %2 is currently the newest version available.")
                .arg(applicationName(), currentVersion),
            QString());
    addButton(QStringLiteral("OK"), QStringLiteral("okButton"))->setDefault(true);
}

void UpdateWindow::showUpdate(const UpdateItem &item, const QString &currentVersion)
{
    // Passing all values to one arg() call fills the places in a single pass, so a "%1" inside a
    // version text stays as it is.
    present(QStringLiteral("A new version of %1 is available!").arg(applicationName()),
            QStringLiteral("%1 %2 is now available (you have %3). Open its release page to "
                           "download it.")
                .arg(applicationName(), item.displayVersion, currentVersion),
            item.releaseNotes);
    addChoiceButton(QStringLiteral("Skip This Version"), QStringLiteral("skipButton"),
                    UpdateChoice::Skip);
    addChoiceButton(QStringLiteral("Remind Me Later"), QStringLiteral("remindLaterButton"),
                    UpdateChoice::RemindLater);
    // As the default button it answers the Enter key.
    addChoiceButton(QStringLiteral("Open Release Page"), QStringLiteral("installButton"),
                    UpdateChoice::Install)
        ->setDefault(true);
}

void UpdateWindow::showError(const QString &message)
{
    present(QStringLiteral("Update Error!"), message, QString());
    addButton(QStringLiteral("OK"), QStringLiteral("okButton"))->setDefault(true);
}

bool UpdateWindow::isShown() const
{
    // Stays true while the window is minimised or covered by others, so the driver still counts it
    // as open.
    return isVisible();
}

void UpdateWindow::close()
{
    // Qualified, because a plain close() would call this method again.
    QDialog::close();
}

void UpdateWindow::present(const QString &heading, const QString &message, const QString &notes)
{
    m_heading->setText(heading);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_notes->setPlainText(notes);
    // Stages without notes hide the box instead of showing it empty.
    m_notes->setVisible(!notes.isEmpty());
    // Deletes the previous stage's buttons, so a pointer from addButton() is good only until the
    // next present().
    m_buttons->clear();
    // After the texts and visibility are set, so the size fits what is shown; the buttons are
    // added later.
    adjustSize();
    show();
    raise();
    activateWindow();
}

QPushButton *UpdateWindow::addButton(const QString &text, const QString &objectName)
{
    // The role affects only the button's placement here: the box's accepted signal is not
    // connected, and the click itself closes the window.
    QPushButton *button = m_buttons->addButton(text, QDialogButtonBox::AcceptRole);
    button->setObjectName(objectName);
    connect(button, &QPushButton::clicked, this, &UpdateWindow::close);
    return button;
}

QPushButton *UpdateWindow::addChoiceButton(const QString &text, const QString &objectName,
                                           UpdateChoice choice)
{
    QPushButton *button = m_buttons->addButton(text, QDialogButtonBox::ActionRole);
    button->setObjectName(objectName);
    connect(button, &QPushButton::clicked, this, [this, choice] {
        // The choice must go out before close(): closing runs the driver's closed handler, which
        // drops the pending reply, and the choice would be lost.
        if (m_handlers.choice)
            m_handlers.choice(choice);
        close();
    });
    return button;
}
