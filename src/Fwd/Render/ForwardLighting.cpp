// The frame's forward lights: the context's lights and environment maps
// packed into the constant buffer "ForwardRenderLightBuffer" that every
// forward-shaded draw reads, with the objects each light reaches, and the
// texture array that holds the forward spot lights' shadow maps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Shader.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::Fwd {

namespace {

using namespace ShaderStructures;
using Scenegraph::LightDescription;

constexpr uint32_t kAllObjects = 0xFFFFFFFFu;
constexpr uint32_t kNoShadowMap = 0xFFFFFFFFu;
// Object indices past this are never given a light's bit.
constexpr int32_t kMaxMaskedObjectIndex = 256;
// The light node's shadow type whose shadow goes into the forward array.
constexpr int32_t kForwardArrayShadow = 1;

// The forward spot-shadow array: one slice per shadowed spot light, two
// 32-bit float channels per texel (depth moments).
constexpr uint32_t kSpotShadowSize = 512;
constexpr uint32_t kSpotShadowSlices = 16;

Core::Vector4 Colour(const float colour[4])
{
    return {colour[0], colour[1], colour[2], colour[3]};
}

// Clip space of the light into its shadow map's texture space, v pointing
// down; the translation is shifted by half a texel of the 512-texel map and
// depth is pulled towards the light by the light's bias.
Core::Matrix ShadowTextureBias(float zBias)
{
    return Core::Matrix(0.5f, 0.0f, 0.0f, 0.0f,  //
                        0.0f, -0.5f, 0.0f, 0.0f, //
                        0.0f, 0.0f, 1.0f, 0.0f,  //
                        0.5f + 0.5f / kSpotShadowSize, 0.5f - 0.5f / kSpotShadowSize, -(zBias * 0.00001f), 1.0f);
}

uint32_t AttenuationFlags(const LightDescription& light)
{
    // A falloff mode of 1 is the inverse-squared distance.
    return light.m_falloffMode != 0 ? LIGHTFLAGS_INVRSQRDATTENUATION : 0u;
}

// Whether the light's shadow is drawn into the forward spot-shadow array.
bool MapsIntoForwardArray(const LightDescription& light)
{
    const Scenegraph::BaseNode* node = light.m_lightNode;
    return light.m_shadowed && node && node->IsAKindOf(Scenegraph::kLightPrime) &&
           static_cast<const Scenegraph::LightNode*>(node)->m_shadowMapKind == kForwardArrayShadow;
}

// Fills the buffer's light arrays in list order, each kind up to its limit.
class ForwardLightPacker
{
public:
    ForwardLightPacker(RenderManager& manager, ForwardLightingConstantBufferStruct& buffer)
        : m_manager(manager), m_buffer(buffer)
    {
    }

    void Add(LightDescription& light);
    void Finish();

private:
    void AddSpot(ForwardSpotLight& out, LightDescription& light);

