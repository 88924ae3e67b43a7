#pragma once

#include <string_view>

namespace Halvenmark::V8 {

// Every report of the script host names this source.
inline constexpr const char* kReportSource = "Halvenmark-V8";

// A script's error, completion value or "Log" line: a message (severity 0)
// "Javascript: " followed by the text.
void ReportScriptText(std::string_view text);

} // namespace Halvenmark::V8
