/*
 * Pushes a field's velocity grid from a falloff volume and draws the matching editor gizmo.
 * Affect2D and Affect3D follow one path: FillShader picks the effect, SetShaderParameters binds
 * the values and the affector's matrix, a technique is selected, and the quad is drawn into the
 * velocity target. The field itself is not written; the 3D path only binds it for reading. The
 * gizmo helpers share the renderer stored in the node, so DrawFieldVelocityGizmo, which creates
 * it, has to run before anything else uses it.
 */
#include "Fwd/Fields/FieldVelocityAffectorNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFieldVelocityAffectorShader;
extern const size_t kFieldVelocityAffectorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
constexpr float kVelocityAffectorMarkerSize = 0.05f;
constexpr float kVelocityAffectorMinAxisLength = 1e-6f;
const Core::Vector4 kVelocityAffectorMarkerColour(1.0f, 1.0f, 1.0f, 1.0f);
} // namespace

// The inner radius is settled first because the outer one is measured from it. Inner 0.5 with
// radius 2 passes unchanged, inner 0.5 with radius 0.2 gives 0.5 and 0.501, and inner -1 with
// radius 0 gives 0 and 0.001.
FieldAffectorRadii BoundFieldAffectorRadii(float innerRadius, float radius)
{
    FieldAffectorRadii radii;
    radii.m_inner = std::max(innerRadius, 0.0f);
    radii.m_outer = radius > radii.m_inner + 0.001f ? radius : radii.m_inner + 0.001f;
    return radii;
}

// Starts from a copy, so the translation row and the fourth column come through unchanged. A row
// of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); an all-zero row stays zero because the
// length has a floor.
Core::Matrix FieldAffectorUnscaled(const Core::Matrix& world)
{
    Core::Matrix unscaled = world;
    for (int r = 0; r < 3; ++r)
    {
        const Core::Vector3 row = world.GetRow3(r);
        const float length = std::max(std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z),
                                      kVelocityAffectorMinAxisLength);
        for (int c = 0; c < 3; ++c)
            unscaled.m[r][c] = world.m[r][c] / length;
    }
    return unscaled;
}

void DrawFieldVelocityGizmo(Scenegraph::RenderContext& ctx, FieldAffectorNode& node, float inner, float outer)
{
    // Created at the first draw and then kept by the node, so nodes whose gizmo is not drawn need
    // no renderer.
    if (!node.m_gizmoRenderer)
        node.m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    // The arrow ignores the node's scale, while the falloff drawn below uses the full matrix and
    // so shows the scaled extent.
    node.m_gizmoRenderer->DrawIcon(ctx, FieldAffectorUnscaled(node.m_worldMatrix), FieldVelocityAffectorNode::kGizmoModel,
                                   false, true);
    ctx.m_worldMatrix = node.m_worldMatrix;
    ctx.UpdateWorldMatrices();
    node.DrawFalloffGizmo(ctx, inner, outer);
}

// Needs node.m_gizmoRenderer to exist already; it is used without a check.
void DrawFieldAffectorCentreMarker(Scenegraph::RenderContext& ctx, FieldAffectorNode& node)
{
    // The circles face the camera: its orientation, at the node's position.
    Core::Matrix facing;
    // The inverse of the view matrix is the camera's pose in the world. Clearing its translation
    // row leaves the turn alone, so the camera's position does not shift the marker.
    facing.Invert(ctx.m_view, false);
    facing.m[3][0] = facing.m[3][1] = facing.m[3][2] = 0.0f;
    Core::Matrix size, at;
    size.SetScaling(kVelocityAffectorMarkerSize, kVelocityAffectorMarkerSize, kVelocityAffectorMarkerSize);
    at.SetTranslation(node.m_worldMatrix.m[3][0], node.m_worldMatrix.m[3][1], node.m_worldMatrix.m[3][2]);
    // With row vectors the leftmost matrix acts first: the marker is sized and turned about the
    // origin, then moved. Putting the translation earlier would scale and turn the position too.
    node.m_gizmoRenderer->DrawSphereCircles(ctx, size * facing * at, kVelocityAffectorMarkerColour);
}

