/*
 * Traces a buffer of start rays through a voxelised triangle octree with compute shaders and keeps
 * the results in an output buffer that lives across calls. A trace sets the shared parameters, has
 * the GPU write the indirect dispatch arguments for the eye rays, then runs the passes of the
 * selected lighting mode. The bidirectional mode first shoots light paths, sorts their hits into
 * per-voxel lists and lets the eye paths read them. Ambient occlusion, final gathering and direct
 * lighting blend with a result kept from the trace before. Working buffers are leased from the
 * render cache, so names are unbound from the effect before their leases go back. The frame and
 * iteration counters restart whenever the output is dropped.
 */
#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Core/Math/Random.h"
#include "Core/Math/Sobol.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/DeferredLightBuffer.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::EmbeddedEffectBlob {
// At namespace scope a const object has internal linkage unless declared extern, so the extern is
// what lets these names refer to definitions in another source.
extern const uint8_t* const kBidirectionalPathTracer;
extern const size_t kBidirectionalPathTracerSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace BidirectionalPathTracerDetail {

using Format = Platform::Gpu::Format;
using DeferredOutputSteps::GpuLabel;
using DeferredOutputSteps::SetTexture;

// The keys name objects shared through the render services, so tracers that use the same services
// get one effect and one random texture between them.
constexpr const char* kEffectKey = "BidirectionalPathTracer/effect";
constexpr const char* kUniformRandomKey = "BidirectionalPathTracer/uniformRandomTexture";
// Element strides are given to the buffers at creation and must agree with the structures the
// shader declares. The output stride follows the C++ type; the 48-byte node has no C++ type here,
// so a change to the shader's node must be made by hand.
constexpr uint32_t kOutputBytes = sizeof(BidirOutputElement);
constexpr uint32_t kPhotonNodeBytes = 48;
constexpr uint32_t kCounterWords = 4;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kRawCountBytes = 16;
// Threads per axis of a group of the per-voxel pass.
constexpr uint32_t kVoxelGroupEdge = 4;
// The random direction texture repeats one jittered 4 x 4 stratification.
constexpr uint32_t kStrata = 4;
// Measured in the unit square, where a stratum is 0.25 wide. Its centre lies 0.125 from each edge,
// so an offset of up to 0.1 cannot carry a sample into the neighbouring stratum.
constexpr float kDirectionJitter = 0.1f;
constexpr float kSpreadJitter = 0.05f;
constexpr uint32_t kSpreadShuffleRounds = 4;
constexpr uint32_t kSobolDimension = 2;

// Names that passes bind to leased or per-trace resources. UnbindPassResources walks this list, so
// a new pass resource belongs here too; otherwise the effect could still refer to a buffer after
// its lease has gone back. The RW prefix matters, because Unbind picks the kind of view from it.
const char* const kLightPathSemantics[] = {
    "RWLIGHTRAYBUFFER",          "RWRANDOMCOUNTERBUFFER",           "RWLIGHTPATHHITLISTTEXTURE",
    "LIGHTPATHHITLISTTEXTURE",   "RWLIGHTPATHNODELISTBUFFER",       "LIGHTPATHNODELISTBUFFER",
    "RWLIGHTPATHHITOFFSETCOUNTTEXTURE", "LIGHTPATHHITOFFSETCOUNTTEXTURE", "RWCOUNTERBUFFER",
    "BIDIRRAYBUFFER",            "EMISSIVETRIANGLEINDEXBUFFER",     "RWSHADOWRESULTBUFFER",
    "PREVIOUSSHADOWRESULTBUFFER", "RWSHADOWOUTPUTBUFFER",           "SHADOWOUTPUTBUFFER",
    "RWREFINEINDEXBUFFER",       "REFINEINDEXBUFFER",               "VOXELLITTEXTURE",
    "VOXELNORMALTEXTURE",
};

// Unbinds a parameter of any resource kind.
void Unbind(BaseShader& shader, const char* semantic)
{
    // An effect need not declare every name. A missing one is skipped, so callers can unbind names
    // without knowing which effect is in use.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
    {
        // A bare nullptr would not say which overload of Set is meant, so the casts choose it.
        // Writable parameters must therefore have names that start with RW, and readable ones must
        // not.
        if (semantic[0] == 'R' && semantic[1] == 'W')
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        else
            param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    }
}

void BindBuffer(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    shader.SetStructuredBufferParam(semantic, buffer);
}

// A writable buffer whose hidden counter starts at `initialCount`.
void BindCounted(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer, uint32_t initialCount)
{
    // Direct3D 11 applies the initial count when the view is bound, so passing 0 makes the pass
    // append from the first element even if the leased buffer was filled by an earlier user.
    shader.SetParam(semantic, buffer ? buffer->m_unorderedAccessView.Get() : nullptr, initialCount);
}

D3D11::ShaderTechnique* Technique(BaseShader& shader, const char* name)
{
    return shader.GetTechniqueByName(name);
}

// Runs the technique when the effect has it; its timer section is opened
// and closed either way.
bool Run(BaseShader& shader, RenderContext& ctx, const char* timer, const char* technique, uint32_t x, uint32_t y,
         uint32_t z)
{
    GpuLabel label(timer);
    D3D11::ShaderTechnique* found = Technique(shader, technique);
    if (!found)
        return false;
    shader.SetTechnique(found);
    shader.Dispatch(ctx, x, y, z);
    return true;
}

// Takes the group counts from the GPU buffer instead of the CPU, so GenerateEyeRayDispatch must
// have filled that buffer earlier in the same trace. Returns false without dispatching when the
// technique or the arguments are missing.
bool RunIndirect(BaseShader& shader, RenderContext& ctx, const char* timer, const char* technique,
                 D3D11::DrawIndirectArgumentBuffer* arguments)
{
    GpuLabel label(timer);
    D3D11::ShaderTechnique* found = Technique(shader, technique);
    if (!found || !arguments)
        return false;
    shader.SetTechnique(found);
    shader.DispatchIndirect(ctx, *arguments);
    return true;
}

Core::Ref<D3D11::Texture> MakeFloatTexture(uint32_t size, Format format, uint32_t texelBytes,
                                           const std::vector<float>& texels)
{
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // The last argument is the row pitch in bytes, so the vector must hold size rows of size
    // texels, each texelBytes long. On failure the half-made texture is dropped and the caller
    // gets null.
    if (!texture->Create(size, size, 1, format, false, texels.data(), size * texelBytes))
        return nullptr;
    return texture;
}

// Handed to the render services as the maker of the shared texture, which is why it returns a bare
// pointer and not a Ref like the other makers.
D3D11::Texture* MakeUniformRandomTexture()
{
    const uint32_t size = BidirectionalPathTracer::kUniformRandomSize;
    std::vector<float> texels(size_t(size) * size);
    // Texel t holds sample number t of one Sobol dimension, laid out row by row, so reading along
    // a row walks the sequence in order.
    for (size_t t = 0; t < texels.size(); ++t)
        texels[t] = Sobol::Sample(t, kSobolDimension, 0);
    auto* texture = new D3D11::Texture;
    // A texture that could not be made reads nothing; the tracer still runs.
    (void)texture->Create(size, size, 1, Format::R32_Float, false, texels.data(), size * kWordBytes);
    return texture;
}

// A small raw buffer that receives the hidden counter of a structured buffer through CopyCountTo,
// so that a shader can read how many elements were appended.
Core::Ref<D3D11::RawBuffer> MakeCountBuffer()
{
    auto buffer = Core::MakeRefAdopted(new D3D11::RawBuffer);
    if (!buffer->Create(kRawCountBytes, true, false))
        return nullptr;
    return buffer;
}

// One white, fully rough, non-metallic material for traces without the
// render manager's table.
Core::Ref<D3D11::StructuredBuffer> MakeDefaultMaterial()
{
    ShaderStructures::MaterialProperties material{};
    // The value initialisation above zeroes every field, so only those that differ from zero, or
    // are worth spelling out, are set here.
    material.m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    material.m_specularColour = Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    material.m_roughness = 1.0f;
    material.m_textureIndex = 0xFFFFFFFFu;
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(1, sizeof(material), false, false, &material))
        return nullptr;
    return buffer;
}

} // namespace BidirectionalPathTracerDetail

