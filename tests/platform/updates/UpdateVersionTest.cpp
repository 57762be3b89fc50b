#include "platform/updates/UpdateVersion.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char16_t *text;
    bool valid;
};

TEST(UpdateVersion, AcceptsOnlyDottedDecimals)
{
    const ParseCase cases[] = {
        {u"2", true},
        {u"2.1", true},
        {u"10.0.3", true},
        {u"01.2", true},
        {u"999999999", true},
        {u"1.2.3.4.5.6.7.8", true},
        {u"", false},
        {u"2.", false},
        {u".2", false},
        {u"2..1", false},
        {u"v2.1", false},
        {u"2.1-beta", false},
        {u" 2.1", false},
        {u"-1", false},
        {u"+1", false},
        {u"1234567890", false},
        {u"1.2.3.4.5.6.7.8.9", false},
        {u"２", false},
    };
    for (const ParseCase &c : cases)
        EXPECT_EQ(UpdateVersion::parse(c.text).has_value(), c.valid)
            << QString::fromUtf16(c.text).toStdString();
}

struct OrderCase
{
    const char16_t *older;
    const char16_t *newer;
};

TEST(UpdateVersion, ComparesNumericallyComponentByComponent)
{
    const OrderCase cases[] = {
        {u"2.0", u"2.1"}, {u"2.0.9", u"2.1"}, {u"2.9", u"2.10"},
        {u"1.9.9", u"2"}, {u"2.1", u"2.1.1"}, {u"999999998", u"999999999"},
    };
    for (const OrderCase &c : cases) {
        const auto older = UpdateVersion::parse(c.older);
        const auto newer = UpdateVersion::parse(c.newer);
        ASSERT_TRUE(older && newer);
        EXPECT_LT(*older, *newer) << QString::fromUtf16(c.older).toStdString();
        EXPECT_GT(*newer, *older);
        EXPECT_NE(*older, *newer);
    }
}

TEST(UpdateVersion, MissingComponentsCountAsZero)
{
    EXPECT_EQ(*UpdateVersion::parse(u"2.1"), *UpdateVersion::parse(u"2.1.0.0"));
    EXPECT_EQ(*UpdateVersion::parse(u"01.2"), *UpdateVersion::parse(u"1.2"));
    EXPECT_EQ(UpdateVersion::parse(u"01.2")->toString(), QStringLiteral("1.2"));
}

} // namespace
