#pragma once

#include "intake/DropZoneView.h"
#include "ui/ViewServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppUpdater;
class ConversionStatus;
class QVBoxLayout;
class ResizeSettings;
class SettingsView;
class UpdateBanner;

// The popover's content: the drop zone, the update banner while an update waits, and the
// settings, 320 px wide whatever the settings show. Escape asks the host to close it; Ctrl+V
// pastes an image.
class PopoverView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int fixedWidth = 320;
    static constexpr int spacing = 16;

    // The models must outlive the view. services defaults to the real desktop.
    PopoverView(ResizeSettings &settings, const ConversionStatus &status, AppUpdater &updater,
                DropZoneView::DropHandler onDrop, std::function<void()> onClose,
                QWidget *parent = nullptr, ViewServices services = ViewServices());

    DropZoneView *dropZone() const { return m_dropZone; }
    UpdateBanner *updateBanner() const;
    SettingsView *settingsView() const { return m_settingsView; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showUpdate(const std::optional<QString> &version);

    AppUpdater &m_updater;
    std::function<void()> m_onClose;
    std::function<void()> m_paste;
    QVBoxLayout *m_stack;
    DropZoneView *m_dropZone;
    QPointer<UpdateBanner> m_banner;
    SettingsView *m_settingsView;
};
