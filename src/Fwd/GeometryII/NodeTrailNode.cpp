/*
 * Records the world path of a source node as a list of points in a GPU buffer and can draw that
 * list as lines. SubmitRenderJobs drives it: UpdateTrail handles a reset, finds the source
 * position, then appends a point or moves the open end through compute techniques of the effect in
 * m_shader. The CPU holds just the last two appended positions, the bounds, the point count and
 * one time stamp a point, so a change in the length of the GPU list has to be mirrored in
 * m_pointCount and m_pointTimes. Storage is leased on demand, again after a reset, and pruning
 * swaps in a second buffer.
 */
#include "Fwd/GeometryII/NodeTrailNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Geometry/ParentToVertexNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
// Binary data, passed on together with its size because raw bytes carry no end mark.
extern const uint8_t* const kNodeTrailShader;
extern const size_t kNodeTrailShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kTrailShaderKey = "NodeTrailNode/defaultShader";
// Start value of the empty bounds, which are inverted: minimum above maximum.
constexpr float kTrailFloatMax = std::numeric_limits<float>::max();
// Two lines closer than this are taken to cross.
constexpr float kTrailCrossingDistance = 0.001f;
// Weights of the tangents at the last point, from the two segments around it.
constexpr float kTrailOutgoingBack = 1.18516302f;
constexpr float kTrailOutgoingAhead = 0.300762951f;
constexpr float kTrailIncoming = 0.597036958f;
// Splits kCapacity into the thread groups of the prune pass, 65536 / 64 = 1024. It has to divide
// evenly, or the dispatch would leave out the end of the list.
constexpr uint32_t kTrailPruneGroupSize = 64;
const Core::Vector4 kTrailConeColour(1.0f, 0.7f, 1.0f, 1.0f);

// v / |v|, a zero vector staying zero.
Core::Vector3 TrailNormalise(const Core::Vector3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v / length : Core::Vector3();
}

// Whether the lines a + s u and b + t w come within the crossing distance
// at parameters inside (0, range) on either of them.
bool TrailLinesCross(const Core::Vector3& a, const Core::Vector3& u, const Core::Vector3& b, const Core::Vector3& w,
                float range)
{
    // The nearest points of two lines satisfy two linear equations in s and t, solved here through
    // the determinant q. Example: a = (0, 0, 0), u = (0, 1, 0), b = (1, 0.5, 0), w = (1, 0, 0)
    // give along = 1, across = 0.5 and q = 1, so s = 0.5 and t = -1. With range 1 they count as
    // crossing, since s alone is inside.
    const Core::Vector3 between = b - a;
    const float along = Core::Vector3Dot(between, w);
    const float across = Core::Vector3Dot(between, u);
    const float uw = Core::Vector3Dot(u, w);
    const float uu = Core::Vector3Dot(u, u);
    const float ww = Core::Vector3Dot(w, w);
    const float q = uu * ww - uw * uw;
    // Zero for parallel lines or a zero direction, which have no single nearest pair; the
    // divisions below would have no finite result.
    if (q == 0.0f)
        return false;
    const float s = (across * ww - along * uw) / q;
    const float t = (across * uw - along * uu) / q;
    const bool inRange = (t > 0.0f && t < range) || (s > 0.0f && s < range);
    // A range of zero or less admits no parameter, so a spline of zero width never counts as
    // crossing.
    return inRange && ((a + u * s) - (b + w * t)).Length() < kTrailCrossingDistance;
}

bool TrailHasTechnique(BaseShader* shader, const char* name)
{
    return shader && shader->GetTechniqueByName(name) != nullptr;
}

// The recording passes check for their technique beforehand and so ignore this result.
bool TrailSelectTechnique(BaseShader& shader, const char* name)
{
    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(name);
    return technique && shader.SetTechnique(technique);
}

} // namespace

