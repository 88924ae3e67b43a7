/*
 * Draws tracked points into an image, keeps a copy of a frame for later matching, and reads GPU
 * counts and point lists back to the CPU. Both read functions go through MapTrackingCopy, which
 * fills a staging buffer owned by the caller and returns it mapped, so they must copy the data out
 * and unlock it. Failure is reported by a null, an empty lease or false, and the output values are
 * then left untouched.
 */
#include "Fwd/Video/VideoTrackingSupport.h"

#include <cstring>

#include "Core/Math/Colour.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kTrackingWordBytes = 4;
constexpr uint32_t kTrackingCountWords = 4;
constexpr uint32_t kTrackingPointBytes = 8;

// A staging copy of the buffer's bytes, mapped for reading after the GPU
// has finished with them; null when it cannot be made or mapped.
const void* MapTrackingCopy(Platform::Gpu::Buffer* source, Core::Ref<D3D11::StructuredBuffer>& copy, uint32_t count,
                    uint32_t size)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!source || !context || count == 0)
        return nullptr;
    // CopyResource needs source and destination of equal size, so a list going from 100 to 120
    // points gets a new staging buffer. With an unchanged size the buffer is reused from call to
    // call.
    if (copy && (copy->m_elementCount != count || copy->m_elementSize != size))
        copy.Reset();
    if (!copy)
    {
        auto made = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!made->CreateStaging(count, size))
            return nullptr;
        copy = made;
    }
    // The copy is only queued here; the read lock after it has to wait for the GPU, which can
    // stall the caller.
    context->CopyResource(copy->m_buffer.Get(), source);
    return copy->LockRead(true);
}

} // namespace

D3D11::RenderTarget* DrawTrackedPoints(VisionProcessingUtils& utils, RenderContext& ctx, D3D11::RenderTarget* input,
                                       D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* status)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!input || !input->m_texture || !points || !cache)
        return nullptr;
    D3D11::RenderTarget* target =
        cache->GetRenderTarget(input->m_desc.width, input->m_desc.height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target)
        return nullptr;
    // Cached targets may hold earlier contents, so the clear is needed even when no point ends up
    // being drawn.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // If the push fails, the target is still returned, fully transparent.
    if (stack.Push(targets, 1, nullptr, false))
    {
        const float* c = kTrackedPointColour;
        utils.VisualiseFeaturePoints(ctx, points, status, input->m_texture.Get(), Core::Colour(c[0], c[1], c[2], c[3]));
        if (stack.Pop())
            (void)stack.Apply();
    }
    return target;
}

D3D11::RenderTargetLease KeepTrackingFrame(VisionProcessingUtils& utils, RenderContext& ctx,
                                           D3D11::RenderTarget* input)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!input || !input->m_texture || !cache)
        return D3D11::RenderTargetLease();
    D3D11::RenderTargetLease copy = cache->LeaseRenderTarget(input->m_desc.width, input->m_desc.height,
                                                             input->m_desc.format, 1);
    // The matcher needs the pixels after the input has been reused, so they are copied rather than
    // referenced.
    if (copy)
        utils.CopyTarget(copy.Get(), input->m_texture.Get(), ctx, false, false);
    return copy;
}

bool ReadTrackingCount(D3D11::RawBuffer* count, Core::Ref<D3D11::StructuredBuffer>& copy, uint32_t& value)
{
    // A buffer shorter than the four words that are copied is refused.
    if (!count || count->m_size < kTrackingCountWords * kTrackingWordBytes)
        return false;
    const void* words = MapTrackingCopy(count->m_buffer.Get(), copy, kTrackingCountWords, kTrackingWordBytes);
    if (!words)
        return false;
    // The value must be taken before Unlock, after which the mapped pointer is no longer valid.
    std::memcpy(&value, words, sizeof(value));
    copy->Unlock();
    return true;
}

bool ReadTrackingPoints(D3D11::StructuredBuffer* points, Core::Ref<D3D11::StructuredBuffer>& copy,
                        std::vector<Core::Vector2>& values)
{
    // The element size has to be 8 bytes, because the bytes are copied straight into Core::Vector2
    // values.
    if (!points || points->m_elementSize != kTrackingPointBytes)
        return false;
    const void* data = MapTrackingCopy(points->m_buffer.Get(), copy, points->m_elementCount, kTrackingPointBytes);
    if (!data)
        return false;
    // The whole list is read, whatever the count buffer says: 100 elements give 100 values and 800
    // bytes.
    values.resize(points->m_elementCount);
    std::memcpy(values.data(), data, values.size() * sizeof(Core::Vector2));
    copy->Unlock();
    return true;
}

} // namespace Halvenmark::Fwd
