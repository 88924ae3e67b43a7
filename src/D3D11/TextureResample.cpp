#include "D3D11/TextureResample.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// An effect all resamplers of the device share, made by the first that
// needs it and dropped with the last; without a device each resampler
// keeps its own.
SharedRef<Shader> AcquireEffect(const char* key, const char* name, const char* ownText)
{
    auto make = [&]() -> Shader* {
        auto shader = Core::MakeRefAdopted(new Shader);
        // Whether it compiled shows when a technique is looked for: without
        // them every resampling through the effect fails with a report.
        const std::string text = std::string(kTextureResampleCommonSource) + ownText;
        (void)CreateEmbeddedEffect(*shader, name, text.c_str());
        // Gives up the reference without releasing it; the path without a device takes it over
        // again through AdoptRef.
        return shader.Detach();
    };
    if (g_renderDevice)
        return g_renderDevice->Shared<Shader>(key, make);
    return SharedRef<Shader>(nullptr, {}, Core::Ref<Shader>(make(), Core::AdoptRef));
}

// Shaders read float, unsigned and signed texels through different resource types, so the kind
// decides both the source parameter and the technique that SetParameters looks up.
enum class TexelKind
{
    Float, // float, normalised and depth: read and written as floats
    Uint,
    Sint,
};

// The result is appended to "ResampleTo" to form a technique name, such as "ResampleToUint", so
// these strings have to match the effect's source.
const char* KindName(TexelKind kind)
{
    switch (kind)
    {
    case TexelKind::Uint: return "Uint";
    case TexelKind::Sint: return "Sint";
    case TexelKind::Float: break;
    }
    return "Float";
}

// Formats not listed count as Float, typeless ones included, so a source format goes through
// TexelFormat before it is asked about here.
TexelKind KindOf(Format format)
{
    switch (format)
    {
    case Format::R32G32B32A32_Uint: case Format::R32G32B32_Uint: case Format::R16G16B16A16_Uint:
    case Format::R32G32_Uint: case Format::X32_Typeless_G8X24_Uint: case Format::R10G10B10A2_Uint:
    case Format::R8G8B8A8_Uint: case Format::R16G16_Uint: case Format::R32_Uint: case Format::X24_Typeless_G8_Uint:
    case Format::R8G8_Uint: case Format::R16_Uint: case Format::R8_Uint: return TexelKind::Uint;
    case Format::R32G32B32A32_Sint: case Format::R32G32B32_Sint: case Format::R16G16B16A16_Sint:
    case Format::R32G32_Sint: case Format::R8G8B8A8_Sint: case Format::R16G16_Sint: case Format::R32_Sint:
    case Format::R8G8_Sint: case Format::R16_Sint: case Format::R8_Sint: return TexelKind::Sint;
    default: return TexelKind::Float;
    }
}

// Bits of each channel of an integer format: the range its targets keep.
Core::Vector4 ChannelBits(Format format)
{
    // Channels a format lacks repeat the width of those it has, so R8_Uint gives 8 four times.
    // Float and normalised formats fall to 32.
    switch (format)
    {
    case Format::R16G16B16A16_Uint: case Format::R16G16B16A16_Sint: case Format::R16G16_Uint:
    case Format::R16G16_Sint: case Format::R16_Uint: case Format::R16_Sint: return {16, 16, 16, 16};
    case Format::R10G10B10A2_Uint: return {10, 10, 10, 2};
    case Format::R8G8B8A8_Uint: case Format::R8G8B8A8_Sint: case Format::R8G8_Uint: case Format::R8G8_Sint:
    case Format::R8_Uint: case Format::R8_Sint: return {8, 8, 8, 8};
    default: return {32, 32, 32, 32};
    }
}

