#pragma once

#include "platform/updates/UpdatePresenter.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The update framework's own small window: "checking", "up to date", a found update with
// its release notes and three choices, or an error in plain words. Modeless; one window is
// reused for the whole session. Feed text is always shown as plain text.
class UpdateWindow final : public QDialog, public UpdatePresenter
{
    Q_OBJECT

public:
    explicit UpdateWindow(QWidget *parent = nullptr);

    void setHandlers(Handlers handlers) override;
    void showChecking() override;
    void showUpToDate(const QString &currentVersion) override;
    void showUpdate(const UpdateItem &item, const QString &currentVersion) override;
    void showError(const QString &message) override;
    bool isShown() const override;
    void close() override;

private:
    void present(const QString &heading, const QString &message, const QString &notes);
    QPushButton *addButton(const QString &text, const QString &objectName);
    QPushButton *addChoiceButton(const QString &text, const QString &objectName,
                                 UpdateChoice choice);

    Handlers m_handlers;
    QLabel *m_heading = nullptr;
    QLabel *m_message = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
