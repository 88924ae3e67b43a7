// The deferred renderer's lights and tile lists: the frame's light records
// sorted into the renderer's lists, the GPU light records, the directional
// light buffer, the jittered grid samples of area lights, and the per-layer
// lists of 8 x 8 tiles on which every tiled pass runs.
#include "Fwd/Render/DeferredRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightTypes.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd {

namespace {

using namespace ShaderStructures;
using Scenegraph::LightDescription;
using Format = Platform::Gpu::Format;

constexpr uint32_t kAllObjects = 0xFFFFFFFFu;
constexpr float kScatterThreshold = 0.00001f;
// Colours and falloff powers go into linear space by this exponent.
constexpr float kLinearSpaceGamma = 2.2f;
// The near plane of a light's depth back-projection.
constexpr float kBackProjectNear = 0.01f;
constexpr float kPi = 3.1415927f;
// 64 pixels for a tile of 8 x 8. BuildTileList sizes its per-pixel and per-sample buffers in
// multiples of this.
constexpr uint32_t kPixelsPerTile = DeferredRenderer::kTileSize * DeferredRenderer::kTileSize;
// Element sizes of the tile resources.
constexpr uint32_t kMsaaCountSize = 4;
constexpr uint32_t kPixelSampleInfoSize = 8;
constexpr uint32_t kLightingSampleSize = 8;
constexpr uint32_t kTileCountBufferSize = 16;
constexpr uint32_t kGridShuffleSwaps = 640;

// Light type codes of a light record beside the shared ones.
constexpr int32_t kTypeOmniAmbient = Scenegraph::LightNode::OmniAmbient;
constexpr int32_t kTypeSky = 9;

// What the light record's words mean to the deferred renderer.
uint32_t ShadowChannelShift(const LightDescription& light)
{
    return static_cast<uint32_t>(light.m_rendererFlags[0]);
}

// The objects a bake lit with this light. The bake job runs after the
// lights filled their records and after the lights were gathered, and it
// lights its own objects before it marks them; so an engine light's word is
// read live at every record build: empty while this frame's bake lights,
// this frame's baked objects once it has. A record without an engine light
// keeps the word it was given.
uint32_t ExcludedObjectsMask(const LightDescription& light)
{
    if (const auto* engineLight = dynamic_cast<const Fwd::LightNode*>(light.m_lightNode))
        return static_cast<uint32_t>(engineLight->m_excludedObjectsMask);
    return static_cast<uint32_t>(light.m_rendererFlags[1]);
}

Core::Vector4 Colour(const float colour[4])
{
    return {colour[0], colour[1], colour[2], colour[3]};
}

// The direction divided by its length; a zero vector stays zero.
Core::Vector3 UnitDirection(const Core::Vector3& direction)
{
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length == 0.0f)
        return direction;
    return {direction.x / length, direction.y / length, direction.z / length};
}

// The products in this file, such as view * projection, are written for row vectors, and the
// records go to the GPU as they stand. The matrices are therefore turned on their way into a
// record; one stored without this would be read with rows and columns swapped.
Core::Matrix Transposed(const Core::Matrix& matrix)
{
    Core::Matrix out;
    out.SetTranspose(matrix);
    return out;
}

bool HasVaryingPenumbra(const LightDescription& light)
{
    const Scenegraph::BaseNode* node = light.m_lightNode;
    // The kind test has to come before the cast, because m_lightNode is used as a plain BaseNode
    // here and the softness mode exists only on light nodes. A null node or one of another kind
    // gives false.
    return node && node->IsAKindOf(Scenegraph::kLightPrime) &&
           static_cast<const Scenegraph::LightNode*>(node)->m_penumbraSoftnessMode != 0;
}

