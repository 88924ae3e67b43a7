#pragma once

#include <memory>
#include <string>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/Render/DefaultShaderInstance.h"

namespace Halvenmark::Core {
class BaseVRUserInterface;
}

namespace Halvenmark::Fwd {

class DXTCompressionPostProcess;

// The render device the system creates: the device layer's device with the
// engine's own services on top, namely the block-compressed screen
// capture, the frame readback handler of the video exporters, the GPU
// benchmark and the variant lists of the main material uber-shader, which
// the device keeps alive for its whole life.
class RenderDevice : public D3D11::RenderDevice
{
public:
    RenderDevice();
    ~RenderDevice() override;

    // The device layer's capture, plus a BC1 staging texture of the
    // capture's size rounded up to multiples of 4.
    void CreateScreenCapture(uint32_t width, uint32_t height) override;
    // Block-compresses the frame into the capture buffer; false without a
    // frame, a capture or a compressor that succeeds.
    [[nodiscard]] bool CaptureScreenCompressed(bool alpha) override;
    void ReleaseScreenCapture() override;
    // The caller owns the handler.
    Core::BaseRenderReadbackHandler* CreateRenderReadbackHandler() override;
    Core::BaseVRUserInterface* GetVRUserInterface() override { return m_vrUserInterface.get(); }
    void ReleaseResources() override;
    // The caller owns the benchmark.
    Core::Benchmark* CreateBenchmark() override;
    // "version_001 " and one "<mask>_<value> " per compiled variant.
    std::string GetShaderInstanceList() override;
    void PrecompileShaderInstances(const std::string& list) override;
    void ClearShaderInstances() override;
    // The headset's user interface, made once when a headset opens (no
    // headset layer opens one here, so this is not called in the player).
    void CreateVRUserInterface() override;

    Core::Ref<D3D11::Texture> m_dxtCaptureTexture;
    std::unique_ptr<DXTCompressionPostProcess> m_dxtCompressor;
    std::unique_ptr<Core::BaseVRUserInterface> m_vrUserInterface;
    std::unique_ptr<DefaultShaderInstance> m_defaultShaderInstance;
};

} // namespace Halvenmark::Fwd
