#pragma once

#include "engine/ConversionOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// What `dropkiln-convert` was asked to do. The options hold only what the line sets; the
// rest comes from the settings, which asking for help or the version never reads.
struct CommandLine
{
    enum class Action { convert, showHelp, showVersion, showSettings };

    Action action = Action::convert;
    std::optional<qint64> maxPixelSize;
    std::optional<qint64> qualityPercent;
    std::optional<OutputFormat> format;
    std::optional<QUrl> outputFolder;
    QList<QUrl> sources;

    // defaults with what the line sets on top.
    ConversionOptions options(const ConversionOptions &defaults) const;
};

struct CommandLineError
{
    QString message;
};

// Parses arguments (without the program name) as getopt_long does: an option that takes a
// value takes the next argument as it, whatever it looks like ("--output --help" names the
// folder "--help"), or the rest of its own argument ("--output=DIR", "-oDIR"); options and
// files may come in any order; after "--" everything is a file; a lone "-" is a file.
// Asking for help, then for the version, answers that whatever else the line holds, bad
// usage included. Arguments are the program's own bytes: file names need not be UTF-8.
// Relative paths are taken from the current directory. Returns the error text for bad
// usage.
std::variant<CommandLine, CommandLineError> parseCommandLine(const QList<QByteArray> &arguments);

QString usageText();
