#pragma once

#include <QList>
#include <QPushButton>

#include <functional>
#include <variant>

class QMenu;

// An icon-only push button that pops up a menu built anew from its items on every click,
// so check marks and enabled states are read at the moment the menu opens. The menu opens
// under the button, its left edge at the button's, 4 px below it.
class MenuButton : public QPushButton
{
    Q_OBJECT

public:
    struct Command
    {
        QString title;
        std::function<bool()> isOn;      // none: the entry never shows a check mark
        std::function<bool()> isEnabled; // none: always enabled
        std::function<void()> action;
    };
    struct Separator
    {
    };
    using Item = std::variant<Command, Separator>;

    // title is the tooltip and the accessible name; systemImage names the symbol shown.
    MenuButton(const QString &title, const QString &systemImage, QList<Item> items,
               QWidget *parent = nullptr);

    const QList<Item> &items() const { return m_items; }
    void setItems(QList<Item> items);

    // A fresh menu from the items as they are now; the caller owns it. Each entry's tag (its
    // data) is its index among all items, separators included.
    QMenu *buildMenu(QWidget *parent = nullptr);

    // Builds the menu and pops it up below the button.
    void showMenu();

    // Runs the command at index tag; nothing for a separator or an index out of range.
    void performItem(int tag);

    // Where the menu's top-left corner goes, in global coordinates.
    QPoint menuPosition() const;

Q_SIGNALS:
    void menuShown(QMenu *menu);

private:
    QList<Item> m_items;
};
