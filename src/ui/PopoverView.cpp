#include "ui/PopoverView.h"

#include "platform/desktop/ApplicationActivation.h"
#include "platform/observation/Observation.h"
#include "platform/updates/UpdateController.h"
#include "platform/updates/Updater.h"
#include "ui/SettingsView.h"
#include "ui/UpdateBanner.h"
#include "updates/AppUpdater.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

PopoverView::PopoverView(ResizeSettings &settings, const ConversionStatus &status,
                         AppUpdater &updater, DropZoneView::DropHandler onDrop,
                         std::function<void()> onClose, QWidget *parent, ViewServices services)
    : QWidget(parent)
    , m_updater(updater)
    , m_onClose(std::move(onClose))
    , m_paste(services.paste)
    , m_stack(new QVBoxLayout(this))
    , m_dropZone(new DropZoneView(status, QStringLiteral("Drop images or click to choose"),
                                  std::move(onDrop), this))
{
    m_dropZone->setFileChooser(services.chooseImageFiles);
    m_settingsView = new SettingsView(settings, updater, std::move(services), this);

    setFixedWidth(fixedWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    // The style's standard content margins stay as they are.
    m_stack->setSpacing(spacing);
    m_stack->addWidget(m_dropZone);
    m_stack->addWidget(m_settingsView);

    observe(&updater, &AppUpdater::pendingVersion, &AppUpdater::pendingVersionChanged, this,
            [this](const std::optional<QString> &version) { showUpdate(version); });
}

UpdateBanner *PopoverView::updateBanner() const
{
    return m_banner;
}

void PopoverView::showUpdate(const std::optional<QString> &version)
{
    // Rebuilt on every change, so the banner always names the current version; absent, it
    // leaves no gap.
    delete m_banner;
    if (version) {
        auto *banner = new UpdateBanner(
            *version,
            [this] {
                activateApplication(window()->windowHandle());
                m_updater.controller()->updater()->checkForUpdates();
            },
            this);
        m_banner = banner;
        m_stack->insertWidget(1, banner);
        // Made after the settings, it would come last in the tab order; it sits second.
        setTabOrder(m_dropZone, banner->updateButton());
    }
    // The height follows the content while the popover is open.
    if (window()->isVisible())
        window()->adjustSize();
}

void PopoverView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_onClose)
            m_onClose();
        return;
    }
    // A child that pastes text itself takes the key first.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        if (m_paste)
            m_paste();
        return;
    }
    QWidget::keyPressEvent(event);
}
