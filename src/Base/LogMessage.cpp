#include "Base/LogMessage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace Halvenmark::Core {

namespace {

struct HandlerTable
{
    std::array<LogHandler, kMaxLogHandlers> entries{};
    int count = 0;
    // Delivery holds the lock shared, so a handler removed on one thread is
    // never called afterwards by a report that another thread is delivering.
    std::shared_mutex lock;
};

HandlerTable& Table()
{
    static HandlerTable* table = new HandlerTable; // lives for the whole process
    return *table;
}

// A handler may itself report; its thread already holds the table shared.
thread_local int t_deliveryDepth = 0;

void DefaultDebugOutput(const char* line)
{
    std::fputs(line, stderr);
}

// Where OutputDebugString sends its lines.
std::atomic<DebugOutputFunction>& DebugOutput()
{
    static std::atomic<DebugOutputFunction> output{DefaultDebugOutput};
    return output;
}

std::string DebuggerLine(int severity, const std::string& file, int line, const std::string& text)
{
    switch (severity)
    {
    case Info:
        return text + "\n";
    case Warning:
        return file + "(" + std::to_string(line) + "): WARNING: " + text + "\n";
    case Assert:
        return file + "(" + std::to_string(line) + "): ASSERT: " + text + "\n";
    default:
        return {};
    }
}

bool OfferToHandlers(int severity, const std::string& file, int line,
                     const std::string& condition, const std::string& text)
{
    HandlerTable& table = Table();
    std::shared_lock<std::shared_mutex> guard(table.lock, std::defer_lock);
    if (t_deliveryDepth == 0)
        guard.lock();
    ++t_deliveryDepth;
    bool consumed = false;
    for (int i = 0; i < table.count && !consumed; ++i)
    {
        LogHandler handler = table.entries[i];
        if (handler)
            consumed = handler(severity, file, line, condition, text);
    }
    --t_deliveryDepth;
    return consumed;
}

} // namespace

LogMessage::LogMessage(int severity, const char* file, int line, const char* condition)
    : m_severity(severity), m_file(file ? file : ""), m_condition(condition ? condition : ""), m_line(line)
{
    // Reports name their file the way the project's own build tree does.
    std::replace(m_file.begin(), m_file.end(), '/', '\\');
}

LogMessage::~LogMessage()
{
    const std::string text = m_text.str();
    if (OfferToHandlers(m_severity, m_file, m_line, m_condition, text))
        return;
    const std::string line = DebuggerLine(m_severity, m_file, m_line, text);
    if (!line.empty())
        OutputDebugString(line.c_str());
}

void SetLogHandler(LogHandler handler)
{
    HandlerTable& table = Table();
    std::unique_lock<std::shared_mutex> guard(table.lock);
    table.entries.fill(nullptr);
    table.entries[0] = handler;
    table.count = 1;
}

bool AddLogHandler(LogHandler handler)
{
    HandlerTable& table = Table();
    {
        std::unique_lock<std::shared_mutex> guard(table.lock);
        if (table.count < kMaxLogHandlers)
        {
            table.entries[table.count++] = handler;
            return true;
        }
    }
    // Reported after the lock is let go: delivery takes it too.
    HM_ERROR() << "AddLogHandler: handler table full (" << kMaxLogHandlers << " handlers)";
    return false;
}

void RemoveLogHandler(LogHandler handler)
{
    HandlerTable& table = Table();
    std::unique_lock<std::shared_mutex> guard(table.lock);
    auto begin = table.entries.begin();
    auto end = std::remove(begin, begin + table.count, handler);
    std::fill(end, begin + table.count, nullptr);
    table.count = static_cast<int>(end - begin);
}

void SetDebugOutput(DebugOutputFunction output)
{
    DebugOutput() = output ? output : DefaultDebugOutput;
}

void OutputDebugString(const char* line)
{
    DebugOutput().load()(line);
}

} // namespace Halvenmark::Core