uint32_t LightFlags(const LightDescription& light)
{
    uint32_t flags = 0;
    flags |= light.m_applyBakedShadows ? LIGHTFLAGS_APPLYBAKEDSHADOWS : 0u;
    flags |= light.m_falloffMode ? LIGHTFLAGS_INVRSQRDATTENUATION : 0u;
    flags |= light.m_lightingModel ? LIGHTFLAGS_PBL : 0u;
    flags |= HasVaryingPenumbra(light) ? LIGHTFLAGS_VARYINGPENUMBRA : 0u;
    flags |= light.m_extraFlag ? LIGHTFLAGS_ATTENUATIONTURBULENCE : 0u;
    flags |= light.m_iesLookupTexture ? LIGHTFLAGS_IESPROFILE : 0u;
    flags |= light.m_disableConeAttenuation ? LIGHTFLAGS_DISABLE_CONE_ATTENUATION : 0u;
    flags |= light.m_invertShadows ? LIGHTFLAGS_INVERT_SHADOWS : 0u;
    flags |= light.m_singleSided ? LIGHTFLAGS_AREALIGHT_SINGLESIDED : 0u;
    // The channel is shifted in without a mask, so it has to be non-negative and fit into the bits
    // from LIGHTFLAGS_SHADOWCHANNELSHIFT upward; the flags set above have to stay below that
    // position.
    return flags | (ShadowChannelShift(light) << LIGHTFLAGS_SHADOWCHANNELSHIFT);
}

uint32_t LightMask(RenderManager* renderManager, Scenegraph::BaseNode* lightNode)
{
    // Without a node or a render manager the light reaches everything. SortLight compares against
    // the same value, so an ambient omni light without a node is placed with the lights that need
    // their own work.
    if (!lightNode || !renderManager)
        return kAllObjects;
    return renderManager->ComputeLightMask(lightNode);
}

// The 32-bit hash the grid jitter is drawn from.
uint32_t GridHash(uint32_t n)
{
    // Unsigned arithmetic wraps, so the same n gives the same jitter on every run. The line after
    // this one mixes in the word rotated left by 6 bits.
    uint32_t t = (n ^ 0xBC602Fu) * 0x9E3779B9u;
    t ^= (t << 6) | (t >> 26);
    t *= 0x9E3779B9u;
    return t + ((t >> 12) ^ (t << 5));
}

// Within [-0.1, 0.1): a fifth of a cell's half width either way.
float GridJitter(uint32_t n)
{
    // The scaling is done in double because a float cannot hold all 32 bits of the hash. A hash of
    // 0 gives -0.1, 2147483648 gives 0, and the largest value ends just below 0.1.
    return float(double(GridHash(n)) * 0.2 * (1.0 / 4294967296.0) - 0.1);
}

// Centre of one of eight equal cells across -1 to 1: cell 0 gives 0.0625 * 2 - 1 = -0.875 and cell
// 7 gives 0.875. Centres lie 0.25 apart, so a jitter of up to 0.1 either way leaves neighbours at
// least about 0.05 apart and keeps samples within about 0.975 of the middle.
float CellCentre(uint32_t i)
{
    return ((float(i) + 0.5f) * 0.125f) * 2.0f - 1.0f;
}

} // namespace

// ---- Gathering ----------------------------------------------------------------

void DeferredRenderer::GatherLights(RenderContext& ctx)
{
    ctx.UpdateViewProjection();
    // The release walks m_shadowLights to let go of the last gathering's maps, so it has to run
    // before the lists are cleared.
    ReleaseLightResources();
    for (LightEntryArray* list : {&m_shadowLights, &m_pointSpotLights, &m_areaLights, &m_scatteringLights,
                                  &m_skyLights, &m_directionalLights})
        list->Clear();

    uint32_t count = 0;
    m_droppedDirectionalLights = 0;
    for (const LightDescription& light : ctx.m_lightList)
        SortLight(light, ctx.m_renderManager, count);
    // Reported once per gathering and not once per light. With 130 plain directional lights and
    // 128 slots, count is 128 and 2 are dropped, so the message speaks of 130 gathered.
    if (m_droppedDirectionalLights != 0)
        HM_WARNING() << "DeferredRenderer: " << (count + m_droppedDirectionalLights)
                     << " directional lights gathered; the first " << kMaxDeferredLights << " are lit, "
                     << m_droppedDirectionalLights << " dropped";
    m_numDirectionalLights = count;
    UploadDirectionalLights(ctx.m_renderManager);
}