// A typeless family read or written without a view format of its own:
// through its first typed member, and depth families through their depth.
Format TypedMember(Format format)
{
    // A result maps to itself when passed in again, which TexelFormat uses to tell a concrete view
    // format from a typeless or depth one. D24_Unorm_S8_Uint, for example, becomes
    // R24_Unorm_X8_Typeless and then stays that.
    switch (format)
    {
    case Format::R32G32B32A32_Typeless: return Format::R32G32B32A32_Float;
    case Format::R32G32B32_Typeless: return Format::R32G32B32_Float;
    case Format::R16G16B16A16_Typeless: return Format::R16G16B16A16_Float;
    case Format::R32G32_Typeless: return Format::R32G32_Float;
    case Format::R32G8X24_Typeless: case Format::D32_Float_S8X24_Uint: return Format::R32_Float_X8X24_Typeless;
    case Format::R10G10B10A2_Typeless: return Format::R10G10B10A2_Unorm;
    case Format::R8G8B8A8_Typeless: return Format::R8G8B8A8_Unorm;
    case Format::R16G16_Typeless: return Format::R16G16_Float;
    case Format::R32_Typeless: case Format::D32_Float: return Format::R32_Float;
    case Format::R24G8_Typeless: case Format::D24_Unorm_S8_Uint: return Format::R24_Unorm_X8_Typeless;
    case Format::R8G8_Typeless: return Format::R8G8_Unorm;
    case Format::R16_Typeless: return Format::R16_Float;
    case Format::D16_Unorm: return Format::R16_Unorm;
    case Format::R8_Typeless: return Format::R8_Unorm;
    case Format::BC1_Typeless: return Format::BC1_Unorm;
    case Format::BC2_Typeless: return Format::BC2_Unorm;
    case Format::BC3_Typeless: return Format::BC3_Unorm;
    case Format::BC4_Typeless: return Format::BC4_Unorm;
    case Format::BC5_Typeless: return Format::BC5_Unorm;
    case Format::B8G8R8A8_Typeless: return Format::B8G8R8A8_Unorm;
    case Format::B8G8R8X8_Typeless: return Format::B8G8R8X8_Unorm;
    case Format::BC6H_Typeless: return Format::BC6H_UF16;
    case Format::BC7_Typeless: return Format::BC7_Unorm;
    default: return format;
    }
}

// All the requested bits must be present. A missing device or a failed query counts as no support.
bool Supports(Format format, uint32_t support)
{
    uint32_t bits = 0;
    return GpuDevice() && Succeeded(GpuDevice()->CheckFormatSupport(format, &bits)) && (bits & support) == support;
}

// The pipeline state a resampling changes and gives back: the bound
// targets, viewports and scissor rectangles.
class TargetStateGuard
{
public:
    explicit TargetStateGuard(DeviceContext* context) : m_context(context)
    {
        // Each view returned here carries a reference of its own, which the destructor releases.
        m_context->OMGetRenderTargets(kSimultaneousRenderTargets, m_views.data(), &m_depth);
        // The count goes in as the room in the array and comes back as the number of viewports
        // bound, which is what gets restored; the scissor count works the same way.
        m_viewportCount = kViewportSlots;
        m_context->RSGetViewports(&m_viewportCount, m_viewports.data());
        m_scissorCount = kViewportSlots;
        m_context->RSGetScissorRects(&m_scissorCount, m_scissors.data());
    }
    ~TargetStateGuard()
    {
        // Binds every slot again, empty ones included, which also unbinds the last target drawn
        // into. The saved references may go only after this call, as they keep the views alive
        // until they are bound.
        m_context->OMSetRenderTargets(kSimultaneousRenderTargets, m_views.data(), m_depth);
        m_context->RSSetViewports(m_viewportCount, m_viewports.data());
        m_context->RSSetScissorRects(m_scissorCount, m_scissors.data());
        for (RenderTargetView* view : m_views)
            if (view)
                view->Release();
        if (m_depth)
            m_depth->Release();
    }
    // A copy would release the saved views a second time.
    TargetStateGuard(const TargetStateGuard&) = delete;
    TargetStateGuard& operator=(const TargetStateGuard&) = delete;

private:
    // Held without a reference, so the context has to outlive the guard.
    DeviceContext* m_context;
    // Starts as nulls, and slots with nothing bound stay null and are skipped on release.
    std::array<RenderTargetView*, kSimultaneousRenderTargets> m_views{};
    DepthStencilView* m_depth = nullptr;
    std::array<Viewport, kViewportSlots> m_viewports{};
    std::array<ScissorRect, kViewportSlots> m_scissors{};
    uint32_t m_viewportCount = 0;
    uint32_t m_scissorCount = 0;
};

} // namespace

