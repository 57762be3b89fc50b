#pragma once

#include <QtGlobal>

#include <cstdio>

// A one-line progress bar on a terminal, redrawn in place. Does nothing unless the stream
// is a terminal and the batch is long enough to be worth watching.
class ProgressBar
{
public:
    ProgressBar(std::FILE *stream, qsizetype total);
    ~ProgressBar();

    void update(qsizetype done);
    void clear();

private:
    std::FILE *m_stream;
    qsizetype m_total;
    bool m_enabled;
    bool m_drawn = false;
};