void DeferredRenderer::UploadDirectionalLights(RenderManager* renderManager)
{
    if (!m_directionalLightBuffer)
        return;
    (void)m_directionalLightBuffer->WriteMapped([&](void* data) {
        auto* buffer = static_cast<DirectionalLightBuffer*>(data);
        // SortLight's cap is what keeps this index inside the array, so entries must reach
        // m_directionalLights only through it.
        uint32_t count = 0;
        for (const LightEntry& entry : m_directionalLights)
        {
            const LightDescription& light = entry.m_light;
            DirectionalLight& out = buffer->m_directionalLights[count++];
            out.m_colour = Colour(light.m_colour);
            out.m_shadowColour = Colour(light.m_secondColour);
            out.m_direction = UnitDirection(light.m_direction);
            out.m_shadowFadeAmount = 0.0f;
            // Objects that the bake has already lit drop out of the light's mask: a mask of 0xFF
            // with an excluded word of 0x0F leaves 0xF0.
            out.m_affectedObjectsMask = LightMask(renderManager, light.m_lightNode) & ~ExcludedObjectsMask(light);
        }
        // Written for an empty list too. The count then becomes 0, and records left from an
        // earlier upload no longer count.
        buffer->m_numDirectionalLights = count;
    });
}

void DeferredRenderer::SortLight(const LightDescription& light, RenderManager* renderManager,
                                 uint32_t& directionalCount)
{
    // One scratch entry serves all lights, and just its light description is replaced here. Its
    // resource fields have to stay empty, or each light added to a list would start out with them.
    LightEntry& entry = m_scratchEntry;
    entry.m_light = light;
    entry.m_light.m_shadowGridCells = light.m_shadowGridSize * light.m_shadowGridSize;

    const int32_t type = light.m_lightType;
    // A shadow, a projection or an IES profile sends a light to the shadow list whatever its type,
    // so the switch then sees only plain lights. While m_raytraceLightingActive is set that route
    // is closed, and such lights are sorted by type like the others.
    const bool needsOwnWork = light.m_shadowed || light.m_projectionTexture || light.m_iesLookupTexture;
    if (needsOwnWork && !m_raytraceLightingActive)
        m_shadowLights.Add(entry);
    else
    {
        switch (type)
        {
        case kTypeDirectional:
            if (directionalCount >= kMaxDeferredLights)
            {
                // The buffer holds 128; later ones would write past its end.
                ++m_droppedDirectionalLights;
                break;
            }
            m_directionalLights.Add(entry);
            ++directionalCount;
            break;
        case kTypeOmni:
        case kTypeSpot:
            m_pointSpotLights.Add(entry);
            break;
        case kTypeArea:
            m_areaLights.Add(entry);
            break;
        case kTypeOmniAmbient:
            // Ambient light that reaches everything needs per-light work; a
            // masked one is lit with the point lights by its ambient colour.
            if (LightMask(renderManager, light.m_lightNode) == kAllObjects)
                m_shadowLights.Add(entry);
            else
                m_pointSpotLights.Add(entry);
            break;
        case kTypeSky:
            m_skyLights.Add(entry);
            break;
        default:
            m_shadowLights.Add(entry);
            break;
        }
    }
    // This list comes on top of the ones above: a shadowed spot with scattering stands both in
    // m_shadowLights and here.
    if ((type == kTypeOmni || type == kTypeSpot) && light.m_scatteringIntensity > kScatterThreshold)
        m_scatteringLights.Add(entry);
}

