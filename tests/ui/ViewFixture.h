/*
 * Gives view tests surroundings they can steer and inspect without a user or a desktop. Tests set
 * folderToChoose and read back what the callbacks in services recorded in the fixture's fields.
 * The loopback feed offers the same version that the updater reports as current, so a pending
 * update comes from announceUpdate and not from a check.
 */
#pragma once

#include "jobs/ConversionStatus.h"
#include "platform/defaults/InMemoryDefaults.h"
#include "platform/updates/LoopbackHttpServer.h"
#include "platform/updates/UpdateController.h"
#include "platform/updates/Updater.h"
#include "settings/ResizeSettings.h"
#include "support/Fixtures.h"
#include "ui/ViewServices.h"
#include "updates/AppUpdater.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Real models (settings on an in-memory store, the status, the updater against a loopback
// feed) and recording fakes for the dialogs and the file manager.
class ViewFixture : public ::testing::Test
{
protected:
    ViewFixture()
    {
        // Member initialisers run before this body, so the updater already holds the feed address
        // when the response is registered.
        server.setResponse(QStringLiteral("/feed.json"),
                           LoopbackHttpServer::Response::json(R"({"version": "1.0",
                               "releasePage": "https://dropkiln.example/releases/1.0"})"));
        services.chooseImageFiles = [](QWidget *) { return QList<QUrl>(); };
        // While folderToChoose is unset the view gets an empty optional, meaning no folder was
        // picked.
        services.chooseFolder = [this](QWidget *, const QUrl &start) {
            folderDialogStarts.append(start);
            return folderToChoose;
        };
        services.openFolder = [this](const QUrl &folder) { openedFolders.append(folder); };
        services.showError = [this](QWidget *, const QString &message) { errors.append(message); };
        services.showAbout = [this](QWidget *) { ++aboutShown; };
        services.quit = [this] { ++quitCalls; };
        // Points autostart into the temporary directory, which keeps tests away from the user's
        // own entries.
        services.autostart =
            XdgAutostart(scratch.filePath(QStringLiteral("config/autostart")), {},
                         QCoreApplication::applicationFilePath(), {QStringLiteral("GNOME")});
    }

    static std::unique_ptr<AppUpdater> makeUpdater(InMemoryDefaults &store, const QUrl &feed)
    {
        UpdaterEnvironment environment(store);
        environment.feedUrl = feed;
        environment.currentVersion = QStringLiteral("1.0");
        environment.applicationInFocus = [] { return false; };
        environment.openReleasePage = [](const QUrl &) {};
        return std::make_unique<AppUpdater>(std::move(environment));
    }

    Updater &framework() { return *updater->controller()->updater(); }

    // Calls the delegate method directly, without a request. The parsed version is fixed at 9.0,
    // so the text passed in need not parse.
    void announceUpdate(const QString &version)
    {
        updater->updateWillBeShown(
            false, {*UpdateVersion::parse(QStringLiteral("9.0")), version, QUrl(), {}}, {});
    }

    QTemporaryDir scratch;
    LoopbackHttpServer server;
    InMemoryDefaults defaults;
    InMemoryDefaults updaterDefaults;
    ResizeSettings settings{defaults};
    ConversionStatus status;
    // Declared after the store and the server because its initialiser uses both; reverse
    // destruction also removes it before them.
    std::unique_ptr<AppUpdater> updater =
        makeUpdater(updaterDefaults, server.url(QStringLiteral("/feed.json")));

    // The callbacks capture this, so a copy must not be called once the fixture is gone.
    ViewServices services;
    std::optional<QUrl> folderToChoose;
    QList<QUrl> folderDialogStarts;
    QList<QUrl> openedFolders;
    QStringList errors;
    int aboutShown = 0;
    int quitCalls = 0;
};
