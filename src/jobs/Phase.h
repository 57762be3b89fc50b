#pragma once

#include <QDebug>
#include <QMetaType>
#include <QString>

#include <variant>

// What the application is doing with the images most recently dropped on it: a tagged
// union of four cases. Two phases are equal only when they have the same case and equal
// payloads, so two results with the same headline but different size details differ.
class Phase
{
public:
    enum class Kind { idle, processing, succeeded, failed };

    struct Idle
    {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Processing
    {
        qsizetype count = 0; // files handed over
        friend bool operator==(const Processing &, const Processing &) = default;
    };
    struct Succeeded
    {
        QString message; // the headline
        QString detail;  // the size comparison
        friend bool operator==(const Succeeded &, const Succeeded &) = default;
    };
    struct Failed
    {
        QString message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    using Value = std::variant<Idle, Processing, Succeeded, Failed>;

    Phase() = default; // idle

    static Phase idle() { return Phase(Idle{}); }
    static Phase processing(qsizetype count) { return Phase(Processing{count}); }
    static Phase succeeded(const QString &message, const QString &detail)
    {
        return Phase(Succeeded{message, detail});
    }
    static Phase failed(const QString &message) { return Phase(Failed{message}); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isIdle() const { return kind() == Kind::idle; }

    // The payloads; each is empty or 0 for a case that has none.
    qsizetype count() const;
    QString message() const;
    QString detail() const;

    // For callers that handle every case with std::visit.
    const Value &value() const { return m_value; }

    friend bool operator==(const Phase &, const Phase &) = default;

private:
    explicit Phase(Value value)
        : m_value(std::move(value))
    {}

    Value m_value;
};

QDebug operator<<(QDebug debug, const Phase &phase);

Q_DECLARE_METATYPE(Phase)
