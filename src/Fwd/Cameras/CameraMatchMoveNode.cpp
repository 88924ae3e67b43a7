/*
 * Solves a camera view from two homographies. Solve refreshes the one from the ground square to
 * the marked region, folds the tracker's newest motion into the accumulated one, and
 * ComputeSolvedView multiplies the two and decomposes the product into m_solvedView. The result
 * reaches the camera's matrices at the next UpdateWorldTransform or BuildProjection, which both
 * run the base class first and then put the solved view over its result. A step that fails leaves
 * the last good homography or view in place, so the camera holds still instead of jumping.
 */
#include "Fwd/Cameras/CameraMatchMoveNode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "Core/Math/DenseMatrix.h"
#include "Fwd/Video/VideoTrackFeaturesNode.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Objects/Region2DNode.h"

namespace Halvenmark::Fwd {

namespace {

using Homography = CameraMatchMoveNode::Homography;

// With column vectors the right-hand factor acts first: Multiply(a, b) maps a point by b and then
// by a. The products below depend on that order.
Homography Multiply(const Homography& a, const Homography& b)
{
    Homography out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
    return out;
}

bool IsFinite(const float* values, int count)
{
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

// By the adjugate over the determinant; false for a singular matrix.
bool Invert(const Homography& m, Homography& out)
{
    // The cofactors are already transposed, so dividing by the determinant gives the inverse
    // directly. That is why the determinant, expanded along the first row of m, takes entries 0, 3
    // and 6.
    const Homography adjugate = {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    const float determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
    if (determinant == 0.0f || !std::isfinite(determinant))
        return false;
    for (int i = 0; i < 9; ++i)
        out[i] = adjugate[i] / determinant;
    // A tiny determinant passes the test above and can still overflow the division.
    return IsFinite(out.data(), 9);
}

// Divides by h8; false when that is 0 or the result is not finite.
bool DivideByLast(Homography& h)
{
    if (h[8] == 0.0f)
        return false;
    const float last = h[8];
    for (float& v : h)
        v /= last;
    return IsFinite(h.data(), 9);
}

Core::Vector2 Apply(const Homography& h, const Core::Vector2& p)
{
    // The perspective divisor. For a point on the line that maps to infinity it is 0 and the
    // result is not finite; CountOutliers is written to cope with that.
    const float w = h[6] * p.x + h[7] * p.y + h[8];
    return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

float Distance(const Core::Vector2& a, const Core::Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

Core::Vector3 Normalised(const Core::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged, not as NaN.
    return length == 0.0f ? v : Core::Vector3(v.x / length, v.y / length, v.z / length);
}

Core::Vector3 Cross(const Core::Vector3& a, const Core::Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const Core::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Core::Matrix QuarterTurnAboutX()
{
    Core::Matrix rotation;
    rotation.SetRotationX(std::numbers::pi_v<float> / 2.0f);
    return rotation;
}

} // namespace

CameraMatchMoveNode::CameraMatchMoveNode()
{
    m_trackedFeatureInput.AddAllowedNodeType(VideoTrackFeaturesNode::m_nodeTypeId);
    m_planarRegionInput.AddAllowedNodeType(Scenegraph::Region2DNode::m_nodeTypeId);
}

CameraMatchMoveNode::~CameraMatchMoveNode() = default;

int32_t CameraMatchMoveNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_trackedFeatureInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_planarRegionInput);
    // The base class writes behind the two inputs above, into what is left of the array, so this
    // node's own inputs come first.
    return count + CameraNode::GetInputs(out + count, capacity - count);
}

void CameraMatchMoveNode::UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent)
{
    CameraNode::UpdateWorldTransform(ctx, parent);
    TakeSolvedView();
}

void CameraMatchMoveNode::BuildProjection(float aspect)
{
    CameraNode::BuildProjection(aspect);
    TakeSolvedView();
}

// World matrix and view are replaced together, so both describe the same solved camera. It has to
// run after the base class call, which would otherwise have the last word.
void CameraMatchMoveNode::TakeSolvedView()
{
    Scenegraph::InverseOrIdentity(m_worldMatrix, m_solvedView);
    m_view = m_solvedView;
}

// Both inputs are optional: without a usable region or tracker the stored homography, identity at
// first, is used as it stands. The view is recomputed in either case, so a changed lens shows even
// when nothing new was tracked.
void CameraMatchMoveNode::Solve(const Scenegraph::TransformState& ctx)
{
    // The start of the timeline (a loop or a rewind) starts the tracking again.
    if (ctx.m_time < 0.01f)
    {
        // The region's homography is kept here; the region is read again below on each solve
        // anyway.
        m_trackHomography = kIdentity;
        m_lastFrameIndex = -1;
    }
    Core::BaseNode* regionNode = m_planarRegionInput.GetNode(0);
    if (regionNode && regionNode->IsAKindOf(Scenegraph::Region2DNode::m_nodeTypeId))
        if (auto* region = dynamic_cast<Scenegraph::Region2DNode*>(regionNode))
        {
            region->UpdatePoints();
            if (region->GetNumPoints() > 3)
                ComputeRegionHomography(*region);
        }
    // Another node may carry the tracker's type code without its history.
    Core::BaseNode* trackerNode = m_trackedFeatureInput.GetNode(0);
    if (trackerNode && trackerNode->IsAKindOf(VideoTrackFeaturesNode::m_nodeTypeId))
        if (auto* tracker = dynamic_cast<VideoTrackFeaturesNode*>(trackerNode))
        {
            // Asks the tracker to keep its history. Until that holds two frames, FoldNewFrames
            // returns at once.
            tracker->m_recordHistory = 1;
            FoldNewFrames(*tracker);
        }
    ComputeSolvedView();
}

void CameraMatchMoveNode::FoldNewFrames(VideoTrackFeaturesNode& tracker)
{
    const int32_t frames = static_cast<int32_t>(tracker.m_pointHistory.size());
    // Motion needs two frames, a homography four points, and there must be a frame not yet folded
    // in: with 8 frames, a last index of 7 means nothing is new.
    if (frames <= 1 || tracker.GetFeatureCount() < 4 || m_lastFrameIndex >= frames - 1)
        return;
    if (m_lastFrameIndex < 0)
        m_lastFrameIndex = 0;
    // Goes from the last folded frame straight to the newest, in one step: after frame 3 and with
    // 10 frames recorded, it compares frame 3 with frame 9.
    const VideoTrackFeaturesNode::PointSnapshot& a = tracker.m_pointHistory[m_lastFrameIndex];
    const VideoTrackFeaturesNode::PointSnapshot& b = tracker.m_pointHistory[frames - 1];
    // The first frame's count can exceed what a later frame holds.
    const int32_t n = std::min({tracker.GetFeatureCount(), a.count, static_cast<int32_t>(a.points.size()), b.count,
                                static_cast<int32_t>(b.points.size())});

    Homography best = kIdentity;
    int32_t bestScore = INT_MAX;
    // The seeds 0, 9, 18 and so on, taken modulo 100, run through all starts from 0 to 99 once,
    // since 9 and 100 share no factor. Nothing is random, so the same frames give the same
    // homography.
    for (int32_t seed = 0; seed < kSamples * 9; seed += 9)
    {
        int32_t indices[4];
        if (!PickSamplePoints(b.points.data(), n, seed % kSamples, indices))
            continue;
        Core::Vector2 p[4], q[4];
        for (int i = 0; i < 4; ++i)
        {
            p[i] = a.points[indices[i]];
            q[i] = b.points[indices[i]];
        }
        // Both point sets are normalised on their own, which keeps the equation system well
        // conditioned when coordinates are small or far from the origin.
        const Homography t1 = NormalisePoints(p), t2 = NormalisePoints(q);
        Homography t2Inverse;
        // Four points on one spot have no normalising transform.
        if (!IsFinite(t1.data(), 9) || !Invert(t2, t2Inverse))
            continue;
        Core::Vector2 pn[4], qn[4];
        for (int i = 0; i < 4; ++i)
        {
            pn[i] = Apply(t1, p[i]);
            qn[i] = Apply(t2, q[i]);
        }
        Homography hn;
        if (!ComputeHomography(pn, qn, 4, hn))
            continue;
        // Undoes the normalising, read from the right: t1 normalises a point of frame a, hn maps
        // it, and t2Inverse brings it back to the coordinates of frame b.
        Homography h = Multiply(Multiply(t2Inverse, hn), t1);
        if (!DivideByLast(h))
            continue;
        // The four sampled points produced h, but all n points judge it, so a sample containing a
        // badly tracked point loses to one that fits the rest.
        const int32_t score = CountOutliers(a.points.data(), b.points.data(), n, h);
        // Equal later scores never replace the first.
        if (score < bestScore)
        {
            bestScore = score;
            best = h;
        }
    }
    // Without a usable sample the frames wait: the next solve tries again
    // from the last frame folded in.
    if (bestScore == INT_MAX)
        return;
    // The new step goes on the left because it acts after the motion gathered so far. Dividing by
    // h8 keeps the scale from drifting over many frames.
    Homography accumulated = Multiply(best, m_trackHomography);
    if (DivideByLast(accumulated))
        m_trackHomography = accumulated;
    m_lastFrameIndex = frames - 1;
}

bool CameraMatchMoveNode::ComputeRegionHomography(const Scenegraph::Region2DNode& region)
{
    // The ground-plane corners and centre (x, 0, z) seen from above: (x, -z).
    static const Core::Vector2 kModel[5] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {0, 0}};
    if (region.GetNumPoints() < 4)
        return false;
    // The region's points must come in the order of kModel. Four points use the corners, a fifth
    // is matched with the centre, and further ones are ignored.
    const int32_t count = std::min(region.GetNumPoints(), 5);
    Homography h;
    if (!ComputeHomography(kModel, region.GetPoints(), count, h))
        return false;
    m_regionHomography = h;
    return true;
}

void CameraMatchMoveNode::ComputeSolvedView()
{
    // The region's homography takes the model square into the image, then the tracked motion moves
    // it there. The focal lengths in the next step are those of the projection last built.
    const Homography g = Multiply(m_trackHomography, m_regionHomography);
    const Core::Matrix pose = PoseFromHomography(g, m_projection.m[0][0], m_projection.m[1][1]);
    // On the left, so it acts first on row vectors: it turns the ground plane into the plane the
    // homography was modelled on.
    const Core::Matrix view = QuarterTurnAboutX() * pose;
    // A degenerate homography or lens would spread non-finite values into
    // every later frame: the last good view stays.
    if (IsFinite(&view.m[0][0], 16))
        m_solvedView = view;
}

bool CameraMatchMoveNode::ComputeHomography(const Core::Vector2* source, const Core::Vector2* destination,
                                            int32_t count, Homography& out)
{
    if (count <= 0 || !source || !destination)
        return false;
    // Four pairs fill eight rows, yet the matrix gets nine, so it is never wider than tall. Five
    // pairs need ten.
    Core::DenseMatrix a(std::max(2 * count, 9), 9);
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = source[i].x, y = source[i].y, u = destination[i].x, v = destination[i].y;
        // Multiplying u = (h0 x + h1 y + h2) / (h6 x + h7 y + h8) out gives an equation linear in
        // h. The pair (1, 1) to (2, 3) gives 1, 1, 1, 0, 0, 0, -2, -2, -2 here and 0, 0, 0, 1, 1,
        // 1, -3, -3, -3 below.
        const float rowU[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, -u};
        const float rowV[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, -v};
        for (int c = 0; c < 9; ++c)
        {
            a.Set(2 * i, c, rowU[c]);
            a.Set(2 * i + 1, c, rowV[c]);
        }
    }
    Core::DenseMatrix d = Core::DenseMatrix::CreateDiagonal(), u, v;
    if (!Core::SingularValueDecomposition(a, d, u, v))
        return false;
    // The right singular vector of the smallest singular value (the last
    // column when they come sorted, as they do).
    int smallest = 8;
    for (int c = 0; c < 9; ++c)
        if (d.GetDiagonal(c) < d.GetDiagonal(smallest))
            smallest = c;
    float length = 0.0f;
    for (int r = 0; r < 9; ++r)
        length += v.Get(r, smallest) * v.Get(r, smallest);
    length = std::sqrt(length);
    if (length == 0.0f)
        return false;
    for (int r = 0; r < 9; ++r)
        out[r] = v.Get(r, smallest) / length;
    return IsFinite(out.data(), 9);
}

// Greedy: starting from one point, each pass adds the first later point, wrapping round, that lies
// further than the spacing from all chosen ones. A pass that finds none relaxes the spacing by
// 0.7, through 0.4, 0.28, 0.196, 0.137, 0.096 and 0.067; the next value ends the search.
bool CameraMatchMoveNode::PickSamplePoints(const Core::Vector2* points, int32_t n, int32_t start, int32_t out[4])
{
    int32_t chosen = 0;
    float spacing = 0.4f;
    // With fewer than two points nothing is chosen, which also avoids the remainder by zero, and
    // the loop runs out to false.
    if (n >= 2)
        out[chosen++] = start % n;
    while (spacing > 0.05f)
    {
        bool found = false;
        for (int32_t j = 1; n >= 2 && j < n && !found; ++j)
        {
            const int32_t candidate = (start + j) % n;
            float nearest = INFINITY;
            // A point already chosen counts as distance 0, so it cannot be taken twice.
            for (int32_t k = 0; k < chosen; ++k)
                nearest = std::min(nearest, out[k] == candidate ? 0.0f : Distance(points[candidate], points[out[k]]));
            if (nearest > spacing)
            {
                out[chosen++] = candidate;
                found = true;
            }
        }
        if (chosen == 4)
            return true;
        if (!found)
            spacing *= 0.7f;
    }
    return false;
}

CameraMatchMoveNode::Homography CameraMatchMoveNode::NormalisePoints(const Core::Vector2 points[4])
{
    Core::Vector2 centroid(0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
    {
        centroid.x += points[i].x / 4.0f;
        centroid.y += points[i].y / 4.0f;
    }
    float meanDistance = 0.0f;
    for (int i = 0; i < 4; ++i)
        meanDistance += Distance(points[i], centroid) / 4.0f;
    // For the corners of a square from 0 to 2 the centroid is (1, 1), the mean distance sqrt 2 and
    // k is 1. Coinciding points make k infinite, which FoldNewFrames rejects.
    const float k = std::numbers::sqrt2_v<float> / meanDistance;
    return {k, 0, -k * centroid.x, 0, k, -k * centroid.y, 0, 0, 1};
}

int32_t CameraMatchMoveNode::CountOutliers(const Core::Vector2* a, const Core::Vector2* b, int32_t n,
                                           const Homography& h)
{
    int32_t outliers = 0;
    for (int32_t i = 0; i < n; ++i)
        // Written so that a point mapped to infinity counts.
        if (!(Distance(Apply(h, a[i]), b[i]) <= kOutlierDistance))
            ++outliers;
    return outliers;
}

Core::Matrix CameraMatchMoveNode::PoseFromHomography(const Homography& g, float fx, float fy)
{
    // A homography has no sign of its own. This picks the one that puts the model's origin in
    // front of the camera, so g and -g give the same pose.
    const float sign = g[8] < 0.0f ? -1.0f : 1.0f;
    // Columns one and two of g, freed of the focal lengths, are the model's x and y axes in camera
    // space, up to a common scale.
    Core::Vector3 a(sign * g[0] / fx, sign * g[3] / fy, sign * g[6]);
    Core::Vector3 b(sign * g[1] / fx, sign * g[4] / fy, sign * g[7]);
    const float lengthA = Length(a), lengthB = Length(b);
    a = Normalised(a);
    b = Normalised(b);
    const Core::Vector3 c = Normalised(Cross(a, b));
    // Noise leaves a and b not quite perpendicular. Two cross products rebuild b at right angles
    // to a, which keeps its direction.
    const Core::Vector3 bOrthogonal = Normalised(Cross(c, a));
    const Core::Vector3 cOrthogonal = Normalised(Cross(a, bOrthogonal));
    // True axes have length one, so their mean length is the unknown scale. A diagonal g of 2, 2,
    // 4 with both focal lengths 2 gives a scale of 1 and an origin 4 units ahead.
    float scale = std::fabs((lengthA + lengthB) / 2.0f);
    if (scale == 0.0f)
        scale = 1.0f;
    Core::Matrix pose;
    const Core::Vector3 rows[3] = {a, bOrthogonal, cOrthogonal};
    for (int r = 0; r < 3; ++r)
    {
        pose.m[r][0] = rows[r].x;
        pose.m[r][1] = rows[r].y;
        pose.m[r][2] = rows[r].z;
        pose.m[r][3] = 0.0f;
    }
    pose.m[3][0] = sign * g[2] / fx / scale;
    pose.m[3][1] = sign * g[5] / fy / scale;
    pose.m[3][2] = sign * g[8] / scale;
    pose.m[3][3] = 1.0f;
    return pose;
}

} // namespace Halvenmark::Fwd
