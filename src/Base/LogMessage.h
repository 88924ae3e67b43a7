#pragma once

#include <sstream>
#include <string>

namespace Halvenmark::Core {

enum LogSeverity : int
{
    Info = 0,
    Warning = 1,
    Assert = 2,
};

// A handler returns true when it has consumed the report; later handlers
// and the debugger line are then skipped.
using LogHandler = bool (*)(int severity, const std::string& file, int line,
                            const std::string& condition, const std::string& text);

constexpr int kMaxLogHandlers = 256;

// One report. Call sites build it as a temporary, stream the text into it,
// and it is delivered when the reporting statement ends.
class LogMessage
{
public:
    LogMessage(int severity, const char* file, int line, const char* condition);
    ~LogMessage();

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    std::ostringstream& Stream() { return m_text; }

    // Turns a streamed report into a void expression, so that HM_ASSERT is a
    // single expression: `&` binds looser than `<<` and tighter than `?:`.
    struct Voidify
    {
        void operator&(std::ostream&) const {}
    };

private:
    int m_severity;
    std::string m_file;
    std::string m_condition;
    int m_line;
    std::ostringstream m_text;
};

// Handlers are registered and removed outside of delivery; a handler must not
// register or remove handlers itself.
void SetLogHandler(LogHandler handler);
// False, with a report, when the table already holds kMaxLogHandlers.
[[nodiscard]] bool AddLogHandler(LogHandler handler);
void RemoveLogHandler(LogHandler handler);

// Where debugger lines go. Tests point it at a buffer; by default it is stderr.
using DebugOutputFunction = void (*)(const char* line);
void SetDebugOutput(DebugOutputFunction output);
void OutputDebugString(const char* line);

} // namespace Halvenmark::Core

// Reports. The condition text is the literal source of the tested expression,
// so call sites write conditions exactly as the report should name them.
#define HM_REPORT(severity, condition) \
    ::Halvenmark::Core::LogMessage((severity), __FILE__, __LINE__, (condition)).Stream()

// One expression, not an `if`: as the body of an unbraced `if` it must not
// capture the `else` that follows it.
#define HM_ASSERT(cond) \
    (cond) ? (void)0 \
           : ::Halvenmark::Core::LogMessage::Voidify() & HM_REPORT(::Halvenmark::Core::Assert, #cond)

#define HM_ERROR() HM_REPORT(::Halvenmark::Core::Assert, "false")

#define HM_WARNING() HM_REPORT(::Halvenmark::Core::Warning, "")

#define HM_INFO() HM_REPORT(::Halvenmark::Core::Info, "")
