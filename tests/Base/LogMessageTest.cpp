/*
 * Drives the logger through its public functions and macros and checks what comes out at its two
 * ends, the handler table and the debugger output. The fixture points the debugger output at a
 * capture function and empties the table, so each report leaves its trace in two global lists that
 * the tests compare with exact texts. A handler returning false lets the report travel on, and one
 * returning true ends it there. The last test adds a second thread and counts calls in atomics
 * instead.
 */
#include "Base/LogMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Halvenmark::Core {
namespace {

std::vector<std::string> g_lines;
std::vector<std::string> g_calls;

// Guards the captured lines because, once the racing test has removed its handler, both threads'
// reports end up here. The list of calls has no lock: the handlers that append to it are
// registered only in single-threaded tests.
std::mutex g_linesMutex;

void CaptureLine(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}

bool TakingHandler(int, const std::string&, int, const std::string&, const std::string& text)
{
    g_calls.push_back("take:" + text);
    return true;
}

bool PassingHandler(int, const std::string&, int, const std::string& condition, const std::string& text)
{
    g_calls.push_back("pass:" + condition + ":" + text);
    return false;
}

bool OtherPassingHandler(int, const std::string&, int, const std::string&, const std::string&)
{
    g_calls.push_back("other");
    return false;
}

class LogMessageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_lines.clear();
        g_calls.clear();
        SetDebugOutput(&CaptureLine);
        SetLogHandler(nullptr);
    }
    void TearDown() override
    {
        SetLogHandler(nullptr);
        SetDebugOutput(nullptr);
    }
};

TEST_F(LogMessageTest, DebuggerLinesFollowTheSeverity)
{
    // Info prints the bare text, while the other two put file, line and severity in front, with
    // the path's slashes turned into backslashes. The condition "x>0" appears in none of them.
    struct Case
    {
        int severity;
        const char* expected;
    } cases[] = {
        {Info, "loading\n"},
        {Warning, "src\\Core\\a.cpp(31): WARNING: loading\n"},
        {Assert, "src\\Core\\a.cpp(31): ASSERT: loading\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.severity);
        g_lines.clear();
        // The temporary lives until the end of this statement, after the text has been streamed
        // in, so the finished line can be checked right after it.
        LogMessage(c.severity, "src/Core/a.cpp", 31, "x>0").Stream() << "loading";
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_EQ(g_lines[0], c.expected);
    }
}

TEST_F(LogMessageTest, UnknownSeverityReachesHandlersButPrintsNothing)
{
    ASSERT_TRUE(AddLogHandler(&PassingHandler));
    // The condition is empty, hence the two adjacent colons in "pass::odd".
    LogMessage(3, "f.cpp", 1, "").Stream() << "odd";
    EXPECT_EQ(g_calls, std::vector<std::string>{"pass::odd"});
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(LogMessageTest, MacrosPassConditionToHandlersOnly)
{
    ASSERT_TRUE(AddLogHandler(&PassingHandler));
    int value = 0;
    // The handler receives the condition as spelled in the source, so adding spaces around the
    // operator here would break the comparison with "value>0" below.
    HM_ASSERT(value>0) << "value is " << value;
    HM_ERROR() << "error path";
    HM_ASSERT(value==0) << "not reported";
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0], "pass:value>0:value is 0");
    EXPECT_EQ(g_calls[1], "pass:false:error path");
    ASSERT_EQ(g_lines.size(), 2u);
    // The macro supplies this file's own path and line, which vary with build and edits, so only
    // fragments are matched.
    EXPECT_NE(g_lines[0].find("LogMessageTest.cpp("), std::string::npos);
    EXPECT_NE(g_lines[0].find("): ASSERT: value is 0\n"), std::string::npos);
    EXPECT_EQ(g_lines[0].find("value>0"), std::string::npos);
}

// Each reporting macro is one statement: as the unbraced body of an `if` it
// leaves the `else` to that `if`.
TEST_F(LogMessageTest, MacrosAreSingleStatementsUnderAnUnbracedIf)
{
    ASSERT_TRUE(AddLogHandler(&PassingHandler));
    struct Case
    {
        bool outer;
        int value;
        std::vector<std::string> calls;
        const char* branch;
    } cases[] = {
        {true, 1, {}, "then"},
        {true, 0, {"pass:value>0:bad"}, "then"},
        {false, 0, {}, "else"},
        {false, 1, {}, "else"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.outer ? "outer " : "no outer ") + std::to_string(c.value));
        g_calls.clear();
        const int value = c.value;
        const char* branch = "then";
        // The missing braces are the point of the test. If the macro captured the `else`, the case
        // {true, 1} would end with "else" and {false, 0} would stay at "then".
        if (c.outer)
            HM_ASSERT(value>0) << "bad";
        else
            branch = "else";
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_STREQ(branch, c.branch);
    }

    const char* branch = "then";
    g_calls.clear();
    if (cases[2].outer)
        HM_ERROR() << "e";
    else
        branch = "else";
    if (cases[2].outer)
        HM_WARNING() << "w";
    else if (cases[0].outer)
        HM_INFO() << "i";
    EXPECT_STREQ(branch, "else");
    EXPECT_EQ(g_calls, std::vector<std::string>{"pass::i"});
}