NodeTrailNode::NodeTrailNode()
    : m_boundsMin(kTrailFloatMax, kTrailFloatMax, kTrailFloatMax),
      m_boundsMax(-kTrailFloatMax, -kTrailFloatMax, -kTrailFloatMax)
{
    TakeDefaultShader();
    m_lineGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_lineGeometry->m_topology = GeometryTopology::kLineList;
    // Starting counts only: SubmitLineStrip sets both from the current number of points before it
    // adds its element.
    m_lineGeometry->m_vertexCount = kCapacity;
    m_lineGeometry->m_primitiveCount = kCapacity;
    for (int i = 0; i < 3; ++i)
    {
        m_lineGeometry->m_bounds[i] = -1.0f;
        m_lineGeometry->m_bounds[i + 3] = 1.0f;
    }
}

NodeTrailNode::~NodeTrailNode()
{
    m_pointBuffer.Reset();
    m_defaultShader.Reset();
    m_lineGeometry = nullptr;
}

void NodeTrailNode::TakeDefaultShader()
{
    if (!m_defaultShader)
        m_defaultShader = RenderServices::CurrentBuiltInEffect(kTrailShaderKey, EmbeddedEffectBlob::kNodeTrailShader,
                                                               EmbeddedEffectBlob::kNodeTrailShaderSize);
}

int32_t NodeTrailNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_trailSource);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t NodeTrailNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_splineRadiusScale);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_resetTime);
    return count;
}

void NodeTrailNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    // Cleared before the early return, so an emptied trail does not leave its last box behind.
    m_boundingBoxRenderer.ClearDraws();
    if (m_pointCount <= 0)
        return;
    // The points are in world space: the node's own matrix does not apply.
    const float bounds[6] = {m_boundsMin.x, m_boundsMin.y, m_boundsMin.z, m_boundsMax.x, m_boundsMax.y, m_boundsMax.z};
    m_boundingBoxRenderer.DrawBounds(ctx, bounds, Core::Matrix());
}

// The stamp array stays allocated and is zeroed, while the buffer is given up and leased anew by
// EnsurePointStorage. m_previousResetValue is left alone, as UpdateTrail uses it to detect the
// next rise.
void NodeTrailNode::ResetTrail()
{
    m_clock = 0.0;
    m_pointBuffer.Reset();
    m_lastPoint = Core::Vector3();
    m_previousPoint = Core::Vector3();
    m_up = Core::Vector3(0.0f, 1.0f, 0.0f);
    m_pointCount = 0;
    m_boundsMin = Core::Vector3(kTrailFloatMax, kTrailFloatMax, kTrailFloatMax);
    m_boundsMax = Core::Vector3(-kTrailFloatMax, -kTrailFloatMax, -kTrailFloatMax);
    if (m_pointTimes)
        std::fill(m_pointTimes.get(), m_pointTimes.get() + kCapacity, 0.0f);
}

// Needs ascending stamps, which recording provides because m_clock never runs backwards between
// resets. Example: stamps 0, 0.1, 0.2 and time 0.15 give lo = 0 and hi = 2, and the scan returns
// 1.
int32_t NodeTrailNode::FindPointBeforeTime(float time) const
{
    const int32_t n = m_pointCount;
    const float* stamps = m_pointTimes.get();
    if (n <= 1 || !stamps || time <= stamps[0])
        return 0;
    if (time >= stamps[n - 1])
        return n - 1;
    int32_t lo = 0;
    int32_t hi = n - 1;
    // Halving keeps stamps[lo] <= time < stamps[hi]. The short remainder is scanned in order, so
    // among equal stamps the last index wins.
    while (hi - lo > 10)
    {
        const int32_t mid = (lo + hi) / 2;
        if (stamps[mid] > time)
            hi = mid;
        else
            lo = mid;
    }
    int32_t found = lo;
    for (int32_t k = lo; k <= hi; ++k)
        if (stamps[k] <= time)
            found = k;
    return found;
}

// ---------------------------------------------------------------- Recording

bool NodeTrailNode::EnsurePointStorage()
{
    if (!m_pointBuffer)
    {
        D3D11::RenderTargetCache* cache = RenderCache();
        Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
        if (!cache || !context)
            return false;
        m_pointBuffer = cache->LeaseStructuredBuffer(kCapacity, kRecordSize, false, false);
        if (!m_pointBuffer)
            return false;
        const uint32_t zero[4] = {0, 0, 0, 0};
        context->ClearUnorderedAccessViewUint(m_pointBuffer->m_unorderedAccessView.Get(), zero);
        // A fresh buffer holds no points, so the count has to start over with it.
        m_pointCount = 0;
    }
    if (!m_pointTimes)
    {
        m_pointTimes = std::make_unique<float[]>(kCapacity);
        std::fill(m_pointTimes.get(), m_pointTimes.get() + kCapacity, 0.0f);
    }
    return true;
}

