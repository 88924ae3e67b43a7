/*
 * Writes script text to the log as an informational message under the shared source name.
 */
#include "V8/ScriptReports.h"

#include "Base/LogMessage.h"

namespace Halvenmark::V8 {

void ReportScriptText(std::string_view text)
{
    Core::LogMessage(Core::Info, kReportSource, __LINE__, "").Stream() << "Javascript: " << text;
}

} // namespace Halvenmark::V8