FieldVelocityAffectorNode::FieldVelocityAffectorNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFieldVelocityAffectorShader,
                                                           EmbeddedEffectBlob::kFieldVelocityAffectorShaderSize))
{
    m_velocityNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

FieldVelocityAffectorNode::~FieldVelocityAffectorNode()
{
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

// The node's own input comes before the inherited ones. The base class gets the array moved on and
// the capacity cut by the same count, so with room for 4 and one slot taken it may fill 3.
int32_t FieldVelocityAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_velocityNodeInput);
    return count + FieldAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t FieldVelocityAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = FieldAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_velocityAmount, &m_spreadAngle, &m_radius, &m_innerRadius, &m_randomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldVelocityAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    const FieldAffectorRadii radii = BoundFieldAffectorRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    DrawFieldVelocityGizmo(ctx, *this, radii.m_inner, radii.m_outer);
    const float r = radii.m_outer;
    Core::Matrix scale;
    // Each scale stands left of the world matrix and so acts along the node's own axes: the line
    // stretches along local x, the plane along x and y. Any other shape value shows just the arrow
    // and the falloff.
    switch (m_falloffShape)
    {
    case kPoint: DrawFieldAffectorCentreMarker(ctx, *this); break;
    case kLine:
        scale.SetScaling(r, kVelocityAffectorMarkerSize, kVelocityAffectorMarkerSize);
        m_gizmoRenderer->DrawGridLines(ctx, scale * m_worldMatrix, kVelocityAffectorMarkerColour);
        break;
    case kPlane:
        scale.SetScaling(r, r, 1.0f);
        m_gizmoRenderer->DrawGridLines(ctx, scale * m_worldMatrix, kVelocityAffectorMarkerColour);
        break;
    default: break;
    }
}

// An empty link, or a linked node of another kind, makes the cast null and selects this node's
// matrix. The result is a reference into whichever node was chosen, so it is valid only while that
// node lives.
const Core::Matrix& FieldVelocityAffectorNode::AffectorWorld() const
{
    auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_velocityNodeInput.GetNode(0));
    return linked ? linked->m_worldMatrix : m_worldMatrix;
}

// Works on m_activeShader, so FillShader has to run first. The context's matrix is set even when
// there is no shader.
void FieldVelocityAffectorNode::SetShaderParameters(RenderContext& ctx)
{
    ctx.m_worldMatrix = AffectorWorld();
    ctx.UpdateWorldMatrices();
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    const FieldAffectorRadii radii = BoundFieldAffectorRadii(m_innerRadius.m_currentValue, m_radius.m_currentValue);
    SetFloat(*shader, "AFFECTORRADIUS", radii.m_outer);
    SetFloat(*shader, "AFFECTORINNERRADIUS", radii.m_inner);
    // The envelope holds degrees and the shader gets radians: 90 becomes about 1.5708.
    SetFloat(*shader, "VELOCITYSPREAD", float(double(m_spreadAngle.m_currentValue) * kDegreesToRadians));
    SetFloat(*shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetUint(*shader, "VELOCITYMODE", uint32_t(m_velocityMode));
    SetUint(*shader, "AFFECTORFALLOFFSHAPE", uint32_t(m_falloffShape));
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
}

// Keeps the built-in effect in m_activeShader when none was set. Without a quad the result is null
// even if a shader exists, which stops both Affect calls before they touch the context.
BaseShader* FieldVelocityAffectorNode::FillShader()
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    return m_quadGeometry ? m_activeShader : nullptr;
}

void FieldVelocityAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease&,
                                         D3D11::RenderTargetLease& velocity, bool)
{
    BaseShader* shader = FillShader();
    if (!shader)
        return;
    SetShaderParameters(ctx);
    // The velocity lease may be empty, so it is tested before its description is read.
    if (!SelectTechnique(*shader, "GenerateField2DVelocities") || !velocity)
        return;
    const auto& desc = velocity->m_desc;
    (void)DrawFieldQuad(ctx, m_quadGeometry.Get(), shader, velocity, desc.width, desc.height);
}

void FieldVelocityAffectorNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                         D3D11::VolumeTextureLease& velocity, bool isLevelSet)
{
    BaseShader* shader = FillShader();
    if (!shader)
        return;
    SetShaderParameters(ctx);
    // The level-set technique limits the push to the region near the surface; the other one works
    // without that limit.
    if (!SelectTechnique(*shader, isLevelSet ? "GenerateField3DLevelSetVelocities" : "GenerateField3DVelocities") ||
        !velocity)
        return;
    const auto& desc = velocity->m_desc;
    SetReadableVolume(*shader, "LEVELSET3DTEXTURE", field);
    // One voxel's extent on each axis: a 64 x 64 x 32 grid gives (0.015625, 0.015625, 0.03125).
    shader->SetParam("INVGRIDSIZE",
                     Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    (void)DrawVolumeSlices(ctx, m_quadGeometry.Get(), shader, velocity->m_renderTarget.Get(), desc.width, desc.height,
                           desc.depth);
    // Clears the slot so that the field volume is not still bound for reading when a later pass
    // draws into it.
    SetReadableVolume(*shader, "LEVELSET3DTEXTURE", nullptr);
}

} // namespace Halvenmark::Fwd
