// The planar match-move node: a camera pose from a five-point region of the
// picture, drawn as an overlay with the camera's path re-estimated through
// chained frame-to-frame homographies.
#include "Fwd/Video/VideoMatchMoveNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/Math/Colour.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/Cameras/CameraMatchMoveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Scenegraph/Objects/Region2DNode.h"

namespace Halvenmark::Fwd {

namespace {

using Homography = VideoMatchMoveNode::Homography;
using PlanePoints = VideoMatchMoveNode::PlanePoints;

// Five fixed points of the plane y = 0 whose projections the camera-path
// trace follows from step to step.
constexpr float kTracePoints[VideoMatchMoveNode::kPlanePoints][2] = {
    {-0.7445767f, -0.1110004f}, {-0.8987226f, -0.6092473f}, {0.7032864f, -0.6296113f},
    {-0.9638529f, -0.2350578f}, {0.6992704f, -0.8970060f},
};

// The outline of the plane's square, y = 0, joined in this order.
constexpr float kOutlineCorners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};

// One NaN or infinity among the values fails the whole test; the matrix overload below hands in
// its 16 entries as one run.
bool MatchMoveFinite(const float* values, int count)
{
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

bool MatchMoveFinite(const Core::Matrix& m)
{
    return MatchMoveFinite(&m.m[0][0], 16);
}

bool MatchMoveFinite(const Core::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Row-major product a * b. Applied to a column (x, y, 1), b acts first and a second, so the order
// of the arguments matters to the chaining in BuildOverlay.
Homography MatchMoveMultiply(const Homography& a, const Homography& b)
{
    Homography out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
    return out;
}

// A quotient whose divisor is 0 is 0: a lens without focal scale or a
// homography without scale carries no length into the pose.
float MatchMoveDivide(float value, float divisor)
{
    return divisor != 0.0f ? value / divisor : 0.0f;
}

float MatchMoveLength(const Core::Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Divided by its length unless that is 0 (then left as it is).
Core::Vector3 MatchMoveUnit(const Core::Vector3& v)
{
    const float length = MatchMoveLength(v);
    // A vector with a NaN or infinite length comes back unchanged too; PoseFromHomography replaces
    // such rows with zeros afterwards.
    return length > 0.0f && std::isfinite(length) ? Core::Vector3(v.x / length, v.y / length, v.z / length) : v;
}

// The camera's placement relative to the plane: the pose turned so that
// the plane lies horizontal, inverted.
bool MatchMovePlacement(const Homography& h, float fx, float fy, Core::Matrix& out)
{
    // Matrices here act on row vectors, so the turn applies before the pose: it carries the y = 0
    // plane that the overlay draws in onto the z = 0 plane that the homography is defined in. The
    // inverse then leads from camera space back to the horizontal plane. The result is written
    // even when the return is false, so callers must test the return before reading it.
    Core::Matrix turn;
    turn.SetRotationX(std::numbers::pi_v<float> / 2.0f);
    const Core::Matrix turned = turn * VideoMatchMoveNode::PoseFromHomography(h, fx, fy);
    out.Invert(turned, false);
    return MatchMoveFinite(out);
}

// Envelopes come first, then the world transform, then the projection. The camera node itself is
// changed and stays at the given time, so m_view and m_projection belong to the latest call.
void EvaluateCameraAt(Scenegraph::BaseCameraNode& camera, float time)
{
    Scenegraph::TransformState state;
    state.m_time = time;
    state.m_sceneTime = time;
    camera.UpdateEnvelopes(state, time, 0);
    camera.UpdateWorldTransform(state, nullptr);
    camera.BuildProjection(VideoMatchMoveNode::kOverlayAspect);
}

// The trace points through the camera's view and projection, divided by w.
PlanePoints ProjectTracePoints(const Scenegraph::BaseCameraNode& camera)
{
    // The view comes first because points are multiplied as rows from the left. The divide by w
    // below turns the clip coordinates into the plane-to-plane form a homography can relate.
    const Core::Matrix viewProjection = camera.m_view * camera.m_projection;
    PlanePoints out{};
    for (int i = 0; i < VideoMatchMoveNode::kPlanePoints; ++i)
    {
        Core::Vector4 p;
        Core::Vector4Transform(p, Core::Vector4(kTracePoints[i][0], 0.0f, kTracePoints[i][1], 1.0f), viewProjection);
        out[size_t(i)] = Core::Vector2(p.x / p.w, p.y / p.w);
    }
    return out;
}

} // namespace

VideoMatchMoveNode::VideoMatchMoveNode()
{
    m_trackedFeatureInput.AddAllowedNodeType(kTrackedFeaturePrime);
    m_planarRegionInput.AddAllowedNodeType(Scenegraph::Region2DNode::m_nodeTypeId);
    m_cameraInput.AddAllowedNodeType(Scenegraph::BaseCameraNode::m_nodeTypeId);
}

VideoMatchMoveNode::~VideoMatchMoveNode() = default;

// This class's inputs come first, and the base class writes its own behind them into the room that
// is left; the returned count covers both.
int32_t VideoMatchMoveNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Core::NodeInput* const inputs[] = {&m_trackedFeatureInput, &m_cameraInput, &m_planarRegionInput};
    for (Core::NodeInput* input : inputs)
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + VideoProcessingBaseNode::GetInputs(out + count, capacity - count);
}

void VideoMatchMoveNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    if (auto* renderManager = static_cast<RenderManager*>(rm))
        if (EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, nullptr, nullptr))
        {
            // The element holds plain pointers to this node, so the node must outlive the draw.
            // DrawOverlay casts the callback data straight back to this class, which is why it has
            // to be set to this very type.
            element->m_node = this;
            element->m_callback = &VideoMatchMoveNode::DrawOverlay;
            element->m_callbackData = this;
            // An overlay without geometry or bounds: never culled, casting
            // nothing, drawn in the main pass only.
            element->m_frustumTest = 0;
            element->m_castsShadows = 0;
            (void)element->AddPassTechnique(kOverlayPass, nullptr);
        }
    VideoProcessingBaseNode::SubmitRenderJobs(sceneCtx, rm);
}