// How the destination's texels are written. Formats a target can be made in
// are drawn (into the destination itself or into a stand-in of its shape
// copied in); the others are drawn as integers of their texels' size and
// copied in bit for bit: block-compressed formats one pixel per 4 x 4 block,
// the shared-exponent format one packed word per texel. Three-channel 32-bit
// formats, which GL can neither draw into nor copy from anything drawable,
// are drawn with a fourth channel that is dropped from the rows on their way
// in.
enum class ResampleWrite
{
    Draw,
    Encode,
    // Uses the encoder effect as Encode does, but its target has the destination's full size and
    // is copied once at the end.
    Pack,
    Repack,
};

struct ResampleWriter
{
    ResampleWrite mode = ResampleWrite::Draw;
    // The format of the target and its view: the destination's own texel format for Draw, an
    // unsigned integer one for Encode and Pack, and the four-channel relative for Repack.
    Format drawnFormat = Format::Unknown;
    const char* technique = nullptr; // Encode and Pack: the encoder's technique
    // Integer targets get no sRGB conversion when written, so the encoder has to be told to apply
    // it.
    bool srgb = false;
};

namespace {

// Fills in the writer and tells whether the format can be written. The default case sets the
// writer even when it returns false, so the result has to be checked before the writer is used.
bool ChooseWriter(Format format, ResampleWriter& writer)
{
    switch (format)
    {
    // The integer format has the size of one block: BC1 and BC4 blocks take 8 bytes, which is two
    // 32-bit channels, and BC2, BC3 and BC5 blocks take 16, which is four.
    case Format::BC1_Unorm: writer = {ResampleWrite::Encode, Format::R32G32_Uint, "EncodeBc1", false}; return true;
    case Format::BC1_Unorm_Srgb: writer = {ResampleWrite::Encode, Format::R32G32_Uint, "EncodeBc1", true}; return true;
    case Format::BC2_Unorm: writer = {ResampleWrite::Encode, Format::R32G32B32A32_Uint, "EncodeBc2", false}; return true;
    case Format::BC2_Unorm_Srgb: writer = {ResampleWrite::Encode, Format::R32G32B32A32_Uint, "EncodeBc2", true}; return true;
    case Format::BC3_Unorm: writer = {ResampleWrite::Encode, Format::R32G32B32A32_Uint, "EncodeBc3", false}; return true;
    case Format::BC3_Unorm_Srgb: writer = {ResampleWrite::Encode, Format::R32G32B32A32_Uint, "EncodeBc3", true}; return true;
    case Format::BC4_Unorm: writer = {ResampleWrite::Encode, Format::R32G32_Uint, "EncodeBc4", false}; return true;
    case Format::BC5_Unorm: writer = {ResampleWrite::Encode, Format::R32G32B32A32_Uint, "EncodeBc5", false}; return true;
    case Format::R9G9B9E5_SharedExp: writer = {ResampleWrite::Pack, Format::R32_Uint, "PackRgb9e5", false}; return true;
    // No technique is named for these; SetParameters builds the name from the kind of the drawn
    // format.
    case Format::R32G32B32_Float: writer = {ResampleWrite::Repack, Format::R32G32B32A32_Float}; return true;
    case Format::R32G32B32_Uint: writer = {ResampleWrite::Repack, Format::R32G32B32A32_Uint}; return true;
    case Format::R32G32B32_Sint: writer = {ResampleWrite::Repack, Format::R32G32B32A32_Sint}; return true;
    default:
        writer = {ResampleWrite::Draw, format};
        return Supports(format, FormatSupport::RenderTarget);
    }
}

} // namespace

// What one resampling works with: the texture read (the source or a
// sampleable copy of it) and the texture drawn into (the destination, a
// stand-in of its shape, or for block formats one of its level's blocks at
// a time).
struct ResamplePlan
{
    Core::Ref<Texture2D> readable;
    Texture2DDesc readableDesc;
    // The format the source is viewed with, which can differ from readableDesc.format when the
    // texture is typeless or depth.
    Format sourceFormat = Format::Unknown;
    ResampleWriter writer;
    Core::Ref<Texture2D> drawn;
    Texture2DDesc drawnDesc;
    Texture2DDesc destinationDesc;
    // Set when drawn is the destination itself, so nothing is left to copy at the end.
    bool direct = false;
};

