#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <memory>

struct _XDisplay;
class QSocketNotifier;

// An X client that owns CLIPBOARD and answers as told: TARGETS with the given type names,
// among them, where asked, atoms that do not exist (as a broken or hostile owner may list),
// and any other target with the given bytes. It answers from the Qt event loop, so the
// test's waits serve it.
class ScriptedClipboardOwner
{
public:
    ScriptedClipboardOwner(const QString &displayName, const QByteArrayList &targets,
                           const QByteArray &bytes, bool withMadeUpAtoms);
    ~ScriptedClipboardOwner();
    ScriptedClipboardOwner(const ScriptedClipboardOwner &) = delete;
    ScriptedClipboardOwner &operator=(const ScriptedClipboardOwner &) = delete;

    bool ownsClipboard() const { return m_owns; }

private:
    void answerRequests();

    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    bool m_owns = false;
    QByteArray m_bytes;
    QList<unsigned long> m_targets; // atoms, in the order listed
    std::unique_ptr<QSocketNotifier> m_notifier;
};
