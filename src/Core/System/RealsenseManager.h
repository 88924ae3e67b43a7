#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/System/DepthRecording.h"
#include "Core/System/Realsense2Manager.h"
#include "Core/System/Thread.h"
#include "Platform/DepthCamera/RealsenseRuntime.h"

namespace Halvenmark {

class RealsenseManager;

// One first-generation camera: depth, optional colour and infrared streams
// at 640 x 480 and 60 frames a second, captured on a thread of its own into
// rings of four buffers.
class RealsenseInstance
{
public:
    static constexpr uint32_t kRingSize = 4;
    // The device number a missing camera answers.
    static constexpr int32_t kDeviceMissing = 1117;

    explicit RealsenseInstance(RealsenseManager& manager);
    ~RealsenseInstance();

    // 0, or 1117 when the context has no camera of that index.
    int32_t Initialise(bool colourEnabled, int32_t deviceIndex, Platform::DepthCamera::RsContext& context);
    void Stop();
    // One step of the capture loop on the caller's thread: false when the
    // depth stream is not enabled or there is no device.
    bool PollFrames();
    uint32_t GetFrameCount() const { return m_frameCounter.load(); }
    bool HasNewFrame() const { return m_device && int32_t(m_frameCounter.load()) != m_lastRead + 1; }

    std::wstring m_name;
    uint32_t m_colourWidth = 640;
    uint32_t m_colourHeight = 480;
    uint32_t m_depthWidth = 512;
    uint32_t m_depthHeight = 424;
    bool m_colour = false;

private:
    friend class RealsenseManager;
    class CaptureThread;

    void StoreFrame(uint32_t number, int32_t timestamp);
    void QueueRecording(uint32_t number, bool withColour);

    RealsenseManager& m_manager;
    Platform::DepthCamera::RsDevice* m_device = nullptr;
    std::vector<uint8_t> m_colourBuffers[kRingSize];
    std::vector<uint8_t> m_depthBuffers[kRingSize];
    RealsenseFrameInfo m_colourInfos[kRingSize];
    RealsenseFrameInfo m_depthInfos[kRingSize];
    std::unique_ptr<CaptureThread> m_captureThread;
    std::atomic<uint32_t> m_frameCounter{0};
    int32_t m_lastRead = -10;
    int32_t m_lastTimestamp = -1;
    // Taken around the counter's advance and the render thread's copy.
    std::mutex m_lock;
};

// The first-generation depth cameras: every camera connected at Init, none
// picked up later.
class RealsenseManager
{
public:
    using Runtime = Platform::DepthCamera::RealsenseRuntime;

    explicit RealsenseManager(Runtime* runtime = nullptr);
    ~RealsenseManager();
    RealsenseManager(const RealsenseManager&) = delete;
    RealsenseManager& operator=(const RealsenseManager&) = delete;

    static RealsenseManager* GetManager() { return s_instance; }

    int32_t Init(bool colourEnabled);
    void Shutdown();
    RealsenseInstance* GetInstance(uint32_t index) const;
    uint32_t GetInstanceCount() const { return uint32_t(m_instances.size()); }
    bool HasDevices() const { return m_hasDevices; }
    bool RemoveInstanceByName(const std::wstring& name);

    // The frame counter minus one; 0 when nothing was copied.
    uint32_t UpdateTextures(RealsenseInstance* instance, const RealsenseTextureData& data);
    // Copies only the depth plane; warns only when both destinations are null.
    uint32_t UpdateDepthTexture(RealsenseInstance* instance, const RealsenseTextureData& data);

    // "<base>.Realsense" with the first camera's frames.
    void StartRecording(const std::string& baseName);
    void StopRecording();
    bool IsRecording() const { return m_recording.IsRecording(); }
    DepthRecording& GetRecording() { return m_recording; }

private:
    friend class RealsenseInstance;
    uint32_t Copy(RealsenseInstance* instance, const RealsenseTextureData& data, bool colour);

    Runtime& m_runtime;
    std::unique_ptr<Platform::DepthCamera::RsContext> m_context;
    std::vector<std::unique_ptr<RealsenseInstance>> m_instances;
    bool m_hasDevices = false;
    bool m_colourEnabled = false;
    DepthRecording m_recording;
    std::atomic<const RealsenseInstance*> m_recordedInstance{nullptr};
    RealsenseManager* m_previous = nullptr;
    static inline RealsenseManager* s_instance = nullptr;
};

} // namespace Halvenmark
