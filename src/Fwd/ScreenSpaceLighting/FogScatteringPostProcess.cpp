/*
 * Turns a layer's composited image into a fogged one and puts the result in its place.
 * SubmitRenderJobs queues the job ahead of the transparent pass. Execute then finds the layer,
 * converts the envelopes and colours into effect parameters, draws one overlay pass and swaps the
 * layer's target for the output. The sun direction and the clamped values come from const methods
 * that read the envelopes' current values, so those must be up to date before the job runs. The
 * effect is fetched on first use and kept in m_shader, a plain pointer that can also hold a
 * substitute.
 */
#include "Fwd/ScreenSpaceLighting/FogScatteringPostProcess.h"

#include <cmath>
#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/System/BaseNode.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFogScatterShader;
extern const size_t kFogScatterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kFogShaderKey = "FogScatteringPostProcess/builtInShader";

// A vector of zero length comes back unchanged, so a light at the origin yields (0, 0, 0) and not
// a division by zero. For example, (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
Core::Vector3 Normalised(const Core::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Core::Vector3(v.x / length, v.y / length, v.z / length) : v;
}

Core::Vector4 Colour(const float (&c)[4])
{
    return Core::Vector4(c[0], c[1], c[2], c[3]);
}

} // namespace

FogScatteringPostProcess::FogScatteringPostProcess()
{
    m_lightInput.AddAllowedNodeType(Scenegraph::kLightPrime);
    m_postOperation->m_order = kJobOrder;
}

FogScatteringPostProcess::~FogScatteringPostProcess()
{
    // Execute may have stored the built-in effect in m_shader. The plain pointer is cleared before
    // the reference is dropped so that it does not outlast it; a substitute effect is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* FogScatteringPostProcess::GetBuiltInShader()
{
    // An empty result is not remembered as a failure: the next call asks again, so the effect can
    // still arrive in a later frame.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kFogShaderKey, EmbeddedEffectBlob::kFogScatterShader,
                                                               EmbeddedEffectBlob::kFogScatterShaderSize);
    return m_builtInShader.Get();
}

int32_t FogScatteringPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_fogDensity, &m_sunIntensity, &m_sunFalloff, &m_fogHeightOffset,
                                           &m_maxDistance, &m_maxFogIntensity, &m_sunHeading, &m_sunPitch})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t FogScatteringPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightInput);
    // The base writes behind the node's own input, hence the array moved on by count and the
    // capacity reduced by the same number.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

void FogScatteringPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The cast gives null for a null manager or one of another kind, and nothing is queued then.
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || !m_postOperation)
        return;
    RenderPass* transparentPass = renderManager->FindRenderPass(RenderPassId::kTransparent);
    if (!transparentPass)
        return;
    m_postOperation->m_order = kJobOrder;
    m_postOperation->m_renderLayer = static_cast<RenderContext&>(ctx).m_currentRenderLayer;
    transparentPass->AddPreJob(m_postOperation.Get());
}

Core::Vector3 FogScatteringPostProcess::SunDirection() const
{
    // An empty input and a linked node that is not a light both end at the two angles, because the
    // cast yields null for either.
    const Core::BaseNode* linked = m_lightInput.GetNumNodes() > 0 ? m_lightInput.GetNode(0) : nullptr;
    if (const auto* light = dynamic_cast<const Scenegraph::LightNode*>(linked))
    {
        const Core::Matrix& world = light->m_worldMatrix;
        if (light->m_lightType == Scenegraph::LightNode::Directional)
            return Normalised(Core::Vector3(-world.m[2][0], -world.m[2][1], -world.m[2][2]));
        return Normalised(world.GetTranslation());
    }
    // This vector is not normalised; its length is sqrt(1 + sin(pitch)^2). Heading 90 and pitch 30
    // degrees give about (1, 0.5, 0), of length 1.12.
    const float heading = m_sunHeading.m_currentValue * kDegreesToRadians;
    const float pitch = m_sunPitch.m_currentValue * kDegreesToRadians;
    return Core::Vector3(std::sin(heading), std::sin(pitch), std::cos(heading));
}