namespace {

// Returns null on failure and leaves the message to the caller. The device must exist, which
// Resample checks before anything gets here.
Core::Ref<Texture2D> MakeTexture(const Texture2DDesc& desc)
{
    Core::Ref<Texture2D> texture;
    if (Failed(GpuDevice()->CreateTexture2D(desc, nullptr, &texture)))
        return nullptr;
    return texture;
}

// The source as something a shader can load from: itself when it is a
// single-sampled shader resource, else a copy (staging and render-only
// textures) or a resolve (multisampled ones).
bool PrepareSource(const Texture& source, ResamplePlan& plan, std::string& error)
{
    const Texture2DDesc& desc = source.m_desc;
    plan.sourceFormat = TextureResample::TexelFormat(source);
    // The view format is tested and not the stored one, because a typeless format cannot be loaded
    // from by itself.
    if (!Supports(plan.sourceFormat, FormatSupport::ShaderLoad))
    {
        error = "the source's format " + std::to_string(uint32_t(desc.format)) + " cannot be read by shaders";
        return false;
    }
    const bool direct = (desc.bindFlags & BindFlag::ShaderResource) && desc.sampleDesc.count <= 1 &&
                        desc.usage != Usage::Staging;
    if (direct)
    {
        plan.readable = source.m_texture;
        plan.readableDesc = desc;
        return true;
    }
    const bool multisampled = desc.sampleDesc.count > 1;
    if (multisampled && KindOf(plan.sourceFormat) != TexelKind::Float)
    {
        error = "a multisampled integer source has no resolve";
        return false;
    }
    // Size, levels, slices and format stay those of the source, as CopyResource needs matching
    // textures. The cube flag can go because LevelSourceView reads single array slices.
    Texture2DDesc copyDesc = desc;
    copyDesc.sampleDesc.count = 1;
    copyDesc.sampleDesc.quality = 0;
    copyDesc.usage = Usage::Default;
    copyDesc.bindFlags = BindFlag::ShaderResource;
    copyDesc.cpuAccessFlags = 0;
    copyDesc.miscFlags = 0;
    plan.readable = MakeTexture(copyDesc);
    if (!plan.readable)
    {
        error = "no sampleable copy of the source could be made";
        return false;
    }
    plan.readableDesc = copyDesc;
    DeviceContext* context = GpuContext();
    if (!multisampled)
    {
        context->CopyResource(plan.readable.Get(), source.m_texture.Get());
        return true;
    }
    for (uint32_t slice = 0; slice < desc.arraySize; ++slice)
        for (uint32_t level = 0; level < desc.mipLevels; ++level)
        {
            // Both textures have the same number of levels, so one index fits both: with 5 levels,
            // level 1 of slice 2 is 1 + 2 * 5 = 11.
            const uint32_t subresource = CalcSubresource(level, slice, desc.mipLevels);
            // The format is passed explicitly because the textures themselves may be typeless, and
            // a resolve needs a typed one to average in.
            context->ResolveSubresource(plan.readable.Get(), subresource, source.m_texture.Get(), subresource,
                                        plan.sourceFormat);
        }
    return true;
}

// The destination as something the pipeline can draw into: itself when it
// is a render target of a drawable format, else a stand-in of its shape
// copied into it once drawn; block formats get a target per level.
bool PrepareDestination(const Texture& destination, ResamplePlan& plan, std::string& error)
{
    const Texture2DDesc& desc = destination.m_desc;
    plan.destinationDesc = desc;
    // A staging destination is accepted although it can't be bound as a target: it is filled by a
    // copy, or through a mapping when rows are repacked.
    if (desc.usage != Usage::Default && desc.usage != Usage::Staging)
    {
        error = "the destination's usage does not let the GPU write it";
        return false;
    }
    const Format format = TextureResample::TexelFormat(destination);
    if (!ChooseWriter(format, plan.writer))
    {
        error = "no texels of the destination's format " + std::to_string(uint32_t(format)) +
                " can be written here (depth and BC6H, BC7 and signed BC4, BC5 formats)";
        return false;
    }
    // The drawn texture stays null here; MakeBlockTarget supplies one for each level.
    if (plan.writer.mode == ResampleWrite::Encode)
        return true;
    if (plan.writer.mode == ResampleWrite::Draw && (desc.bindFlags & BindFlag::RenderTarget) &&
        desc.usage == Usage::Default)
    {
        plan.drawn = destination.m_texture;
        plan.drawnDesc = desc;
        plan.direct = true;
        return true;
    }
    Texture2DDesc drawnDesc = desc;
    drawnDesc.format = plan.writer.drawnFormat;
    drawnDesc.usage = Usage::Default;
    drawnDesc.bindFlags = BindFlag::RenderTarget;
    drawnDesc.cpuAccessFlags = 0;
    drawnDesc.miscFlags = 0;
    plan.drawn = MakeTexture(drawnDesc);
    if (!plan.drawn)
    {
        error = "no render target of the destination's shape could be made";
        return false;
    }
    plan.drawnDesc = drawnDesc;
    return true;
}

// The blocks of one level of a block-compressed destination: one texel per
// block, every slice.
bool MakeBlockTarget(ResamplePlan& plan, uint32_t level)
{
    const Texture2DDesc& desc = plan.destinationDesc;
    Texture2DDesc blocks;
    // Rounds up so that a partly covered block gets a texel. A level chain would not do: a width
    // of 20 has 5 blocks, its next level of 10 texels needs (10 + 3) / 4 = 3, but halving 5 gives
    // 2.
    blocks.width = (std::max(1u, desc.width >> level) + 3) / 4;
    blocks.height = (std::max(1u, desc.height >> level) + 3) / 4;
    blocks.arraySize = desc.arraySize;
    blocks.format = plan.writer.drawnFormat;
    blocks.bindFlags = BindFlag::RenderTarget;
    // Replaces the target of the level before, whose blocks DrawLevel has already copied out by
    // now.
    plan.drawn = MakeTexture(blocks);
    plan.drawnDesc = blocks;
    return bool(plan.drawn);
}

// Three-channel 32-bit texels drawn with a fourth channel: every level and
// slice read back, its rows repacked and written into the destination.
bool RepackRows(Texture& destination, const ResamplePlan& plan)
{
    DeviceContext* context = GpuContext();
    const Texture2DDesc& desc = plan.destinationDesc;
    // Four 32-bit channels as drawn, three as stored.
    constexpr uint32_t kDrawnBytes = 16;
    constexpr uint32_t kStoredBytes = 12;
    for (uint32_t slice = 0; slice < desc.arraySize; ++slice)
        for (uint32_t level = 0; level < desc.mipLevels; ++level)
        {
            const uint32_t width = std::max(1u, desc.width >> level);
            const uint32_t height = std::max(1u, desc.height >> level);
            const uint32_t subresource = CalcSubresource(level, slice, desc.mipLevels);
            // The staging texture holds just this one level of one slice, so it is copied to and
            // mapped as subresource 0.
            Texture2DDesc stagingDesc;
            stagingDesc.width = width;
            stagingDesc.height = height;
            stagingDesc.format = plan.writer.drawnFormat;
            stagingDesc.usage = Usage::Staging;
            stagingDesc.cpuAccessFlags = CpuAccess::Read;
            Core::Ref<Texture2D> staging = MakeTexture(stagingDesc);
            if (!staging)
                return false;
            context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, plan.drawn.Get(), subresource, nullptr);
            // Mapping for reading waits until the GPU has finished the draws and the copy before
            // it.
            MappedSubresource drawn;
            if (Failed(context->Map(staging.Get(), 0, MapType::Read, 0, &drawn)) || !drawn.data)
                return false;
            // Rows are packed without gaps, while the mapped rows are rowPitch bytes apart. In a
            // level 5 wide, texel (2, 1) is read at rowPitch + 32 and stored at (5 + 2) * 12 = 84;
            // copying 12 of its 16 bytes drops the fourth channel.
            std::vector<uint8_t> rows(size_t(width) * height * kStoredBytes);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    std::memcpy(&rows[(size_t(y) * width + x) * kStoredBytes],
                                static_cast<const uint8_t*>(drawn.data) + size_t(y) * drawn.rowPitch +
                                    size_t(x) * kDrawnBytes,
                                kStoredBytes);
            // The mapped pointer is invalid from here on; the texels are already in rows.
            context->Unmap(staging.Get(), 0);
            // A default-usage texture is written through the context, while a staging one is
            // mapped and filled below.
            if (desc.usage == Usage::Default)
            {
                context->UpdateSubresource(destination.m_texture.Get(), subresource, nullptr, rows.data(),
                                           width * kStoredBytes, 0);
                continue;
            }
            MappedSubresource stored;
            // A failure here leaves the levels and slices handled earlier already written.
            if (Failed(context->Map(destination.m_texture.Get(), subresource, MapType::Write, 0, &stored)) ||
                !stored.data)
                return false;
            // Copied row by row, since the mapped pitch may be larger than width * 12.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(stored.data) + size_t(y) * stored.rowPitch,
                            &rows[size_t(y) * width * kStoredBytes], size_t(width) * kStoredBytes);
            context->Unmap(destination.m_texture.Get(), subresource);
        }
    return true;
}

