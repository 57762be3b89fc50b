#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What `dropkiln` was started with: files to convert (paths, file: URIs as a desktop entry's
// %U gives them), or one of its few options. Arguments are taken as the bytes they are, so
// file names that are not UTF-8 reach the converter unchanged.
struct LaunchArguments
{
    enum class Action { run, help, version, installFileManagerActions, usageError };

    Action action = Action::run;
    // Absolute paths as bytes, in the order given: relative ones resolved against the
    // directory the program was started in, file: URIs percent-decoded.
    QList<QByteArray> files;
    // For the user: arguments that name no local file (other URI schemes), or the usage
    // error.
    QStringList warnings;

    // arguments without the program's name; workingDirectory: where relative paths start
    // (empty when it cannot be known: then a relative path is an error, never guessed).
    static LaunchArguments parse(const QList<QByteArray> &arguments,
                                 const QByteArray &workingDirectory);

    static QString usage();
};
