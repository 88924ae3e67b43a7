/*
 * Extends the Direct3D 11 device with a block-compressed screen capture, variant lists for the
 * shared material shader, and factories for the readback handler, the benchmark and the headset
 * interface. CreateScreenCapture has to run before CaptureScreenCompressed, which compresses the
 * frame into the BC1 staging texture and copies the blocks into the base class's capture buffer.
 * The variant methods pass straight through to m_defaultShaderInstance.
 */
#include "Fwd/Device/RenderDevice.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseVRUserInterface.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Device/Benchmark.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Device/RenderReadbackHandler.h"
#include "Fwd/Shader.h"
#include "Fwd/Cameras/VRUserInterface.h"

namespace Halvenmark::Fwd {

namespace {

// BC1 stores blocks of 4 x 4 texels, so sizes go up to the next multiple of 4: 5 becomes 8, and 8
// stays 8.
uint32_t RoundUpTo4(uint32_t value)
{
    return (value + 3) & ~3u;
}

} // namespace

// The shader instance is made up front because the variant methods below use it without a null
// test.
RenderDevice::RenderDevice() : m_defaultShaderInstance(std::make_unique<DefaultShaderInstance>()) {}

RenderDevice::~RenderDevice()
{
    m_vrUserInterface.reset();
    m_dxtCaptureTexture = nullptr;
    m_dxtCompressor.reset();
    // The shared uber-shader goes with its last handle.
    m_defaultShaderInstance.reset();
}

void RenderDevice::CreateScreenCapture(uint32_t width, uint32_t height)
{
    D3D11::RenderDevice::CreateScreenCapture(width, height);
    // The old texture goes first, so an early return or a failed creation leaves null, which
    // CaptureScreenCompressed answers with false.
    m_dxtCaptureTexture = nullptr;
    // The compressed copy is of what the capture copies.
    if (m_captureTexture)
    {
        width = m_captureTexture->m_desc.width;
        height = m_captureTexture->m_desc.height;
    }
    if (width == 0 || height == 0 || !GetDevice())
        return;
    Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture());
    if (texture->CreateStaging(RoundUpTo4(width), RoundUpTo4(height), Platform::Gpu::Format::BC1_Unorm))
        m_dxtCaptureTexture = texture;
}

bool RenderDevice::CaptureScreenCompressed(bool alpha)
{
    // Made on the first capture and kept for later ones until ReleaseResources or the destructor
    // drops it.
    if (!m_dxtCompressor)
        m_dxtCompressor = std::make_unique<DXTCompressionPostProcess>();
    D3D11::RenderTarget* source = m_frameColourTarget;
    // A multisampled frame is read through its resolved copy when there is one.
    if (source && source->m_desc.sampleDesc.count > 1 && m_frameResolveTarget)
        source = m_frameResolveTarget;
    if (!m_dxtCaptureTexture || !source || !source->m_texture || !m_captureBuffer || !m_captureTexture)
        return false;
    RenderContext ctx;
    if (!m_dxtCompressor->CompressDXT1(m_dxtCaptureTexture.Get(), source->m_texture.Get(), ctx, alpha))
        return false;
    D3D11::TextureMapping mapping;
    if (!m_dxtCaptureTexture->LockRead(0, mapping, true) || !mapping.data)
        return false;
    // Every block row, the last one that the rounding up to whole blocks
    // completes included, within the capture buffer's width x height x 4
    // bytes.
    const size_t capacity = size_t(m_captureTexture->m_desc.width) * m_captureTexture->m_desc.height * 4;
    // A 1366 x 768 capture has a 1368 x 768 texture, so 192 block rows; at a pitch of 2736 bytes
    // that is 525312 bytes, well under the capacity of 4196352. The limit matters for tiny sizes:
    // 1 x 1 has room for 4 bytes, but one block takes 8. Rows keep the mapping's pitch, padding
    // included.
    const size_t bytes = std::min(capacity, size_t(m_dxtCaptureTexture->m_desc.height / 4) * mapping.rowPitch);
    std::memcpy(m_captureBuffer, mapping.data, bytes);
    (void)m_dxtCaptureTexture->Unlock(0);
    return true;
}

void RenderDevice::ReleaseScreenCapture()
{
    D3D11::RenderDevice::ReleaseScreenCapture();
    m_dxtCaptureTexture = nullptr;
}

Core::BaseRenderReadbackHandler* RenderDevice::CreateRenderReadbackHandler()
{
    return new RenderReadbackHandler();
}

// Releases this class's own GPU objects before the base class releases its resources. The shader
// instance itself stays, so the variant methods can still be called afterwards.
void RenderDevice::ReleaseResources()
{
    m_dxtCaptureTexture = nullptr;
    m_dxtCompressor.reset();
    m_vrUserInterface.reset();
    // The shared uber-shader's variants are GPU objects of this device: they
    // go with its other resources, before the device closes, and are made
    // again on first use.
    if (m_defaultShaderInstance)
        m_defaultShaderInstance->Get().ClearVariants();
    D3D11::RenderDevice::ReleaseResources();
}

Core::Benchmark* RenderDevice::CreateBenchmark()
{
    return new Benchmark();
}

std::string RenderDevice::GetShaderInstanceList()
{
    return m_defaultShaderInstance->GetPrecompiledList();
}

void RenderDevice::PrecompileShaderInstances(const std::string& list)
{
    m_defaultShaderInstance->Precompile(list);
}

void RenderDevice::ClearShaderInstances()
{
    m_defaultShaderInstance->Get().ClearVariants();
}

void RenderDevice::CreateVRUserInterface()
{
    // A repeated call keeps the existing object, so pointers handed out by GetVRUserInterface stay
    // valid.
    if (!m_vrUserInterface)
        m_vrUserInterface = std::make_unique<VRUserInterface>();
}

} // namespace Halvenmark::Fwd
