// The desktop's colour scheme as the portal gives it: the value's forms
// (ReadOne's plain value, Read's value in one more variant), and what is
// not a colour-scheme value.

#include "platform/desktop_color_scheme.h"

#include <gtest/gtest.h>

#include <QDBusVariant>

namespace quillborn::platform {
namespace {

QVariant wrapped(const QVariant& value) {
    return QVariant::fromValue(QDBusVariant(value));
}

TEST(DesktopColorSchemeTest, ThePortalsValuesInEitherFormGiveDarkOrLight) {
    const struct {
        QVariant value;
        std::optional<bool> dark;
    } cases[] = {
        {QVariant::fromValue(uint(1)), true},
        {QVariant::fromValue(uint(0)), false},  // no preference: light
        {QVariant::fromValue(uint(2)), false},
        {wrapped(QVariant::fromValue(uint(1))), true},
        {wrapped(wrapped(QVariant::fromValue(uint(1)))), true},
        {wrapped(QVariant::fromValue(uint(2))), false},
        {QVariant(QStringLiteral("dark")), std::nullopt},
        {wrapped(QVariant(1.0)), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prefersDarkFromPortalValue(c.value), c.dark) << (c.value.typeName() ? c.value.typeName() : "invalid");
    }
}

TEST(DesktopColorSchemeTest, WithoutABusItStaysLight) {
    DesktopColorScheme scheme(QDBusConnection(QStringLiteral("nobody")));
    scheme.start();
    EXPECT_FALSE(scheme.prefersDark());
}

}  // namespace
}  // namespace quillborn::platform
