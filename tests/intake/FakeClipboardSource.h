#pragma once

#include "platform/clipboard/ClipboardSource.h"

#include <QList>
#include <QPair>

#include <vector>

// A clipboard whose owner answers when the test says so: requests wait in order until
// answerAll(), or stay unanswered, as with a silent owner.
class FakeClipboardSource final : public ClipboardSource
{
public:
    // In the owner's order; no bytes: listed, but refused when asked for.
    using Offers = QList<QPair<QString, std::optional<QByteArray>>>;

    void requestTargets(TargetsHandler handler) override
    {
        ++targetRequests;
        m_pending.push_back([this, handler] {
            QStringList targets;
            for (const auto &[type, bytes] : offered)
                targets.append(type);
            handler(targets);
        });
    }

    void requestData(const QString &target, qsizetype maxBytes, DataHandler handler) override
    {
        dataRequests.append(target);
        m_pending.push_back([this, target, maxBytes, handler] {
            for (const auto &[type, bytes] : offered) {
                if (type == target && bytes && bytes->size() <= maxBytes) {
                    handler(bytes);
                    return;
                }
            }
            handler(std::nullopt);
        });
    }

    // Answers every waiting request, and those they lead to, in order.
    void answerAll()
    {
        while (!m_pending.empty()) {
            const auto answer = m_pending.front();
            m_pending.erase(m_pending.begin());
            answer();
        }
    }

    // A new owner takes the clipboard with these offers.
    void take(Offers offers)
    {
        offered = std::move(offers);
        Q_EMIT changed();
    }

    Offers offered;
    int targetRequests = 0;
    QStringList dataRequests;

private:
    std::vector<std::function<void()>> m_pending;
};
