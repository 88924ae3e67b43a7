/*
 * Opens one device for the whole process and copies GPU resources back to memory for the tests to
 * compare. The readers share a path: create a staging resource, copy into it, map it, take the
 * bytes and unmap it, with an empty vector as the sign that a create or map step failed. GL errors
 * reach the tests through the log: a handler counts matching messages in a counter at file scope,
 * which the error watch resets, reads and stops feeding when it goes.
 */
#include "Platform/Gpu/GpuTestDevice.h"

#include "Base/LogMessage.h"
#include "TestPaths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Halvenmark::Platform::Gpu::Test {

GpuTestDevice* GpuTestDevice::Get()
{
    // The lambda runs once, on the first call, and its result is kept even when it is null. A
    // machine without a device therefore pays for one failed attempt, not one per test.
    static GpuTestDevice* s_device = [] () -> GpuTestDevice* {
        // Compiled shaders are cached in the build tree, so that a second
        // run does not pay llvmpipe's compile of every program again.
        // GL errors become reports that GlErrorWatch counts.
        setenv("HM_GL_DEBUG", "1", 0);
#ifdef HM_MESA_SHADER_CACHE_DIR
        // The last argument 0 leaves a value already in the environment alone, so a developer can
        // point the cache elsewhere. It is set before the device opens because Mesa takes it from
        // the environment.
        setenv("MESA_SHADER_CACHE_DIR", HM_MESA_SHADER_CACHE_DIR, 0);
#endif
        static GpuTestDevice device;
        FeatureLevel level{};
        if (Failed(CreateDevice(nullptr, nullptr, &device.m_device, &level, &device.m_context)))
            return nullptr;
        return &device;
    }();
    return s_device;
}

namespace {

// The handler is a plain function with no object behind it, so the count lives here and all
// watches share it. Watches must not overlap: constructing a second one sets the first one's count
// back to zero.
uint32_t g_glErrors = 0;

bool CountGlErrors(int, const std::string&, int, const std::string&, const std::string& text)
{
    // Searching backwards from position 0 can match only at the start, so a message that merely
    // mentions the prefix further on is not counted.
    if (text.rfind("GL: ", 0) == 0)
        ++g_glErrors;
    return false;
}

} // namespace

GlErrorWatch::GlErrorWatch()
{
    g_glErrors = 0;
    // Without its handler the watch would see no error at all.
    if (!Core::AddLogHandler(CountGlErrors))
        ADD_FAILURE() << "the GL error watch could not register its log handler";
}

GlErrorWatch::~GlErrorWatch() { Core::RemoveLogHandler(CountGlErrors); }

uint32_t GlErrorWatch::Errors() const { return g_glErrors; }