    RenderManager& m_manager;
    ForwardLightingConstantBufferStruct& m_buffer;
    uint32_t m_directional = 0;
    uint32_t m_point = 0;
    uint32_t m_spot = 0;
    uint32_t m_area = 0;
    uint32_t m_ambient = 0;
    uint32_t m_shadowSlice = 0;
    Core::Vector4 m_ambientSum{0.0f, 0.0f, 0.0f, 0.0f};
};

void ForwardLightPacker::Add(LightDescription& light)
{
    switch (light.m_lightType)
    {
    case Scenegraph::LightNode::Directional:
        if (m_directional < kMaxForwardLightingDirectionalLights)
        {
            ForwardDirectionalLight& out = m_buffer.m_directionalLights[m_directional++];
            out.m_direction = light.m_direction;
            out.m_colour = Colour(light.m_colour);
            out.m_affectedObjectsMask = m_manager.ComputeLightMask(light.m_lightNode);
        }
        break;
    case Scenegraph::LightNode::Omni:
        if (m_point < kMaxForwardLightingPointLights)
        {
            ForwardPointLight& out = m_buffer.m_pointLights[m_point++];
            out.m_position = light.m_position;
            out.m_colour = Colour(light.m_colour);
            out.m_falloffPower = light.m_falloffPower;
            out.m_attenuationInner = light.m_innerAttenuation;
            out.m_attenuationOuter = light.m_attenuation;
            out.m_flags = AttenuationFlags(light);
            out.m_affectedObjectsMask = m_manager.ComputeLightMask(light.m_lightNode);
        }
        break;
    case Scenegraph::LightNode::Spot:
        if (m_spot < kMaxForwardLightingSpotLights)
            AddSpot(m_buffer.m_spotLights[m_spot++], light);
        break;
    case Scenegraph::LightNode::Area:
        if (m_area < kMaxForwardLightingAreaLights)
        {
            ForwardAreaLight& out = m_buffer.m_areaLights[m_area++];
            Core::Matrix worldToLocal;
            Scenegraph::InverseOrIdentity(worldToLocal, light.m_transform);
            out.m_worldToLocal.SetTranspose(worldToLocal);
            out.m_colour = Colour(light.m_colour);
            out.m_attenuationInner = light.m_innerAttenuation;
            out.m_attenuationOuter = light.m_attenuation;
            out.m_falloffPower = light.m_falloffPower;
            out.m_flags = AttenuationFlags(light) | (light.m_singleSided ? LIGHTFLAGS_AREALIGHT_SINGLESIDED : 0u);
            out.m_areaLightScale = Core::Vector2(light.m_scale.x, light.m_scale.y);
            out.m_affectedObjectsMask = m_manager.ComputeLightMask(light.m_lightNode);
        }
        break;
    case Scenegraph::LightNode::OmniAmbient:
    {
        const uint32_t mask = m_manager.ComputeLightMask(light.m_lightNode);
        // Ambient light that reaches everything costs the shaders nothing
        // per light: it is summed into one colour and never counts against
        // the limit.
        if (mask == kAllObjects)
            m_ambientSum = m_ambientSum + Colour(light.m_colour);
        else if (m_ambient < kMaxForwardLightingAmbientLights)
        {
            ForwardAmbientLight& out = m_buffer.m_ambientLights[m_ambient++];
            out.m_colour = Colour(light.m_colour);
            out.m_affectedObjectsMask = mask;
        }
        break;
    }
    default:
        // Lights that generate their own GPU light lists are not forward
        // lights.
        break;
    }
}

void ForwardLightPacker::AddSpot(ForwardSpotLight& out, LightDescription& light)
{
    out.m_position = light.m_position;
    out.m_direction = light.m_direction;
    out.m_colour = Colour(light.m_colour);
    out.m_attenuationInner = light.m_innerAttenuation;
    out.m_attenuationOuter = light.m_attenuation;
    out.m_falloffPower = light.m_falloffPower;
    out.m_flags = AttenuationFlags(light);
    out.m_penumbraPower = light.m_penumbraFalloffPower;
    out.m_spotAngleInner = std::cos(light.m_innerConeAngle * 0.5f);
    out.m_spotAngleOuter = std::cos(light.m_coneAngle * 0.5f);
    out.m_shadowMapFarPlane = light.m_farDistance;
    out.m_shadowMapTransform.SetTranspose(light.m_view * light.m_projection * ShadowTextureBias(light.m_zBias));
    out.m_shadowMapIndex = kNoShadowMap;
    if (m_manager.m_deferredRendering && MapsIntoForwardArray(light))
    {
        // The deferred shadow pass renders this light into its slice.
        out.m_shadowMapIndex = m_shadowSlice;
        light.m_rendererIndex = static_cast<int32_t>(m_shadowSlice);
        ++m_shadowSlice;
    }
    out.m_affectedObjectsMask = m_manager.ComputeLightMask(light.m_lightNode);
}

void ForwardLightPacker::Finish()
{
    m_buffer.m_numDirectionalLights = m_directional;
    m_buffer.m_numPointLights = m_point;
    m_buffer.m_numSpotLights = m_spot;
    m_buffer.m_numAreaLights = m_area;
    m_buffer.m_numAmbientLights = m_ambient;
    m_buffer.m_ambientColour = m_ambientSum;
}

// The array held from the last frame goes back to the cache; the deferred
// path takes a fresh one for this frame.
void RenewSpotShadowArray(RenderManager& manager)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    manager.m_forwardSpotShadowArray.Reset();
    // Only the deferred path renders the shadow maps that fill the slices.
    if (manager.m_deferredRendering && cache)
        manager.m_forwardSpotShadowArray =
            cache->LeaseTextureArray(kSpotShadowSize, kSpotShadowSize, kSpotShadowSlices,
                                     Platform::Gpu::Format::R32G32_Float, Platform::Gpu::Format::Unknown, false, 1,
                                     false, 0, 0);
}

} // namespace

bool RenderManager::CreateForwardLightingBuffers()
{
    // Without a device there is nothing to create (and nothing to report
    // every frame).
    if (!D3D11::GpuDevice())
        return false;
    if (!m_forwardLightBuffer)
    {
        // Made before it is created: the buffer registers itself with the
        // device in its constructor.
        auto buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
        if (!buffer->Create(sizeof(ForwardLightingConstantBufferStruct)))
            return false;
        m_forwardLightBuffer = buffer;
    }
    return ReserveMaterialBuffer(kMaterialBufferElements);
}

