/*
 * Displaces a 2D image or a volume by a sine wave whose phase comes from a clock kept in the node.
 * The clock moves in the update phase, through UpdateHierarchy or Update, and the passes only read
 * it, so drawing several times in a frame shows the same phase. Render tests whether the node may
 * run, while ApplyToVolume leaves that to its caller. Both then resolve the effect, put the node's
 * world matrix into the context, set the parameters and pass the draw to the shared helpers.
 */
#include "Fwd/PostProcess/Warp/SineImageWarpNode.h"

#include <new>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSineWarpShader;
extern const size_t kSineWarpShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace SineImageWarpDetail {
constexpr const char* kShaderKey = "SineImageWarpNode/builtInShader";
} // namespace SineImageWarpDetail

SineImageWarpNode::SineImageWarpNode()
{
    // The falloff is measured in the linked node's world matrix, so the input takes transformable
    // nodes.
    m_falloffNode.AddAllowedNodeType(Scenegraph::kTransformablePrime);
}

SineImageWarpNode::~SineImageWarpNode()
{
    // The device context may still hold the last pass's input layout.
    BaseGeometry::UnbindAll();
    // The pointer is cleared before the reference it relies on is dropped; a replacement effect is
    // not touched.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* SineImageWarpNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(SineImageWarpDetail::kShaderKey,
                                                               EmbeddedEffectBlob::kSineWarpShader,
                                                               EmbeddedEffectBlob::kSineWarpShaderSize);
    return m_builtInShader.Get();
}

BaseShader* SineImageWarpNode::ResolveShader()
{
    // The built-in effect is only a fallback: an effect already set in m_shader wins, and the one
    // found here is kept for later frames.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

Core::BaseNode* SineImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(SineImageWarpNode));
    return memory ? new (memory) SineImageWarpNode() : nullptr;
}

int32_t SineImageWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_falloffNode);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t SineImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::Envelope* const own[] = {&m_displacementAmount, &m_noiseAmount,        &m_falloffRange,
                                         &m_maxDisplacement,    &m_animationRate,      &m_sineScaleMajorAxis,
                                         &m_sineScaleMinorAxis};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The window is tested against the scene time, but the clock runs on m_time and m_timeStep. At
// rate 2, an accumulating clock at 1.0 with a step of 0.02 goes to 1.04; a locked one at time 3 is
// set to 6. The "Active" value is not tested, so a warp below the threshold keeps its time
// although Render skips it.
void SineImageWarpNode::AdvanceClock(const Scenegraph::RenderContext& ctx)
{
    // A node outside its window or switched off was just reset; its clock
    // stays at 0 until it runs again.
    if (!IsInTimeWindow(ctx.m_sceneTime) || !HasActiveFlag())
        return;
    ImageWarp::AdvanceClock(m_animationTime, m_accumulateTime, m_animationRate.m_currentValue, ctx.m_time,
                            ctx.m_timeStep);
}

void SineImageWarpNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                        Scenegraph::BaseRenderManager* rm)
{
    // The base goes first, as it may reset the node, and the clock must then start from 0.
    BasePostProcessNode::UpdateHierarchy(parent, ctx, rm);
    AdvanceClock(ctx);
}

void SineImageWarpNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    BasePostProcessNode::Update(ctx, rm);
    // The clock reads the current value of the rate envelope, so evaluation comes before it.
    // Running both update paths in one frame would add the step twice to an accumulating clock,
    // while a locked one would not change.
    Evaluate(nullptr, ctx);
    AdvanceClock(ctx);
}

void SineImageWarpNode::ResetState()
{
    BasePostProcessNode::ResetState();
    m_animationTime = 0.0;
}

void SineImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void SineImageWarpNode::SetShaderParams(RenderContext&)
{
    BaseShader& shader = *m_shader;
    SetBlendParameters(&shader);
    shader.SetFloatParam("DISPLACEMENTAMOUNT", m_displacementAmount.m_currentValue);
    shader.SetFloatParam("NOISEAMOUNT", m_noiseAmount.m_currentValue);
    shader.SetFloatParam("MAXDISPLACEMENT", m_maxDisplacement.m_currentValue);
    shader.SetFloatParam("ANIMATIONRATE", m_animationRate.m_currentValue);
    // The rate is already multiplied into this time by AdvanceClock.
    shader.SetFloatParam("ANIMATIONTIME", float(m_animationTime));
    // The direction follows the warp's own matrix even when a falloff node is linked; linking one
    // changes only the falloff.
    shader.SetMatrixParam("DISPLACEMENTDIRECTIONTRANSFORM", ImageWarp::Inverse(m_worldMatrix));
    shader.SetMatrixParam("FALLOFFTRANSFORM", ImageWarp::FalloffFrame(m_falloffNode, m_worldMatrix));
    shader.SetFloatParam("FALLOFFRANGE", m_falloffRange.m_currentValue);
    shader.SetFloatParam("SINESCALEMAJORAXIS", m_sineScaleMajorAxis.m_currentValue);
    shader.SetFloatParam("SINESCALEMINORAXIS", m_sineScaleMinorAxis.m_currentValue);
    // The volume pass evaluates the wave in the volume's own −1..1 space.
    Core::Matrix identity;
    identity.SetIdentity();
    shader.SetMatrixParam("DEFORMERSPACETRANSFORM", identity);
    // The identity is its own inverse, so one matrix serves both parameters; changing one means
    // changing the other to match.
    shader.SetMatrixParam("INVDEFORMERSPACETRANSFORM", identity);
}

void SineImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    // The activity test comes first, so an idle node does not load the built-in effect.
    if (!ImageWarp::IsRunnable(*this) || !ResolveShader() || !inOut)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    SetShaderParams(ctx);
    (void)ImageWarp::Displace2D(*m_shader, ctx, m_quad.Get(), inOut);
}

void SineImageWarpNode::ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void*)
{
    if (!ResolveShader() || !volume)
        return;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    // The clock is left as the last update set it, so a volume and an image drawn in one frame
    // agree.
    SetShaderParams(ctx);
    (void)ImageWarp::Displace3D(*m_shader, ctx, m_quad.Get(), volume);
}

} // namespace Halvenmark::Fwd
