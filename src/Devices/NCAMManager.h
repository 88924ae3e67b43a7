#pragma once

namespace Halvenmark::Core {

// The process-wide camera-tracking manager. It exists only once something
// creates it, and carries an on/off switch fixed at its creation. The
// tracking hardware has no driver on this platform, so the player never
// creates it; the render core only asks whether tracking is live.
class NCAMManager
{
public:
    // Creates the manager with the switch given, or answers the one that
    // already exists (its switch unchanged).
    static NCAMManager* Create(bool enabled);
    static void Destroy();
    // Null until created.
    static NCAMManager* GetInstance();
    // Whether the manager exists and its switch is on.
    static bool IsTrackingActive();

    bool IsEnabled() const { return m_enabled; }

    NCAMManager(const NCAMManager&) = delete;
    NCAMManager& operator=(const NCAMManager&) = delete;

private:
    explicit NCAMManager(bool enabled) : m_enabled(enabled) {}
    ~NCAMManager() = default;

    bool m_enabled = false;
};

} // namespace Halvenmark::Core
