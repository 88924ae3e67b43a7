#include "Platform/Window/MessageBox.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "Core/System/LogMessage.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::Platform {

namespace {
std::atomic<bool> g_messageBoxesEnabled{true};
}

void SetMessageBoxesEnabled(bool enabled)
{
    g_messageBoxesEnabled = enabled;
}

void ShowMessageBox(const std::string& title, const std::string& text)
{
    HM_WARNING() << title << ": " << text;
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    if (g_messageBoxesEnabled && HasDisplay())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

} // namespace Halvenmark::Platform