// Views one level of one slice as an array of one. The shader thus sees the same resource shape
// for plain textures, arrays and cube faces, and finds the wanted texels at level 0 and slice 0 of
// the view.
Core::Ref<ShaderResourceView> LevelSourceView(const ResamplePlan& plan, uint32_t level, uint32_t slice)
{
    ShaderResourceViewDesc viewDesc;
    // Names the typed format, which a typeless texture needs for its view.
    viewDesc.format = plan.sourceFormat;
    viewDesc.viewDimension = SrvDimension::Texture2DArray;
    viewDesc.texture2DArray.mostDetailedMip = level;
    viewDesc.texture2DArray.mipLevels = 1;
    viewDesc.texture2DArray.firstArraySlice = slice;
    viewDesc.texture2DArray.arraySize = 1;
    Core::Ref<ShaderResourceView> view;
    if (Failed(GpuDevice()->CreateShaderResourceView(plan.readable.Get(), &viewDesc, &view)))
        return nullptr;
    return view;
}

Core::Ref<RenderTargetView> LevelTargetView(const ResamplePlan& plan, uint32_t level, uint32_t slice)
{
    RenderTargetViewDesc viewDesc;
    viewDesc.format = plan.writer.drawnFormat;
    // Multisampled textures have a single level, so this kind of view has no level to choose and
    // the argument goes unused.
    if (plan.drawnDesc.sampleDesc.count > 1)
    {
        viewDesc.viewDimension = RtvDimension::Texture2DMSArray;
        viewDesc.texture2DMSArray.firstArraySlice = slice;
        viewDesc.texture2DMSArray.arraySize = 1;
    }
    else
    {
        viewDesc.viewDimension = RtvDimension::Texture2DArray;
        viewDesc.texture2DArray.mipSlice = level;
        viewDesc.texture2DArray.firstArraySlice = slice;
        viewDesc.texture2DArray.arraySize = 1;
    }
    Core::Ref<RenderTargetView> view;
    if (Failed(GpuDevice()->CreateRenderTargetView(plan.drawn.Get(), &viewDesc, &view)))
        return nullptr;
    return view;
}

} // namespace

