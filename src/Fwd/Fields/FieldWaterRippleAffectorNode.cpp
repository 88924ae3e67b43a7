/*
 * Runs a water simulation driven by linked nodes and displaces an image with the result.
 * DeformImage2D controls the order: it puts the deformer's matrix into the context, sets up the
 * solver, adds forces, chooses a collision image, steps the solver, displaces the image and
 * restores the context. Both inputs pass through the same two helpers, which decide whether a link
 * takes part and which texture it offers. The solver's textures persist between calls, until
 * ResetState or a call near the start of time releases them.
 */
#include "Fwd/Fields/FieldWaterRippleAffectorNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::Fwd {

namespace {

// Whether a linked node takes part: enabled and active at the context's
// time less its start.
bool IsRippleLinkLive(const Core::BaseNode* node, const RenderContext& ctx)
{
    // Start times are stored in hundredths: a start of 250 at time 4 asks whether the node is
    // active at 1.5. The null test comes first because the rest reads the node.
    return node && node->m_enabled && node->IsActiveAt(ctx.m_time - float(node->m_startTime) * 0.01f);
}

// The image a linked image-producing node offers, by its kind; `handled`
// says whether the node was one of the image kinds at all.
D3D11::Texture* RippleLinkImage(Core::BaseNode& node, bool fieldOutput, bool& handled)
{
    // A null result with `handled` true means an image node that has no image at present.
    // AddForces relies on this to skip such a node rather than use its position.
    handled = true;
    if (node.IsAKindOf(FieldNode::m_nodeTypeId))
    {
        auto* field = dynamic_cast<FieldNode*>(&node);
        const D3D11::RenderTargetLease* grid =
            field ? (fieldOutput ? &field->m_outputTarget2D : &field->m_velocityTarget2D) : nullptr;
        // Two tests are needed: the pointer is null when the cast fails, and the lease it points
        // to may itself be empty.
        return grid && *grid ? (*grid)->m_texture.Get() : nullptr;
    }
    if (node.IsAKindOf(VideoProcessingBaseNode::m_nodeTypeId))
    {
        auto* video = dynamic_cast<VideoProcessingBaseNode*>(&node);
        return video ? video->GetOutputTexture() : nullptr;
    }
    if (node.IsAKindOf(RenderToTextureNode::m_nodeTypeId))
    {
        auto* layer = dynamic_cast<RenderToTextureNode*>(&node);
        return layer ? layer->GetOutputTexture() : nullptr;
    }
    if (node.IsAKindOf(ImagePlaneNode::m_nodeTypeId))
    {
        auto* plane = dynamic_cast<ImagePlaneNode*>(&node);
        return plane ? plane->GetImageTexture() : nullptr;
    }
    handled = false;
    return nullptr;
}

} // namespace

FieldWaterRippleAffectorNode::FieldWaterRippleAffectorNode()
{
    // These are the kinds RippleLinkImage can read. A kind added here needs a branch there too, or
    // ChooseCollision will pass it over for want of an image.
    for (Scenegraph::NodeInput* input : {&m_forceInput, &m_collisionInput})
        for (uint32_t type : {VideoProcessingBaseNode::m_nodeTypeId, FieldNode::m_nodeTypeId,
                              RenderToTextureNode::m_nodeTypeId, ImagePlaneNode::m_nodeTypeId})
            input->AddAllowedNodeType(type);
}

FieldWaterRippleAffectorNode::~FieldWaterRippleAffectorNode() = default;

void FieldWaterRippleAffectorNode::ResetState()
{
    BaseObjectDeformerNode::ResetState();
    // Without the old textures, the next call cannot carry earlier ripples on.
    m_solver.ReleaseTextures();
}

int32_t FieldWaterRippleAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_forceInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_collisionInput);
    return count + BaseObjectDeformerNode::GetInputs(out + count, capacity - count);
}

int32_t FieldWaterRippleAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseObjectDeformerNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_simulationSpeed, &m_speed, &m_length, &m_displacementScale, &m_velocityDampening, &m_brightness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// The seed is the time in hundredths plus the link's index, so links poked at the same moment get
// different seeds: at time 1.5, link 0 uses 150 and link 2 uses 152. The counter is a local, so
// nothing is carried from call to call. The time must not be negative, because the conversion to
// unsigned is undefined for values of -1 and below.
float FieldWaterRippleAffectorNode::PokeStrength(float localTime, int32_t linkIndex)
{
    uint32_t counter = uint32_t(localTime * 100.0f) + uint32_t(linkIndex);
    return Scenegraph::RandomRange(&counter, 0.1f, 1.0f);
}

