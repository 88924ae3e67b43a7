/*
 * Draws an analytic shape in place into a field's colour grid or level set, and defines two
 * helpers that the collision affector uses as well. Each of the four emit methods checks its
 * target, names a technique to BeginPass and, if an effect comes back, passes it to Draw2D or
 * Draw3D. BeginPass turns the pass down once EmittedOnce holds; otherwise it rebases the context's
 * world matrix and uploads the parameters, colour ramp and blend state. The draw step then unbinds
 * the ramp and advances m_emitCount.
 */
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldPrimitiveEmitterShader;
extern const size_t kFieldPrimitiveEmitterShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
// The render manager's blend table whose alpha adds: the field-blend table.
constexpr int32_t kFieldBlendTable = 0;
constexpr int32_t kLastFieldBlendMode = 11;
constexpr float kHardnessScale = 20.0f;
} // namespace

// Flat codes pass through unchanged, so folding twice gives the same result: torus (3) becomes
// ring (2), and ring stays 2.
int32_t FieldShape2D(int32_t shape)
{
    switch (shape)
    {
    case kFieldSphere: return kFieldCircle;
    case kFieldTorus: return kFieldRing;
    case kFieldPlane: return kFieldBox;
    default: return shape;
    }
}

// On entry the context must hold the field transform. A field at x = 10 and a node at x = 12,
// neither rotated nor scaled, give a relative x of 2. The result stays in the context, so a second
// call without restoring the field transform would measure from the last primitive instead.
void SetFieldPrimitiveWorld(RenderContext& ctx, const Core::Matrix& nodeWorld)
{
    Core::Matrix inverseField;
    inverseField.Invert(ctx.m_worldMatrix, false);
    ctx.m_worldMatrix = nodeWorld * inverseField;
    // The inverse world that both BeginPass methods upload depends on the matrix just written, so
    // it must be brought up to date here.
    ctx.UpdateWorldMatrices();
}

FieldPrimitiveEmitterNode::FieldPrimitiveEmitterNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldPrimitiveEmitterShader,
                                                           EmbeddedEffectBlob::kFieldPrimitiveEmitterShaderSize))
{
    m_colourRampInput.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
}

FieldPrimitiveEmitterNode::~FieldPrimitiveEmitterNode()
{
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

int32_t FieldPrimitiveEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRampInput);
    // The base class gets the rest of the array: with a capacity of 4 and the ramp in slot 0, it
    // may fill three slots from slot 1.
    return count + FieldEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t FieldPrimitiveEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_amount, &m_radiusOuter, &m_radiusInner, &m_angle, &m_hardness,
                                           &m_fanBladeWidth, &m_colourRampAngleScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldPrimitiveEmitterNode::SetShaderParameters(RenderContext& ctx)
{
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    SetFloat(*shader, "RADIUS0", m_radiusOuter.m_currentValue);
    SetFloat(*shader, "RADIUS1", m_radiusInner.m_currentValue);
    SetFloat(*shader, "ANGLE0", m_angle.m_currentValue);
    SetFloat(*shader, "FANBLADEWIDTH", m_fanBladeWidth.m_currentValue);
    SetFloat(*shader, "COLOURRAMPANGLESCALE", m_colourRampAngleScale.m_currentValue);
    // An envelope value of 0.5 reaches the effect as 10.
    SetFloat(*shader, "HARDNESS", m_hardness.m_currentValue * kHardnessScale);
    SetInt(*shader, "SHAPETYPE", m_shapeType);
    shader->SetParam("PRIMITIVECOLOUR",
                     Core::Vector4(m_primitiveColour[0], m_primitiveColour[1], m_primitiveColour[2],
                                   m_primitiveColour[3]));
    SetFloat(*shader, "CURRENTTIME", ctx.m_time);

    D3D11::Texture* ramp = nullptr;
    for (int32_t i = 0; i < m_colourRampInput.GetNumNodes(); ++i)
    {
        auto* node = AsKind<ColourRampNode>(m_colourRampInput.GetNode(i));
        // Nodes of another kind and ramps that are not live are passed over; the first that fits
        // wins, and later ones are not even updated.
        if (!node || !IsFieldNodeLive(*node, ctx))
            continue;
        // The update runs first so that the pointer read below is the one it leaves behind. If
        // that is null, the search still ends and the shape is drawn without a ramp.
        node->UpdateRampTextures();
        ramp = node->m_rampTexture.Get();
        break;
    }
    SetInt(*shader, "USECOLOURRAMP", ramp ? 1 : 0);
    SetTexture(*shader, "COLOURRAMPTEXTURE", ramp);
    // Clamping keeps the table lookup within 0 to 11, so -3 reads entry 0 and 15 reads entry 11,
    // while m_blendMode itself keeps its value.
    if (ctx.m_renderManager)
        shader->SetParamByName("CurrentBlendState",
                               ctx.m_renderManager->GetBlendState(
                                   kFieldBlendTable, std::clamp(m_blendMode, 0, kLastFieldBlendMode)));
}

