/*
 * Makes a zero-size widget that screen readers see as a notification. The constructor installs the
 * accessible factory and leaves the widget hidden; announce() then hides it, sets the texts and
 * shows it, so that each call is a fresh appearance.
 */
#include "intake/SpokenNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

QAccessibleInterface *spokenNoticeAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("SpokenNotice")) {
        if (auto *notice = qobject_cast<SpokenNotice *>(object))
            return new QAccessibleWidget(notice, QAccessible::Notification);
    }
    // Null tells Qt to go on to its other factories for this object.
    return nullptr;
}

} // namespace

SpokenNotice::SpokenNotice(QWidget *parent)
    : QWidget(parent)
{
    // A static local's initialiser runs once, so further notices do not install the factory again.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(spokenNoticeAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void SpokenNotice::announce(const QString &text, const QString &detail)
{
    // Readers announce a notification as it appears, with the name and description it has.
    withdraw();
    setAccessibleDescription(detail);
    setAccessibleName(text);
    show();
}

void SpokenNotice::withdraw()
{
    hide();
}