void DeferredRenderer::BuildDeferredLight(DeferredLight& out, const LightDescription& light, RenderContext& ctx)
{
    const int32_t type = light.m_lightType;
    RenderManager* renderManager = ctx.m_renderManager;

    out.m_direction = UnitDirection(light.m_direction);
    out.m_worldTransform = Transposed(light.m_transform);
    out.m_shadowTransform = Transposed(light.m_extraMatrix);
    // Spot lights shine down their local -z; the flip turns view space into
    // the light's own frame for the cone test.
    Core::Matrix local = light.m_transform;
    // Written as flip * transform, the half turn acts in the light's own space before the light is
    // placed. The other order would swing the light's position round the world's y axis. Other
    // types use the plain inverse of their transform.
    if (type == kTypeSpot)
    {
        Core::Matrix flip;
        flip.SetRotationY(kPi);
        local = flip * light.m_transform;
    }
    Core::Matrix inverse;
    inverse.Invert(local, false);
    out.m_viewToLocalTransform = Transposed(inverse);
    out.m_viewTransform = Transposed(light.m_view);
    out.m_viewProjectionTransform = Transposed(light.m_view * light.m_projection);

    // An ambient omni light shines through m_ambientColour alone. Zeroing its main colour keeps
    // the evaluation from adding direct light for it as well.
    out.m_colour = type == kTypeOmniAmbient ? Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f) : Colour(light.m_colour);
    out.m_shadowColour = Colour(light.m_secondColour);
    out.m_ambientColour = Colour(light.m_ambientColour);
    out.m_position = light.m_position;
    out.m_attenuationInner = light.m_innerAttenuation;
    out.m_attenuationOuter = light.m_attenuation;
    // The description holds full cone angles in radians, so half of each is used: a 60 degree cone
    // gives cos 30 = 0.866. The cosine falls as the angle grows, so a narrower inner cone has the
    // larger of the two values. Types other than spot get 0 for both.
    out.m_coneAngleCosInner = type == kTypeSpot ? std::cos(light.m_innerConeAngle * 0.5f) : 0.0f;
    out.m_coneAngleCosOuter = type == kTypeSpot ? std::cos(light.m_coneAngle * 0.5f) : 0.0f;
    out.m_shadowAmount = light.m_shadowed ? 1.0f : 0.0f;
    out.m_shadowBluriness = light.m_shadowSoftness;
    // The record's type codes lie one below those of the description, so type 2 is stored as 1 and
    // type 7 as 6. Types 0 and 1 both become 0.
    out.m_lightType = type > 0 ? uint32_t(type - 1) : 0u;
    out.m_tanConeAngle = std::tan(light.m_coneAngle * 0.5f);
    out.m_scatterAmount = light.m_scatteringIntensity * light.m_scatteringIntensity;
    out.m_flags = LightFlags(light);
    out.m_areaLightScale = light.m_scale;
    out.m_areaLightType = static_cast<uint32_t>(light.m_setting);
    out.m_falloffPower = light.m_falloffPower;
    out.m_penumbraFalloffPower = light.m_penumbraFalloffPower;
    out.m_affectedObjectsMask = LightMask(renderManager, light.m_lightNode) & ~ExcludedObjectsMask(light);
    // A projection without a horizontal scale has no back-projection; 0
    // keeps the record finite.
    const float scaleX = light.m_projection.m[0][0];
    out.m_invProjXY = scaleX != 0.0f ? 1.0f / scaleX : 0.0f;
    const float f = light.m_farDistance;
    // The first two components map a distance z to the depth x + y / z, which is 0 at the near
    // plane and 1 at the far one. With f = 100, x is 100 / 99.99 = 1.0001 and y is -0.010001, so z
    // = 0.01 gives 0 and z = 100 gives 1. The last two components carry the plane distances
    // themselves.
    const float range = f - kBackProjectNear;
    out.m_backProjectProperties =
        Core::Vector4(f / range, -kBackProjectNear * f / range, kBackProjectNear, f);
    // This has to follow the assignments above, because it multiplies the stored powers: a falloff
    // power of 2 goes out as 2 * 2.2 = 4.4. The description stays as it was, so building the
    // record again does not apply the exponent twice.
    if (renderManager && renderManager->m_linearSpaceLighting)
    {
        out.m_falloffPower *= kLinearSpaceGamma;
        out.m_penumbraFalloffPower *= kLinearSpaceGamma;
    }
}

