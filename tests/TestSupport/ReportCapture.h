#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Base/LogMessage.h"

namespace Halvenmark::TestSupport {

struct CapturedReport
{
    int severity;
    std::string file;
    int line;
    std::string condition;
    std::string text;
};

// Takes every report for the lifetime of the object, so tests can check
// which reports an operation raised. Only one capture is active at a time.
class ReportCapture
{
public:
    ReportCapture()
    {
        Reports().clear();
        // A capture that cannot register would make every check of a
        // report fail for the wrong reason.
        if (!Core::AddLogHandler(&Handler))
            ADD_FAILURE() << "ReportCapture: the report handler table is full";
    }
    ~ReportCapture() { Core::RemoveLogHandler(&Handler); }

    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<CapturedReport> Take()
    {
        std::lock_guard<std::mutex> guard(Mutex());
        std::vector<CapturedReport> out;
        out.swap(Reports());
        return out;
    }

    // True when some report's text contains the given text.
    bool Contains(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(Mutex());
        for (const CapturedReport& r : Reports())
            if (r.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(Mutex());
        return Reports().size();
    }

private:
    static std::vector<CapturedReport>& Reports()
    {
        static std::vector<CapturedReport> reports;
        return reports;
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static bool Handler(int severity, const std::string& file, int line,
                        const std::string& condition, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(Mutex());
        Reports().push_back({severity, file, line, condition, text});
        return true;
    }
};

} // namespace Halvenmark::TestSupport