Core::Vector3 NodeTrailNode::SourcePosition() const
{
    // The traversal has brought the source's world matrix up to date for
    // this frame before any node submits its draws.
    auto* source = dynamic_cast<Scenegraph::BaseNode*>(m_trailSource.GetNode(0));
    // Without a source the trail follows the node itself.
    return source ? source->m_worldMatrix.GetTranslation() : m_worldMatrix.GetTranslation();
}

// Decides about new points only: after a refusal UpdateTrail can still move the open end of a list
// that has points.
bool NodeTrailNode::SourceAllowsAppend() const
{
    Core::BaseNode* source = m_trailSource.GetNode(0);
    if (!source)
        return true;
    if (!source->m_enabled)
        return false;
    // The reset threshold also serves as the on/off cut here: an activity of 0.5 still appends,
    // 0.49 does not.
    if (auto* vertex = AsKind<ParentToVertexNode>(source))
        return vertex->m_vertexActive.GetCurrentValue() >= kResetThreshold;
    return true;
}

void NodeTrailNode::UpdateTrail(RenderContext& ctx)
{
    // m_shader is a plain pointer; the fallback effect is kept alive by m_defaultShader.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    // Resets on the rise through the threshold: values 0, 1, 1 over three frames empty the trail
    // once, in the second. Testing the level alone would empty it in each frame the value stays
    // high.
    const float resetValue = m_resetTime.GetCurrentValue();
    if (resetValue >= kResetThreshold && m_previousResetValue < kResetThreshold)
        ResetTrail();
    m_previousResetValue = resetValue;

    const float dt = ctx.m_timeStep;
    const Core::Vector3 p = SourcePosition();
    // Comes after the reset, which gives the buffer back, so that recording can resume in the same
    // frame.
    if (!EnsurePointStorage())
        return;

    // The first point needs no running time, so a trail started while time stands still gets its
    // beginning.
    bool append = (dt > 0.0f || m_pointCount == 0) && SourceAllowsAppend();
    if (append && m_pointCount > 0 && (p - m_lastPoint).Length() < kMinimumStep)
        append = false;
    // A user's effect without pruning fills the list: it stops growing at
    // its capacity and only the open end follows.
    if (m_pointCount >= static_cast<int32_t>(kCapacity))
        append = false;

    // With dt at zero the open end still follows a moved source; with a negative dt an existing
    // list is left as it is.
    if (append)
        AppendPoint(ctx, p);
    else if (m_pointCount > 0 && dt >= 0.0f)
        UpdateOpenEnd(ctx, p);
    // Advances after recording, so the first point after a reset is stamped 0. Dropping negative
    // steps keeps the stamps ascending for FindPointBeforeTime.
    m_clock += std::max(static_cast<double>(dt), 0.0);
}

void NodeTrailNode::GrowBounds(const Core::Vector3& p)
{
    // The first point replaces the bounds outright, whatever they held.
    if (m_pointCount == 0)
        m_boundsMin = m_boundsMax = p;
    else
    {
        m_boundsMin = Core::Vector3(std::min(m_boundsMin.x, p.x), std::min(m_boundsMin.y, p.y),
                                    std::min(m_boundsMin.z, p.z));
        m_boundsMax = Core::Vector3(std::max(m_boundsMax.x, p.x), std::max(m_boundsMax.y, p.y),
                                    std::max(m_boundsMax.z, p.z));
    }
    m_storedBounds = Core::BoundingBox(m_boundsMin, m_boundsMax);
}

