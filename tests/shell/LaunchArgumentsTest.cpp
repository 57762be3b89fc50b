/*
 * Runs LaunchArguments::parse over tables of raw byte arguments and a working directory, then
 * checks the action, files and warnings that come back. The tables cover arguments that become
 * files, arguments dropped with a warning while the run goes on, and options or usage errors,
 * which leave no files. Files are compared as bytes, so a name that is not UTF-8 has to come
 * through unchanged.
 */
#include "shell/LaunchArguments.h"

#include <gtest/gtest.h>

namespace {

using Action = LaunchArguments::Action;

TEST(LaunchArgumentsTest, FilesBecomeAbsolutePathsWithTheirBytes)
{
    // Without a trailing slash, so parsing has to add the separator: "a.png" becomes
    // "/home/u/Pictures/a.png".
    const QByteArray cwd = "/home/u/Pictures";
    const struct
    {
        const char *what;
        QList<QByteArray> arguments;
        QList<QByteArray> files;
    } cases[] = {
        {"nothing: the popover", {}, {}},
        {"an absolute path", {"/tmp/a.png"}, {"/tmp/a.png"}},
        {"a relative path, from where it started", {"a.png"}, {"/home/u/Pictures/a.png"}},
        // Kept for the file system: through a symbolic link, ".." is not the folder above.
        {"a path through ..", {"link/../a.png"}, {"/home/u/Pictures/link/../a.png"}},
        {"bytes that are not UTF-8", {"caf\xe9.png"}, {"/home/u/Pictures/caf\xe9.png"}},
        {"a file URI, percent-decoded", {"file:///tmp/caf%E9%20x.png"}, {"/tmp/caf\xe9 x.png"}},
        {"a file URI naming this machine", {"file://localhost/tmp/a.png"}, {"/tmp/a.png"}},
        {"the scheme in capitals", {"FILE:///tmp/a.png"}, {"/tmp/a.png"}},
        {"a file URI without authority", {"file:/tmp/a.png"}, {"/tmp/a.png"}},
        {"a name that starts with a dash, after --", {"--", "-x.png"}, {"/home/u/Pictures/-x.png"}},
        {"a lone dash is a file", {"-"}, {"/home/u/Pictures/-"}},
        {"a folder named like a scheme", {"file:x.png"}, {"/home/u/Pictures/file:x.png"}},
        {"in order", {"b.png", "/a.png"}, {"/home/u/Pictures/b.png", "/a.png"}},
    };
    for (const auto &c : cases) {
        const LaunchArguments parsed = LaunchArguments::parse(c.arguments, cwd);
        EXPECT_EQ(parsed.action, Action::run) << c.what;
        EXPECT_EQ(parsed.files, c.files) << c.what;
        // Guards against a path that is accepted but still complained about.
        EXPECT_TRUE(parsed.warnings.isEmpty()) << c.what;
    }
}

TEST(LaunchArgumentsTest, WhatNamesNoLocalFileIsLeftOutWithAWarning)
{
    const struct
    {
        const char *what;
        QByteArray argument;
    } cases[] = {
        {"another machine's file", "file://server/share/a.png"},
        {"a NUL byte, encoded", "file:///tmp/a%00.png"},
        {"another scheme", "sftp://host/a.png"},
        {"the web", "https://example.org/a.png"},
    };
    for (const auto &c : cases) {
        // The good path comes second, which shows that a rejected argument neither ends the
        // parsing nor takes later files with it. Being absolute, it does not depend on "/home".
        const LaunchArguments parsed = LaunchArguments::parse({c.argument, "/b.png"}, "/home");
        EXPECT_EQ(parsed.action, Action::run) << c.what;
        EXPECT_EQ(parsed.files, QList<QByteArray>{"/b.png"}) << c.what;
        EXPECT_EQ(parsed.warnings.size(), 1) << c.what;
    }
}

TEST(LaunchArgumentsTest, OptionsAndUsageErrors)
{
    const struct
    {
        const char *what;
        QList<QByteArray> arguments;
        // Varies by row because a relative path needs it: empty stands for a directory that is
        // gone, which turns "a.png" into a usage error.
        QByteArray cwd;
        Action action;
    } cases[] = {
        {"help", {"--help"}, "/", Action::help},
        {"short help, before everything else", {"a.png", "--version", "-h"}, "/", Action::help},
        {"version", {"--version"}, "/", Action::version},
        {"the file managers' actions",
         {"--install-file-manager-actions"},
         "/",
         Action::installFileManagerActions},
        {"an unknown option", {"--frobnicate", "a.png"}, "/", Action::usageError},
        {"an empty argument", {""}, "/", Action::usageError},
        {"a relative path where the directory is gone", {"a.png"}, "", Action::usageError},
    };
    for (const auto &c : cases) {
        const LaunchArguments parsed = LaunchArguments::parse(c.arguments, c.cwd);
        EXPECT_EQ(parsed.action, c.action) << c.what;
        // Holds even where a file was named: "a.png" precedes "-h" in one row and follows the
        // unknown option in another.
        EXPECT_TRUE(parsed.files.isEmpty()) << c.what;
    }
}

} // namespace