float FogScatteringPostProcess::DensityParameter() const
{
    // An envelope value of 0.5 becomes 0.05. Negative values become 0, and so does NaN, because
    // the comparison is false for it.
    const float density = m_fogDensity.m_currentValue * kDensityScale;
    return density > 0.0f ? density : 0.0f;
}

float FogScatteringPostProcess::SunIntensityParameter() const
{
    const float intensity = m_sunIntensity.m_currentValue;
    return intensity > 0.0f ? intensity : 0.0f;
}

float FogScatteringPostProcess::SunFalloffParameter() const
{
    // An envelope value of 0.5 becomes 5, while 0 or anything negative ends at the floor of 0.001.
    const float falloff = m_sunFalloff.m_currentValue * kFalloffScale;
    return falloff > kMinFalloff ? falloff : kMinFalloff;
}

// The checks come before any binding, so a missing effect, layer, composite target or depth
// texture ends the pass with the layer's composite still in place.
void FogScatteringPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // 2.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTarget* const composite = layer ? layer->m_compositionBuffer.Get() : nullptr;
    D3D11::Texture* const depth = layer ? layer->GetDepthTexture(ctx) : nullptr;
    if (!composite || !depth)
        return;
    // 3.
    const Core::Vector3 sun = SunDirection();

    // 4. The camera and views that binding the layer moves to the layer's
    // come back when the pass ends.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    // This must follow the saving of the view state and precede CAMERAFOGHEIGHT, which reads the
    // context's camera position once it has become the layer's.
    layer->BindBuffers(ctx, shader);
    shader->SetParam("FOGSCATTERCOLOUR", Colour(m_fogScatterColour));
    shader->SetParam("SUNLIGHTCOLOUR", Colour(m_sunlightColour));
    shader->SetFloatParam("FOGDENSITY", DensityParameter());
    shader->SetFloatParam("SUNINTENSITY", SunIntensityParameter());
    shader->SetFloatParam("SUNFALLOFF", SunFalloffParameter());
    shader->SetParam("SUNDIRECTION", sun);
    shader->SetFloatParam("CAMERAFOGHEIGHT", ctx.m_cameraPosition.y + m_fogHeightOffset.m_currentValue);
    shader->SetFloatParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    shader->SetFloatParam("MAXDISTANCE", m_maxDistance.m_currentValue);
    shader->SetFloatParam("MAXFOGINTENSITY", m_maxFogIntensity.m_currentValue);
    shader->SetFloatParam("COLOURSPACEPOWER", renderManager->m_linearSpaceLighting ? kLinearColourPower : 1.0f);
    // A substitute effect reads the image and depth under these names; the
    // built-in one reads them through the overlay bindings below.
    BindOverlaySampleTexture(*shader, "INPUTBUFFER", composite->m_texture.Get());
    BindOverlaySampleTexture(*shader, "INPUTDEPTHBUFFER", depth);
    const int32_t flags = BindOverlayLayer(*shader, ctx, *layer, *composite);

    // 5.
    D3D11::RenderTarget* output = composite;
    const bool drawn = DrawOverlayPass(*shader, ctx, kTechnique, flags, m_fullScreenTriangle.Get(), output);
    // The old image goes back to the cache: the effect lets go of it first.
    BindOverlaySampleTexture(*shader, "INPUTBUFFER", nullptr);
    // Both names are cleared whether or not the pass drew, since the effect is shared and would
    // otherwise carry these textures into its next use.
    BindOverlaySampleTexture(*shader, "TARGETBUFFER", nullptr);
    if (drawn)
        ReplaceLayerTarget(ctx, layer->m_compositionBuffer, output);
}

} // namespace Halvenmark::Fwd
