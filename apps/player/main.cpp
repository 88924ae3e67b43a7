// The player's entry: start-up in its fixed order, the main loop, the exit
// code. Any failed start-up step ends the process with -1 (255).
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Image/PNGLoader.h"
#include "Core/File/MemStream.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/PlayerEntry.h"
#include "FXClient/Client.h"
#include "Platform/Window/NativeWindow.h"

extern const uint8_t g_loaderPng[];
extern const size_t g_loaderPngSize;
extern const uint8_t g_iconPng[];
extern const size_t g_iconPngSize;

namespace {

using namespace Halvenmark;

// The program's icon as ARGB pixels; empty when it cannot be read.
std::vector<uint32_t> DecodeProgramIcon(int32_t& width, int32_t& height)
{
    width = height = 0;
    Core::MemStream stream;
    (void)stream.Open(const_cast<uint8_t*>(g_iconPng), g_iconPngSize, 0);
    Core::PNGLoader loader;
    if (!loader.Load(stream) || loader.GetBitsPerPixel() != 32)
        return {};
    const uint8_t* rgba = loader.GetPixels();
    std::vector<uint32_t> argb(size_t(loader.GetWidth()) * loader.GetHeight());
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
                  rgba[i * 4 + 2];
    width = int32_t(loader.GetWidth());
    height = int32_t(loader.GetHeight());
    return argb;
}

// Ctrl+C or a terminate request ends the show like Escape: the loop stops at
// its next turn and the player shuts down in order.
void OnStopSignal(int)
{
    FXApplication::Application::RequestQuit();
}

void InstallStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    InstallStopSignals();
    FXApplication::CommandLine commandLine(argc, argv);
    auto client = std::make_unique<FXClient::Client>();
    client->SetLoaderImages(g_loaderPng, g_loaderPngSize, nullptr, 0);
    int32_t iconWidth = 0, iconHeight = 0;
    const std::vector<uint32_t> icon = DecodeProgramIcon(iconWidth, iconHeight);
    client->SetProgramIcon(icon, iconWidth, iconHeight);
    const int32_t exitCode = FXApplication::RunPlayer(
        *client, commandLine, [&](FXApplication::Application& application) {
            Core::Window* window = application.GetOutputWindow();
            if (window && window->GetHandle() && !icon.empty())
                Platform::SetWindowIcon(window->GetHandle(), iconWidth, iconHeight, icon.data());
        });
    client.reset();
    return exitCode;
}