namespace Detail = BidirectionalPathTracerDetail;

// ---- construction -----------------------------------------------------------

BidirectionalPathTracer::BidirectionalPathTracer()
{
    CreateResources();
}

BidirectionalPathTracer::~BidirectionalPathTracer()
{
    ReleaseResources();
}

void BidirectionalPathTracer::CreateResources()
{
    // Nodes made for CPU-side checks have no device and draw nothing.
    if (!D3D11::GpuDevice())
        return;
    // From here on any creation may fail and leave its member null. Trace gives up without an
    // effect or dispatch arguments, and a missing light buffer makes the light count 0.
    m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_emissiveTriangleCount = Detail::MakeCountBuffer();
    m_refinementCount = Detail::MakeCountBuffer();
    auto lights = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    // The member is set only once creation has succeeded, so a non-null m_lightBuffer can be
    // mapped without a further check.
    if (lights->Create(kLightBufferBytes))
        m_lightBuffer = lights;
    // The empty sky is one black texel a face, so that a trace without a
    // skybox reads black rather than whatever was bound before.
    auto sky = Core::MakeRefAdopted(new D3D11::TextureArray);
    const uint32_t black = 0;
    if (sky->CreateDefaultCube(&black, Detail::Format::R8G8B8A8_Unorm))
        m_emptySky = sky;
    m_defaultMaterial = Detail::MakeDefaultMaterial();
    // Without render services there is no built-in effect, and the tracer can run only with an
    // effect assigned to m_shader.
    if (RenderServices* services = RenderServices::Current())
    {
        m_sharedShader = services->SharedBuiltInEffect(Detail::kEffectKey, EmbeddedEffectBlob::kBidirectionalPathTracer,
                                                       EmbeddedEffectBlob::kBidirectionalPathTracerSize);
        m_uniformRandomTexture = services->Shared<D3D11::Texture>(Detail::kUniformRandomKey,
                                                                  Detail::MakeUniformRandomTexture);
    }
    // The texel sizes passed here follow from the formats: four 32-bit floats make 16 bytes and
    // two make 8. They must change together with the generators below.
    m_randomDirectionTexture = Detail::MakeFloatTexture(kRandomDirectionSize, Detail::Format::R32G32B32A32_Float,
                                                        16, RandomDirectionTexels());
    m_raySpreadTexture =
        Detail::MakeFloatTexture(kRaySpreadSize, Detail::Format::R32G32_Float, 8, RaySpreadTexels());
    m_frameCounter = 1;
    m_iterationIndex = 0;
}

