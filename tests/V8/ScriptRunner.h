#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"
#include "V8/V8Context.h"
#include "V8/V8Script.h"

namespace Halvenmark::V8::Testing {

// Runs scripts of one context through the real host and hands back what
// they logged, without the "Javascript: " that starts every script line
// (other reports are marked as such). Variables set by one run stay for the
// next.
class ScriptRunner
{
public:
    // Compiles the source, which runs its top-level code; the lines logged
    // on the way, compile and completion lines included.
    std::vector<std::string> Run(const std::string& source) { return Lines(Compile(source), false); }

    // The text of an expression evaluated inside "Update", or a note of
    // how many lines came instead of one (a refusal adds its own line).
    std::string Evaluate(const std::string& expression)
    {
        // The declaration replaces the "Update" of earlier runs, which
        // share the context's globals.
        const std::vector<std::string> lines =
            Lines(Compile("function Update() { Log(String(" + expression + ")); }"), true);
        if (lines.size() == 1)
            return lines[0];
        std::string joined = "(" + std::to_string(lines.size()) + " lines)";
        for (const std::string& line : lines)
            joined += " " + line;
        return joined;
    }

private:
    V8BaseScript* Compile(const std::string& source)
    {
        m_reports.Take();
        m_scripts.push_back(m_context.CompileScript(source.c_str()));
        return m_scripts.back().get();
    }
    std::vector<std::string> Lines(V8BaseScript* script, bool update)
    {
        if (script && update)
            script->CallUpdate(nullptr, nullptr, nullptr);
        std::vector<std::string> lines;
        for (const TestSupport::CapturedReport& report : m_reports.Take())
            lines.push_back(report.text.rfind("Javascript: ", 0) == 0 ? report.text.substr(12)
                                                                      : "(not a script line) " + report.text);
        return lines;
    }

    TestSupport::ReportCapture m_reports;
    V8Context m_context;
    std::vector<std::unique_ptr<V8BaseScript>> m_scripts;
};

} // namespace Halvenmark::V8::Testing