// Works without a device too: nothing is registered then, and AcquireEffect gives this object an
// effect of its own. The encoder waits until SetParameters meets a destination that needs it.
TextureResample::TextureResample()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
    m_shader = AcquireEffect("TextureResample/resampleEffect", "TextureResampleShader", kTextureResampleShaderSource);
}

TextureResample::~TextureResample()
{
    // Taken off the device's list before the effects are let go.
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_shader.Reset();
    m_encoder.Reset();
}

// An R8G8B8A8_Typeless texture viewed as R8G8B8A8_Unorm_Srgb gives the sRGB format, and without a
// view format it gives R8G8B8A8_Unorm. A view format that is itself typeless or depth fails the
// test and is passed over.
Format TextureResample::TexelFormat(const Texture& texture)
{
    // The format the texture's own shader view was made with says how its
    // texels read (sRGB or linear, float or integer members of a family).
    if (texture.m_viewFormat != Format::Unknown && TypedMember(texture.m_viewFormat) == texture.m_viewFormat)
        return texture.m_viewFormat;
    return TypedMember(texture.m_desc.format);
}

// Returns false with a message in error when something can't be done. Up to the drawing the
// destination is untouched; a failure while drawing can leave part of it written when it is drawn
// directly or block by block.
bool TextureResample::Resample(Texture* destination, Texture* source, std::string& error)
{
    if (!destination || !source || !destination->m_texture || !source->m_texture || !GpuContext() ||
        !GpuDevice())
    {
        error = "both textures must exist on an open device";
        return false;
    }
    ResamplePlan plan;
    // The destination goes first, so one that can't be written is refused before a copy or resolve
    // of the source is made.
    if (!PrepareDestination(*destination, plan, error) || !PrepareSource(*source, plan, error))
        return false;
    if (!SetParameters(plan, error))
        return false;
    bool written = true;
    {
        // The inner scope gives the caller's targets back before the drawn texture is copied or
        // read back below.
        TargetStateGuard guard(GpuContext());
        for (uint32_t level = 0; written && level < plan.destinationDesc.mipLevels; ++level)
            written = DrawLevel(*destination, plan, level);
        // The level view read last stays bound otherwise.
        if (m_sourceParam)
            m_sourceParam->Set(static_cast<ShaderResourceView*>(nullptr));
    }
    if (!written)
    {
        error = "a level or slice of the pair could not be viewed or drawn";
        return false;
    }
    DeviceContext* context = GpuContext();
    switch (plan.writer.mode)
    {
    case ResampleWrite::Draw:
    case ResampleWrite::Pack:
        if (!plan.direct)
            context->CopyResource(destination->m_texture.Get(), plan.drawn.Get());
        return true;
    case ResampleWrite::Repack:
        if (RepackRows(*destination, plan))
            return true;
        error = "the drawn rows could not be read back";
        return false;
    case ResampleWrite::Encode: break; // copied level by level
    }
    return true;
}