TEST_F(LogMessageTest, HandlerThatTakesTheReportStopsTheChain)
{
    ASSERT_TRUE(AddLogHandler(&TakingHandler));
    ASSERT_TRUE(AddLogHandler(&PassingHandler));
    HM_WARNING() << "w";
    EXPECT_EQ(g_calls, std::vector<std::string>{"take:w"});
    EXPECT_TRUE(g_lines.empty());

    g_calls.clear();
    // Replaces the table, so the passing handler now comes first and both see the report in order
    // of registration.
    SetLogHandler(&PassingHandler);
    ASSERT_TRUE(AddLogHandler(&TakingHandler));
    HM_INFO() << "i";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pass::i", "take:i"}));
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(LogMessageTest, SetLogHandlerReplacesTheTable)
{
    ASSERT_TRUE(AddLogHandler(&TakingHandler));
    ASSERT_TRUE(AddLogHandler(&TakingHandler));
    ASSERT_TRUE(AddLogHandler(&TakingHandler));
    SetLogHandler(&PassingHandler);
    HM_INFO() << "x";
    EXPECT_EQ(g_calls, std::vector<std::string>{"pass::x"});

    // An empty entry is skipped, so the report reaches the debugger output.
    SetLogHandler(nullptr);
    HM_INFO() << "y";
    // "x" is here too, because the passing handler did not take it.
    EXPECT_EQ(g_lines, (std::vector<std::string>{"x\n", "y\n"}));
}

TEST_F(LogMessageTest, FullTableRefusesFurtherHandlersWithAReport)
{
    SetLogHandler(&PassingHandler);
    // Starts at 1 because SetLogHandler already filled the first entry: 1 + 255 makes 256.
    for (int i = 1; i < kMaxLogHandlers; ++i)
        ASSERT_TRUE(AddLogHandler(&PassingHandler));
    EXPECT_FALSE(AddLogHandler(&TakingHandler)); // the 257th
    // The refusal reached every registered handler and the debugger output.
    ASSERT_EQ(g_calls.size(), static_cast<size_t>(kMaxLogHandlers));
    EXPECT_EQ(g_calls[0], "pass:false:AddLogHandler: handler table full (256 handlers)");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_NE(g_lines[0].find("ASSERT: AddLogHandler: handler table full"), std::string::npos);

    // The table is unchanged: the refused handler never takes a report.
    g_calls.clear();
    g_lines.clear();
    HM_INFO() << "t";
    // Had the refused handler been stored, there would be one call more and no debugger line.
    EXPECT_EQ(g_calls.size(), static_cast<size_t>(kMaxLogHandlers));
    EXPECT_EQ(g_lines, std::vector<std::string>{"t\n"});
}

TEST_F(LogMessageTest, RemovingAHandlerRemovesEveryEntryAndKeepsOrder)
{
    ASSERT_TRUE(AddLogHandler(&PassingHandler));
    ASSERT_TRUE(AddLogHandler(&TakingHandler));
    ASSERT_TRUE(AddLogHandler(&OtherPassingHandler));
    ASSERT_TRUE(AddLogHandler(&TakingHandler));
    RemoveLogHandler(&TakingHandler);
    HM_INFO() << "r";
    // A leftover taking entry would show as "take:r" and keep the line from the debugger output.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pass::r", "other"}));
    EXPECT_EQ(g_lines, std::vector<std::string>{"r\n"});
}

std::atomic<bool> g_removed{false};
std::atomic<int> g_callsAfterRemoval{0};

bool RacingHandler(int, const std::string&, int, const std::string&, const std::string&)
{
    if (g_removed.load())
        ++g_callsAfterRemoval;
    return true;
}

TEST_F(LogMessageTest, RemovedHandlerIsNeverCalledByAnotherThread)
{
    // The fixture does not reset these two, so the test does it for repeated runs in one process.
    g_removed = false;
    g_callsAfterRemoval = 0;
    ASSERT_TRUE(AddLogHandler(&RacingHandler));
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load())
            HM_INFO() << "from worker";
    });
    for (int i = 0; i < 200; ++i)
        HM_INFO() << "warm";
    RemoveLogHandler(&RacingHandler);
    // Set only after the removal has returned. A call still running in the worker at that moment
    // could see the flag and be counted, so a count of zero also relies on removal waiting for
    // such calls.
    g_removed = true;
    for (int i = 0; i < 200; ++i)
        HM_INFO() << "after";
    stop = true;
    // The worker uses the local stop flag by reference and must end before it goes out of scope;
    // joining also makes the count final.
    worker.join();
    EXPECT_EQ(g_callsAfterRemoval.load(), 0);
}

} // namespace
} // namespace Halvenmark::Core
