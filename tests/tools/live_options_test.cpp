// The recorder's live-recording command line, its output name templates and
// the schedule that decides when a split recording moves to its next file.
#include <gtest/gtest.h>

#include "CNameTemplate.h"
#include "CRecorderOptions.h"
#include "CSplitSchedule.h"

#include <string>
#include <vector>

namespace {

const REFERENCE_TIME kSecond = 10000000;

std::string Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}

// ---- Name templates ----------------------------------------------------------

struct NameCase {
    const wchar_t *text;
    unsigned counter;
    const wchar_t *expected; // NULL: refused
    bool hasFields;
};

TEST(NameTemplate, FieldsExpandAndTyposAreRefused) {
    // Thursday 24 December 2026, 07:05:09: day 358 of a common year.
    SYSTEMTIME when = {};
    when.wYear = 2026;
    when.wMonth = 12;
    when.wDay = 24;
    when.wHour = 7;
    when.wMinute = 5;
    when.wSecond = 9;
    const NameCase cases[] = {
        {L"log-%Y%m%d-%H%M%S.wav", 3, L"log-20261224-070509.wav", true},
        {L"take-%03n.wav", 7, L"take-007.wav", true},
        {L"take-%03n.wav", 1234, L"take-1234.wav", true},
        {L"t%n-%j.wav", 12, L"t12-358.wav", true},
        {L"100%%.wav", 1, L"100%.wav", false},
        {L"plain.wav", 1, L"plain.wav", false},
        {L"log-%y.wav", 1, nullptr, false},   // unknown field
        {L"log-%.wav", 1, nullptr, false},    // a lone percent sign
        {L"log-%03", 1, nullptr, false},      // ends inside a field
        {L"log-%03Y.wav", 1, nullptr, false}, // a width only the counter takes
        {L"log-%10n.wav", 1, nullptr, false}, // wider than a counter can fill
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CNameTemplate name;
        std::wstring why;
        const bool ok = name.Parse(c.text, &why);
        EXPECT_EQ(c.expected != nullptr, ok) << Narrow(why);
        if (!ok) {
            EXPECT_FALSE(why.empty()) << "a refusal says why";
            continue;
        }
        EXPECT_EQ(std::wstring(c.expected), name.Expand(when, c.counter));
        EXPECT_EQ(c.hasFields, name.HasFields());
    }
    // Day of the year after February in a leap year.
    CNameTemplate day;
    std::wstring why;
    ASSERT_TRUE(day.Parse(L"%j", &why));
    SYSTEMTIME leap = {};
    leap.wYear = 2024;
    leap.wMonth = 3;
    leap.wDay = 1;
    EXPECT_EQ(L"061", day.Expand(leap, 1));
}

// ---- Split schedule ------------------------------------------------------------

TEST(SplitSchedule, BoundariesStayOnWholeIntervalsOfRecordedTime) {
    struct Check {
        REFERENCE_TIME recorded;
        bool due;
        unsigned files; // begun after the check
    };
    const Check checks[] = {
        {0, false, 1},
        {kSecond - 1, false, 1},
        {kSecond, true, 2},                    // exactly on the boundary
        {kSecond + kSecond / 2, false, 2},     // once per boundary
        {2 * kSecond + kSecond / 10, true, 3}, // late: the next one is still at 3 s
        {3 * kSecond, true, 4},
        {7 * kSecond + 1, true, 5}, // a stall over four boundaries: one switch
        {7 * kSecond + 2, false, 5},
        {8 * kSecond, true, 6},
    };
    CSplitSchedule schedule(kSecond);
    for (const Check &c : checks) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(c.due, schedule.TakeDue(c.recorded));
        EXPECT_EQ(c.files, schedule.FilesBegun());
    }
    CSplitSchedule never(0);
    EXPECT_FALSE(never.TakeDue(100 * kSecond));
}

// ---- Command lines ---------------------------------------------------------------

struct LineCase {
    std::vector<const wchar_t *> args;
    const char *error; // part of the message; NULL: accepted
};