// Picks the effect, technique and parameters for the plan and sets the values that stay the same
// for every level. DrawLevel sets the sizes and the source view.
bool TextureResample::SetParameters(const ResamplePlan& plan, std::string& error)
{
    const TexelKind sourceKind = KindOf(plan.sourceFormat);
    const bool encodes = plan.writer.mode == ResampleWrite::Encode || plan.writer.mode == ResampleWrite::Pack;
    // The encoder is made only when a destination needs it.
    if (encodes && !m_encoder)
        m_encoder =
            AcquireEffect("TextureResample/encodeEffect", "TextureEncodeShader", kTextureEncodeShaderSource);
    // A plain pointer into the effect that m_encoder or m_shader holds, so it is good only while
    // that one stays.
    m_active = encodes ? m_encoder.Get() : m_shader.Get();
    const std::string techniqueName =
        encodes ? std::string(plan.writer.technique)
                : std::string("ResampleTo") + KindName(KindOf(plan.writer.drawnFormat));
    // An effect that didn't compile shows up here as a null technique and is reported below.
    m_technique = m_active && m_active->GetEffect() ? m_active->GetTechniqueByName(techniqueName.c_str()) : nullptr;
    const char* sourceSemantic = sourceKind == TexelKind::Uint   ? "RESAMPLESOURCEUINT"
                                 : sourceKind == TexelKind::Sint ? "RESAMPLESOURCESINT"
                                                                 : "RESAMPLESOURCEFLOAT";
    // The technique and this parameter are required. The remaining ones may be null, and each is
    // tested before it is set.
    m_sourceParam = m_technique ? m_active->GetParamBySemantic(sourceSemantic) : nullptr;
    if (!m_technique || !m_sourceParam)
    {
        error = "the resampling effect has no technique " + techniqueName;
        return false;
    }
    m_sourceSize = m_active->GetParamBySemantic("RESAMPLESOURCESIZE");
    m_destinationSize = m_active->GetParamBySemantic("RESAMPLEDESTSIZE");
    // These numbers are an agreement with the shader: 0 for float, 1 for unsigned and 2 for signed
    // sources.
    if (ShaderParam* kind = m_active->GetParamBySemantic("RESAMPLESOURCEKIND"))
        kind->Set(uint32_t(sourceKind == TexelKind::Uint ? 1 : sourceKind == TexelKind::Sint ? 2 : 0));
    // The effect can be shared with other resamplers, so this and the flags below are set on every
    // call, zeros included, and don't depend on what an earlier use left.
    if (ShaderParam* bits = m_active->GetParamBySemantic("RESAMPLEDESTBITS"))
        bits->Set(ChannelBits(plan.writer.drawnFormat));
    // A8_Unorm stores nothing but alpha, so the shader is told when its target is one.
    if (ShaderParam* alphaOnly = m_active->GetParamBySemantic("RESAMPLEALPHAONLY"))
        alphaOnly->Set(plan.writer.drawnFormat == Format::A8_Unorm ? 1.0f : 0.0f);
    if (ShaderParam* srgb = m_active->GetParamBySemantic("RESAMPLEENCODESRGB"))
        srgb->Set(plan.writer.srgb ? 1.0f : 0.0f);
    return true;
}