void BidirectionalPathTracer::ReleaseResources()
{
    // Leases go back first, then the effect's parameters are cleared, and only then are the
    // references dropped. CurrentShader reads m_shader and m_sharedShader, so clearing those
    // earlier would leave no effect to unbind from. A shared effect can outlive this object and
    // must not keep its resources bound.
    ResetAccumulation();
    if (BaseShader* shader = CurrentShader())
    {
        UnbindPassResources(*shader);
        TriangleOctree::ClearShaderParameters(shader);
    }
    m_shader = nullptr;
    m_sharedShader.Reset();
    m_uniformRandomTexture.Reset();
    m_dispatchArguments = nullptr;
    m_emissiveTriangleCount = nullptr;
    m_refinementCount = nullptr;
    m_lightBuffer = nullptr;
    m_emptySky = nullptr;
    m_randomDirectionTexture = nullptr;
    m_raySpreadTexture = nullptr;
    m_defaultMaterial = nullptr;
}

BaseShader* BidirectionalPathTracer::CurrentShader() const
{
    // An assigned effect wins over the built-in one. The result is null when neither exists, and
    // callers must check for that.
    return m_shader ? m_shader.Get() : m_sharedShader.Get();
}

// ---- CPU-side numbers -------------------------------------------------------

uint32_t BidirectionalPathTracer::Hash(uint32_t n)
{
    return Core::RandomHash(n);
}

uint32_t BidirectionalPathTracer::BaseRandomSeed(uint32_t frameCounter)
{
    // The hash scatters consecutive frame numbers, and the modulus keeps the seed between 0 and
    // kRandomSeedModulus - 1.
    return Hash(frameCounter) % kRandomSeedModulus;
}

uint32_t BidirectionalPathTracer::ClampedRaysPerPixel(int32_t raysPerPixel)
{
    // Clamping happens while the value is still signed. Cast first, a setting of -1 would turn
    // into 4294967295 and be held at the maximum instead of the minimum.
    return static_cast<uint32_t>(std::clamp(raysPerPixel, kMinRaysPerPixel, kMaxRaysPerPixel));
}

std::vector<float> BidirectionalPathTracer::RandomDirectionTexels()
{
    std::vector<float> texels;
    texels.reserve(kRandomDirectionSize * kRandomDirectionSize * 4);
    // The counter starts at a fixed value, so each call gives the same texels. The two jitter
    // draws must keep their order, as each one advances the counter.
    uint32_t counter = 1;
    const float stratum = 1.0f / float(Detail::kStrata);
    for (uint32_t i = 0; i < kRandomDirectionSize; ++i)
        for (uint32_t j = 0; j < kRandomDirectionSize; ++j)
        {
            const float jx = Scenegraph::RandomRange(&counter, -Detail::kDirectionJitter, Detail::kDirectionJitter);
            const float jy = Scenegraph::RandomRange(&counter, -Detail::kDirectionJitter, Detail::kDirectionJitter);
            // The low two bits of the column choose one of four strata, and the result is mapped
            // from 0..1 to -1..1. For j = 5, j & 3 is 1, so the centre is 1.5 * 0.25 = 0.375,
            // which maps to -0.25; the jitter then moves it by at most 0.2.
            const float x = (jx + (float(j & 3u) + 0.5f) * stratum) * 2.0f - 1.0f;
            const float y = (jy + (float(i & 3u) + 0.5f) * stratum) * 2.0f - 1.0f;
            texels.insert(texels.end(), {x, y, 1.0f - std::sqrt(x * x + y * y), 0.0f});
        }
    return texels;
}

std::vector<float> BidirectionalPathTracer::RaySpreadTexels()
{
    const uint32_t count = kRaySpreadSize * kRaySpreadSize;
    std::vector<float> texels;
    texels.reserve(count * 2);
    uint32_t counter = 1;
    for (uint32_t i = 0; i < kRaySpreadSize; ++i)
        for (uint32_t k = 0; k < kRaySpreadSize; ++k)
        {
            const float jx = Scenegraph::RandomRange(&counter, -Detail::kSpreadJitter, Detail::kSpreadJitter);
            const float jy = Scenegraph::RandomRange(&counter, -Detail::kSpreadJitter, Detail::kSpreadJitter);
            // Unlike the direction texture this grid does not repeat: each texel gets its own cell
            // of a kRaySpreadSize by kRaySpreadSize grid. The cell centre plus jitter is mapped to
            // -1..1, where the 0.05 jitter grows to 0.1.
            texels.push_back((jx + (float(k) + 0.5f) / float(kRaySpreadSize)) * 2.0f - 1.0f);
            texels.push_back((jy + (float(i) + 0.5f) / float(kRaySpreadSize)) * 2.0f - 1.0f);
        }
    // Shuffled so that neighbouring rays do not take neighbouring offsets;
    // the counter carries on from the jitter.
    for (uint32_t round = 0; round < Detail::kSpreadShuffleRounds; ++round)
        for (uint32_t s = 0; s < count; ++s)
        {
            // The mask stands in for a modulus and reaches every index only if count is a power of
            // two. With count 16 the mask is 15 and gives 0 to 15; with count 12 the mask would be
            // 11, binary 1011, and indices 4 to 7 would never be picked.
            const uint32_t other = Hash(counter++) & (count - 1);
            // Both components move together, so a texel stays one of the offsets made above and
            // the shuffle changes only where it sits.
            std::swap(texels[s * 2], texels[other * 2]);
            std::swap(texels[s * 2 + 1], texels[other * 2 + 1]);
        }
    return texels;
}