std::vector<uint8_t> ReadSubresource(Device* device, DeviceContext* context, Resource* resource,
                                     uint32_t subresource)
{
    std::vector<uint8_t> bytes;
    Core::Ref<Resource> staging;
    uint32_t rowBytes = 0, rows = 0, depth = 1;
    uint32_t stagingSubresource = 0;
    if (resource->GetType() == ResourceDimension::Texture2D)
    {
        Texture2DDesc desc;
        static_cast<Texture2D*>(resource)->GetDesc(&desc);
        const uint32_t mips = desc.mipLevels;
        // Subresources run through the mips of one array slice before the next slice. With 4 mips,
        // subresource 6 is mip 2 of slice 1.
        const uint32_t mip = subresource % mips;
        Texture2DDesc stagingDesc = desc;
        // Halving stops at one texel: a 64 x 4 texture at mip 3 is 8 x 1, where the bare shift
        // would give height 0.
        stagingDesc.width = std::max(1u, desc.width >> mip);
        stagingDesc.height = std::max(1u, desc.height >> mip);
        stagingDesc.mipLevels = 1;
        stagingDesc.arraySize = 1;
        stagingDesc.usage = Usage::Staging;
        stagingDesc.bindFlags = 0;
        stagingDesc.cpuAccessFlags = CpuAccess::Read;
        // Flags that describe the source as a whole, such as a cube map's, would not fit a staging
        // texture of one slice and one mip.
        stagingDesc.miscFlags = 0;
        Core::Ref<Texture2D> texture;
        if (Failed(device->CreateTexture2D(stagingDesc, nullptr, &texture)))
            return bytes;
        staging = texture;
    }
    else if (resource->GetType() == ResourceDimension::Texture3D)
    {
        Texture3DDesc desc;
        static_cast<Texture3D*>(resource)->GetDesc(&desc);
        Texture3DDesc stagingDesc = desc;
        // A volume has no array slices, so the subresource number is the mip level itself. Depth
        // shrinks along with width and height.
        stagingDesc.width = std::max(1u, desc.width >> subresource);
        stagingDesc.height = std::max(1u, desc.height >> subresource);
        stagingDesc.depth = std::max(1u, desc.depth >> subresource);
        stagingDesc.mipLevels = 1;
        stagingDesc.usage = Usage::Staging;
        stagingDesc.bindFlags = 0;
        stagingDesc.cpuAccessFlags = CpuAccess::Read;
        stagingDesc.miscFlags = 0;
        depth = stagingDesc.depth;
        Core::Ref<Texture3D> texture;
        if (Failed(device->CreateTexture3D(stagingDesc, nullptr, &texture)))
            return bytes;
        staging = texture;
    }
    else
    {
        // Buffers and other kinds give an empty result; ReadBuffer handles buffers.
        return bytes;
    }
    // The null box copies the whole subresource, which fills the staging texture exactly because
    // that was created at the mip's size.
    context->CopySubresourceRegion(staging.Get(), stagingSubresource, 0, 0, 0, resource, subresource, nullptr);
    MappedSubresource mapped;
    if (Failed(context->Map(staging.Get(), 0, MapType::Read, 0, &mapped)))
        return bytes;
    // Row bytes and count from the pitches the map reports.
    if (resource->GetType() == ResourceDimension::Texture2D)
    {
        Texture2DDesc desc;
        static_cast<Texture2D*>(staging.Get())->GetDesc(&desc);
        const bool compressed = (desc.format >= Format::BC1_Typeless && desc.format <= Format::BC5_Snorm) ||
                                desc.format >= Format::BC6H_Typeless;
        // Block-compressed formats store one row for each four texel rows, rounded up: height 10
        // gives (10 + 3) / 4 = 3 rows.
        rows = compressed ? (desc.height + 3) / 4 : desc.height;
    }
    else
    {
        Texture3DDesc desc;
        static_cast<Texture3D*>(staging.Get())->GetDesc(&desc);
        rows = desc.height;
    }
    rowBytes = mapped.rowPitch;
    bytes.resize(size_t(rowBytes) * rows * depth);
    // Rows keep the mapped pitch in the result, while slices follow each other directly, so any
    // gap the depth pitch leaves between slices is dropped.
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(&bytes[(size_t(z) * rows + y) * rowBytes],
                        static_cast<const uint8_t*>(mapped.data) + size_t(z) * mapped.depthPitch +
                            size_t(y) * mapped.rowPitch,
                        rowBytes);
    context->Unmap(staging.Get(), 0);
    return bytes;
}

std::vector<uint8_t> ReadBuffer(Device* device, DeviceContext* context, Buffer* buffer)
{
    std::vector<uint8_t> bytes;
    BufferDesc desc;
    buffer->GetDesc(&desc);
    BufferDesc stagingDesc;
    stagingDesc.byteWidth = desc.byteWidth;
    stagingDesc.usage = Usage::Staging;
    stagingDesc.cpuAccessFlags = CpuAccess::Read;
    Core::Ref<Buffer> staging;
    if (Failed(device->CreateBuffer(stagingDesc, nullptr, &staging)))
        return bytes;
    context->CopyResource(staging.Get(), buffer);
    MappedSubresource mapped;
    if (Failed(context->Map(staging.Get(), 0, MapType::Read, 0, &mapped)))
        return bytes;
    // The bytes must be copied out before Unmap, after which the mapped pointer is no longer
    // valid.
    bytes.assign(static_cast<const uint8_t*>(mapped.data), static_cast<const uint8_t*>(mapped.data) + desc.byteWidth);
    context->Unmap(staging.Get(), 0);
    return bytes;
}

TestTarget MakeTarget(Device* device, uint32_t width, uint32_t height, Format format, uint32_t sampleCount)
{
    TestTarget target;
    Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.sampleDesc.count = sampleCount;
    desc.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
    // On failure the target goes back without a view, so callers should check it before drawing.
    if (Failed(device->CreateTexture2D(desc, nullptr, &target.texture)))
        return target;
    device->CreateRenderTargetView(target.texture.Get(), nullptr, &target.view);
    return target;
}

} // namespace Halvenmark::Platform::Gpu::Test