// Lets go of the entry's GPU resources and leaves m_light alone. A resource field added to
// LightEntry has to be reset here too, or it will not be released with the rest.
void DeferredRenderer::LightEntry::ResetResources()
{
    m_shadowDepthMap.Reset();
    m_shadowNormalMap.Reset();
    m_transparentShadowMap.Reset();
    m_pointShadowCube.Reset();
    m_shadowMinMaxMap.Reset();
    m_varianceShadowMap.Reset();
    m_variancePointShadowCube.Reset();
    m_shadowViewDepthMap.Reset();
    m_gpuLightBuffer.Reset();
    m_gpuLightCountBuffer.Reset();
    m_deepOpaqueShadowMap.Reset();
    m_deepShadowVolume.Reset();
    m_imperfectShadowAtlas.Reset();
    m_areaLightSampleTransforms.Reset();
    m_areaLightSampleDirections.Reset();
    m_imperfectShadowAtlasView = nullptr;
    m_triangleListTexture.Reset();
    m_triangleListBuffer.Reset();
}

void DeferredRenderer::ReleaseLightResources()
{
    if (!RenderCache())
        return;
    for (LightEntry& entry : m_shadowLights)
        entry.ResetResources();
    DropImperfectAtlasViews();
}

// ---- Grid samples ------------------------------------------------------------------

void DeferredRenderer::FillGridSamples(float (&samples)[kGridSampleCount][4])
{
    // Each sample draws two hash inputs, 16a + 2k for x and the next number for y. They run from 0
    // to 127 without repeating, ending with 126 and 127 at a = 7, k = 7, so no two coordinates
    // share a jitter input.
    for (uint32_t a = 0; a < 8; ++a)
    {
        for (uint32_t k = 0; k < 8; ++k)
        {
            float* sample = samples[8 * a + k];
            sample[0] = CellCentre(k) + GridJitter(16 * a + 2 * k);
            sample[1] = CellCentre(a) + GridJitter(16 * a + 2 * k + 1);
            sample[2] = 0.0f;
            sample[3] = 0.0f;
        }
    }
}

uint32_t DeferredRenderer::NextShuffleValue()
{
    // The classic 15-bit linear congruential sequence, but this renderer's
    // own: other code drawing numbers cannot change its frames.
    m_shuffleState = m_shuffleState * 1103515245u + 12345u;
    // Bits 16 to 30 are returned, because the low bits of such a sequence repeat after short
    // periods. The state lives on in the renderer, so a second shuffle continues the sequence and
    // gives another order.
    return (m_shuffleState >> 16) & 0x7FFFu;
}

void DeferredRenderer::ShuffleGridSamples(float (&samples)[kGridSampleCount][4])
{
    // The index goes round the table and swaps each sample with a drawn partner; over 64 samples,
    // 640 swaps make ten rounds. A sample may draw itself, which changes nothing. All four floats
    // move together, so x stays with its y and the result is the same set of samples in another
    // order.
    for (uint32_t i = 0; i < kGridShuffleSwaps; ++i)
    {
        float* a = samples[i % kGridSampleCount];
        float* b = samples[NextShuffleValue() % kGridSampleCount];
        for (int c = 0; c < 4; ++c)
            std::swap(a[c], b[c]);
    }
}

Core::Ref<D3D11::ConstantBuffer> DeferredRenderer::CreateGridSampleConstantBuffer()
{
    float samples[kGridSampleCount][4];
    FillGridSamples(samples);
    ShuffleGridSamples(samples);
    Core::Ref<D3D11::ConstantBuffer> buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
    // kSampleBufferSize has to cover the whole table, 64 samples of four floats or 1024 bytes,
    // because the copy below writes that much. If creating or mapping fails, the caller gets null
    // and has to check for it.
    if (!buffer->Create(kSampleBufferSize))
        return nullptr;
    if (!buffer->WriteMapped([&](void* data) { std::memcpy(data, samples, sizeof samples); }))
        return nullptr;
    return buffer;
}