TEST(LiveOptions, CommandLinesAreCheckedAsAWhole) {
    const LineCase cases[] = {
        {{L"--device", L"out.wav"}, nullptr},
        {{L"--device", L"1", L"out.wav"}, nullptr},
        {{L"--device=Monitor", L"--split", L"1", L"take-%03n.wav"}, nullptr},
        {{L"--list-devices"}, nullptr},
        {{L"--device"}, "output file is needed"},
        {{L"--device", L"--split", L"60", L"out.wav"}, "counter or time field"},
        {{L"--device", L"--split", L"0.05", L"take-%n.wav"}, "at least 0.1"},
        {{L"--device", L"--duration", L"0", L"out.wav"}, "above 0"},
        {{L"--device", L"--bits", L"12", L"out.wav"}, "8, 16, 24 or 32"},
        {{L"--device", L"--rate", L"96000x", L"out.wav"}, "sample rate"},
        {{L"--device", L"--channels", L"9", L"out.wav"}, "channel count"},
        {{L"--device", L"1", L"a.wav", L"b.wav"}, "one output file"},
        {{L"--split", L"1", L"in.wav", L"take-%n.wav"}, "add --device"},
        {{L"--list-devices", L"out.wav"}, "takes no file names"},
        {{L"--device", L"log-%q.wav"}, "unknown field"},
        {{L"--device", L"take.mp3"}, "cannot be written as mp3"},
        {{L"--device", L"--format", L"mp3", L"take.wav"}, "cannot be written as mp3"},
        {{L"--device", L"--format", L"rf64", L"take.wav"}, nullptr},
        {{L"--device", L"--buffer", L"-1", L"out.wav"}, "number of seconds"},
        {{L"--device", L"--buffer", L"601", L"out.wav"}, "at most 600"},
        {{L"--device", L"--on-overflow", L"wait", L"out.wav"}, "'block' or 'drop'"},
        {{L"--device", L"--sync", L"x", L"out.wav"}, "number of seconds"},
        {{L"--buffer", L"5", L"in.wav", L"out.wav"}, nullptr},
    };
    for (const LineCase &c : cases) {
        std::vector<wchar_t *> argv = {const_cast<wchar_t *>(L"norvrecord")};
        std::string line;
        for (const wchar_t *arg : c.args) {
            argv.push_back(const_cast<wchar_t *>(arg));
            line += " " + Narrow(arg);
        }
        SCOPED_TRACE(line);
        CRecorderOptions options;
        const bool ok = options.Parse(static_cast<int>(argv.size()), argv.data());
        if (c.error == nullptr) {
            EXPECT_TRUE(ok) << Narrow(options.Error());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(std::string::npos, Narrow(options.Error()).find(c.error))
                << Narrow(options.Error());
        }
    }

    // The values reach the session as given; "--device 1 out.wav" takes
    // the number as the device and the file as the output.
    const wchar_t *args[] = {L"norvrecord", L"--device", L"1",      L"--rate", L"48000",
                             L"--channels", L"1",        L"--bits", L"24",     L"--duration",
                             L"2.5",        L"--split",  L"0.5",    L"t%n.wav"};
    CRecorderOptions options;
    ASSERT_TRUE(options.Parse(14, const_cast<wchar_t **>(args))) << Narrow(options.Error());
    const CLiveOptions &live = options.Live();
    EXPECT_EQ(L"1", live.Device());
    EXPECT_EQ(48000u, live.Rate());
    EXPECT_EQ(1u, live.Channels());
    EXPECT_EQ(24u, live.Bits());
    EXPECT_EQ(25 * kSecond / 10, live.Duration());
    EXPECT_EQ(kSecond / 2, live.SplitInterval());
    EXPECT_EQ(L"t%n.wav", options.Output());
}

// Write-behind: on for a live recording (10 s, drop, a flush every 10 s),
// off for a conversion, and what the options say otherwise.
TEST(LiveOptions, WriteBehindDefaultsAndChoices) {
    struct Case {
        std::vector<const wchar_t *> args;
        DWORD bufferMs, overflow, syncSeconds;
    } cases[] = {
        {{L"--device", L"out.wav"}, 10000, 1, 10},
        {{L"in.wav", L"out.wav"}, 0, 1, 0},
        {{L"--device", L"--buffer", L"0", L"out.wav"}, 0, 1, 10},
        {{L"--device", L"--buffer", L"2.5", L"--on-overflow", L"block", L"--sync", L"0",
          L"out.wav"},
         2500,
         0,
         0},
        {{L"--buffer=3", L"--sync=1.5", L"in.wav", L"out.wav"}, 3000, 1, 2},
    };
    for (const Case &c : cases) {
        std::vector<wchar_t *> argv = {const_cast<wchar_t *>(L"norvrecord")};
        std::string line;
        for (const wchar_t *arg : c.args) {
            argv.push_back(const_cast<wchar_t *>(arg));
            line += " " + Narrow(arg);
        }
        SCOPED_TRACE(line);
        CRecorderOptions options;
        ASSERT_TRUE(options.Parse(static_cast<int>(argv.size()), argv.data()))
            << Narrow(options.Error());
        EXPECT_EQ(c.bufferMs, options.Live().BufferMs());
        EXPECT_EQ(c.overflow, options.Live().Overflow());
        EXPECT_EQ(c.syncSeconds, options.Live().SyncSeconds());
    }
}

} // namespace
