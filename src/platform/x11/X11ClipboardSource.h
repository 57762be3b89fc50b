#pragma once

#include "platform/clipboard/ClipboardSource.h"

#include <memory>

class X11Connection;

// The CLIPBOARD selection read on a connection of our own, without ever waiting in a call:
// requests go out one at a time, answers come in through the event loop, an answer sent
// in pieces (INCR) is put together piece by piece, and a request the owner leaves
// unanswered past the deadline ends as offering nothing. Qt's clipboard would stop our
// event loop for up to five seconds per request instead. XFixes tells when the clipboard
// changes hands. Only the targets a paste can use are named: image types and file lists.
class X11ClipboardSource final : public ClipboardSource
{
    Q_OBJECT

public:
    // Nothing when the server lacks XFixes. The connection must be used by nothing else:
    // its events are all read here.
    static std::unique_ptr<X11ClipboardSource> create(std::shared_ptr<X11Connection> connection,
                                                      QObject *parent = nullptr);
    ~X11ClipboardSource() override;

    void requestTargets(TargetsHandler handler) override;
    void requestData(const QString &target, qsizetype maxBytes, DataHandler handler) override;

private:
    struct Private;
    X11ClipboardSource(std::unique_ptr<Private> d, QObject *parent);

    void processEvents();

    std::unique_ptr<Private> d;
};