// ---- Tile lists ----------------------------------------------------------------------

void DeferredRenderer::DefaultCurrentShaders()
{
    if (!m_compositingShader)
        m_compositingShader = m_defaultCompositingShader;
    if (!m_shadowsShader)
        m_shadowsShader = m_defaultShadowsShader;
}

const char* DeferredRenderer::ChooseTileListTechnique(uint32_t sampleCount, bool worldPositions)
{
    // World positions decide before the sample count does. After that a count is rounded up to the
    // next technique: 2 samples use the one for 4, and anything above 8 uses the one for 16.
    if (worldPositions)
        return "GenerateTileMSAAListWorldPositions1Sample";
    if (sampleCount <= 1)
        return "GenerateTileMSAAList1Sample";
    if (sampleCount <= 4)
        return "GenerateTileMSAAList4Samples";
    if (sampleCount <= 8)
        return "GenerateTileMSAAList8Samples";
    return "GenerateTileMSAAList16Samples";
}

void DeferredRenderer::GenerateTileListsForLayers(RenderContext& ctx)
{
    Scenegraph::CameraState saved;
    ctx.SaveCameraState(saved);
    DefaultCurrentShaders();
    if (m_compositingShader && ctx.m_renderManager)
    {
        for (RenderLayer* layer : ctx.m_renderManager->m_renderLayers)
        {
            if (layer && layer->m_deferred)
                GenerateTileMSAAList(ctx, layer);
        }
    }
    ctx.RestoreCameraState(saved);
}

void DeferredRenderer::GenerateTileMSAAList(RenderContext& ctx, RenderLayer* layer)
{
    Scenegraph::CameraState saved;
    ctx.SaveCameraState(saved);
    DefaultCurrentShaders();
    BaseShader* shader = m_compositingShader;
    if (shader && layer && layer->m_normalTarget && layer->m_gbufferValid)
        BuildTileList(ctx, *shader, layer);
    // Sorting does not depend on the tile list. It also runs when the compositing shader is
    // missing or the G-buffer is not valid.
    if (layer && layer->m_oitCountBuffer)
        SortOITSamples(ctx, layer);
    ctx.RestoreCameraState(saved);
}