uint32_t RenderManager::ComputeLightMask(Scenegraph::BaseNode* lightNode)
{
    if (!lightNode || !lightNode->IsAKindOf(Scenegraph::kLightPrime))
        return kAllObjects;
    const auto* light = static_cast<const Scenegraph::LightNode*>(lightNode);
    // The bit of every element of the frame that belongs to the node.
    auto objectBits = [this](const Core::BaseNode* node) {
        uint32_t bits = 0;
        for (int32_t k = 0; k < m_elements.GetCount(); ++k)
        {
            const RenderElement* element = m_elements[k];
            const int32_t index = element ? element->GetObjectIndex() : -1;
            if (index >= 0 && index < kMaxMaskedObjectIndex && element->BelongsToNode(node))
                bits |= 1u << (index % 32);
        }
        return bits;
    };

    uint32_t mask = kAllObjects;
    const int32_t affected = light->m_affectedNodes.GetNumNodes();
    if (affected > 0)
    {
        mask = 0;
        for (int32_t n = 0; n < affected; ++n)
            if (const Core::BaseNode* node = light->m_affectedNodes.GetNode(n))
                mask |= objectBits(node);
    }
    for (int32_t n = 0; n < light->m_excludedNodes.GetNumNodes(); ++n)
        if (const Core::BaseNode* node = light->m_excludedNodes.GetNode(n))
            mask &= ~objectBits(node);
    return mask;
}

void RenderManager::UpdateForwardLighting(RenderContext& ctx)
{
    RenewSpotShadowArray(*this);
    if (!m_forwardLightBuffer && !CreateForwardLightingBuffers())
        return;
    auto* buffer = static_cast<ForwardLightingConstantBufferStruct*>(m_forwardLightBuffer->Lock());
    if (!buffer)
        return;
    FillForwardLighting(ctx, *buffer);
    m_forwardLightOmissions = ForwardLightOmissions(*buffer);
    m_forwardLightBuffer->Unlock();
}

uint32_t RenderManager::ForwardLightOmissions(const ForwardLightingConstantBufferStruct& buffer)
{
    using Key = ShaderVariantKey;
    uint32_t omissions = 0;
    const auto omitWhenNone = [&omissions](uint32_t count, uint32_t bit) {
        if (count == 0)
            omissions |= bit;
    };
    omitWhenNone(buffer.m_numDirectionalLights, Key::kNoDirectionalLightsExtra);
    omitWhenNone(buffer.m_numPointLights, Key::kNoPointLightsExtra);
    omitWhenNone(buffer.m_numSpotLights, Key::kNoSpotLightsExtra);
    omitWhenNone(buffer.m_numAreaLights, Key::kNoAreaLightsExtra);
    omitWhenNone(buffer.m_numAmbientLights, Key::kNoMaskedAmbientLightsExtra);
    omitWhenNone(buffer.m_numEnvmaps, Key::kNoEnvironmentMapsExtra);
    uint32_t shadowed = 0;
    const uint32_t spots = std::min(buffer.m_numSpotLights, kMaxForwardLightingSpotLights);
    for (uint32_t i = 0; i < spots; ++i)
        if (buffer.m_spotLights[i].m_shadowMapIndex != kNoShadowMap)
            ++shadowed;
    omitWhenNone(shadowed, Key::kNoSpotShadowsExtra);
    return omissions;
}

void RenderManager::FillForwardLighting(RenderContext& ctx, ForwardLightingConstantBufferStruct& buffer)
{
    // Entries past the counts are zero rather than whatever the buffer held.
    std::memset(static_cast<void*>(&buffer), 0, sizeof(ForwardLightingConstantBufferStruct));

    uint32_t envmaps = 0;
    for (; envmaps < kMaxForwardLightingEnvmaps && int32_t(envmaps) < ctx.m_environmentMaps.GetCount(); ++envmaps)
    {
        const EnvironmentMapRecord& entry = ctx.m_environmentMaps[int32_t(envmaps)];
        ForwardEnvmap& out = buffer.m_envmaps[envmaps];
        out.m_world = entry.m_world;
        out.m_brightness = entry.m_brightness;
        out.m_cubemapIndex = envmaps;
        out.m_mode = static_cast<uint32_t>(entry.m_refraction);
    }
    buffer.m_numEnvmaps = envmaps;

    ForwardLightPacker packer(*this, buffer);
    for (int32_t i = 0; i < ctx.m_lightList.GetCount(); ++i)
        packer.Add(ctx.m_lightList[i]);
    packer.Finish();
}

} // namespace Halvenmark::Fwd
