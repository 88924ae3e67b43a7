#pragma once

#include <string>

namespace Halvenmark::Platform {

// Shows a modal message box when there is a display to show it on. The text
// always goes to the log as one line, "title: text", which reaches stderr
// unless a log handler takes it, so a headless run keeps it.
void ShowMessageBox(const std::string& title, const std::string& text);

// Tests and unattended runs turn the modal box off; the log line stays.
void SetMessageBoxesEnabled(bool enabled);

} // namespace Halvenmark::Platform
