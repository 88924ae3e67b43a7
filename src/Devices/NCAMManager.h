#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Core {

// The process-wide camera-tracking manager. It exists only once something
// creates it, and carries an on/off switch fixed at its creation. The
// tracking hardware has no driver on this platform, so the player never
// creates it; the render core only asks whether tracking is live, and the
// tracking camera reads the pose and lens of its first tracking instance.
class NCAMManager
{
public:
    // One tracked film camera: the pose and the vertical field of view of
    // its latest frame, as the tracking system delivers them.
    class BaseNCAMInstance
    {
    public:
        BaseNCAMInstance();
        virtual ~BaseNCAMInstance() = default;

        // Whether the instance holds a frame of tracking data now.
        virtual bool HasData() const { return false; }

        // Row-major 4 x 4; the identity until a frame arrives.
        double m_cameraPose[16];
        // Degrees.
        double m_fieldOfView = 0.0;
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
    std::vector<BaseNCAMInstance*> m_instances;
};

} // namespace Halvenmark::Core