BaseShader* FieldPrimitiveEmitterNode::BeginPass(RenderContext& ctx, const char* technique)
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // A refusal here leaves the context's matrices and m_emitCount as they were.
    if (EmittedOnce() || !m_activeShader || !m_quadGeometry || !SelectTechnique(*m_activeShader, technique))
        return nullptr;
    SetFieldPrimitiveWorld(ctx, m_worldMatrix);
    m_activeShader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    m_activeShader->SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
    SetShaderParameters(ctx);
    return m_activeShader;
}

void FieldPrimitiveEmitterNode::Draw2D(RenderContext& ctx, BaseShader& shader, D3D11::RenderTarget* target)
{
    // Overwrites the raw code that BeginPass uploaded, so it has to come after that call and
    // before the draw.
    SetInt(shader, "SHAPETYPE", FieldShape2D(m_shapeType));
    (void)DrawFieldQuad(ctx, m_quadGeometry.Get(), &shader, target, target->m_desc.width, target->m_desc.height);
    SetTexture(shader, "COLOURRAMPTEXTURE", nullptr);
    ++m_emitCount;
}

void FieldPrimitiveEmitterNode::Draw3D(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture* volume)
{
    const auto& desc = volume->m_desc;
    // A 64 x 64 x 32 volume gives (0.015625, 0.015625, 0.03125). The shape code stays unfolded in
    // this pass, so a sphere keeps its own code.
    shader.SetParam("INVGRIDSIZE",
                    Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), &shader, volume->m_renderTarget.Get(), desc.width, desc.height,
                           desc.depth);
    SetTexture(shader, "COLOURRAMPTEXTURE", nullptr);
    ++m_emitCount;
}

void FieldPrimitiveEmitterNode::Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour,
                                       D3D11::RenderTargetLease&)
{
    if (!colour)
        return;
    if (BaseShader* shader = BeginPass(ctx, "EmitPrimitive2D"))
        Draw2D(ctx, *shader, colour);
}

void FieldPrimitiveEmitterNode::EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet,
                                               D3D11::RenderTargetLease&)
{
    if (!levelSet)
        return;
    if (BaseShader* shader = BeginPass(ctx, "EmitPrimitiveLevelSet2D"))
        Draw2D(ctx, *shader, levelSet);
}

void FieldPrimitiveEmitterNode::Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour,
                                       D3D11::VolumeTextureLease&)
{
    // Draw3D writes through the volume's render target, so a volume without one is skipped before
    // BeginPass alters the context.
    if (!colour || !colour->m_renderTarget)
        return;
    if (BaseShader* shader = BeginPass(ctx, "EmitPrimitive3D"))
        Draw3D(ctx, *shader, colour);
}

void FieldPrimitiveEmitterNode::EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet,
                                               D3D11::VolumeTextureLease&)
{
    if (!levelSet || !levelSet->m_renderTarget)
        return;
    if (BaseShader* shader = BeginPass(ctx, "EmitPrimitiveLevelSet3D"))
        Draw3D(ctx, *shader, levelSet);
}

} // namespace Halvenmark::Fwd
