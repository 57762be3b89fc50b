/*
 * Checks the contract of observe() against a small QObject model: the callback runs once with the
 * current value during the call itself, then once per change signal, until the context object is
 * destroyed.
 */
#include "platform/observation/Observation.h"

#include <QList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The smallest observable model: one value, a changed signal only on a real change.
class Level : public QObject
{
    Q_OBJECT

public:
    int value() const { return m_value; }
    void setValue(int value)
    {
        // Setting an equal value emits nothing, so the repeated 2 in the first test adds no second
        // entry to its list.
        if (value == m_value)
            return;
        m_value = value;
        Q_EMIT valueChanged(value);
    }

Q_SIGNALS:
    void valueChanged(int value);

private:
    int m_value = 1;
};

TEST(ObservationTest, DeliversTheCurrentValueAtOnceThenEveryChange)
{
    Level level;
    QObject context;
    QList<int> seen;

    observe(&level, &Level::value, &Level::valueChanged, &context,
            [&seen](int value) { seen.append(value); });
    EXPECT_EQ(seen, QList<int>{1});

    level.setValue(2);
    level.setValue(2);
    level.setValue(3);
    EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
}

TEST(ObservationTest, StopsWhenTheContextIsGone)
{
    Level level;
    auto context = std::make_unique<QObject>();
    int deliveries = 0;

    observe(&level, &Level::value, &Level::valueChanged, context.get(),
            [&deliveries](int) { ++deliveries; });
    level.setValue(2);
    context.reset();
    level.setValue(3);

    // One delivery comes at subscription and one from setting 2; the 3 is set after the context is
    // destroyed and adds none.
    EXPECT_EQ(deliveries, 2);
}

} // namespace

#include "ObservationTest.moc"