// ---- output -----------------------------------------------------------------

void BidirectionalPathTracer::ReleaseLightPathLists()
{
    m_lightPathNodes.Reset();
    m_lightPathOffsetCounts.Reset();
}

void BidirectionalPathTracer::ResetOutput(RenderContext&)
{
    // Drops the accumulated output but keeps the previous occlusion and direct results, so the
    // next trace starts a new output while still reprojecting from that history. ResetAccumulation
    // drops the history as well.
    m_outputBuffer.Reset();
    ReleaseLightPathLists();
    m_frameCounter = 1;
    m_iterationIndex = 0;
}

void BidirectionalPathTracer::ResetAccumulation()
{
    m_outputBuffer.Reset();
    ReleaseLightPathLists();
    // With these gone, REPROJECTWEIGHT is 0 in the next hemisphere or direct-lighting trace, so
    // nothing from before the reset is blended in.
    m_previousOcclusionResult.Reset();
    m_previousDirectResult.Reset();
    m_frameCounter = 1;
    m_iterationIndex = 0;
}

uint32_t BidirectionalPathTracer::GetOutputElementCount() const
{
    // Zero until a trace has leased the output, and again after a reset.
    return m_outputBuffer ? m_outputBuffer->m_elementCount : 0u;
}

bool BidirectionalPathTracer::ReadOutput(std::vector<BidirOutputElement>& out) const
{
    // Cleared before the checks, so the early returns leave an empty vector and not the caller's
    // old contents.
    out.clear();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    const uint32_t count = GetOutputElementCount();
    if (!context || count == 0)
        return false;
    // The output buffer is not itself readable by the CPU, so it is copied to a staging buffer
    // first. CopyResource needs both buffers to have the same size, hence the same count and
    // stride.
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!staging->CreateStaging(count, Detail::kOutputBytes))
        return false;
    context->CopyResource(staging->m_buffer.Get(), m_outputBuffer->m_buffer.Get());
    return staging->ReadMapped(true, [&](const void* data) {
        out.resize(count);
        std::memcpy(out.data(), data, size_t(count) * Detail::kOutputBytes);
    });
}

// ---- trace ------------------------------------------------------------------

void BidirectionalPathTracer::Trace(RenderContext& ctx, RenderManager* renderManager, TriangleOctree* octree,
                                    TriangleOctreeNode* octreeNode, D3D11::StructuredBuffer* startRays,
                                    D3D11::StructuredBuffer* rayCount, D3D11::TextureArray* skybox,
                                    float emissiveScale)
{
    // The checks up to the cache lookup come before any state changes, so a trace that cannot run
    // leaves the counters, the output and the effect's parameters as they were.
    BaseShader* shader = CurrentShader();
    if (!shader)
        return;
    if (!octree || !octree->m_triangleBuffer || !octree->IsBuilt())
        return;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!startRays || !rayCount || !cache || !m_dispatchArguments)
        return;

    // The context's parameters then carry no layer resources into the passes.
    ctx.m_currentRenderLayer = nullptr;
    // Advanced before the parameters are set, because both the base seed and the light-ray counter
    // derive from it. After a reset to 1 the first trace therefore uses 2.
    ++m_frameCounter;
    const uint32_t lightCount = SetCommonParameters(*shader, ctx, renderManager, *octree, skybox, emissiveScale);

    Detail::BindBuffer(*shader, "RAYSOURCEINPUTBUFFER", startRays);
    // The hemisphere and direct-lighting passes of assigned effects read the
    // start rays under the ray-buffer name; the light passes rebind it.
    Detail::BindBuffer(*shader, "BIDIRRAYBUFFER", startRays);
    Detail::BindBuffer(*shader, "RAYINPUTCOUNTBUFFER", rayCount);
    // Leased and cleared only when there is none, so later traces add to the same buffer. Its size
    // comes from the start rays of the trace that leases it; a new ray count needs ResetOutput or
    // ResetAccumulation first.
    if (!m_outputBuffer)
    {
        m_outputBuffer = cache->LeaseStructuredBuffer(startRays->m_elementCount, Detail::kOutputBytes, false, false);
        if (m_outputBuffer)
            m_outputBuffer->ClearUAVUint(0);
    }
    // Direct3D 11 does not allow a buffer to be bound for reading and writing at once. The last
    // trace left the output readable, so that view comes off before the writable one goes on.
    Detail::Unbind(*shader, "RAYOUTPUTBUFFER");
    Detail::BindBuffer(*shader, "RWOUTPUTBUFFER", m_outputBuffer.Get());
    // Sizes the one-word-per-ray buffers of the hemisphere and direct-lighting passes.
    m_startRayCount = startRays->m_elementCount;

    // Must come before the mode's passes, since they dispatch indirectly from the arguments it
    // produces.
    GenerateEyeRayDispatch(*shader, ctx);
    switch (static_cast<BidirLightingMode>(m_lightingMode))
    {
    case BidirLightingMode::kAmbientOcclusion: TraceHemisphere(*shader, ctx, cache, nullptr, false); break;
    case BidirLightingMode::kFinalGathering: TraceHemisphere(*shader, ctx, cache, octreeNode, true); break;
    case BidirLightingMode::kSkyboxPaths: TraceEyePaths(*shader, ctx, cache, true); break;
    case BidirLightingMode::kDirectLighting: TraceDirectLighting(*shader, ctx, cache); break;
    case BidirLightingMode::kBidirectional:
    // A mode value outside the enumeration also ends up here and is traced as bidirectional.
    default:
        GenerateLightPaths(*shader, ctx, cache, *octree, lightCount);
        TraceEyePaths(*shader, ctx, cache, false);
        break;
    }

    // The output goes back from writable to readable, under the name later shaders read it by.
    Detail::Unbind(*shader, "RWOUTPUTBUFFER");
    Detail::BindBuffer(*shader, "RAYOUTPUTBUFFER", m_outputBuffer.Get());
    UnbindPassResources(*shader);
    // The effect keeps none of the octree's resources once the work is
    // queued, so that the octree can give them back.
    TriangleOctree::ClearShaderParameters(shader);
    // Advanced after the passes, so the first trace after a reset sees iteration 0.
    ++m_iterationIndex;
}