void DeferredRenderer::BuildTileList(RenderContext& ctx, BaseShader& shader, RenderLayer* layer)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache)
        return;
    // The old leases go back before new ones are taken, so the cache does not have to hold two
    // sets for one layer. If the technique is missing further down, the layer is left without a
    // tile count buffer, and DispatchOverListedTiles then skips its passes.
    layer->m_tileInfoBuffer.Reset();
    layer->m_tileCountBuffer.Reset();
    layer->m_tileMsaaCounts.Reset();
    layer->m_pixelSampleInfoBuffer.Reset();
    layer->m_tileIndexTexture.Reset();
    layer->m_tileMinMaxDepthTexture.Reset();
    layer->m_lightingMsaaBuffer.Reset();

    layer->BindBuffers(ctx, &shader);

    const D3D11::RenderTarget* sized = layer->m_colourTarget ? layer->m_colourTarget : layer->m_normalTarget;
    const uint32_t tilesX = GetTileCount(sized->m_desc.width);
    const uint32_t tilesY = GetTileCount(sized->m_desc.height);
    // Raised to at least 1 because it multiplies buffer sizes below; a sample count of 0 would ask
    // for empty buffers.
    const uint32_t samples = std::max(1u, layer->m_normalTarget->m_desc.sampleDesc.count);
    D3D11::ShaderTechnique* technique =
        shader.GetTechniqueByName(ChooseTileListTechnique(samples, layer->m_worldPositionTarget != nullptr));
    if (!technique)
        return;

    ComputeProfileLabel label("GenerateTileMSAAList");
    const uint32_t tiles = tilesX * tilesY;
    // One element for each sample of each pixel, counted in whole tiles. At 1920 x 1080 with 4
    // samples, 240 x 135 = 32400 tiles need 64 * 4 * 32400 = 8294400 elements.
    layer->m_tileMsaaCounts =
        cache->LeaseStructuredBuffer(kPixelsPerTile * samples * tiles, kMsaaCountSize, false, false);
    layer->m_pixelSampleInfoBuffer =
        cache->LeaseStructuredBuffer(kPixelsPerTile * tiles, kPixelSampleInfoSize, false, false);
    layer->m_tileInfoBuffer = cache->LeaseStructuredBuffer(tiles, sizeof(DeferredTileInfo), false, true);
    // CopyCountTo reads this counter after the dispatch. A count left from an earlier lease would
    // make the later passes run over tiles that were not listed.
    if (layer->m_tileInfoBuffer)
        layer->m_tileInfoBuffer->ResetCounter();
    layer->m_lightingMsaaBuffer =
        cache->LeaseStructuredBuffer(kPixelsPerTile * samples * tiles, kLightingSampleSize, false, false);
    layer->m_tileMinMaxDepthTexture =
        cache->LeaseTexture(tilesX, tilesY, Format::R32G32_Float, Format::R32G32_Float, 1, true, Format::R32G32_Float);
    layer->m_tileIndexTexture =
        cache->LeaseTexture(tilesX, tilesY, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint);
    D3D11::StructuredBufferLease counter = cache->LeaseStructuredBuffer(4, 4, false, false);
    if (counter)
        counter->ClearUAVUint(0);

    // A lease may have failed, so the views are fetched through a null test. Direct3D 11 ignores
    // writes to an unbound view, so the dispatch can still run and fill the remaining resources.
    auto view = [](D3D11::StructuredBuffer* buffer) {
        return buffer ? buffer->m_unorderedAccessView.Get() : nullptr;
    };
    auto textureView = [](D3D11::Texture* texture) {
        return texture ? texture->m_unorderedAccessView.Get() : nullptr;
    };
    shader.SetParam("RWTILEMSAACOUNTSBUFFER", view(layer->m_tileMsaaCounts));
    shader.SetParam("RWDEFERREDTILEINFOBUFFER", view(layer->m_tileInfoBuffer));
    shader.SetParam("RWTILEINDEXTEXTURE", textureView(layer->m_tileIndexTexture));
    shader.SetParam("RWPIXELSAMPLEINFOBUFFER", view(layer->m_pixelSampleInfoBuffer));
    shader.SetParam("RWLIGHTINGMSAABUFFER", view(layer->m_lightingMsaaBuffer));
    shader.SetParam("RWTILEMINMAXDEPTHBUFFER", textureView(layer->m_tileMinMaxDepthTexture));
    shader.SetParam("RWCOUNTERBUFFER", view(counter));

    shader.SetTechnique(technique);
    shader.Dispatch(ctx, tilesX, tilesY, 1);
    // Unbound again so later passes may read what the dispatch wrote.
    for (const char* semantic : {"RWTILEMSAACOUNTSBUFFER", "RWDEFERREDTILEINFOBUFFER", "RWTILEINDEXTEXTURE",
                                 "RWPIXELSAMPLEINFOBUFFER", "RWTILEMINMAXDEPTHBUFFER", "RWCOUNTERBUFFER"})
        shader.SetParam(semantic, static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    counter.Reset();

    layer->m_tileCountBuffer = cache->LeaseRawBuffer(kTileCountBufferSize);
    if (layer->m_tileCountBuffer)
    {
        if (layer->m_tileInfoBuffer)
            layer->m_tileInfoBuffer->CopyCountTo(layer->m_tileCountBuffer);
        // Has to come after the copy, since the visible passes of EvaluateJobs take their group
        // count from the arguments made here.
        layer->UpdateTileDispatchArguments();
    }
}

} // namespace Halvenmark::Fwd