void VideoMatchMoveNode::Process(RenderContext&, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour)
{
    if (!inColour)
        return;
    // The tracker's kind is asked for and the answer is not needed: the
    // node reads no track data, and the input passes through.
    Core::BaseNode* source = m_trackedFeatureInput.GetNode(0);
    (void)(source && source->IsAKindOf(kTrackedFeaturePrime));
    outColour = nullptr;
}

// Built once, on the first call. A quarter turn takes (x, y) to (-y, x), so (1, 1) becomes (-1,
// 1). The float cosine of a quarter turn is about -4.4e-8 instead of 0, so coordinates can miss 1
// by a rounding step. The order must match the region's points, since pairs are formed by index.
const VideoMatchMoveNode::PlanePoints& VideoMatchMoveNode::ReferenceRectangle()
{
    static const PlanePoints rectangle = [] {
        const float c = std::cos(std::numbers::pi_v<float> / 2.0f);
        const float s = std::sin(std::numbers::pi_v<float> / 2.0f);
        const float square[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
        PlanePoints points{};
        for (int i = 0; i < 4; ++i)
            points[size_t(i)] = Core::Vector2(square[i][0] * c - square[i][1] * s, square[i][0] * s + square[i][1] * c);
        points[4] = Core::Vector2(0.0f, 0.0f);
        return points;
    }();
    return rectangle;
}

// Both pointers must lead to at least kPlanePoints entries. The output comes first here but last
// in the camera's solve.
bool VideoMatchMoveNode::ComputeHomography(Homography& out, const Core::Vector2* plane, const Core::Vector2* screen)
{
    // Five pairs: the 10 x 9 system the camera's own solve uses.
    return CameraMatchMoveNode::ComputeHomography(plane, screen, kPlanePoints, out);
}

// A homography is known only up to a factor, and this removes it. With fx = fy = 2 and h0 = 2, h4
// = 2, h8 = 4, the rest 0, the columns are (1, 0, 0) and (0, 1, 0), k is 1 and the translation (0,
// 0, 4). Scaled by -2, h8 is -8, s is -1, k is 2, and the translation is again (0, 0, 4).
Core::Matrix VideoMatchMoveNode::PoseFromHomography(const Homography& h, float fx, float fy)
{
    // The sign is chosen so that the plane's centre gets a z of 0 or more in camera space.
    const float s = h[8] < 0.0f ? -1.0f : 1.0f;
    const Core::Vector3 c1(MatchMoveDivide(h[0], fx) * s, MatchMoveDivide(h[3], fy) * s, h[6] * s);
    const Core::Vector3 c2(MatchMoveDivide(h[1], fx) * s, MatchMoveDivide(h[4], fy) * s, h[7] * s);
    // The two columns are made unit length but not perpendicular to each other. With imprecise
    // points the basis is slightly skewed, so its transpose can't stand in for the full inverse
    // taken in MatchMovePlacement.
    const Core::Vector3 r1 = MatchMoveUnit(c1);
    const Core::Vector3 r2 = MatchMoveUnit(c2);
    // The cross product of two unit vectors that aren't quite perpendicular is shorter than 1,
    // hence the second normalisation.
    const Core::Vector3 r3 =
        MatchMoveUnit(Core::Vector3(r1.y * r2.z - r1.z * r2.y, r1.z * r2.x - r1.x * r2.z, r1.x * r2.y - r1.y * r2.x));
    // k is 0 for a degenerate homography: no scale, so no translation.
    const float k = std::fabs((MatchMoveLength(c1) + MatchMoveLength(c2)) / 2.0f);
    const bool scaled = k > 0.0f && std::isfinite(k);
    const Core::Vector3 t = scaled ? Core::Vector3(MatchMoveDivide(h[2], fx) / k * s,
                                                   MatchMoveDivide(h[5], fy) / k * s, h[8] / k * s)
                                   : Core::Vector3(0.0f, 0.0f, 0.0f);
    Core::Matrix pose;
    const Core::Vector3 rows[4] = {r1, r2, r3, MatchMoveFinite(t) ? t : Core::Vector3(0.0f, 0.0f, 0.0f)};
    for (int r = 0; r < 4; ++r)
    {
        // A bad row is zeroed as a whole, so the matrix stays finite but can become singular;
        // MatchMovePlacement tests its inverse for that reason.
        const Core::Vector3 row = MatchMoveFinite(rows[r]) ? rows[r] : Core::Vector3(0.0f, 0.0f, 0.0f);
        pose.m[r][0] = row.x;
        pose.m[r][1] = row.y;
        pose.m[r][2] = row.z;
        pose.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return pose;
}

// Reads the first link and returns a pointer the caller doesn't own, or null when the link is
// empty or holds another kind of node.
Scenegraph::BaseCameraNode* VideoMatchMoveNode::ConnectedCamera() const
{
    Core::BaseNode* node = m_cameraInput.GetNode(0);
    if (!node || !node->IsAKindOf(Scenegraph::BaseCameraNode::m_nodeTypeId))
        return nullptr;
    return dynamic_cast<Scenegraph::BaseCameraNode*>(node);
}

Scenegraph::Region2DNode* VideoMatchMoveNode::ConnectedRegion() const
{
    Core::BaseNode* node = m_planarRegionInput.GetNode(0);
    if (!node || !node->IsAKindOf(Scenegraph::Region2DNode::m_nodeTypeId))
        return nullptr;
    return dynamic_cast<Scenegraph::Region2DNode*>(node);
}

// Solves the first placement from the region, then follows the camera through time by the motion
// of the projected trace points. A true return can come with empty lists, when the first
// homography or its placement fails.
bool VideoMatchMoveNode::BuildOverlay(float time, Overlay& out)
{
    out.m_outline.clear();
    out.m_trace.clear();
    Scenegraph::BaseCameraNode* camera = ConnectedCamera();
    Scenegraph::Region2DNode* region = ConnectedRegion();
    if (!camera || !region)
        return false;
    // The points are refreshed before they are counted and read.
    region->UpdatePoints();
    if (region->GetNumPoints() < kPlanePoints)
        return false;
    // The focal scales and the view used for the outline are those of time 0. They must be read
    // before the loop below, which moves the camera on; fx and fy then serve every step.
    EvaluateCameraAt(*camera, 0.0f);
    const float fx = camera->m_projection.m[0][0];
    const float fy = camera->m_projection.m[1][1];
    Homography running{};
    if (!ComputeHomography(running, ReferenceRectangle().data(), region->GetPoints()))
        return true;
    Core::Matrix placement;
    if (!MatchMovePlacement(running, fx, fy, placement))
        return true;

    const Core::Matrix outlineTransform = camera->m_view * placement;
    Core::Vector3 corners[4];
    for (int i = 0; i < 4; ++i)
        Core::Vector3TransformPoint(corners[i], Core::Vector3(kOutlineCorners[i][0], 0.0f, kOutlineCorners[i][1]),
                                    outlineTransform);
    // The modulo joins the last corner back to the first, closing the square with four segments.
    for (int i = 0; i < 4; ++i)
        out.m_outline.push_back({corners[i], corners[(i + 1) % 4]});

    // The path starts at the placement of time 0. For a time of 0.25 the steps are 0, 0.1 and 0.2,
    // which give at most two segments; a time of 0 gives none.
    Core::Vector3 position = placement.GetTranslation();
    PlanePoints previous{};
    // N = 0, 0.1, 0.2, ... while below the current time; each step from the
    // second on chains the homography between the projected points of the
    // two steps onto the running one.
    for (int32_t step = 0; float(step) * kTraceStep < time; ++step)
    {
        EvaluateCameraAt(*camera, float(step) * kTraceStep);
        const PlanePoints projected = ProjectTracePoints(*camera);
        Homography change{};
        // Step 0 has no earlier points to compare with and just fills the previous set. The last
        // entry must not be 0 because the matrix is divided by it next.
        if (step > 0 && ComputeHomography(change, previous.data(), projected.data()) && change[8] != 0.0f)
        {
            const float last = change[8];
            // The solve returns a matrix of unit length, so an unchanged picture arrives with
            // about 0.577 on the diagonal. Dividing brings that back to 1 and keeps the running
            // product from shrinking with each step.
            for (float& v : change)
                v /= last;
            // The running homography leads from the plane to the earlier picture and the change
            // from there to the current one, so the change stands on the left.
            const Homography next = MatchMoveMultiply(change, running);
            Core::Matrix placed;
            // A step that fails here leaves the running homography and the position alone, and the
            // next accepted segment starts from the last good estimate.
            if (MatchMoveFinite(next.data(), 9) && MatchMovePlacement(next, fx, fy, placed))
            {
                running = next;
                const Core::Vector3 estimate = placed.GetTranslation();
                out.m_trace.push_back({position, estimate});
                position = estimate;
            }
        }
        // Updated for rejected steps as well, so each change spans a single step.
        previous = projected;
    }
    return true;
}

// Returns false on every path, whether or not something was drawn; the lines go straight to the
// device's draw context.
bool VideoMatchMoveNode::DrawOverlay(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*, int32_t,
                                     BaseShader*)
{
    auto* node = static_cast<VideoMatchMoveNode*>(data);
    RenderServices* services = ctx.Services();
    Overlay overlay;
    if (!node || !services || !node->BuildOverlay(ctx.m_time, overlay))
        return false;
    Core::BaseDrawContext* draw = services->Device().GetDrawContext();
    if (!draw)
        return false;
    // The points are already placed, so no further transform applies. The projection is that of
    // the context being drawn, not of the connected camera.
    draw->m_transform.SetIdentity();
    draw->m_projection = ctx.m_viewProjection;
    if (!overlay.m_outline.empty())
        draw->DrawLines3D(overlay.m_outline.data(), int32_t(overlay.m_outline.size()),
                          Core::Colour(0.5f, 0.5f, 0.5f, 0.8f));
    if (!overlay.m_trace.empty())
        draw->DrawLines3D(overlay.m_trace.data(), int32_t(overlay.m_trace.size()),
                          Core::Colour(1.0f, 0.5f, 0.3f, 1.0f));
    return false;
}

} // namespace Halvenmark::Fwd