// Draws every slice of one destination level. Encode gets a fresh block target here, and its
// slices are copied out one by one; the other modes draw into the texture PrepareDestination
// chose.
bool TextureResample::DrawLevel(Texture& destination, ResamplePlan& plan, uint32_t level)
{
    const bool blocks = plan.writer.mode == ResampleWrite::Encode;
    if (blocks && !MakeBlockTarget(plan, level))
        return false;
    DeviceContext* context = GpuContext();
    const Texture2DDesc& to = plan.destinationDesc;
    const Texture2DDesc& from = plan.readableDesc;
    // A source with fewer levels lends its smallest to the rest: with 3 source levels, destination
    // levels 3 and 4 both read level 2.
    const uint32_t fromLevel = std::min(level, from.mipLevels - 1);
    // The size in texels, which the shader gets even when the target counts blocks. For a 20 x 20
    // block-compressed texture, level 1 has a width of 10 here and a drawnWidth of 3.
    const uint32_t width = std::max(1u, to.width >> level);
    const uint32_t height = std::max(1u, to.height >> level);
    // Block targets are drawn one pixel per block, at their only level.
    const uint32_t drawnLevel = blocks ? 0 : level;
    const uint32_t drawnWidth = std::max(1u, plan.drawnDesc.width >> drawnLevel);
    const uint32_t drawnHeight = std::max(1u, plan.drawnDesc.height >> drawnLevel);
    if (m_sourceSize)
        m_sourceSize->Set(std::pair<uint32_t, uint32_t>(std::max(1u, from.width >> fromLevel),
                                                        std::max(1u, from.height >> fromLevel)));
    if (m_destinationSize)
        m_destinationSize->Set(std::pair<uint32_t, uint32_t>(width, height));
    for (uint32_t slice = 0; slice < to.arraySize; ++slice)
    {
        // Slices past the source's last one read that last one, so a single image can fill a whole
        // array.
        Core::Ref<ShaderResourceView> view = LevelSourceView(plan, fromLevel, std::min(slice, from.arraySize - 1));
        Core::Ref<RenderTargetView> target = LevelTargetView(plan, drawnLevel, slice);
        if (!view || !target)
            return false;
        // Has to be set before Draw begins the effect's passes, so that they run with this slice.
        m_sourceParam->Set(view.Get());
        RenderTargetView* targets[] = {target.Get()};
        context->OMSetRenderTargets(1, targets, nullptr);
        // Covers the whole target, so each of its pixels stands for one texel or one block.
        const Viewport viewport{0, 0, float(drawnWidth), float(drawnHeight), 0, 1};
        context->RSSetViewports(1, &viewport);
        if (!Draw(*m_technique))
            return false;
        // Copied at once, because the next level replaces plan.drawn.
        if (blocks)
        {
            Box box;
            // The box counts the target's texels, each of which is a block: 3 x 3 of them fill the
            // 12 x 12 texels that hold a 10 x 10 level.
            box.right = drawnWidth;
            box.bottom = drawnHeight;
            box.back = 1;
            context->CopySubresourceRegion(destination.m_texture.Get(), CalcSubresource(level, slice, to.mipLevels),
                                           0, 0, 0, plan.drawn.Get(), CalcSubresource(0, slice, 1), &box);
        }
    }
    return true;
}

// Runs the technique's passes over the bound target. The result is false when there is no pass to
// run or when a pass could not be set up.
bool TextureResample::Draw(ShaderTechnique& technique)
{
    DeviceContext* context = GpuContext();
    m_active->SetTechnique(&technique);
    context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    const uint32_t passes = m_active->Begin();
    bool drawn = passes > 0;
    // Bounded by the recorded passes as well, since each one is looked up by index.
    for (uint32_t pass = 0; pass < passes && pass < technique.GetPasses().size(); ++pass)
    {
        const ShaderTechnique::PassRecord& record = technique.GetPasses()[pass];
        // The layout has no elements and no vertex buffer is bound here, so the vertex shader has
        // to make the three corners by itself.
        InputLayout* layout = m_active->GetInputLayoutFromElements(nullptr, 0, record.signature, record.signatureSize);
        if (!layout || !m_active->BeginPass(pass))
        {
            // The remaining passes still run and End is still reached; the failure shows only in
            // the result. EndPass is skipped, as it pairs with a BeginPass that succeeded.
            drawn = false;
            continue;
        }
        context->IASetInputLayout(layout->GetLayout());
        context->Draw(3, 0);
        m_active->EndPass();
    }
    // Closes what Begin opened, on every path through the loop.
    m_active->End();
    return drawn;
}

} // namespace Halvenmark::D3D11
