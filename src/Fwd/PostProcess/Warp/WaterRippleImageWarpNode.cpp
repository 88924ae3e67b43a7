/*
 * Advances a water surface by at most one step per Render and refracts the image through its
 * normal map. Render first gives the solver its grid and wave settings, then ApplyForces pushes
 * the surface and FindCollision picks the obstacle, and only then does Update run. Linked nodes
 * take part only while they are enabled and inside their time window. The surface lives in
 * m_solver between calls, so a call that skips the step leaves it as it was.
 */
#include "Fwd/PostProcess/Warp/WaterRippleImageWarpNode.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace WaterRippleDetail {

bool LinkIsActive(const Core::BaseNode* node, const RenderContext& ctx)
{
    // The null test comes first because the callers pass on what GetNode returns, unchecked. The
    // window is tested against the scene time, whereas PointStrength is given m_time.
    return node && node->m_enabled && Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime);
}

// The kinds whose image the input finds by its own rules.
bool IsImageSource(Core::BaseNode* node)
{
    // AsKind serves only as a test here; ApplyForces fetches the texture through the input itself.
    return AsKind<VideoProcessingBaseNode>(node) || AsKind<RenderToTextureNode>(node) ||
           AsKind<BaseGeneratorNode>(node) || AsKind<ImagePlaneNode>(node) || AsKind<Image2DNode>(node);
}

} // namespace WaterRippleDetail

WaterRippleImageWarpNode::WaterRippleImageWarpNode()
{
    // Any scene node pushes the surface at its place on screen.
    m_forceInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

WaterRippleImageWarpNode::~WaterRippleImageWarpNode() = default;

float WaterRippleImageWarpNode::DampingFactor(float dampening, float timeStep)
{
    // The clamp keeps the factor within 0..1, so damping can never amplify a wave. With a step of
    // 0.1, a dampening of 2 gives 0.8, 20 gives 0, and a negative one gives 1.
    return 1.0f - std::clamp(dampening * timeStep, 0.0f, 1.0f);
}

uint32_t WaterRippleImageWarpNode::GridSide(int32_t requested, uint32_t inputSide)
{
    // A negative request counts as 0 and so takes the input's side, while 10000 is cut to 8192.
    // The solver's own GridSide has the last word on the result.
    const int32_t bounded = std::clamp(requested, 0, kMaximumSimulationSide);
    return WaterGPUHeightfieldSolver::GridSide(bounded > 0 ? uint32_t(bounded) : inputSide);
}

bool WaterRippleImageWarpNode::StepRuns(float timeStep, float length)
{
    // A length of 0 would make the step limit 0 and divide by zero in the
    // wave factor: the surface then stands, and the last normal map still
    // refracts.
    return timeStep > 0.0f && length > 0.0f;
}

float WaterRippleImageWarpNode::PointStrength(float time, int32_t index)
{
    // At time 1.5 connection 2 gets counter 150 + 2 = 152. The step through int64_t lets a
    // negative time wrap around; converting a negative float straight to an unsigned type would be
    // undefined.
    uint32_t counter = uint32_t(int64_t(std::floor(time * 100.0f)) + index);
    return Scenegraph::RandomRange(&counter, kMinimumPointStrength, kMaximumPointStrength);
}

void WaterRippleImageWarpNode::ResetState()
{
    BasePostProcessNode::ResetState();
    m_solver.ReleaseTextures();
}

int32_t WaterRippleImageWarpNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_simulationSpeed, &m_speed, &m_length, &m_displacementScale, &m_velocityDampening, &m_brightness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t WaterRippleImageWarpNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_forceInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_collisionInput);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* WaterRippleImageWarpNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(WaterRippleImageWarpNode));
    // Settings, links and the water surface are not copied here: the clone starts with defaults
    // and its own solver.
    return memory ? new (memory) WaterRippleImageWarpNode() : nullptr;
}

void WaterRippleImageWarpNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteOnLayerImage(*this, &ctx, renderManager);
}