uint32_t BidirectionalPathTracer::SetCommonParameters(BaseShader& shader, RenderContext& ctx,
                                                      RenderManager* renderManager, TriangleOctree& octree,
                                                      D3D11::TextureArray* skybox, float emissiveScale)
{
    // Ambient light has no position or direction to trace, so the colours of all lights in the
    // list are summed into one constant. An empty list gives zero.
    Core::Vector4 ambient(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < ctx.m_lightList.GetCount(); ++i)
    {
        const float* c = ctx.m_lightList[i].m_ambientColour;
        ambient = Core::Vector4(ambient.x + c[0], ambient.y + c[1], ambient.z + c[2], ambient.w + c[3]);
    }
    shader.SetParam("SCENEAMBIENTCOLOUR", ambient);
    shader.SetUIntParam("NUMAMBIENTOCCLUSIONRAYSPERPIXEL", ClampedRaysPerPixel(m_numAmbientOcclusionRaysPerPixel));
    Detail::SetTexture(&shader, "RANDOMDIRECTIONTEXTURE", m_randomDirectionTexture.Get());
    Detail::SetTexture(&shader, "RANDOMRAYSPREADTEXTURE", m_raySpreadTexture.Get());
    shader.SetUIntParam("BASERANDOMSEED", BaseRandomSeed(m_frameCounter));
    Detail::SetTexture(&shader, "UNIFORMRANDOMTEXTURE", m_uniformRandomTexture.Get());
    shader.SetUIntParam("ITERATIONINDEX", m_iterationIndex);
    octree.SetShaderParameters(&shader);
    D3D11::StructuredBuffer* materials =
        renderManager && renderManager->m_materialBuffer ? renderManager->m_materialBuffer.Get()
                                                         : m_defaultMaterial.Get();
    // Both names get the same table, whether it is the render manager's or the one-entry default.
    Detail::BindBuffer(shader, "MATERIALPARAMETERSBUFFER", materials);
    Detail::BindBuffer(shader, "RENDEREDMATERIALPARAMETERSBUFFER", materials);
    const uint32_t lightCount = FillLightBuffer(ctx, octree);
    shader.SetParamByName("DeferredLightBuffer", m_lightBuffer.Get());
    shader.SetParam("SKYBOXCUBEMAP", skybox ? skybox : m_emptySky.Get());
    // The brightness of 0 cancels the environment when no skybox is given, while the black cube
    // keeps the parameter bound to something valid.
    shader.SetFloatParam("ENVMAPBRIGHTNESS", skybox ? 1.0f : 0.0f);
    shader.SetFloatParam("EMISSIVESURFACEINTENSITYSCALE", emissiveScale);
    return lightCount;
}

uint32_t BidirectionalPathTracer::FillLightBuffer(RenderContext& ctx, const TriangleOctree& octree)
{
    if (!m_lightBuffer)
        return 0;
    // Stays 0 unless the buffer is mapped and filled, in which case the bidirectional mode treats
    // the scene as having no lights. The records are written with the octree's world-to-grid
    // transform, so they match the space the rays are traced in.
    uint32_t count = 0;
    (void)m_lightBuffer->WriteMapped([&](void* data) {
        count = DeferredLightRecords::FillDeferredLightBuffer(*static_cast<ShaderStructures::DeferredLightBuffer*>(data),
                                                              ctx.m_lightList, octree.m_worldToGridTransform);
    });
    return count;
}

void BidirectionalPathTracer::GenerateEyeRayDispatch(BaseShader& shader, RenderContext& ctx)
{
    // A single group turns the ray count bound by Trace into group counts for the indirect passes,
    // so the CPU never has to read that count back.
    Detail::BindBuffer(shader, "RWDRAWCALLBUFFER", m_dispatchArguments->GetWritableBuffer());
    if (Detail::Run(shader, ctx, "GenerateEyeRayDispatchDrawCall", "GenerateEyeRayDispatchDrawCall", 1, 1, 1))
    {
        // The writable view comes off before the arguments are updated. The second unbind below
        // covers an effect that lacks the technique, where this block is skipped.
        Detail::Unbind(shader, "RWDRAWCALLBUFFER");
        m_dispatchArguments->UpdateCountBuffer(nullptr);
    }
    Detail::Unbind(shader, "RWDRAWCALLBUFFER");
}

