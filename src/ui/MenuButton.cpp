/*
 * Turns a list of items into a menu on each click and runs the chosen one. An item's index ties
 * the steps together: buildMenu() stores it in the entry, and performItem() uses it to find the
 * command again. The callbacks for check marks and enabled states are asked only while the menu is
 * built.
 */
#include "ui/MenuButton.h"

#include "platform/artwork/Artwork.h"

#include <QMenu>
#include <QPointer>

namespace {
constexpr int menuGap = 4;
}

MenuButton::MenuButton(const QString &title, const QString &systemImage, QList<Item> items,
                       QWidget *parent)
    : QPushButton(parent)
    , m_items(std::move(items))
{
    setIcon(Artwork::symbolIcon(systemImage, palette()));
    setToolTip(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &MenuButton::showMenu);
}

void MenuButton::setItems(QList<Item> items)
{
    m_items = std::move(items);
}

QMenu *MenuButton::buildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (int tag = 0; tag < m_items.size(); ++tag) {
        const auto *command = std::get_if<Command>(&m_items[tag]);
        if (!command) {
            // A separator uses up a tag too: for command, separator, command the entries get 0, 1
            // and 2, matching the indexes in m_items.
            menu->addSeparator()->setData(tag);
            continue;
        }
        QAction *entry = menu->addAction(command->title);
        entry->setData(tag);
        if (command->isOn) {
            entry->setCheckable(true);
            entry->setChecked(command->isOn());
        }
        entry->setEnabled(!command->isEnabled || command->isEnabled());
        // The entry looks its command up by tag when chosen, in the item list of that moment.
        const QPointer<MenuButton> self(this);
        // The menu may have another parent and outlive the button, hence the guarded pointer.
        connect(entry, &QAction::triggered, menu, [self, tag] {
            if (self)
                self->performItem(tag);
        });
    }
    return menu;
}

void MenuButton::showMenu()
{
    QMenu *menu = buildMenu(this);
    // popup() returns at once, while the menu is still open, so the menu has to delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(menuPosition());
    Q_EMIT menuShown(menu);
}

void MenuButton::performItem(int tag)
{
    if (tag < 0 || tag >= m_items.size())
        return;
    const auto *command = std::get_if<Command>(&m_items[tag]);
    if (!command || !command->action)
        return;
    // A copy: the action may replace the item list it came from.
    const std::function<void()> action = command->action;
    action();
}

QPoint MenuButton::menuPosition() const
{
    return mapToGlobal(QPoint(0, height() + menuGap));
}
