#pragma once

#include <QDialog>

// Icon, name, version, licence and home page of the application.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // Brings the one About dialog to the front, opening it first when it is not open.
    static void showFor(QWidget *parent);
};
