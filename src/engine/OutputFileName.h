#pragma once

#include <QByteArray>

// An output's file name in the file system's bytes (which need not be UTF-8), in three
// parts: "photo" + "-1280px" + ".jpeg". Where the output folder's file system cannot hold
// the whole name, only the stem is shortened: the size tag, the counter of a taken name
// (" 2") and the extension always stay.
struct OutputFileName
{
    QByteArray stem;
    QByteArray tag;       // never shortened; empty for a plain name
    QByteArray extension; // with its dot; empty for none

    // A plain name: the stem up to its last dot (not a leading one), the extension from it.
    static OutputFileName fromName(const QByteArray &name)
    {
        const qsizetype dot = name.lastIndexOf('.');
        if (dot <= 0)
            return {name, {}, {}};
        return {name.left(dot), {}, name.mid(dot)};
    }

    QByteArray whole() const { return stem + tag + extension; }

    friend bool operator==(const OutputFileName &, const OutputFileName &) = default;
};
