#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Document/RenderQueue.h"

namespace Halvenmark::FXBase {

class Document;
class SaveContext;

// A project's configuration: title, playback, output, plug-in, network,
// control page, OSC, NDI, Art-Net, devices, audio and the default export
// profile. It is the first block of the project file.
class Settings
{
public:
    // Devices of the MIDI map, indexed from 0.
    static constexpr int32_t kMidiMapSize = 8;

    struct GridGuides
    {
        // Not in the file.
        bool m_showSeconds = true;
        bool m_showBpm = true;
        bool m_showValues = true;
        bool m_snap = true;
        int32_t m_secondsGridLines = 1;
        int32_t m_secondsGridSubdivs = 5;
        int32_t m_defaultBpm = 0;
        int32_t m_bpmSubdivs = 0;
        int32_t m_valueGridlines = 10;
        int32_t m_valueGridSubdivs = 5;
        int32_t m_timelineFps = 25;
    };
    struct Kinect
    {
        bool m_enabled = false;
        int32_t m_maxNumKinects = 4;
        int32_t m_depthResolution = 640;
        bool m_skeletonEnabled = false;
        bool m_nearModeEnabled = false;
        bool m_colourEnabled = true;
    };
    struct Kinect2
    {
        bool m_enabled = false;
        bool m_skeletonEnabled = false;
        bool m_colourEnabled = true;
    };
    struct RealSense
    {
        bool m_enabled = false;
        int32_t m_maxNumSensors = 4;
        bool m_colourEnabled = true;
    };
    struct Spout
    {
        bool m_sendEnabled = false;
        bool m_receiveEnabled = false;
    };
    struct Artnet
    {
        bool m_enabled = false;
        int32_t m_globalOffset = 0;
        std::string m_ipAddr;
        int32_t m_transportEnabled = 0;
        int32_t m_layerSelectionEnabled = 0;
        int32_t m_transportChannel = 1;
        int32_t m_layerSelectionChannel = 0;
    };
    struct VideoInDevice
    {
        std::string m_name;
        int32_t m_width = 0;
        int32_t m_height = 0;
        int32_t m_fps = 0;
        int32_t m_captureMethod = 1;
    };
    struct HeadMounted
    {
        bool m_oculusEnabled = true;
        bool m_touchRequired = false;
        bool m_useEyeLevel = true;
        bool m_openVREnabled = true;
        std::string m_storeAppId;
    };
    struct Audio
    {
        std::string m_playbackDevice;
        std::string m_captureDevice;
        std::string m_asioDevice;
        std::string m_exportedPlaybackDevice;
        std::string m_exportedCaptureDevice;
        std::string m_exportedAsioDevice;
        bool m_exportedUseAsio = false;
        // Index i plays on device i unless the project says otherwise.
        int32_t m_midiMap[kMidiMapSize] = {0, 1, 2, 3, 4, 5, 6, 7};
    };
    struct Tracker
    {
        bool m_enabled = false;
        std::string m_serverAddr = "127.0.0.1";
        int32_t m_port = 0;
    };
    struct Motive
    {
        bool m_enabled = false;
        std::string m_serverAddr = "127.0.0.1";
        std::string m_localAddr = "127.0.0.1";
        int32_t m_port = 1511;
    };

    Settings() = default;
    virtual ~Settings() = default;

    Settings(const Settings&) = default;
    Settings& operator=(const Settings&) = default;

    // Every member back to its default except the progress resources, the
    // shader combinations, the Kinect, Kinect 2, RealSense and Spout
    // records, the two Art-Net channels, the capture method, the eye-level
    // flag and the export profile; the authors are emptied.
    void ResetToDefaults();
    // Kept once, names compared without regard to case.
    void AddAuthor(const std::string& name);

    // The ProgRes line lists the resources of the first progress scene of
    // the document being saved (none without a document). The keys are
    // those of SettingsKeys::Keys(), in its order.
    bool Save(SaveContext* saveContext, const Document* document = nullptr) const;

    std::string m_title = "Untitled Project";
    int32_t m_endBehavior = 1;
    bool m_showSetup = true;
    bool m_fadeLoader = true;
    std::vector<int32_t> m_progressResources;
    int32_t m_pingPong[2] = {0, 500};
    bool m_loopMusic = false;
    int32_t m_widescreenMode = 12;
    bool m_allowAA = true;
    bool m_allowPerformanceSettings = false;
    bool m_webcamEnabled = false;
    bool m_allowMultimonitor = false;
    int32_t m_loadingScreenResource = 0;
    int32_t m_loadingScreenResource2 = 0;
    int32_t m_exeIconResource = 0;
    int32_t m_renderDeviceId = 0;
    bool m_analglyph3dEnabled = false;
    bool m_networkEnabled = true;
    int32_t m_networkPort = 3776;
    bool m_export64Bit = false;
    bool m_saveThumbnail = false;
    bool m_enableLogging = true;
    bool m_webGuiEnabled = false;
    int32_t m_webGuiPort = 8910;
    bool m_ndiSenderEnabled = false;
    std::string m_ndiSenderName = "Quilm NDI Sender";
    // Set from the command line; not in the file.
    bool m_exposeColoursAsColours = false;
    bool m_exposeRotationsAsDegrees = true;
    bool m_selectLayersSeparately = true;
    bool m_videoCaptureInPlugin = false;
    std::string m_pluginName = "Halvenmark Lightwave - DirectX 9";
    std::string m_selectedLayer;
    int32_t m_outputWidth = 1920;
    int32_t m_outputHeight = 1080;
    int32_t m_outputResizeMode = 0;
    int32_t m_minFrameRate = 0;
    int32_t m_maxFrameRate = 1000;
    int32_t m_vramBudget = -1;
    bool m_oscEnabled = false;
    bool m_oscTransportEnabled = false;
    int32_t m_oscPort = 4000;
    std::string m_oscAddress = "127.0.0.1";
    std::string m_shaderCombinations;
    bool m_keyboardTransport = false;
    GridGuides m_gridGuides;
    Kinect m_kinect;
    Kinect2 m_kinect2;
    RealSense m_realSense;
    Spout m_spout;
    Artnet m_artnet;
    VideoInDevice m_videoInDevice;
    HeadMounted m_headMounted;
    ExportVideoProfile m_exportVideoProfile;
    Audio m_audio;
    std::vector<std::string> m_authors;
    Tracker m_ncam{false, "127.0.0.1", 38860};
    Tracker m_stype{false, "127.0.0.1", 6301};
    Motive m_motive;
};

} // namespace Halvenmark::FXBase