void WaterRippleImageWarpNode::PushAtNode(RenderContext& ctx, const Core::BaseNode& node, int32_t index,
                                          uint32_t inputWidth, uint32_t inputHeight)
{
    const Core::Matrix& world = node.m_worldMatrix;
    // Row 3 of the world matrix is the translation, so the push lands at the node's origin,
    // whatever its shape.
    const Core::Vector4 origin(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
    Core::Vector4 clip;
    Core::Vector4Transform(clip, origin, ctx.m_viewProjection);
    // A point with w 0 has no place on screen, and the division below needs a non-zero w.
    if (clip.w == 0.0f)
        return;
    // Clip space with y turned downward: a clip position of (1, 1) with w 2 becomes (0.5, -0.5).
    const Core::Vector2 position(clip.x / clip.w, -clip.y / clip.w);
    // Clip space is 2 wide, so 2 / longest side is one pixel along that side. At 1920 x 1080 a
    // scale of 96 gives 2 / 1920 * 96 = 0.1. The 1u keeps an input of size 0 from dividing by
    // zero.
    const float radius =
        2.0f / float(std::max({inputWidth, inputHeight, 1u})) * std::max(world.m[0][0], world.m[1][1]);
    m_solver.AddForcePosition(ctx, radius, position, PointStrength(ctx.m_time, index));
}

void WaterRippleImageWarpNode::ApplyForces(RenderContext& ctx, uint32_t inputWidth, uint32_t inputHeight)
{
    using namespace WaterRippleDetail;
    for (int32_t i = 0; i < m_forceInput.GetNumNodes(); ++i)
    {
        // The index i counts inactive links too, so a point's strength does not change when
        // another link switches off.
        Core::BaseNode* node = m_forceInput.GetNode(i);
        if (!LinkIsActive(node, ctx))
            continue;
        // The kinds are tested from special to general: a node that is a field or an image source
        // pushes with its texture, and only the remaining scene nodes push as a point.
        if (auto* field = AsKind<FieldNode>(node))
        {
            // Any value other than kVelocities selects the output texture. A field without the
            // chosen texture adds nothing and does not fall back to a point push.
            D3D11::Texture* texture =
                m_triggerSourceChannel != kVelocities ? field->GetOutputTexture() : field->GetVelocityTexture2D();
            if (texture)
                m_solver.AddForces(ctx, texture);
        }
        else if (IsImageSource(node))
            m_solver.AddForces(ctx, m_forceInput.GetLinkTexture(i, ctx, nullptr, nullptr));
        else if (node->IsAKindOf(Scenegraph::Node::m_nodeTypeId))
            PushAtNode(ctx, *node, i, inputWidth, inputHeight);
    }
}

D3D11::Texture* WaterRippleImageWarpNode::FindCollision(RenderContext& ctx, Core::Matrix& transform) const
{
    using namespace WaterRippleDetail;
    // Each active link of a known kind overwrites this, so the last one decides. With none the
    // result is null and the transform stays as the caller passed it.
    D3D11::Texture* collision = nullptr;
    for (int32_t i = 0; i < m_collisionInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_collisionInput.GetNode(i);
        if (!LinkIsActive(node, ctx))
            continue;
        if (auto* field = AsKind<FieldNode>(node))
            collision = field->GetOutputTexture();
        else if (auto* video = AsKind<VideoProcessingBaseNode>(node))
            collision = video->GetOutputTexture();
        else if (auto* target = AsKind<RenderToTextureNode>(node))
            collision = target->GetOutputTexture();
        else if (AsKind<ImagePlaneNode>(node) || AsKind<Image2DNode>(node))
        {
            // Null for an Image2DNode, which the branch condition then guarantees for the second
            // cast.
            auto* plane = AsKind<ImagePlaneNode>(node);
            collision = plane ? plane->GetImageTexture(ctx) : AsKind<Image2DNode>(node)->GetImageTexture(ctx);
            // Vectors are rows, so this reads left to right: from this node's space to the world,
            // then into the image's space. Where both share one invertible world matrix, the
            // result is the identity.
            transform = m_worldMatrix * ImageWarp::Inverse(node->m_worldMatrix);
        }
    }
    return collision;
}

void WaterRippleImageWarpNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    D3D11::RenderTargetCache* const cache = RenderCache(ctx);
    // Returning here leaves inOut untouched and takes no step, so the water resumes later from
    // where it stood.
    if (!ImageWarp::IsRunnable(*this) || !inOut || !inOut->m_texture || !cache)
        return;
    // A simulation speed of 0 freezes the surface, as StepRuns then refuses the step.
    const float timeStep = m_simulationSpeed.m_currentValue * ctx.m_timeStep;
    const ImageWarp::ContextScope scope(ctx, m_worldMatrix);
    const uint32_t inputWidth = inOut->m_desc.width;
    const uint32_t inputHeight = inOut->m_desc.height;
    // Set on every call, since the input's size or the requested sides may have changed, and
    // before any force is drawn.
    m_solver.SetResolution(GridSide(m_simulationWidth, inputWidth), GridSide(m_simulationHeight, inputHeight));
    m_solver.m_waveSpeed = m_speed.m_currentValue;
    m_solver.m_cellSize = m_length.m_currentValue;
    m_solver.m_zScale = 1.0f;
    // Damping follows simulated time: dampening 0.5, speed 2 and a frame of 0.02 s give 1 - 0.5 *
    // 0.04 = 0.98.
    m_solver.m_velocityDampening = DampingFactor(m_velocityDampening.m_currentValue, timeStep);
    if (StepRuns(timeStep, m_length.m_currentValue))
    {
        // Forces are applied only when a step follows, so they do not pile up while the water
        // stands.
        ApplyForces(ctx, inputWidth, inputHeight);
        Core::Matrix collisionTransform;
        D3D11::Texture* const collision = FindCollision(ctx, collisionTransform);
        m_solver.Update(ctx, timeStep, true, collision, &collisionTransform);
    }
    // Before any step there is no surface: the image stays as it is rather
    // than refracting through a normal map of zeros.
    if (!m_solver.m_normalMap)
        return;
    // The chain's lock passes to the lease, which gives the input back when
    // the refraction replaces it.
    D3D11::RenderTargetLease image(*cache, cache->m_renderTargets, inOut);
    m_solver.ApplyWaterDisplacement(ctx, m_displacementScale.m_currentValue, image, m_brightness.m_currentValue,
                                    m_blendAmount.m_currentValue);
    // Takes the target out of the lease, which would otherwise give it back on leaving, and hands
    // it on to the chain.
    inOut = image.Detach();
}

} // namespace Halvenmark::Fwd
