/*
 * Checks parseServerDate against tables of texts and expected results. One parameterized body
 * serves both suites: the first walks the parser's fallbacks, the second the limits of the
 * calendar and shifts across a day or year. Results are compared as ISO text in UTC, so a wrong
 * offset or a lost millisecond shows up in the failed case's message.
 */
#include "indexer/server_date.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

struct DateCase {
    const char* text;
    const char* expected;  // ISO UTC with milliseconds, or nullptr for nothing
};

class ServerDateParsing : public ::testing::TestWithParam<DateCase> {};

TEST_P(ServerDateParsing, ReadsTheTimestamp) {
    const DateCase& c = GetParam();
    const std::optional<QDateTime> date = parseServerDate(QString::fromLatin1(c.text));
    // A null expected means the text must be refused. The date is dereferenced only in the failure
    // message, which gtest evaluates only when the expectation fails, that is, when a date exists.
    if (!c.expected) {
        EXPECT_FALSE(date.has_value()) << c.text << " -> " << date->toString(Qt::ISODateWithMs).toStdString();
        return;
    }
    // ASSERT rather than EXPECT: it leaves the test before the next line would dereference an
    // empty optional.
    ASSERT_TRUE(date.has_value()) << c.text;
    // ISODateWithMs writes three fraction digits, so expected texts carry .000 even where the
    // input has no fraction.
    EXPECT_EQ(date->toUTC().toString(Qt::ISODateWithMs).toStdString(), c.expected) << c.text;
}

// Some traces: ".5-01:30" is scaled to 500 ms and moved 90 minutes forward, from 10:20:30 to
// 11:50:30. ".1234+02:00" fails on its fourth digit, has no Z for the second stage, and the third
// reads 10:20:30 as UTC. ".9999Z" shows that digits are cut, not rounded up into the next second.
INSTANTIATE_TEST_SUITE_P(Stages, ServerDateParsing,
                         ::testing::Values(
                             // stage 1: a fraction of up to three digits, any zone
                             DateCase{"2024-05-01T10:20:30.123Z", "2024-05-01T10:20:30.123Z"},
                             DateCase{"2024-05-01T10:20:30.1Z", "2024-05-01T10:20:30.100Z"},
                             DateCase{"2024-05-01T10:20:30.123+02:00", "2024-05-01T08:20:30.123Z"},
                             DateCase{"2024-05-01T10:20:30.5-01:30", "2024-05-01T11:50:30.500Z"},
                             // stage 2: a longer fraction is cut to milliseconds
                             DateCase{"2024-05-01T10:20:30.1234567Z", "2024-05-01T10:20:30.123Z"},
                             DateCase{"2024-05-01T10:20:30.9999Z", "2024-05-01T10:20:30.999Z"},
                             // stage 3: no fraction; a long fraction with an offset drops the offset
                             DateCase{"2024-05-01T10:20:30Z", "2024-05-01T10:20:30.000Z"},
                             DateCase{"2024-05-01T10:20:30+02:00", "2024-05-01T08:20:30.000Z"},
                             DateCase{"2024-05-01T10:20:30.1234+02:00", "2024-05-01T10:20:30.000Z"},
                             DateCase{"2024-05-01T10:20:30.Z", "2024-05-01T10:20:30.000Z"},
                             // nothing
                             DateCase{"2024-05-01T10:20:30", nullptr}, DateCase{"2024-05-01 10:20:30Z", nullptr},
                             DateCase{"2024-02-30T10:20:30Z", nullptr}, DateCase{"2024-05-01T24:20:30Z", nullptr},
                             DateCase{"", nullptr}, DateCase{"yesterday", nullptr},
                             DateCase{"2024-05-01T10:20:30.abcZ", "2024-05-01T10:20:30.000Z"},
                             DateCase{"2024-05-01T10:20:30.123", "2024-05-01T10:20:30.000Z"}),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                             // gtest needs unique names without punctuation, so the index stands
                             // in for the text. A case inserted in the middle renames those after
                             // it.
                             return "case" + std::to_string(info.index);
                         });

// The calendar itself: leap days, the epoch's edges, an offset across a day
// and a year, and every field out of its range.
INSTANTIATE_TEST_SUITE_P(
    Calendar, ServerDateParsing,
    ::testing::Values(DateCase{"2024-02-29T12:00:00Z", "2024-02-29T12:00:00.000Z"},
                      DateCase{"2000-02-29T00:00:00.001Z", "2000-02-29T00:00:00.001Z"},
                      DateCase{"2023-02-29T12:00:00Z", nullptr}, DateCase{"1900-02-29T12:00:00Z", nullptr},
                      DateCase{"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
                      DateCase{"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
                      DateCase{"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
                      DateCase{"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00.000Z"},
                      DateCase{"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00.000Z"},
                      DateCase{"0000-06-01T00:00:00Z", nullptr}, DateCase{"2024-13-01T00:00:00Z", nullptr},
                      DateCase{"2024-00-10T00:00:00Z", nullptr}, DateCase{"2024-04-31T00:00:00Z", nullptr},
                      DateCase{"2024-05-00T00:00:00Z", nullptr}, DateCase{"2024-05-01T10:60:00Z", nullptr},
                      DateCase{"2024-05-01T10:20:60Z", nullptr}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace quillborn
