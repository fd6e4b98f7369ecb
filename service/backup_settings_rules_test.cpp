/*
 * Checks the settings rules with tables of inputs and expected results. Each table runs in one
 * loop that prints the input or the case name on failure, so one broken rule does not hide the
 * others. The policies are built in memory, and no handler or database is involved.
 */
#include "service/backup_settings_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillborn::settings {
namespace {

// A policy with just the three retention fields set. The defaults let the user choose and give 30
// days, so a result of 30 in the table below means the policy's own value was used.
BackupPolicy policyWith(QList<int> options, bool userCanChange = true, int policyDays = 30) {
    BackupPolicy policy;
    policy.availableDeleteOptions = std::move(options);
    policy.autoDeleteUserCanChange = userCanChange;
    policy.keepDeletedFilesDays = policyDays;
    return policy;
}

TEST(ConcurrentUploads, StayBetweenOneAndFive) {
    // Both bounds, a value between them, and values beyond each end: −3 and 0 rise to 1, 12 falls
    // to 5.
    const std::pair<qint64, qint64> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 5}, {12, 5}};
    for (const auto& [given, kept] : cases) {
        EXPECT_EQ(clampedConcurrentUploads(given), kept) << given;
    }
}

TEST(RetentionForRun, FollowsThePolicyAndClampsUpToTheLongestOption) {
    struct Case {
        const char* name;
        std::optional<qint64> user;
        BackupPolicy policy;
        qint64 days;
        std::optional<QString> clampKey;
    };
    // 14 is not offered and becomes 90, the longest, rather than the nearer 7 or 30. The unsorted
    // list has its longest option first, so taking the last element would give 30 and fail; its
    // key also shows that the options keep the policy's order.
    const Case cases[] = {
        {"not chosen", std::nullopt, policyWith({7, 30, 90}), 30, std::nullopt},
        {"user may not change", 7, policyWith({7, 30, 90}, false), 30, std::nullopt},
        {"user may not change, zero", 0, policyWith({7, 30, 90}, false), 30, std::nullopt},
        {"never remove", -1, policyWith({7, 30, 90}), -1, std::nullopt},
        {"zero", 0, policyWith({7, 30, 90}), 30, std::nullopt},
        {"below minus one", -5, policyWith({7, 30, 90}), 30, std::nullopt},
        {"no options", 14, policyWith({}), 30, std::nullopt},
        {"an option", 90, policyWith({7, 30, 90}), 90, std::nullopt},
        {"not an option", 14, policyWith({7, 30, 90}), 90, QStringLiteral("14->[7, 30, 90]")},
        {"not an option, unsorted", 45, policyWith({90, 7, 30}), 90, QStringLiteral("45->[90, 7, 30]")},
    };
    for (const Case& c : cases) {
        const RetentionForRun result = retentionForRun(c.user, c.policy);
        EXPECT_EQ(result.days, c.days) << c.name;
        EXPECT_EQ(result.clampKey, c.clampKey) << c.name;
    }
}

TEST(EffectiveUploadRate, CapsTheUserLimitByThePolicy) {
    BackupPolicy capped;
    // 8'000'000 bits per second are 1'000'000 bytes per second, the cap expected below for a user
    // without a limit (0 or −1) and for one above it.
    capped.maxUploadSpeedBps = 8'000'000;
    BackupPolicy tiny;
    // One bit short of a whole byte per second, so this policy must not limit anything: 100 stays
    // 100.
    tiny.maxUploadSpeedBps = 7;
    const struct {
        qint64 user;
        std::optional<BackupPolicy> policy;
        qint64 rate;
    } cases[] = {
        {0, capped, 1'000'000}, {500'000, capped, 500'000}, {2'000'000, capped, 1'000'000}, {0, tiny, 0},
        {100, tiny, 100},       {0, std::nullopt, 0},       {4096, std::nullopt, 4096},     {-1, capped, 1'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effectiveUploadRate(c.user, c.policy), c.rate) << c.user;
    }
}

TEST(StoredRetention, ReadsSignedDecimalTextOnly) {
    EXPECT_EQ(parseStoredRetention("30"), 30);
    EXPECT_EQ(parseStoredRetention("-1"), -1);
    EXPECT_EQ(parseStoredRetention("+7"), 7);
    EXPECT_EQ(parseStoredRetention("9223372036854775807"), std::numeric_limits<qint64>::max());
    // The "3O" ends in the letter O, not a zero, and the last number is one above the largest
    // qint64.
    for (const char* text : {"", "-", "30 ", "3O", "1e3", "9223372036854775808"}) {
        EXPECT_EQ(parseStoredRetention(QString::fromUtf8(text)), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quillborn::settings
