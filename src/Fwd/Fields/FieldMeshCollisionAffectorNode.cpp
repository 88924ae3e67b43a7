/*
 * Rewrites a velocity grid in one pass that reads the old velocities, the field and a signed
 * distance volume of the linked object. The 2D and 3D paths keep the same order:
 * GenerateDistanceVolume picks the effect and binds the distances, BeginPass selects the
 * technique, then the grids are bound, drawn and unbound. The field is only read. The new grid
 * replaces the velocity lease only after a successful draw, so any failure leaves the velocities
 * as they were.
 */
#include "Fwd/Fields/FieldMeshCollisionAffectorNode.h"

#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldMeshCollisionShader;
extern const size_t kFieldMeshCollisionShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

FieldMeshCollisionAffectorNode::FieldMeshCollisionAffectorNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldMeshCollisionShader,
                                                           EmbeddedEffectBlob::kFieldMeshCollisionShaderSize))
{
}

FieldMeshCollisionAffectorNode::~FieldMeshCollisionAffectorNode()
{
    // The plain pointer is cleared first when it points at the default effect, which is released
    // below.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

int32_t FieldMeshCollisionAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectInput);
    // The base class writes behind the node's own input, within the capacity that is left.
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldMeshCollisionAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_collisionVelocity);
    return count;
}

void FieldMeshCollisionAffectorNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Created on the first draw, so a node whose box is never shown does not hold a renderer.
    if (!m_gizmoRenderer)
        m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    m_gizmoRenderer->DrawBoxLines(ctx, m_worldMatrix, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

void FieldMeshCollisionAffectorNode::SetShaderParameters(RenderContext&)
{
    if (!m_activeShader)
        return;
    SetFloat(*m_activeShader, "COLLISIONVELOCITY", m_collisionVelocity.m_currentValue);
    SetInt(*m_activeShader, "INVERTSHAPE", m_invertShape);
}

D3D11::VolumeTextureLease FieldMeshCollisionAffectorNode::GenerateDistanceVolume(RenderContext& ctx, uint32_t rx,
                                                                                 uint32_t ry, uint32_t rz)
{
    // The effect is chosen here and nowhere else in this class, so this method has to run before
    // BeginPass, which only reads the pointer.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    if (!m_activeShader || m_objectInput.GetNumNodes() == 0)
        return {};
    ObjectGeometryDesc geometry;
    if (!m_objectInput.ResolveAnyGeometry(geometry, ctx, true))
        return {};
    ObjectDistanceField field;
    // The transform depends on the slice count as well as on the world matrix; the 2D path passes
    // a count of 1.
    const Core::Matrix volumeToWorld = MiddleSliceTransform(m_worldMatrix, rz);
    if (!m_distanceFieldGenerator.Generate(field, geometry, ctx, rx, ry, rz, true, &volumeToWorld, false, false))
        return {};
    // Only the distances are read; the other volumes go back with `field`.
    D3D11::VolumeTextureLease distance = std::move(field.m_distance);
    // The binding outlasts this method, and the callers remove it after their draw. They must also
    // keep the returned lease until then, or the volume could be reused while the pass still needs
    // it.
    SetReadableVolume(*m_activeShader, "SDFVOXELBUFFER", distance);
    return distance;
}

// Returns null when there is no effect or quad, or when the technique cannot be selected; the
// caller then stops before it leases a target.
BaseShader* FieldMeshCollisionAffectorNode::BeginPass(RenderContext& ctx, const char* technique)
{
    BaseShader* shader = m_activeShader;
    if (!shader || !m_quadGeometry || !SelectTechnique(*shader, technique))
        return nullptr;
    SetShaderParameters(ctx);
    return shader;
}

void FieldMeshCollisionAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field,
                                              D3D11::RenderTargetLease& velocity, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!velocity || !cache)
        return;
    const auto& desc = velocity->m_desc;
    // The distances get the size of the velocity grid, one voxel per cell: a 256 x 128 grid asks
    // for 256 x 128 x 1.
    D3D11::VolumeTextureLease distance = GenerateDistanceVolume(ctx, desc.width, desc.height, 1);
    if (!distance)
        return;
    BaseShader* shader = BeginPass(ctx, "ApplyPrimitive2D");
    if (!shader)
        return;
    // The field is optional, unlike the velocities: without one the slot is bound to null and the
    // pass still runs.
    SetTexture(*shader, "COLOURTARGET2D", field ? field->m_texture.Get() : nullptr);
    SetTexture(*shader, "VELOCITYTARGET2D", velocity->m_texture.Get());
    // The step of one cell across a grid spanning 0..1, so 256 x 128 gives (1/256, 1/128, 1); the
    // single slice makes the last part 1.
    shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f));
    // The old velocities are read during the draw, so the result needs its own target. It has the
    // same size and format so that it can replace them.
    D3D11::RenderTargetLease result = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    bool drawn = false;
    if (result && PushAffectorTarget(result, desc.width, desc.height))
    {
        drawn = m_quadGeometry->Draw(ctx, shader);
        // Popped only after a push that succeeded, which keeps the target stack balanced.
        PopAffectorTarget();
    }
    SetTexture(*shader, "COLOURTARGET2D", nullptr);
    SetTexture(*shader, "VELOCITYTARGET2D", nullptr);
    SetReadableVolume(*shader, "SDFVOXELBUFFER", nullptr);
    // The move gives up the old grid, and `desc` refers to that grid, so it must not be read after
    // this.
    if (drawn)
        velocity = std::move(result);
}

void FieldMeshCollisionAffectorNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                              D3D11::VolumeTextureLease& velocity, bool)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!velocity || !cache)
        return;
    const auto& desc = velocity->m_desc;
    // The depth is passed as well, so each velocity slice has its own slice of distances.
    D3D11::VolumeTextureLease distance = GenerateDistanceVolume(ctx, desc.width, desc.height, desc.depth);
    if (!distance)
        return;
    BaseShader* shader = BeginPass(ctx, "ApplyPrimitive3D");
    if (!shader)
        return;
    SetReadableVolume(*shader, "COLOURTARGET3D", field);
    SetReadableVolume(*shader, "VELOCITYTARGET3D", velocity);
    shader->SetParam("INVGRIDSIZE",
                     Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    D3D11::VolumeTextureLease result = LeaseSliceVolume(cache, desc.width, desc.height, desc.depth, desc.format);
    // An empty lease ends the test before its target is used. Unlike the 2D path there is no push
    // or pop here; the render target is handed to DrawVolumeSlices.
    const bool drawn = result && DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, result->m_renderTarget.Get(),
                                                  desc.width, desc.height, desc.depth);
    // Unbound whether or not the draw worked, so the effect keeps no input that the swap below or
    // the end of the distance lease gives back.
    SetReadableVolume(*shader, "COLOURTARGET3D", nullptr);
    SetReadableVolume(*shader, "VELOCITYTARGET3D", nullptr);
    SetReadableVolume(*shader, "SDFVOXELBUFFER", nullptr);
    if (drawn)
        velocity = std::move(result);
}

} // namespace Halvenmark::Fwd
