// Draws the popover in its typical states, with the keyboard focus at each of its controls,
// and the drop shelf's drop zone, in a light and a dark palette, to PNG files for a person to
// look over:
//     dropkiln_render_views OUTPUT_FOLDER [FONT_SCALE]
// FONT_SCALE enlarges the application font (1.5 for half as large again); QT_SCALE_FACTOR
// scales everything as on a high-density screen.
#include "intake/DropZoneView.h"
#include "jobs/ConversionStatus.h"
#include "platform/defaults/InMemoryDefaults.h"
#include "settings/ResizeSettings.h"
#include "ui/PopoverView.h"
#include "updates/AppUpdater.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

namespace {

// Setting a role without a group sets it for the active, inactive and disabled groups alike. The
// disabled greys therefore have to come last, or the general colours would overwrite them.
QPalette darkPalette()
{
    QPalette dark;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xee, 0xee, 0xee);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // From here to Shadow the shades run from light to dark, as styles expect when they draw
    // bevels and outlines from them.
    dark.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    dark.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    dark.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x28));
    dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    const QColor disabled(0x80, 0x80, 0x80);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, disabled);
    dark.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x55, 0x55, 0x58));
    return dark;
}

bool save(QWidget &widget, const QString &path)
{
    // Fits the widget to its present content, then lets pending layout and update events run, so
    // that the picture shows the state just set.
    widget.adjustSize();
    QApplication::processEvents();
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The popover in a window laid out as the application's popover window is: fixed to what
// its content asks for.
struct PopoverHost
{
    // The window is declared before the popover pointer and so is constructed first, which makes
    // it valid as the parent here. As the parent it also deletes the popover; the pointer owns
    // nothing.
    PopoverHost(ResizeSettings &settings, ConversionStatus &status, AppUpdater &updater)
        : popover(new PopoverView(
              settings, status, updater, [](const QList<QUrl> &) {}, [] {}, &window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(popover);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    QWidget window;
    PopoverView *popover;
};

// Moves the focus on as the Tab key does, so the style draws it as keyboard focus.
void pressTab(QWidget &window)
{
    // With no focus yet, the window itself gets the key and moves the focus to a first control.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    // The press has moved the focus, so the receiver is looked up again: the release goes to the
    // newly focused control, as it would from a real keyboard.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                            &release);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Redirects the standard writable locations to test folders, away from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Fusion comes with Qt and draws from the palette, so the pictures don't depend on the
    // desktop's style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Checked only after QApplication has been constructed, because it removes the options it
    // recognises from argc and argv.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [FONT_SCALE]\n", argv[0]);
        return 2;
    }
    if (argc == 3) {
        QFont font = QApplication::font();
        // A 10 point font with a scale of 1.5 becomes 15 points. It is set before any widget
        // exists, so all of them are laid out with it.
        font.setPointSizeF(font.pointSizeF() * QString::fromLocal8Bit(argv[2]).toDouble());
        QApplication::setFont(font);
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders as well. If it fails, the saves below fail and are reported
    // one by one.
    QDir().mkpath(out.path());
    bool ok = true;

    const QPalette light = QApplication::style()->standardPalette();
    const std::pair<const char *, QPalette> palettes[] = {{"light", light},
                                                          {"dark", darkPalette()}};
    for (const auto &[scheme, palette] : palettes) {
        QApplication::setPalette(palette);
        const QString suffix = QLatin1Char('-') + QLatin1String(scheme) + QStringLiteral(".png");

        // Built anew for each palette, so that the settings and the banner left by the light round
        // don't show up in the dark one.
        InMemoryDefaults defaults, updaterDefaults;
        ResizeSettings settings(defaults);
        ConversionStatus status;
        UpdaterEnvironment environment(updaterDefaults);
        environment.feedUrl = QUrl();
        AppUpdater updater(std::move(environment));

        // The order counts, since all states act on the same status, settings and updater. The
        // banner comes last because its settings and its pending update stay in place; the states
        // before it show the defaults without a banner.
        const std::pair<const char *, std::function<void()>> states[] = {
            {"idle", [&] { status.setPhase(Phase::idle()); }},
            {"processing", [&] { status.setPhase(Phase::processing(3)); }},
            {"succeeded",
             [&] {
                 status.setPhase(
                     Phase::succeeded(QStringLiteral("Saved 12 images"),
                                      QStringLiteral("128.4 MB \u2192 11.9 MB \u00b7 \u221291%")));
             }},
            {"failed",
             [&] { status.setPhase(Phase::failed(QStringLiteral("2 of 5 images failed"))); }},
            {"banner",
             [&] {
                 status.setPhase(Phase::idle());
                 // 1008 lies between the presets 640, 1280 and 1920, so no segment is chosen; PNG,
                 // set next, greys out the quality slider.
                 settings.setMaxPixelSize(1008);
                 settings.setOutputFormat(OutputFormat::png);
                 settings.setOutputFolder(QUrl::fromLocalFile(
                     QStringLiteral("/home/someone/Pictures/Holidays 2024/Exports for the web/"
                                    "small versions")));
                 // Announces the update by a direct call, without a check over the network.
                 updater.updateWillBeShown(false,
                                           {*UpdateVersion::parse(QStringLiteral("2.0")),
                                            QStringLiteral("2.0"),
                                            QUrl(),
                                            {}},
                                           {});
             }},
        };
        for (const auto &[name, apply] : states) {
            apply();
            PopoverHost host(settings, status, updater);
            // save() stands before the && so that it runs even after an earlier failure; the other
            // way round, one failed picture would skip all that follow.
            ok = save(host.window,
                      out.filePath(QStringLiteral("popover-") + QLatin1String(name) + suffix)) &&
                 ok;
        }

        // With the banner, a chosen preset, a lossy format and a folder of the user's, every
        // control shows; each Tab stop in turn, as a keyboard user sees it.
        settings.setMaxPixelSize(1280);
        // Brings the quality slider back into the Tab order after PNG had disabled it. The folder
        // and the banner are still those of the last state.
        settings.setOutputFormat(OutputFormat::jpeg);
        PopoverHost host(settings, status, updater);
        QWidget &popover = host.window;
        popover.show();
        popover.activateWindow();
        QApplication::processEvents();
        // The twelve stops of the popover's Tab test and the reset button, which shows because a
        // folder was chosen. Thirteen presses go once round from whichever control has the focus
        // first. A new control needs a higher number.
        constexpr int tabStops = 13;
        for (int stop = 1; stop <= tabStops; ++stop) {
            pressTab(popover);
            // The stop is padded to two digits, 01 to 13, so that the files sort in Tab order.
            ok = save(popover,
                      out.filePath(
                          QStringLiteral("popover-focus-%1").arg(stop, 2, 10, QLatin1Char('0')) +
                          suffix)) &&
                 ok;
        }

        status.setPhase(Phase::idle());
        DropZoneView shelfZone(status, QStringLiteral("Drop to resize"),
                               [](const QList<QUrl> &) {});
        shelfZone.resize(220, 110);
        shelfZone.setAutoFillBackground(true);
        ok = save(shelfZone, out.filePath(QStringLiteral("shelf-zone") + suffix)) && ok;
        // The same zone is kept and only the status changes, so this picture also shows the zone
        // following it.
        status.setPhase(Phase::succeeded(QStringLiteral("Saved and copied to clipboard"),
                                         QStringLiteral("2 MB \u2192 500 KB \u00b7 \u221275%")));
        ok = save(shelfZone, out.filePath(QStringLiteral("shelf-zone-succeeded") + suffix)) && ok;

        // As while a drag of files hovers over it.
        QMimeData files;
        // The drag event only points to this data, so it has to live until the event has been
        // handled.
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/photo.jpg"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton,
                              Qt::NoModifier);
        // No leave or drop event follows, so the zone still looks targeted when it is saved.
        QApplication::sendEvent(&shelfZone, &enter);
        ok = save(shelfZone, out.filePath(QStringLiteral("shelf-zone-targeted") + suffix)) && ok;
    }
    // 1 means that at least one picture could not be written; 2 above stands for wrong arguments.
    return ok ? 0 : 1;
}
