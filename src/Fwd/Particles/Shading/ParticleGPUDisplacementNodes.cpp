/*
 * Displaces particles with one compute pass per node, driven by a linked image in one class and by
 * a mapping shape placed by the node's transform in the other. Both DisplaceParticles methods pick
 * an effect, return early if it or a needed matrix is unusable, bind the displacement views and
 * their own parameters, and end in RunDisplacement. Those early returns come before anything is
 * bound or the context is changed, so they have nothing to undo.
 */
#include "Fwd/Particles/Shading/ParticleGPUDisplacementNodes.h"

#include <cmath>

#include "D3D11/RenderDevice.h"
#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleImageDisplacementShaderSource[];
extern const char kParticleMappingDisplacementShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// The first argument is the node's own member, taken by reference, so falling back to the built-in
// effect is remembered for later calls. The result is null when neither effect exists.
BaseShader* ChooseEffect(BaseShader*& active, BaseShader* defaultShader)
{
    if (!active)
        active = defaultShader;
    return active;
}

// The pass both nodes end with: the base's read views, then every slot in
// groups of 64 (folded into rows as the system's own passes are), then the
// write views released for the renderers. True when it dispatched.
bool RunDisplacement(ParticleGPUDisplacementNode& node, RenderContext& ctx, ParticleBufferSet& buffers,
                     BaseShader& shader)
{
    node.BindParticleBuffers(buffers, ctx, shader);
    const bool dispatched = ParticleGPUShadingNode::DispatchShading(buffers, ctx, shader);
    // The views that the caller bound are released whether or not the dispatch went ahead, so a
    // failed pass does not leave them attached.
    ParticleGPUDisplacementNode::UnbindDisplacementViews(shader);
    return dispatched;
}

} // namespace

// ---- Image displacement --------------------------------------------------------

ParticleGPUImageDisplacementNode::ParticleGPUImageDisplacementNode()
{
    RenderServices* services = RenderServices::Current();
    // Without services the built-in effect stays null, and DisplaceParticles does nothing until an
    // effect is set on the node.
    if (!services)
        return;
    m_defaultShader = services->SharedEffect("ParticleGPUDisplacementNodes/imageDisplacementShader", kShaderName,
                                              EmbeddedEffectText::kParticleImageDisplacementShaderSource);
}

ParticleGPUImageDisplacementNode::~ParticleGPUImageDisplacementNode()
{
    // The active pointer may borrow the built-in effect, so it is dropped before the reference
    // that keeps that effect alive.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUImageDisplacementNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_imageNodeInput);
    return count + ParticleGPUDisplacementNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUImageDisplacementNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_directionRandomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUImageDisplacementNode::DisplaceParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = ChooseEffect(m_activeShader, m_defaultShader.Get());
    Core::Matrix uvTransform;
    // Starting from the identity keeps the matrix defined if the input leaves it untouched.
    uvTransform.SetIdentity();
    D3D11::Texture* texture = m_imageNodeInput.GetTexture(ctx, &uvTransform, nullptr);
    // An image scaled to nothing has no frame to sample in.
    if (!texture || !shader || !HasUsableInverse(uvTransform))
        return;
    Core::Matrix imageTransform;
    // The effect gets the inverse of the image's transform: a scale of 2 in uvTransform arrives as
    // 0.5 in IMAGETRANSFORM. This is why a matrix without a usable inverse was turned away above.
    imageTransform.Invert(uvTransform, false);
    BindDisplacementViews(buffers, *shader);
    SetTexture(*shader, "IMAGETEXTURE", texture);
    SetUint(*shader, "COLOURBLENDMODE", m_colourBlendMode);
    SetUint(*shader, "DISPLACECOLOURMODE", m_displaceColourMode);
    SetFloat(*shader, "COLOURBLENDAMOUNT", m_blendAmount.m_currentValue);
    SetFloat(*shader, "DIRECTIONRANDOMNESS", m_directionRandomness.m_currentValue);
    shader->SetMatrixBySemantic("IMAGETRANSFORM", imageTransform);
    // The counter goes up for passes that were really dispatched, not for attempts.
    if (RunDisplacement(*this, ctx, buffers, *shader))
        ++m_dispatchCount;
    // The effect lives on after this call, so the image is unbound rather than left in its slot.
    SetTexture(*shader, "IMAGETEXTURE", nullptr);
}

// ---- Mapping displacement ------------------------------------------------------

ParticleGPUMappingDisplacementNode::ParticleGPUMappingDisplacementNode()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_defaultShader = services->SharedEffect("ParticleGPUDisplacementNodes/mappingDisplacementShader", kShaderName,
                                              EmbeddedEffectText::kParticleMappingDisplacementShaderSource);
}

ParticleGPUMappingDisplacementNode::~ParticleGPUMappingDisplacementNode()
{
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t ParticleGPUMappingDisplacementNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_blendAmount, &m_mappingScaleX, &m_mappingScaleY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUMappingDisplacementNode::DisplaceParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = ChooseEffect(m_activeShader, m_defaultShader.Get());
    if (!shader)
        return;
    // The particles live in the system's space (the context's matrix on
    // entry); the shape in the node's. A node scaled to nothing places no
    // shape.
    const Core::Matrix systemWorld = ctx.m_worldMatrix;
    // The system's matrix is tested although it is not inverted on its own: the inverse of
    // systemToMapping exists only if both matrices can be inverted.
    if (!HasUsableInverse(m_worldMatrix) || !HasUsableInverse(systemWorld))
        return;
    Core::Matrix nodeInverse;
    nodeInverse.Invert(m_worldMatrix, false);
    // Particles go from the system's space to the world and then into the node's space. With the
    // system at x = 10 and the node at x = 4, a particle at local x = 1 is at 11 in the world and
    // at 7 for the shape; mappingToSystem takes 7 back to 1.
    const Core::Matrix systemToMapping = systemWorld * nodeInverse;
    Core::Matrix mappingToSystem;
    mappingToSystem.Invert(systemToMapping, false);

    ctx.m_worldMatrix = m_worldMatrix;
    // The context goes on to the binding and the dispatch, so whatever it derives from the world
    // matrix must be refreshed before them.
    ctx.UpdateWorldMatrices();
    BindDisplacementViews(buffers, *shader);
    SetUint(*shader, "MAPPINGSHAPE", m_mappingShape);
    SetFloat(*shader, "MAPPINGBLENDAMOUNT", m_blendAmount.m_currentValue);
    if (D3D11::ShaderParam* scale = shader->GetParamBySemantic("MAPPINGSCALE"))
        scale->Set(Core::Vector2(m_mappingScaleX.m_currentValue, m_mappingScaleY.m_currentValue));
    shader->SetMatrixBySemantic("SYSTEMTOMAPPING", systemToMapping);
    shader->SetMatrixBySemantic("MAPPINGTOSYSTEM", mappingToSystem);
    if (RunDisplacement(*this, ctx, buffers, *shader))
        ++m_dispatchCount;
    // The next displacement node reads the system's matrix from the context just as this one did,
    // so leaving the node's matrix there would place that node's shape wrongly.
    ctx.m_worldMatrix = systemWorld;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
