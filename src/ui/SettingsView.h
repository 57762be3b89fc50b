#pragma once

#include "ui/ViewServices.h"

#include <QWidget>

class AppUpdater;
class CaptionLabel;
class ElidedLabel;
class MoreMenu;
class QComboBox;
class QPushButton;
class ResizeSettings;
class SegmentedControl;
class SteppedSlider;

// The settings part of the popover: size presets and slider, quality slider, format, output
// folder, and the footer with Quit and the More menu. It keeps no state of its own: every
// control writes to the settings model at once and follows it when anything else changes it.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    // settings and updater must outlive the view.
    SettingsView(ResizeSettings &settings, AppUpdater &updater, ViewServices services,
                 QWidget *parent = nullptr);

    static constexpr qint64 minimumPixelSize = 64;
    static constexpr qint64 maximumPixelSize = 4096;
    static constexpr qint64 pixelSizeStep = 16;
    static constexpr qint64 minimumQuality = 10;
    static constexpr qint64 maximumQuality = 100;
    static constexpr qint64 qualityStep = 5;

private:
    QWidget *makeSizeSection();
    QWidget *makeQualitySection();
    QWidget *makeFormatRow();
    QWidget *makeOutputFolderSection();
    QWidget *makeFooter(AppUpdater &updater);
    QPushButton *makeIconButton(const QString &text, const QString &symbolName);

    void showPixelSize(qint64 pixels);
    void showQuality();
    void showOutputFolder(const QUrl &folder);

    void resetOutputFolder();
    void chooseOutputFolder();
    void openOutputFolder();

    ResizeSettings &m_settings;
    ViewServices m_services;

    SegmentedControl *m_presets = nullptr;
    SteppedSlider *m_sizeSlider = nullptr;
    CaptionLabel *m_sizeCaption = nullptr;
    SteppedSlider *m_qualitySlider = nullptr;
    CaptionLabel *m_qualityCaption = nullptr;
    QComboBox *m_format = nullptr;
    QPushButton *m_resetFolder = nullptr;
    ElidedLabel *m_folderPath = nullptr;
};
