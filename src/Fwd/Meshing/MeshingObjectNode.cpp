/*
 * Turns the geometry of a linked object into leased distance, colour and UV volumes, and works out
 * the matrix that leads into them. PrepareGPUData decides whether to generate, Regenerate drops
 * the old volumes and resolves the geometry, and GenerateField passes the node's settings to the
 * generator. The volumes, their transform and their distance scale are set together when
 * generation succeeds, so a held distance volume is the sign that the other two belong to it.
 * GetVolumeTransform reads the stored transform and needs no render context.
 */
#include "Fwd/Meshing/MeshingObjectNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Meshing/MeshingVolumeSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSDFMeshShader;
extern const size_t kSDFMeshShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Used on a computed inverse, where a nearly singular input can leave infinities or NaN although
// its determinant passed the test for zero.
bool IsFiniteMatrix(const Core::Matrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

} // namespace

MeshingObjectNode::MeshingObjectNode()
{
    m_boundsOverrideInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    // The same instance the generator renders with.
    m_builtInShader = RenderServices::CurrentBuiltInEffect(kBuiltInShaderKey, EmbeddedEffectBlob::kSDFMeshShader,
                                                           EmbeddedEffectBlob::kSDFMeshShaderSize);
}

MeshingObjectNode::~MeshingObjectNode() = default;

// The transform and the distance scale keep their old values here, so they mean nothing until the
// next successful generation.
void MeshingObjectNode::GiveBackVolumes()
{
    m_distanceVolume.Reset();
    m_colourVolume.Reset();
    m_uvVolume.Reset();
}

void MeshingObjectNode::ResetState()
{
    MeshingBaseNode::ResetState();
    GiveBackVolumes();
}

int32_t MeshingObjectNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundsOverrideInput);
    // The base class writes behind the inputs added here, so the array start moves on by count and
    // the room left shrinks by the same number.
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingObjectNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_distanceOffset, &m_shellThickness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingObjectNode::PrepareGPUData(RenderContext& ctx, const Core::Matrix& /*gridTransform*/,
                                       int32_t /*width*/, int32_t /*height*/, int32_t /*depth*/,
                                       int32_t /*outputPotentials*/, int32_t /*centredGrid*/)
{
    // A generation that fails leaves no distance volume, so it is tried again at the next
    // preparation even when the node is not animated.
    if (m_animateVolume || !m_distanceVolume)
        Regenerate(ctx);
}

bool MeshingObjectNode::GenerateField(RenderContext& ctx, const ObjectGeometryDesc& geometry,
                                      const Core::Matrix* bounds, ObjectDistanceField& field)
{
    // Negative sizes become 0 before the cast; -1 would otherwise turn into 4294967295 cells.
    const auto cells = [](int32_t n) { return uint32_t(std::max(n, 0)); };
    return m_generator.Generate(field, geometry, ctx, cells(m_volumeWidth), cells(m_volumeHeight),
                                cells(m_volumeDepth), m_fillMode == kFilled, bounds, m_generateColours != 0,
                                m_generateUvs != 0);
}

void MeshingObjectNode::Regenerate(RenderContext& ctx)
{
    // Dropping the volumes before any check means that a missing input, a missing shader or a
    // failed generation leaves the node empty and not with stale data.
    GiveBackVolumes();
    if (m_objectInput.GetNumNodes() == 0)
        return;
    // Without a chosen shader the built-in one stands in; it is not stored
    // in m_selectedShader, whose reference would outlive the shared entry.
    if (!m_selectedShader && !m_builtInShader)
        return;

    // Resolving the geometry and generating both receive the context, so its two times are put
    // back afterwards whatever happened to them. The early returns stand before this point, and
    // the failure cases below fall through to the restore.
    const float savedTime = ctx.m_time;
    const float savedSceneTime = ctx.m_sceneTime;
    const Scenegraph::Node* boundsNode =
        m_boundsOverrideInput.GetNumNodes() > 0
            ? Scenegraph::Node::AsTransformable(m_boundsOverrideInput.GetNode(0))
            : nullptr;
    // This points into the linked node and is used only during this call. Null tells the generator
    // that there is no override, which is also the result when the linked node is not
    // transformable.
    const Core::Matrix* bounds = boundsNode ? &boundsNode->m_worldMatrix : nullptr;
    ObjectGeometryDesc geometry;
    if (m_objectInput.ResolveAnyGeometry(geometry, ctx, true))
    {
        ObjectDistanceField field;
        if (GenerateField(ctx, geometry, bounds, field))
        {
            // Nothing is stored unless generation succeeded, so the transform always describes the
            // volumes taken with it.
            m_volumeTransform = field.m_matrix;
            // Distances are measured in the volume's cube -1..1.
            m_volumeDistanceScale = MeshingVolumeSupport::RowScale(field.m_matrix);
            m_distanceVolume = std::move(field.m_distance);
            // The generator made the colour and UV volumes only when asked.
            m_colourVolume = std::move(field.m_colour);
            m_uvVolume = std::move(field.m_uv);
        }
        // What the node did not take goes back with the field.
    }
    ctx.m_time = savedTime;
    ctx.m_sceneTime = savedSceneTime;
}

bool MeshingObjectNode::GetVolumeTransform(Core::Matrix& worldToVolume, float& scale,
                                           const Core::Matrix& reference) const
{
    // The factors apply from left to right: texture coordinates 0..1 become the cube -1..1, then
    // take the volume's placement, then the reference. The inverse therefore leads from the
    // reference's side back to texture coordinates.
    const Core::Matrix volumeToWorld = MeshingVolumeSupport::UnitGridToCube() * m_volumeTransform * reference;
    const float determinant = volumeToWorld.GetDeterminant();
    // NaN compares unequal to zero, so the finite test is needed beside the comparison.
    if (!std::isfinite(determinant) || determinant == 0.0f)
        return false;
    Core::Matrix inverse;
    inverse.Invert(volumeToWorld, false);
    // A determinant of 1e-39 is not zero, yet its reciprocal is beyond the largest float, about
    // 3.4e38. This second test catches an inverse that overflowed that way.
    if (!IsFiniteMatrix(inverse))
        return false;
    worldToVolume = inverse;
    // The scale comes from the volume's own transform; the reference does not enter it.
    scale = MeshingVolumeSupport::RowScale(m_volumeTransform);
    return true;
}

} // namespace Halvenmark::Fwd
