#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/Array.h"
#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::Core {
struct RenderAdapterInfo;
}

namespace Halvenmark::FXBase {
class Settings;
}

namespace Halvenmark::FXApplication {

class CommandLine;

// What this run of the player was asked for: the + options, then the setup
// dialog, then the project settings that override them.
struct LaunchSettings
{
    static constexpr int32_t kMaxArtnetOffsets = 32;

    std::string m_archivePath;
    std::string m_windowTitle = "Halvenmark-FX Client";
    bool m_windowed = false;
    bool m_showSetup = true;
    bool m_deleteSource = false;
    bool m_debug = false;
    int32_t m_width = 640;
    int32_t m_height = 480;
    std::string m_adapterName;
    std::string m_displayName;
    Platform::Rect m_displayRect;
    std::vector<Platform::Rect> m_displayRects;
    int32_t m_monitorAspect[2] = {4, 3};
    bool m_autodetectAdapter = false;
    bool m_vsync = true;
    int32_t m_deviceOptionA = 0;
    int32_t m_deviceOptionB = 0;
    int32_t m_soundDeviceIndex = 1;
    bool m_soundAutodetect = true;
    bool m_noSound = false;
    int32_t m_sceneIndex = 0;
    int32_t m_aspectMode = 1;
    bool m_allowPerformanceSettings = false;
    bool m_allowAA = true;
    bool m_webcamEnabled = false;
    int32_t m_captureDevice = -1;
    bool m_looping = false;
    int32_t m_outputCount = 1;
    bool m_keepAspect = true;
    bool m_anaglyph = false;
    bool m_anaglyphSwitch = false;
    bool m_depthSensors = false;
    bool m_fixedViewport = false;
    int32_t m_fixedViewportWidth = 256;
    int32_t m_fixedViewportHeight = 1024;
    int32_t m_artnetOffset = -1;
    int32_t m_artnetChangeOffset = -1;
    int32_t m_artnetOffsetList[kMaxArtnetOffsets] = {};
    int32_t m_artnetOffsetCount = 0;
    bool m_exposeColoursAsColours = false;
    int32_t m_swapInterval = 2;
    bool m_automatedTesting = false;
    int32_t m_captureFrame = 0;
    std::string m_captureFolder;
    std::string m_ncamServer;
    int32_t m_ncamPort = 38860;

    // The option, as written, whose value was missing when the last parse
    // stopped; empty when every option had its values.
    std::string m_optionWithoutValue;
    // An argument that asks for the list of options ("--help", "-h", "/?").
    bool m_helpRequested = false;

    // Reads the + options of arguments 1 on. Names compare without regard to
    // case; unknown arguments are skipped. An option whose value is missing
    // stops the parse and answers false, keeping what was read before it.
    bool Parse(const CommandLine& commandLine, std::string& archivePassword, std::string& logFilePath);

    // The values the project settings decide once the project is open.
    void TakeProjectSettings(const FXBase::Settings& settings, bool setupForcedOff);

    // Writes the chosen adapter's name, output count, display and the list
    // of its display rectangles. Index -1 means not chosen: the adapter named
    // by m_adapterName (the last of that name) or else the first; the display
    // then stays unchosen.
    void SelectAdapterAndDisplay(const Core::Array<Core::RenderAdapterInfo>& adapters, int32_t adapterIndex,
                                 int32_t displayIndex);
};

} // namespace Halvenmark::FXApplication
