#include "ui/AboutDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Tab stops only at what a keyboard user can act on (the plain lines are for reading and
// stay readable by screen readers as labels), and Escape closes the dialog.
TEST(AboutDialogTest, tabReachesOnlyControlsAndEscapeCloses)
{
    AboutDialog dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    // Close, and the home page link where the build has one.
    QStringList plainStops;
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        const auto *label = qobject_cast<QLabel *>(focused);
        const auto *button = qobject_cast<QPushButton *>(focused);
        if (!(button && button->text() == u"Close"_s) &&
            !(label && label->textFormat() == Qt::RichText))
            plainStops.append(
                QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name));
    }
    EXPECT_TRUE(plainStops.isEmpty()) << plainStops.join(u" | "_s).toStdString();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
