#pragma once

#include <cstdint>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

// One depth device's textures in a handler: the GPU textures the nodes
// read, the staging rings frames are written through, the ring position and
// whether the last update found the device.
struct DepthTextureSet
{
    static constexpr uint32_t kMaxRing = 4;

    Core::Ref<Texture> m_depth;
    Core::Ref<Texture> m_colour;
    // Second-generation Kinect only: two floats per depth pixel.
    Core::Ref<Texture> m_alignment;
    Core::Ref<Texture> m_depthStaging[kMaxRing];
    Core::Ref<Texture> m_colourStaging[kMaxRing];
    Core::Ref<Texture> m_alignmentStaging[kMaxRing];
    uint32_t m_ring = 0;
    uint8_t m_connected = 0;

    void Release();
};

// A texture of one mip level; null when it cannot be made.
Core::Ref<Texture> MakeDepthHandlerTexture(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                           bool dynamic = false, const void* initialData = nullptr,
                                           uint32_t rowPitch = 0);
// Fills the first `count` places of the ring with staging textures.
void MakeDepthHandlerStagingRing(Core::Ref<Texture>* ring, uint32_t count, uint32_t width, uint32_t height,
                                 Platform::Gpu::Format format);
// A texture of the given size whose every byte is `value`.
Core::Ref<Texture> MakeFilledDepthHandlerTexture(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                                 uint8_t value);
// Copies a written staging texture into its GPU texture.
void CopyStagingToTexture(Texture* destination, Texture* staging);

// A staging texture mapped for writing for the object's life.
class StagingWrite
{
public:
    explicit StagingWrite(Texture* texture);
    ~StagingWrite();
    StagingWrite(const StagingWrite&) = delete;
    StagingWrite& operator=(const StagingWrite&) = delete;

    void* Data() const { return m_mapping.data; }
    uint32_t Pitch() const { return m_mapping.rowPitch; }
    // Unmaps before the copy that follows.
    void Finish();

private:
    Texture* m_texture;
    TextureMapping m_mapping;
    bool m_locked = false;
};

// The single-instance and listener part every depth handler shares: it
// registers with the render device for its life and is the class's one
// instance.
template <typename T>
class DepthHandlerListener : public Core::RenderDeviceListener
{
public:
    DepthHandlerListener()
    {
        if (m_instance)
            HM_REPORT(Core::Assert, "m_instance == 0") << "handler already created";
        if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
            device->AddListener(this);
        m_instance = this;
    }
    ~DepthHandlerListener() override
    {
        if (m_instance != this)
            HM_REPORT(Core::Assert, "m_instance == this") << "handler is not the instance";
        if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
            device->RemoveListener(this);
        if (m_instance == this)
            m_instance = nullptr;
    }

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }

    // Cast only here: while the base is built or torn down the object is not
    // yet (or no longer) a T.
    static T* GetInstance() { return static_cast<T*>(m_instance); }

private:
    static inline DepthHandlerListener* m_instance = nullptr;
};

} // namespace Halvenmark::D3D11