Core::Vector3 NodeTrailNode::NextUpVector(const Core::Vector3& p) const
{
    const Core::Vector3& l = m_lastPoint;
    const Core::Vector3& u = m_up;
    const float h = 0.5f * m_splineRadiusScale.GetCurrentValue();
    // The old up made perpendicular to the new direction.
    const Core::Vector3 d = TrailNormalise(p - l);
    // Example: with the old up (0, 1, 0) and d = (0.707, 0.707, 0), s is (0, 0, -1) and the new up
    // (-0.707, 0.707, 0), tilted back just enough to be perpendicular to d.
    const Core::Vector3 s = TrailNormalise(Core::Vector3Cross(u, d));
    Core::Vector3 up = TrailNormalise(Core::Vector3Cross(d, s));
    // Where the new up would cross the old one within half the width, the
    // ribbon would fold: point it at the old edge instead.
    const Core::Vector3 m = TrailNormalise(l + u * h - p);
    // Negated because it replaces an up vector: its opposite, the lower side of the ribbon at p,
    // then aims at the old lower edge.
    const Core::Vector3 n = -TrailNormalise(l - u * h - p);
    // Both directions have unit length, so the parameters are distances along the edges and h
    // limits them to half the width. The second test does the same for the lower side and
    // overrides the first when both hit.
    if (TrailLinesCross(l, u, p, up, h))
        up = m;
    if (TrailLinesCross(l, -u, p, -up, h))
        up = n;
    return up;
}

void NodeTrailNode::AppendPoint(RenderContext& ctx, const Core::Vector3& p)
{
    // Has to run before the count goes up, because GrowBounds recognises the first point by a
    // count of zero.
    GrowBounds(p);
    BaseShader* shader = m_shader;
    if (!TrailHasTechnique(shader, "AppendPoint"))
        return;
    const Core::Vector3 l = m_lastPoint;
    const Core::Vector3 l2 = m_previousPoint;
    // Reads m_lastPoint and the old m_up, so it has to come before m_lastPoint moves on. The first
    // point keeps the up vector it finds.
    if (m_pointCount > 0)
        m_up = NextUpVector(p);
    // For equal steps d before and after the last point, outgoing is (1.18516302 + 0.300762951) /
    // 2 = 0.743 d and incoming 0.597 d.
    const Core::Vector3 outgoing = ((l - l2) * kTrailOutgoingBack + (p - l) * kTrailOutgoingAhead) * 0.5f;
    const Core::Vector3 incoming = ((l - l2) + (p - l)) * (0.5f * kTrailIncoming);
    const float radiusScale = m_splineRadiusScale.GetCurrentValue();

    TrailSelectTechnique(*shader, "AppendPoint");
    shader->SetStructuredBufferParam("RWSPLINEBUFFER", m_pointBuffer.Get());
    shader->SetParam("NEWPOINT", p);
    shader->SetParam("NEWUP", m_up);
    shader->SetFloatParam("NEWPOINTTIME", static_cast<float>(m_clock));
    // The count before the append is also the index of the new record.
    shader->SetIntParam("NEWPOINTINDEX", m_pointCount);
    shader->SetFloatParam("NEWRADIUSSCALE", radiusScale);
    shader->SetIntParam("NUMPOINTS", m_pointCount);
    shader->SetParam("NEWOUTGOINGTANGENT", outgoing);
    shader->SetParam("NEWINCOMINGTANGENT", incoming);
    shader->Dispatch(ctx, 1, 1, 1);
    // Unbound because D3D11 does not let a buffer be bound for writing and reading at once, and
    // the prune and line passes read this one as SPLINEBUFFER.
    shader->SetStructuredBufferParam("RWSPLINEBUFFER", nullptr);

    // Within the array because UpdateTrail stops appending at kCapacity.
    m_pointTimes[m_pointCount] = static_cast<float>(m_clock);
    ++m_pointCount;
    m_previousPoint = l;
    m_lastPoint = p;
    if (m_pointCount >= kPruneThreshold && TrailHasTechnique(shader, "PrunePoints"))
        PrunePoints(ctx);
}

