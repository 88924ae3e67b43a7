#pragma once

#include <string>

#include "Base/LogMessage.h"

// What every reader's fuzz target does before its first input.
namespace Halvenmark::Fuzz {

// Reports of rejected inputs are expected by the thousand; drop them.
inline bool SwallowReport(int, const std::string&, int, const std::string&, const std::string&)
{
    return true;
}

// For LLVMFuzzerInitialize: silences the reports; libFuzzer's 0.
inline int SilenceReports()
{
    Core::SetLogHandler(SwallowReport);
    return 0;
}

} // namespace Halvenmark::Fuzz
