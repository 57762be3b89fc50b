#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// "Version 2.0 is available" with an Update… button, shown in the popover while an update
// waits for the user. It only reports the press; starting the update is onUpdate's job.
class UpdateBanner : public QWidget
{
    Q_OBJECT

public:
    UpdateBanner(const QString &version, std::function<void()> onUpdate, QWidget *parent = nullptr);

    QString text() const;
    QPushButton *updateButton() const { return m_update; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void drawSymbol();

    QLabel *m_symbol;
    QLabel *m_text;
    QPushButton *m_update;
};