// Drops the oldest kPruneCount points: at 64512 points the count falls to 63488, so the next prune
// is due 1024 appends later. If no buffer can be leased the list stays whole, and the next append
// tries again while there is room.
void NodeTrailNode::PrunePoints(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!cache || !context)
        return;
    // The pass reads the old list and writes the shortened one, which takes two buffers.
    D3D11::StructuredBufferLease pruned = cache->LeaseStructuredBuffer(kCapacity, kRecordSize, false, false);
    if (!pruned)
        return;
    const uint32_t zero[4] = {0, 0, 0, 0};
    context->ClearUnorderedAccessViewUint(pruned->m_unorderedAccessView.Get(), zero);
    BaseShader& shader = *m_shader;
    TrailSelectTechnique(shader, "PrunePoints");
    shader.SetIntParam("NUMPRUNEPOINTS", kPruneCount);
    shader.SetStructuredBufferParam("SPLINEBUFFER", m_pointBuffer.Get());
    shader.SetStructuredBufferParam("RWSPLINEBUFFER", pruned.Get());
    shader.SetIntParam("NUMPOINTS", m_pointCount);
    shader.Dispatch(ctx, kCapacity / kTrailPruneGroupSize, 1, 1);
    shader.SetStructuredBufferParam("SPLINEBUFFER", nullptr);
    shader.SetStructuredBufferParam("RWSPLINEBUFFER", nullptr);
    // The old list goes back to the cache as the new one takes its place.
    m_pointBuffer = std::move(pruned);
    // Shifts the stamps by the count given to the shader, so stamp 1024 becomes stamp 0 and
    // indices agree with the GPU list. The ranges overlap, which std::copy allows when the
    // destination starts before the source.
    std::copy(m_pointTimes.get() + kPruneCount, m_pointTimes.get() + m_pointCount, m_pointTimes.get());
    m_pointCount -= kPruneCount;
}

void NodeTrailNode::UpdateOpenEnd(RenderContext& ctx, const Core::Vector3& p)
{
    BaseShader* shader = m_shader;
    if (!TrailHasTechnique(shader, "UpdatePoint"))
        return;
    TrailSelectTechnique(*shader, "UpdatePoint");
    shader->SetStructuredBufferParam("RWSPLINEBUFFER", m_pointBuffer.Get());
    shader->SetParam("NEWPOINT", p);
    shader->SetFloatParam("NEWPOINTTIME", static_cast<float>(m_clock));
    shader->SetIntParam("NEWPOINTINDEX", m_pointCount - 1);
    shader->SetFloatParam("NEWRADIUSSCALE", m_splineRadiusScale.GetCurrentValue());
    shader->SetIntParam("NUMPOINTS", m_pointCount);
    shader->Dispatch(ctx, 1, 1, 1);
    shader->SetStructuredBufferParam("RWSPLINEBUFFER", nullptr);
}

// ---------------------------------------------------------------- Draw

void NodeTrailNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    TakeDefaultShader();
    if (!m_enabled || !m_defaultShader || !m_lineGeometry)
        return;
    // Runs even when the line strip is hidden, because the point list is also available through
    // GetPointBuffer.
    UpdateTrail(ctx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!manager)
        manager = ctx.m_renderManager;
    if (manager && m_showSpline && m_pointBuffer && m_pointCount >= 3)
        SubmitLineStrip(ctx, *manager);
}

void NodeTrailNode::SubmitLineStrip(RenderContext& ctx, RenderManager& manager)
{
    // The points are in world space.
    ctx.m_worldMatrix = Core::Matrix();
    ctx.m_prevWorldMatrix = Core::Matrix();
    ctx.UpdateWorldMatrices();
    // Exactly the n - 1 segments: the draw has no vertex streams, so its
    // vertex count is what bounds it.
    const auto segments = static_cast<uint32_t>(m_pointCount - 1);
    // Five points make 4 lines and, as a line list takes two vertices a line, 8 vertices.
    m_lineGeometry->m_primitiveCount = segments;
    m_lineGeometry->m_vertexCount = 2 * segments;
    EffectRenderElement* element = manager.AddEffectRenderElement(ctx, m_lineGeometry.Get(), m_defaultShader.Get());
    if (!element)
        return;
    element->m_node = this;
    element->m_alphaMode = 2;
    element->m_transparent = 1;
    element->m_castsShadows = 0;
    element->AddFloat4Parameter("CONECOLOUR", kTrailConeColour);
    // Taken after UpdateTrail, so a prune in this frame has already put the new buffer in place.
    element->AddStructuredBufferParameter("SPLINEBUFFER", m_pointBuffer.Get());
    element->AddIntParameter("NUMPOINTS", m_pointCount);
    element->m_techniqueName = "RenderLines";
}

} // namespace Halvenmark::Fwd