// ---- light paths ------------------------------------------------------------

void BidirectionalPathTracer::GenerateLightPaths(BaseShader& shader, RenderContext& ctx,
                                                 D3D11::RenderTargetCache* cache, const TriangleOctree& octree,
                                                 uint32_t lightCount)
{
    ReleaseLightPathLists();
    const uint32_t* res = octree.m_voxelResolution;
    // Emissive triangles stay off: their list is bound empty, so the light
    // slots are the deferred lights alone.
    const uint32_t emissiveCount = 0;
    if (lightCount + emissiveCount == 0)
    {
        // Without a light slot there is nothing to emit: the light passes
        // are skipped, and the eye pass reads empty voxel lists, so that eye
        // paths only count their hits.
        m_lightPathOffsetCounts =
            cache->LeaseVolumeTexture(res[0], res[1], res[2], Detail::Format::R32G32_Uint,
                                      Detail::Format::R32G32_Uint, 1, true);
        if (m_lightPathOffsetCounts)
            m_lightPathOffsetCounts->ClearUAVUint(0);
        shader.SetVolumeTextureParam("LIGHTPATHHITOFFSETCOUNTTEXTURE", m_lightPathOffsetCounts.Get());
        return;
    }

    D3D11::StructuredBufferLease lightRays = cache->LeaseStructuredBuffer(kNumLightRays, sizeof(BidirRay), false, false);
    D3D11::StructuredBufferLease randomCounter =
        cache->LeaseStructuredBuffer(Detail::kCounterWords, Detail::kWordBytes, false, false);
    D3D11::StructuredBufferLease emissive =
        cache->LeaseStructuredBuffer(kEmissiveListCapacity, Detail::kWordBytes, false, true);
    // The leases are locals, so a return here or further down gives them back, and the eye paths
    // still run afterwards. Names left bound by an early return are cleared by UnbindPassResources
    // at the end of the trace.
    if (!lightRays || !randomCounter || !emissive)
        return;
    shader.SetUIntParam("NUMLIGHTRAYS", kNumLightRays);
    // Starting from a multiple of the frame number makes successive traces draw different random
    // numbers for their light rays, instead of repeating the same paths.
    randomCounter->ClearUAVUint(m_frameCounter * kLightCounterScale);
    // The hidden counter is set to 0 and then copied to the count buffer, so the shader reads an
    // emissive triangle count of zero. The copy must follow the reset, or it would carry over
    // whatever the leased buffer held.
    emissive->ResetCounter();
    emissive->CopyCountTo(m_emissiveTriangleCount.Get());
    Detail::BindBuffer(shader, "EMISSIVETRIANGLEINDEXBUFFER", emissive.Get());
    shader.SetParam("EMISSIVETRIANGLECOUNTBUFFER", m_emissiveTriangleCount.Get());
    Detail::BindBuffer(shader, "RWRANDOMCOUNTERBUFFER", randomCounter.Get());
    Detail::BindBuffer(shader, "RWLIGHTRAYBUFFER", lightRays.Get());
    Detail::Run(shader, ctx, "GenerateLightRays", "BidirGenerateLightRays", kLightRayGroups, 1, 1);
    Detail::Unbind(shader, "RWLIGHTRAYBUFFER");

    D3D11::VolumeTextureLease heads = cache->LeaseVolumeTexture(res[0], res[1], res[2], Detail::Format::R32_Uint,
                                                                Detail::Format::R32_Uint, 1, true);
    D3D11::StructuredBufferLease nodes =
        cache->LeaseStructuredBuffer(kMaxLightPathNodes, Detail::kPhotonNodeBytes, false, true);
    if (!heads || !nodes)
        return;
    // The hits of a voxel form a linked list whose head is stored in this texture. Nodes are
    // numbered from 0, so a head cleared to 0 would look like a link to the first node; all bits
    // set cannot be mistaken for one.
    heads->ClearUAVUint(0xFFFFFFFFu);
    nodes->ResetCounter();
    shader.SetWritable("RWLIGHTPATHHITLISTTEXTURE", heads.Get());
    Detail::BindCounted(shader, "RWLIGHTPATHNODELISTBUFFER", nodes.Get(), 0);
    // Replaces the start rays that Trace bound under this name with the light rays just generated.
    // The same group count is used for generating and tracing, so the two passes stay matched.
    Detail::BindBuffer(shader, "BIDIRRAYBUFFER", lightRays.Get());
    Detail::Run(shader, ctx, "TraceLightRays", "BidirTraceLightPaths2", kLightRayGroups, 1, 1);
    // The lists and nodes just written become inputs of the expansion below, so their writable
    // views must be off before they are bound for reading.
    Detail::Unbind(shader, "RWLIGHTPATHHITLISTTEXTURE");
    Detail::Unbind(shader, "RWLIGHTPATHNODELISTBUFFER");
    Detail::Unbind(shader, "BIDIRRAYBUFFER");

    // The expansion copies the linked nodes into a second buffer so that the hits of one voxel lie
    // next to each other, and stores an offset and a count per voxel. The eye pass can then index
    // a voxel's hits directly instead of following links.
    D3D11::StructuredBufferLease counter =
        cache->LeaseStructuredBuffer(Detail::kCounterWords, Detail::kWordBytes, false, false);
    D3D11::StructuredBufferLease expanded =
        cache->LeaseStructuredBuffer(kMaxLightPathNodes, Detail::kPhotonNodeBytes, false, true);
    D3D11::VolumeTextureLease offsetCounts = cache->LeaseVolumeTexture(
        res[0], res[1], res[2], Detail::Format::R32G32_Uint, Detail::Format::R32G32_Uint, 1, true);
    if (!counter || !expanded || !offsetCounts)
        return;
    counter->ClearUAVUint(0);
    Detail::BindBuffer(shader, "RWCOUNTERBUFFER", counter.Get());
    shader.SetVolumeTextureParam("LIGHTPATHHITLISTTEXTURE", heads.Get());
    Detail::BindBuffer(shader, "LIGHTPATHNODELISTBUFFER", nodes.Get());
    Detail::BindCounted(shader, "RWLIGHTPATHNODELISTBUFFER", expanded.Get(), 0);
    shader.SetWritable("RWLIGHTPATHHITOFFSETCOUNTTEXTURE", offsetCounts.Get());
    // One group covers 4 voxels per axis: a resolution of 64 gives 16 groups. The division rounds
    // down, so the resolution must be a multiple of 4; with 66 there would still be 16 groups, and
    // the last 2 voxels would not be visited.
    Detail::Run(shader, ctx, "ExpandLightPathHitList", "ExpandLightPathHitList", res[0] / Detail::kVoxelGroupEdge,
                res[1] / Detail::kVoxelGroupEdge, res[2] / Detail::kVoxelGroupEdge);
    // These names must be clear before the local leases end with this method, and before the
    // expanded nodes and offsets are bound again for reading below.
    for (const char* semantic : {"RWCOUNTERBUFFER", "LIGHTPATHHITLISTTEXTURE", "LIGHTPATHNODELISTBUFFER",
                                 "RWLIGHTPATHNODELISTBUFFER", "RWLIGHTPATHHITOFFSETCOUNTTEXTURE",
                                 "RWRANDOMCOUNTERBUFFER", "EMISSIVETRIANGLEINDEXBUFFER"})
        Detail::Unbind(shader, semantic);

    // Moved into members because the eye pass still needs them after this method returns.
    // TraceEyePaths unbinds and releases them when it is done.
    m_lightPathNodes = std::move(expanded);
    m_lightPathOffsetCounts = std::move(offsetCounts);
    Detail::BindBuffer(shader, "LIGHTPATHNODELISTBUFFER", m_lightPathNodes.Get());
    shader.SetVolumeTextureParam("LIGHTPATHHITOFFSETCOUNTTEXTURE", m_lightPathOffsetCounts.Get());
}

