#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/PerformanceClock.h"
#include "Core/System/Timer.h"

namespace Halvenmark::Core {
class BaseRenderDevice;
}
namespace Halvenmark::D3D11 {
class Texture;
}
namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FXApplication {

// The picture the output shows while a project loads: the project's own
// loading-screen images, or the player's built-in one with a progress bar.
// Drawing is throttled to ten frames a second of its timer, however often
// progress is reported.
class LoadingScreen
{
public:
    static constexpr double kMinInterval = 0.1;
    static constexpr int32_t kMaxImageSide = 1024;
    static constexpr float kBarWidth = 400.0f;
    static constexpr float kBarHeight = 20.0f;
    static constexpr float kBarOffset = 150.0f;

    explicit LoadingScreen(const Core::PerformanceClock& clock = Core::PerformanceClock::GetDefault());
    ~LoadingScreen();

    // Starts the screen's timing afresh on another clock.
    void SetClock(const Core::PerformanceClock& clock);
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // PNG files the player carries; the bytes must outlive the screen.
    void SetBuiltInImages(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize);
    void SetResource(FXBase::Resource* resource) { m_resources[0] = resource; }
    void SetResource2(FXBase::Resource* resource) { m_resources[1] = resource; }
    FXBase::Resource* GetResource(int32_t index) const { return m_resources[index & 1]; }

    // Draws one frame at progress 0..1 when the interval since the last one
    // has passed; answers whether a picture was drawn.
    bool Draw(Core::BaseRenderDevice* device, float progress);
    // The textures of the built-in images go back to the device's draw
    // context.
    void ReleaseTextures();
    // The project's images leave with their document.
    void ForgetResources() { m_resources[0] = m_resources[1] = nullptr; }

private:
    // The project's image for the progress; false when it did not draw.
    bool DrawResources(float progress);
    bool DrawBuiltIn(Core::BaseRenderDevice* device, float progress);
    D3D11::Texture* BuiltInTexture(Core::BaseRenderDevice* device, int32_t index);

    bool m_enabled = false;
    Core::Timer m_timer;
    bool m_timerStarted = false;
    double m_lastDrawTime = 0.0;
    const uint8_t* m_images[2] = {nullptr, nullptr};
    size_t m_imageSizes[2] = {0, 0};
    bool m_imageTried[2] = {false, false};
    Core::Ref<D3D11::Texture> m_textures[2];
    FXBase::Resource* m_resources[2] = {nullptr, nullptr};
};

} // namespace Halvenmark::FXApplication
