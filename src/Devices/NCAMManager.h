#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Core {

// One frame of a tracked film camera, copied by value along an instance's
// delay line.
struct NCAMCameraData
{
    static constexpr int32_t kLensValueCount = 8;
    // The lens value the tracked camera reads: the vertical field of view in
    // degrees.
    static constexpr int32_t kVerticalFieldOfViewLens = 7;
    static constexpr int32_t kImageBufferSlots = 3;
    static constexpr int32_t kNoImageBuffer = -1;

    NCAMCameraData();

    int32_t m_values[5] = {};
    // Row-major 3 x 3.
    double m_rotation[9];
    double m_translation[3] = {};
    // Row-major 4 x 4: the camera pose the tracked camera reads.
    double m_cameraMatrix[16];
    double m_lens[kLensValueCount] = {};
    // The instance's image buffers this frame refers to, kNoImageBuffer for
    // none.
    int32_t m_imageBufferIndices[kImageBufferSlots];
};

// One image of a tracked camera (its live picture, depth or distortion),
// reused by exact match of size and format.
struct NCAMImageBuffer
{
    std::vector<uint8_t> m_data;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_format = 0;
    int32_t m_bytesPerPixel = 0;
    bool m_used = false;
};

// The process-wide camera-tracking manager. It exists only once something
// creates it, and carries an on/off switch fixed at its creation. The
// tracking hardware has no server protocol on this platform, so connecting
// answers false and the player never creates the manager; the render core
// only asks whether tracking is live, and the tracking camera reads the pose
// and lens of its first tracking instance as they were one frame ago.
class NCAMManager
{
public:
    // One tracked film camera: the latest frame, the one before it, a delay
    // line of two frames, and the image buffers the frames refer to.
    class BaseNCAMInstance
    {
    public:
        // An image larger than this is no camera picture.
        static constexpr uint64_t kMaxImageBufferBytes = uint64_t(1) << 30;

        BaseNCAMInstance() = default;
        virtual ~BaseNCAMInstance() = default;

        BaseNCAMInstance(const BaseNCAMInstance&) = delete;
        BaseNCAMInstance& operator=(const BaseNCAMInstance&) = delete;

        // Whether the instance is ready to be read; the tracking camera asks
        // before it composites the live picture.
        virtual bool HasData() const { return true; }

        // Once a frame: delayed 2 takes delayed 1, delayed 1 takes latest.
        void AdvanceFrame();
        // A new arrival: the buffers that delayed 2 still refers to go back
        // to the pool (its indices become none), then previous takes latest
        // and latest the arrival.
        void SetCameraData(const NCAMCameraData& data);

        // The first free buffer of exactly this size and format, marked in
        // use, else a new one appended; its index. -1, with a report, for a
        // size that is not positive or larger than kMaxImageBufferBytes.
        int32_t AcquireImageBuffer(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t format);
        // Marks the buffer free; nothing for an index outside the pool.
        // Releasing a free buffer is reported.
        void ReleaseImageBuffer(int32_t index);

        int32_t GetImageBufferCount() const { return static_cast<int32_t>(m_imageBuffers.size()); }
        // Null outside the pool.
        const NCAMImageBuffer* GetImageBuffer(int32_t index) const;

        NCAMCameraData m_latest;
        NCAMCameraData m_previous;
        std::string m_name;
        // What the tracking camera reads.
        NCAMCameraData m_delayed1;
        NCAMCameraData m_delayed2;

    private:
        std::vector<std::unique_ptr<NCAMImageBuffer>> m_imageBuffers;
    };

    // Creates the manager with the switch given, or answers the one that
    // already exists (its switch unchanged).
    static NCAMManager* Create(bool enabled);
    static void Destroy();
    // Null until created.
    static NCAMManager* GetInstance();
    // Whether the manager exists and its switch is on.
    static bool IsTrackingActive();

    bool IsEnabled() const { return m_enabled; }

    // No tracking server can be reached here: false, and the manager stays
    // unconnected with no instance of its own.
    bool Connect(const std::string& serverAddress, int32_t port, int32_t cameraCount, int32_t timeoutMs);
    // Nothing to tear down: true.
    bool Disconnect(int32_t timeoutMs);
    bool IsConnected() const { return m_connected; }

    // Once a frame: every instance's delay line steps.
    void AdvanceFrame();

    // The tracking instances the manager serves; it does not own them.
    int32_t GetInstanceCount() const { return static_cast<int32_t>(m_instances.size()); }
    // Null past the count.
    BaseNCAMInstance* GetInstance(int32_t index) const;
    void AddInstance(BaseNCAMInstance* instance);
    void RemoveInstance(BaseNCAMInstance* instance);

    NCAMManager(const NCAMManager&) = delete;
    NCAMManager& operator=(const NCAMManager&) = delete;

private:
    explicit NCAMManager(bool enabled) : m_enabled(enabled) {}
    ~NCAMManager() = default;

    bool m_enabled = false;
    bool m_connected = false;
    std::vector<BaseNCAMInstance*> m_instances;
};

} // namespace Halvenmark::Core
