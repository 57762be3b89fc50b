/*
 * Builds the settings column and ties its controls to the ResizeSettings model in both directions.
 * A user's choice goes from the control's signal into a model setter, and the model's change
 * signal comes back through a show method that updates the controls, so a change made elsewhere
 * takes the same way in. The show methods use widget pointers that the make methods fill in, so
 * the sections must be built before the observers are attached. Desktop actions go through the
 * callbacks in m_services, which are checked before each call because they may be empty.
 */
#include "ui/SettingsView.h"

#include "platform/artwork/Artwork.h"
#include "platform/desktop/ApplicationActivation.h"
#include "platform/observation/Observation.h"
#include "settings/ResizePreset.h"
#include "settings/ResizeSettings.h"
#include "ui/CaptionLabel.h"
#include "ui/ElidedLabel.h"
#include "ui/MoreMenu.h"
#include "ui/OutputFormatLabels.h"
#include "ui/SegmentedControl.h"
#include "ui/SteppedSlider.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The gap between sections equals PopoverView::spacing, so the settings continue the popover's
// rhythm; the two smaller gaps bind a section's own lines together.
constexpr int sectionSpacing = 16;
constexpr int controlSpacing = 8;
constexpr int folderSpacing = 4;

// Zero margins keep nested sections flush with one another: the outer margin belongs to the
// popover's layout, and each level would otherwise add its own.
QVBoxLayout *stackIn(QWidget *section, int spacing)
{
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// Unlike stackIn, this leaves the gap between items to the style.
QHBoxLayout *rowIn(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

// services is moved into m_services, so everything after the initialiser list has to use the
// member.
SettingsView::SettingsView(ResizeSettings &settings, AppUpdater &updater, ViewServices services,
                           QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_services(std::move(services))
{
    auto *stack = stackIn(this, sectionSpacing);
    stack->addWidget(makeSizeSection());
    stack->addWidget(makeQualitySection());
    stack->addWidget(makeFormatRow());
    stack->addWidget(makeOutputFolderSection());
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    stack->addWidget(makeFooter(updater));

    observe(&m_settings, &ResizeSettings::maxPixelSize, &ResizeSettings::maxPixelSizeChanged, this,
            [this](qint64 pixels) { showPixelSize(pixels); });
    // The handler ignores the new percentage, because showQuality reads both the quality and the
    // format from the model.
    observe(&m_settings, &ResizeSettings::qualityPercent, &ResizeSettings::qualityPercentChanged,
            this, [this](qint64) { showQuality(); });
    observe(&m_settings, &ResizeSettings::outputFormat, &ResizeSettings::outputFormatChanged, this,
            [this](OutputFormat format) {
                // The picker was filled in allCases() order, so the position there is the entry's
                // index; a format not in the list gives -1, which clears the selection. Setting
                // the index from code doesn't emit activated, so nothing is written back to the
                // model.
                m_format->setCurrentIndex(int(OutputFormats::allCases().indexOf(format)));
                showQuality();
            });
    observe(&m_settings, &ResizeSettings::outputFolder, &ResizeSettings::outputFolderChanged, this,
            [this](const QUrl &folder) { showOutputFolder(folder); });
}

// The presets and the slider edit the same setting. Neither updates the other directly: each
// writes the model, and showPixelSize then brings both into line.
QWidget *SettingsView::makeSizeSection()
{
    auto *section = new QWidget(this);
    auto *stack = stackIn(section, controlSpacing);
    stack->addWidget(new QLabel(QStringLiteral("Size"), section));

    // The segments follow the order of ResizePreset::all(), which lets the chosen index look up
    // the preset again below and lets showPixelSize go the other way. All three uses must keep to
    // that one order.
    QStringList names;
    for (const ResizePreset &preset : ResizePreset::all())
        names.append(preset.name);
    m_presets = new SegmentedControl(names, section);
    m_presets->setAccessibleName(QStringLiteral("Size"));
    connect(m_presets, &SegmentedControl::segmentChosen, this, [this](int index) {
        m_settings.setMaxPixelSize(ResizePreset::all().at(index).maxPixelSize);
    });
    stack->addWidget(m_presets);

    m_sizeSlider = new SteppedSlider(minimumPixelSize, maximumPixelSize, pixelSizeStep, section);
    m_sizeSlider->setAccessibleName(QStringLiteral("Longest side"));
    connect(m_sizeSlider, &SteppedSlider::valueChosen, this, [this](qint64 pixels) {
        // A drag reports every movement; only a new stepped value is worth a settings write.
        if (pixels != m_settings.maxPixelSize())
            m_settings.setMaxPixelSize(pixels);
        // Snaps the thumb to the stored step even when nothing was written. With a step of 16, a
        // drag to 1234.0 reports 77 x 16 = 1232 and the thumb then moves to 1232. setStoredValue
        // doesn't report a choice, so this can't call itself again.
        m_sizeSlider->setStoredValue(m_settings.maxPixelSize());
    });
    stack->addWidget(m_sizeSlider);

    m_sizeCaption = new CaptionLabel(section);
    stack->addWidget(m_sizeCaption);
    return section;
}

QWidget *SettingsView::makeQualitySection()
{
    auto *section = new QWidget(this);
    auto *stack = stackIn(section, controlSpacing);
    stack->addWidget(new QLabel(QStringLiteral("Quality"), section));

    m_qualitySlider = new SteppedSlider(minimumQuality, maximumQuality, qualityStep, section);
    m_qualitySlider->setAccessibleName(QStringLiteral("Quality"));
    // Works as the size slider does: with a step of 5, 77.4 chooses 75 and 77.5 chooses 80.
    // Movements within the same step cause no write, but the thumb still snaps back.
    connect(m_qualitySlider, &SteppedSlider::valueChosen, this, [this](qint64 percent) {
        if (percent != m_settings.qualityPercent())
            m_settings.setQualityPercent(percent);
        m_qualitySlider->setStoredValue(m_settings.qualityPercent());
    });
    stack->addWidget(m_qualitySlider);

    m_qualityCaption = new CaptionLabel(section);
    stack->addWidget(m_qualityCaption);
    return section;
}

QWidget *SettingsView::makeFormatRow()
{
    auto *row = new QWidget(this);
    auto *layout = rowIn(row);
    auto *label = new QLabel(QStringLiteral("Format"), row);
    m_format = new QComboBox(row);
    for (OutputFormat format : OutputFormats::allCases())
        m_format->addItem(outputFormatLabel(format));
    label->setBuddy(m_format);
    m_format->setAccessibleName(QStringLiteral("Format"));
    // activated comes only from the user's choice, whereas currentIndexChanged would also fire
    // when the model's observer sets the index.
    connect(m_format, &QComboBox::activated, this,
            [this](int index) { m_settings.setOutputFormat(OutputFormats::allCases().at(index)); });
    layout->addWidget(label);
    layout->addWidget(m_format, 1);
    return row;
}

// The button shows only an icon, so the text serves as both its tooltip and its name for screen
// readers. It starts as a child of the view; callers move it into their own row.
QPushButton *SettingsView::makeIconButton(const QString &text, const QString &symbolName)
{
    auto *button = new QPushButton(this);
    button->setIcon(Artwork::symbolIcon(symbolName, palette()));
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QWidget *SettingsView::makeOutputFolderSection()
{
    auto *section = new QWidget(this);
    auto *stack = stackIn(section, folderSpacing);

    auto *row = new QWidget(section);
    auto *layout = rowIn(row);
    layout->addWidget(new QLabel(QStringLiteral("Output folder"), row));
    layout->addStretch();
    // Kept as a member because showOutputFolder hides it while the default folder is in use.
    m_resetFolder = makeIconButton(QStringLiteral("Reset to default folder"),
                                   QStringLiteral("arrow.uturn.backward"));
    auto *change = makeIconButton(QStringLiteral("Change output folder"), QStringLiteral("pencil"));
    auto *open = makeIconButton(QStringLiteral("Open output folder in file manager"),
                                QStringLiteral("folder"));
    for (QPushButton *button : {m_resetFolder, change, open}) {
        button->setParent(row);
        layout->addWidget(button);
    }
    connect(m_resetFolder, &QPushButton::clicked, this, &SettingsView::resetOutputFolder);
    connect(change, &QPushButton::clicked, this, &SettingsView::chooseOutputFolder);
    connect(open, &QPushButton::clicked, this, &SettingsView::openOutputFolder);
    stack->addWidget(row);

    m_folderPath = new ElidedLabel(section);
    m_folderPath->setObjectName(QStringLiteral("outputFolderPath"));
    stack->addWidget(m_folderPath);
    return section;
}

// The stretch pushes Quit to the leading edge and the More menu to the trailing one. Ctrl+Q
// triggers the same click as the mouse.
QWidget *SettingsView::makeFooter(AppUpdater &updater)
{
    auto *footer = new QWidget(this);
    auto *layout = rowIn(footer);
    auto *quit = makeIconButton(QStringLiteral("Quit Dropkiln"), QStringLiteral("power"));
    quit->setParent(footer);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_services.quit)
            m_services.quit();
    });
    layout->addWidget(quit);
    layout->addStretch();
    layout->addWidget(new MoreMenu(m_settings, updater, m_services, footer));
    return footer;
}

// A size that matches no preset leaves every segment unselected. The caption gives the stored
// number even where the slider can't reach it: 5000 pins the thumb at 4096 but still reads
// "Longest side: 5000 px".
void SettingsView::showPixelSize(qint64 pixels)
{
    const auto preset = ResizePreset::matching(pixels);
    m_presets->setSelectedIndex(
        preset ? std::optional<int>(int(ResizePreset::all().indexOf(*preset))) : std::nullopt);
    m_sizeSlider->setStoredValue(pixels);
    m_sizeCaption->setText(QStringLiteral("Longest side: ") + QString::number(pixels) +
                           QStringLiteral(" px"));
}

// Runs after a change of either quality or format, since the format decides whether the slider is
// enabled and which caption appears.
void SettingsView::showQuality()
{
    const OutputFormat format = m_settings.outputFormat();
    const bool lossy = OutputFormats::supportsQuality(format);
    // A lossless format leaves the stored quality alone; it shows again for a lossy one.
    m_qualitySlider->setEnabled(lossy);
    m_qualitySlider->setStoredValue(m_settings.qualityPercent());
    m_qualityCaption->setText(lossy ? QString::number(m_settings.qualityPercent()) +
                                          QStringLiteral(" %")
                                    : outputFormatLabel(format) + QStringLiteral(" is lossless"));
}

// QUrl compares the addresses as written, so a path differing from the default only by a trailing
// slash still counts as a custom folder and keeps the reset button visible.
void SettingsView::showOutputFolder(const QUrl &folder)
{
    m_resetFolder->setVisible(folder != OutputFolderStore::defaultFolder());
    m_folderPath->setFullText(QDir::toNativeSeparators(folder.toLocalFile()));
}

// Clears the stored folder instead of saving the default as if the user had chosen it, then sets
// the model so that the path and the reset button follow.
void SettingsView::resetOutputFolder()
{
    m_settings.folderStore().clear();
    m_settings.setOutputFolder(OutputFolderStore::defaultFolder());
}

void SettingsView::chooseOutputFolder()
{
    activateApplication(window()->windowHandle());
    // The dialog runs its own event loop, during which this view may go away.
    const QPointer<SettingsView> self(this);
    const auto chosen = m_services.chooseFolder
                            ? m_services.chooseFolder(this, m_settings.outputFolder())
                            : std::nullopt;
    // self is tested first because everything below reaches through this view. A cancelled dialog
    // or an absent chooser gives no value and changes nothing. Only local folders are accepted, as
    // the path label and openOutputFolder both rely on toLocalFile(), which is empty for other
    // URLs.
    if (!self || !chosen || !chosen->isLocalFile())
        return;
    // The bookmark first, so the folder is remembered before anything shows it.
    m_settings.folderStore().save(*chosen);
    m_settings.setOutputFolder(*chosen);
}

// mkpath also creates missing parent folders and succeeds if the folder is already there. The file
// manager is asked to open the folder whatever the outcome.
void SettingsView::openOutputFolder()
{
    const QUrl folder = m_settings.outputFolder();
    // It may not exist yet (nothing written so far); failing to make it is not an error here.
    QDir().mkpath(folder.toLocalFile());
    if (m_services.openFolder)
        m_services.openFolder(folder);
}
