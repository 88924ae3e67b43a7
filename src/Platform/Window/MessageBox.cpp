#include "Platform/Window/MessageBox.h"

#include <SDL.h>

#include <atomic>

#include "Base/LogMessage.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::Platform {

namespace {

std::atomic<bool>& MessageBoxesEnabled()
{
    static std::atomic<bool> enabled{true};
    return enabled;
}

} // namespace

void SetMessageBoxesEnabled(bool enabled)
{
    MessageBoxesEnabled() = enabled;
}

void ShowMessageBox(const std::string& title, const std::string& text)
{
    // One plain line: the log handlers (a log file) take it, and without one
    // that consumes it, it reaches stderr once, without a source position
    // that means nothing to the operator.
    HM_REPORT(Core::Info, "") << title << ": " << text;
    if (MessageBoxesEnabled() && HasDisplay())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

} // namespace Halvenmark::Platform
