#pragma once

#include "engine/ConversionOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

// What `dropkiln-convert` was asked to do.
struct CommandLine
{
    enum class Action { convert, showHelp, showVersion, showSettings };

    Action action = Action::convert;
    ConversionOptions options;
    QList<QUrl> sources;
};

struct CommandLineError
{
    QString message;
};

// Parses arguments (without the program name) on top of the given defaults. Arguments
// are the program's own bytes: file names need not be UTF-8. Relative paths are taken from
// the current directory. Returns the error text for bad usage.
std::variant<CommandLine, CommandLineError> parseCommandLine(const QList<QByteArray> &arguments,
                                                             const ConversionOptions &defaults);

QString usageText(const ConversionOptions &defaults);