// ---- eye and skybox paths -----------------------------------------------------

void BidirectionalPathTracer::TraceEyePaths(BaseShader& shader, RenderContext& ctx, D3D11::RenderTargetCache* cache,
                                            bool toSkybox)
{
    D3D11::StructuredBufferLease randomCounter =
        cache->LeaseStructuredBuffer(Detail::kCounterWords, Detail::kWordBytes, false, false);
    // If no counter can be leased the paths are skipped for this trace, but the unbinding and
    // release below still happen, so the light lists are not held until the next one.
    if (randomCounter)
    {
        randomCounter->ClearUAVUint(0);
        Detail::BindBuffer(shader, "RWRANDOMCOUNTERBUFFER", randomCounter.Get());
        Detail::RunIndirect(shader, ctx, "TraceEyeRays", toSkybox ? "BidirTraceEyeToSkyboxPaths" : "BidirTraceEyePaths",
                            m_dispatchArguments.Get());
        Detail::Unbind(shader, "RWRANDOMCOUNTERBUFFER");
    }
    Detail::Unbind(shader, "LIGHTPATHNODELISTBUFFER");
    Detail::Unbind(shader, "LIGHTPATHHITOFFSETCOUNTTEXTURE");
    ReleaseLightPathLists();
}

// ---- hemisphere rays ----------------------------------------------------------

void BidirectionalPathTracer::TraceHemisphere(BaseShader& shader, RenderContext& ctx,
                                              D3D11::RenderTargetCache* cache, TriangleOctreeNode* octreeNode,
                                              bool finalGather)
{
    D3D11::StructuredBufferLease result =
        cache->LeaseStructuredBuffer(m_startRayCount, Detail::kWordBytes, false, false);
    // Without a previous result the weight is 0 and the shader has no history to blend. That is
    // the case on the first trace, after ResetAccumulation, and after a trace whose result could
    // not be leased, since a null result is then kept as the history.
    shader.SetFloatParam("REPROJECTWEIGHT", m_previousOcclusionResult ? 1.0f : 0.0f);
    Detail::BindBuffer(shader, "PREVIOUSSHADOWRESULTBUFFER", m_previousOcclusionResult.Get());
    Detail::BindBuffer(shader, "RWSHADOWRESULTBUFFER", result.Get());
    if (finalGather)
    {
        D3D11::Texture* lit = nullptr;
        D3D11::Texture* normals = nullptr;
        // Without a node, or when its light cache layer lacks a target, null textures are bound
        // and the final gather still runs. The layer is only read here.
        if (octreeNode)
        {
            const RenderLayer& layer = octreeNode->m_lightCacheLayer;
            lit = layer.m_compositionBuffer ? layer.m_compositionBuffer->m_texture.Get() : nullptr;
            normals = layer.m_normalTarget ? layer.m_normalTarget->m_texture.Get() : nullptr;
        }
        Detail::SetTexture(&shader, "VOXELLITTEXTURE", lit);
        Detail::SetTexture(&shader, "VOXELNORMALTEXTURE", normals);
        Detail::RunIndirect(shader, ctx, "BidirTraceFinalGather", "BidirTraceFinalGather", m_dispatchArguments.Get());
    }
    else
    {
        Detail::RunIndirect(shader, ctx, "TraceAmbientOcclusionRays", "BidirTraceAmbientOcclusion",
                            m_dispatchArguments.Get());
    }
    // Unbound before the move below, because assigning the new result lets go of the old history
    // buffer, which the effect would otherwise still refer to. The result written now is the
    // history of the next trace.
    Detail::Unbind(shader, "RWSHADOWRESULTBUFFER");
    Detail::Unbind(shader, "PREVIOUSSHADOWRESULTBUFFER");
    m_previousOcclusionResult = std::move(result);
}

