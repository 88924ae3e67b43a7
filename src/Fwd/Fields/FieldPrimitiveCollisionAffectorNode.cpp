/*
 * Runs one pass over a whole velocity grid, tests it against an analytic shape and hands the
 * result back through the caller's lease. Affect2D and Affect3D both start with BeginPass, which
 * chooses the effect, selects the technique, rebases the context's world matrix and uploads the
 * shape parameters. They then bind the old grids as inputs and draw into a newly leased target,
 * which replaces the velocity lease only if the draw succeeded. The colour field is read but stays
 * as it is.
 */
#include "Fwd/Fields/FieldPrimitiveCollisionAffectorNode.h"

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldPrimitiveCollisionAffectorShader;
extern const size_t kFieldPrimitiveCollisionAffectorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

FieldPrimitiveCollisionAffectorNode::FieldPrimitiveCollisionAffectorNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(
          kShaderName, EmbeddedEffectBlob::kFieldPrimitiveCollisionAffectorShader,
          EmbeddedEffectBlob::kFieldPrimitiveCollisionAffectorShaderSize))
{
}

FieldPrimitiveCollisionAffectorNode::~FieldPrimitiveCollisionAffectorNode()
{
    // The active pointer is not owned, so it is cleared only if it names the shared effect whose
    // reference is about to go.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    // Unbinding comes before Reset, because Reset may drop the last reference to an effect that is
    // still bound.
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

int32_t FieldPrimitiveCollisionAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_collisionVelocity, &m_radiusOuter, &m_radiusInner})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldPrimitiveCollisionAffectorNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    if (!m_gizmoRenderer)
        m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    const Core::Vector4 white(1.0f, 1.0f, 1.0f, 1.0f);
    Core::Matrix outer, inner;
    outer.SetScaling(m_radiusOuter.m_currentValue, m_radiusOuter.m_currentValue, m_radiusOuter.m_currentValue);
    inner.SetScaling(m_radiusInner.m_currentValue, m_radiusInner.m_currentValue, m_radiusInner.m_currentValue);
    // The radius is applied in the node's own space and the world matrix after it, so a radius of
    // 2 on a node scaled by 3 gives a scale of 6.
    outer = outer * m_worldMatrix;
    inner = inner * m_worldMatrix;
    switch (m_shapeType)
    {
    case kFieldCircle: m_gizmoRenderer->DrawCircleLines(ctx, outer, white); break;
    case kFieldSphere: m_gizmoRenderer->DrawSphereLines(ctx, outer, white); break;
    case kFieldRing:
        m_gizmoRenderer->DrawCircleLines(ctx, outer, white);
        m_gizmoRenderer->DrawCircleLines(ctx, inner, white);
        break;
    case kFieldTorus:
        m_gizmoRenderer->DrawSphereLines(ctx, outer, white);
        m_gizmoRenderer->DrawSphereLines(ctx, inner, white);
        break;
    case kFieldBox: m_gizmoRenderer->DrawBoxLines(ctx, outer, white); break;
    // A plane ignores both radii and takes the node's matrix alone; codes past it, such as
    // kFieldLine (6), draw no outline.
    case kFieldPlane: m_gizmoRenderer->DrawGridLines(ctx, m_worldMatrix, white); break;
    default: break;
    }
}

void FieldPrimitiveCollisionAffectorNode::SetShaderParameters(RenderContext&)
{
    if (!m_activeShader)
        return;
    SetFloat(*m_activeShader, "COLLISIONVELOCITY", m_collisionVelocity.m_currentValue);
    SetFloat(*m_activeShader, "RADIUS0", m_radiusOuter.m_currentValue);
    SetFloat(*m_activeShader, "RADIUS1", m_radiusInner.m_currentValue);
    SetInt(*m_activeShader, "SHAPETYPE", m_shapeType);
    SetInt(*m_activeShader, "INVERTSHAPE", m_invertShape);
}

BaseShader* FieldPrimitiveCollisionAffectorNode::BeginPass(RenderContext& ctx, const char* technique)
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    // Every check comes before the context is touched, so a null return leaves its world matrix
    // unchanged. Once this has passed, the callers can use m_quadGeometry without another test.
    if (!m_activeShader || !m_quadGeometry || !SelectTechnique(*m_activeShader, technique))
        return nullptr;
    // This replaces the context's world matrix and refreshes its inverse, so it has to run before
    // the two lines below read them.
    SetFieldPrimitiveWorld(ctx, m_worldMatrix);
    m_activeShader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
    m_activeShader->SetMatrixParam("WORLDINVERSE", ctx.m_inverseWorld);
    SetShaderParameters(ctx);
    return m_activeShader;
}

void FieldPrimitiveCollisionAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field,
                                                   D3D11::RenderTargetLease& velocity, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // Velocity is required because the result takes its size and format from it; a missing colour
    // field is allowed and is bound as null.
    if (!velocity || !cache)
        return;
    BaseShader* shader = BeginPass(ctx, "ApplyPrimitive2D");
    if (!shader)
        return;
    const auto& desc = velocity->m_desc;
    // This must follow BeginPass, which has just uploaded the raw code: a torus (3) becomes a ring
    // (2) here.
    SetInt(*shader, "SHAPETYPE", FieldShape2D(m_shapeType));
    SetTexture(*shader, "COLOURTARGET2D", field ? field->m_texture.Get() : nullptr);
    SetTexture(*shader, "VELOCITYTARGET2D", velocity->m_texture.Get());
    // The size of one cell in normalised units: a 256 x 128 grid gives (0.00390625, 0.0078125, 1).
    shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f));
    // The pass samples the old velocities while it writes the new ones, and Direct3D 11 does not
    // let one subresource be shader input and render target at once, hence a second grid.
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    const bool drawn = result && DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, result, desc.width, desc.height);
    // Both inputs are unbound even after a failed draw, so that the effect does not hold on to
    // grids that may next serve as targets.
    SetTexture(*shader, "COLOURTARGET2D", nullptr);
    SetTexture(*shader, "VELOCITYTARGET2D", nullptr);
    if (drawn)
        velocity = std::move(result);
}

void FieldPrimitiveCollisionAffectorNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                                   D3D11::VolumeTextureLease& velocity, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!velocity || !cache)
        return;
    BaseShader* shader = BeginPass(ctx, "ApplyPrimitive3D");
    if (!shader)
        return;
    const auto& desc = velocity->m_desc;
    SetReadableVolume(*shader, "COLOURTARGET3D", field);
    SetReadableVolume(*shader, "VELOCITYTARGET3D", velocity);
    shader->SetParam("INVGRIDSIZE",
                     Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    D3D11::VolumeTextureLease result =
        cache->LeaseVolumeTexture(desc.width, desc.height, desc.depth, desc.format, desc.format, 1, false);
    bool drawn = false;
    // The pop stands inside this branch because only a successful push has a target to undo.
    if (result && result->m_renderTarget && PushAffectorTarget(result->m_renderTarget.Get(), desc.width, desc.height))
    {
        // One slice per slice of the velocity volume, whatever the colour
        // field's size.
        drawn = m_quadGeometry->DrawInstanced(ctx, shader, nullptr, desc.depth);
        PopAffectorTarget();
    }
    SetReadableVolume(*shader, "COLOURTARGET3D", nullptr);
    SetReadableVolume(*shader, "VELOCITYTARGET3D", nullptr);
    if (drawn)
        velocity = std::move(result);
}

} // namespace Halvenmark::Fwd