// The loop does not stop at the first match, so the last live link with an image supplies the
// texture. The context's world matrix must already be the deformer's, as DeformImage2D arranges.
FieldWaterRippleAffectorNode::Collision FieldWaterRippleAffectorNode::ChooseCollision(const RenderContext& ctx)
{
    Collision collision;
    for (int32_t i = 0; i < m_collisionInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_collisionInput.GetNode(i);
        if (!IsRippleLinkLive(node, ctx))
            continue;
        bool handled = false;
        // A field collides with its output copy whatever pushes the water.
        D3D11::Texture* image = RippleLinkImage(*node, true, handled);
        if (!image)
            continue;
        collision.texture = image;
        if (auto* plane = node->IsAKindOf(ImagePlaneNode::m_nodeTypeId) ? dynamic_cast<ImagePlaneNode*>(node)
                                                                         : nullptr)
        {
            Core::Matrix inversePlane;
            inversePlane.Invert(plane->m_worldMatrix, false);
            // Goes from the deformer's space to the world and then into the plane's space, so the
            // solver can find where the water lies on the plane's image.
            collision.transform = ctx.m_worldMatrix * inversePlane;
        }
    }
    return collision;
}

void FieldWaterRippleAffectorNode::AddForces(RenderContext& ctx, uint32_t imageWidth, uint32_t imageHeight)
{
    Core::Matrix inverseDeformer;
    // Inverted once, since every position in the loop is taken into the same space.
    inverseDeformer.Invert(m_worldMatrix, false);
    for (int32_t i = 0; i < m_forceInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_forceInput.GetNode(i);
        if (!IsRippleLinkLive(node, ctx))
            continue;
        bool handled = false;
        // A non-zero m_fieldSource makes a linked field push with its output grid, and zero with
        // its velocity grid. The other image kinds ignore the setting.
        if (D3D11::Texture* image = RippleLinkImage(*node, m_fieldSource != 0, handled))
        {
            m_solver.AddForces(ctx, image);
            continue;
        }
        auto* transform = handled ? nullptr : dynamic_cast<Scenegraph::Node*>(node);
        if (!transform)
            continue;
        // Where the node stands in the deformer's own space.
        const Core::Vector3 at = (transform->m_worldMatrix * inverseDeformer).GetTranslation();
        // The radius shrinks as the image grows: 1024 x 512 gives 2 / 1024, about 0.002. The 1 in
        // the list prevents a division by zero for an empty image.
        const float radius = 2.0f / float(std::max({imageWidth, imageHeight, 1u}));
        // Only x and y are passed on, so a node's distance in front of or behind the water makes
        // no difference.
        m_solver.AddForcePosition(ctx, radius, Core::Vector2(at.x, at.y), PokeStrength(ctx.m_time, i));
    }
}

void FieldWaterRippleAffectorNode::DeformImage2D(RenderContext& ctx, D3D11::RenderTargetLease& image, int32_t)
{
    if (!image)
        return;
    const float step = m_simulationSpeed.m_currentValue * ctx.m_timeStep;
    // Every call this early in time drops the textures, so playing again from the start begins
    // with fresh water.
    if (ctx.m_time < kRestartTime)
        m_solver.ReleaseTextures();

    // The context is shared with the caller, so its matrix is put back at the end. An early return
    // added below this line would have to restore it as well.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();

    const uint32_t width = image->m_desc.width, height = image->m_desc.height;
    // A request of zero or less follows the image's side. Only an explicit request is capped at
    // kMaxGridSide.
    const auto side = [](int32_t requested, uint32_t fallback) {
        return requested > 0 ? uint32_t(std::min(requested, kMaxGridSide)) : fallback;
    };
    m_solver.SetResolution(side(m_gridWidth, width), side(m_gridHeight, height));
    m_solver.m_waveSpeed = m_speed.m_currentValue;
    m_solver.m_cellSize = m_length.m_currentValue;
    m_solver.m_zScale = 1.0f;
    // Turns a damping rate into the fraction of velocity kept in this step. A rate of 2 over a
    // step of 0.02 keeps 0.96; a rate of 60 would give 1.2, which is clamped to 1 and keeps
    // nothing. The clamp stops the factor from going negative or above 1.
    m_solver.m_velocityDampening = 1.0f - std::clamp(m_velocityDampening.m_currentValue * step, 0.0f, 1.0f);

    // Forces go in before Update so that this step already moves them. The image's size is passed
    // rather than the grid's, so the poke radius does not depend on the grid resolution.
    AddForces(ctx, width, height);
    const Collision collision = ChooseCollision(ctx);
    // The texture is null when no collision link qualifies. The transform's address points into
    // the local above, which outlives the call.
    m_solver.Update(ctx, step, true, collision.texture, &collision.transform);
    m_solver.ApplyWaterDisplacement(ctx, m_displacementScale.m_currentValue, image, m_brightness.m_currentValue,
                                    1.0f);

    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