// ---- direct lighting ----------------------------------------------------------

void BidirectionalPathTracer::TraceDirectLighting(BaseShader& shader, RenderContext& ctx,
                                                  D3D11::RenderTargetCache* cache)
{
    // The built-in effect has none of the three techniques: the mode then
    // does no GPU work at all. An assigned effect that has them runs them.
    if (!Detail::Technique(shader, "TraceDirectLight"))
    {
        Detail::GpuLabel label("TraceDirectLighting");
        return;
    }
    D3D11::StructuredBufferLease shadowOutput =
        cache->LeaseStructuredBuffer(m_startRayCount, Detail::kWordBytes, false, false);
    D3D11::StructuredBufferLease refineIndices =
        cache->LeaseStructuredBuffer(m_startRayCount, Detail::kWordBytes, true, false);
    if (!shadowOutput || !refineIndices)
        return;
    refineIndices->ResetCounter();
    shader.SetFloatParam("REPROJECTWEIGHT", m_previousDirectResult ? 1.0f : 0.0f);
    // The first pass writes one word per start ray and appends the indices of rays to refine. The
    // index buffer holds as many entries as there are rays, enough for each ray to be listed once.
    Detail::BindBuffer(shader, "RWSHADOWOUTPUTBUFFER", shadowOutput.Get());
    Detail::BindCounted(shader, "RWREFINEINDEXBUFFER", refineIndices.Get(), 0);
    Detail::RunIndirect(shader, ctx, "TraceDirectLighting", "TraceDirectLight", m_dispatchArguments.Get());
    Detail::Unbind(shader, "RWSHADOWOUTPUTBUFFER");
    Detail::Unbind(shader, "RWREFINEINDEXBUFFER");

    // The number of appended indices lives in the buffer's hidden counter, which a shader cannot
    // read through an ordinary view, so it is copied out. This has to wait until the first pass
    // has been queued.
    refineIndices->CopyCountTo(m_refinementCount.Get());
    shader.SetParam("COUNTBUFFER", m_refinementCount.Get());
    Detail::BindBuffer(shader, "REFINEINDEXBUFFER", refineIndices.Get());
    shader.SetUIntParam("NUMREFINEMENTRAYS", kNumRefinementRays);
    // The group count is fixed and does not depend on how many rays were listed; the shader gets
    // the actual number through COUNTBUFFER.
    Detail::Run(shader, ctx, "RefineDirectLighting", "RefineDirectLight", kLightRayGroups, 1, 1);

    D3D11::StructuredBufferLease result =
        cache->LeaseStructuredBuffer(m_startRayCount, Detail::kWordBytes, false, false);
    // The last pass combines the shadow output with the previous direct result into a new buffer,
    // which replaces that history once every name has been unbound. Direct lighting keeps its own
    // history, separate from the one the hemisphere modes share.
    Detail::BindBuffer(shader, "RWSHADOWRESULTBUFFER", result.Get());
    Detail::BindBuffer(shader, "PREVIOUSSHADOWRESULTBUFFER", m_previousDirectResult.Get());
    Detail::BindBuffer(shader, "SHADOWOUTPUTBUFFER", shadowOutput.Get());
    Detail::RunIndirect(shader, ctx, "OutputDirectLighting", "OutputDirectLightResult", m_dispatchArguments.Get());
    for (const char* semantic : {"RWSHADOWRESULTBUFFER", "PREVIOUSSHADOWRESULTBUFFER", "SHADOWOUTPUTBUFFER",
                                 "REFINEINDEXBUFFER"})
        Detail::Unbind(shader, semantic);
    m_previousDirectResult = std::move(result);
}

void BidirectionalPathTracer::UnbindPassResources(BaseShader& shader)
{
    // Unbinding a name that was never bound does no harm, so the whole list is cleared whichever
    // mode ran and however far its passes got.
    for (const char* semantic : Detail::kLightPathSemantics)
        Detail::Unbind(shader, semantic);
    Detail::Unbind(shader, "RAYSOURCEINPUTBUFFER");
    Detail::Unbind(shader, "RAYINPUTCOUNTBUFFER");
}

} // namespace Halvenmark::Fwd
