/*
 * Steps a GraphGeometryNode through frames on a test device and checks what it leaves behind:
 * sample history, vertex and index buffers, labels, deformer copies and finally rendered pixels.
 * The main path sets public fields on m_node, calls Frame to push a sample and generate geometry,
 * and reads the GPU buffers back through History and Generated. CurrentSettings then snapshots the
 * same parameters for ReferenceLinear or ReferenceRadial, and ExpectSegments compares both
 * results. A frame works at the time reached before its own step, so tests that need geometry for
 * the current accumulated time finish with a zero-step frame. The plain TEST cases need no device,
 * and the last fixture draws the node through a whole Scene.
 */
#include "Fwd/Geometry/GraphGeometryNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseGraphSourceNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The graph's history and generated geometry read back from the software
// rasteriser and compared with the generation rules computed here.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::FixedCamera;
using Test::kFrameSize;
using Test::kProjectionScale;
using Graph = GraphGeometryNode;
using Sample = Graph::GraphSample;

// A source with a settable value, label and running state.
class ScriptedGraphSource : public Scenegraph::BaseGraphSourceNode
{
public:
    ScriptedGraphSource() { SetEndTime(kLongTime); }
    float GetGraphValue() override { return m_value; }
    // An empty label is reported as null, meaning no label this frame. The pointer belongs to
    // m_label, so it goes stale as soon as a test assigns a new string.
    const char* GetGraphText() override { return m_label.empty() ? nullptr : m_label.c_str(); }
    // Not running is different from inactive: a stopped source makes the node push nothing while
    // its time still moves on, whereas an inactive one merely drops out of the sum and the
    // envelope value is still pushed.
    bool IsGraphValueReady() override { return m_running; }

    float m_value = 0.0f;
    std::string m_label;
    bool m_running = true;
};

// Gathers one vertex from the node's four separate streams: 16 bytes of position, 16 of normal, 8
// of uv and one packed colour. The copies in Generated rely on these field sizes.
struct Vertex
{
    float position[4];
    float normal[4];
    float uv[2];
    uint32_t colour;
};

// One emitted segment: its four (linear) or two (radial) vertices in the
// order the generation writes them.
struct Segment
{
    // Linear order is newer top, older top, newer base, older base; radial order is newer, then
    // older. Checks that index vertices directly depend on this.
    std::vector<Vertex> vertices;
};

// Because it uses floor, negative input wraps upwards instead of staying negative: Frac(-0.05) is
// 0.95, while Frac(0) and Frac(-1) are both 0.
float Frac(float p) { return p - std::floor(p); }

// Normalises in place. A vector of nearly zero length becomes exactly zero instead of dividing
// into NaN, so coincident points contribute no direction.
void Normalize2(float& x, float& y)
{
    const float l = std::sqrt(x * x + y * y);
    if (l > 1e-12f)
        x /= l, y /= l;
    else
        x = y = 0.0f;
}

// Puts red in the lowest byte and alpha in the highest, which is why alpha tests shift by 24.
// Channels are clamped and then truncated, not rounded: 0.5 gives 127.5 and is stored as 127.
uint32_t Pack(float r, float g, float b, float a)
{
    auto c = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return c(r) | (c(g) << 8) | (c(b) << 16) | (c(a) << 24);
}

// The parameters a reference generation depends on. Here newTime is in hundredths of a second,
// like a sample's m_time, while duration is in seconds.
struct Settings
{
    int32_t newTime = 0;
    int32_t addMode = 0;
    float amplitude = 1.0f;
    float duration = 10.0f;
    float minValue = -1.0f;
    float maxValue = 1.0f;
    float bottom[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

float Seconds(int32_t hundredths) { return float(hundredths) / 100.0f; }
// Fades a fresh sample in over ten hundredths of a second: an age of 3 gives 0.3, and 10 or more
// gives 1. A sample newer than newTime clamps to 0.
float AgeFade(const Settings& s, int32_t time) { return std::clamp(0.1f * float(s.newTime - time), 0.0f, 1.0f); }

// The linear generation over a history, without a colour ramp.
std::vector<Segment> ReferenceLinear(const std::vector<Sample>& h, const Settings& s)
{
    // The history is ordered newest first, so each adjacent pair is a candidate segment with s0
    // the newer end and s1 the older. Pairs are dropped if unwritten, too old or split by the
    // wrap.
    std::vector<Segment> out;
    // Oldest time still drawn, a tenth of a second beyond the duration. With newTime 1000 and
    // duration 5 it is 10 - 5 - 0.1 = 4.9 s, which leaves room for the fade at the old edge.
    const float W = Seconds(s.newTime) - s.duration - 0.1f;
    // Maps a sample to 0..1 across the window. In mode 0 the age decides, so the graph scrolls: at
    // duration 5 an age of 0.25 s gives 0.95 and age 0 wraps to 0. Otherwise the sample's own time
    // decides and it keeps its place: 7.5 s gives Frac(1.5) = 0.5.
    auto position = [&](const Sample& k) {
        const float p = s.addMode == 0 ? -Seconds(s.newTime - k.m_time) / s.duration
                                       : std::max(Seconds(k.m_time), 0.0f) / s.duration;
        return Frac(p);
    };
    // A neighbour past the end or never written falls back to the segment's own end value, so the
    // curve is treated as continuing level there. The caller guards i - 1 itself, because an
    // unsigned index below zero would wrap.
    auto neighbour = [&](size_t k, float fallback) {
        return k < h.size() && h[k].m_time >= 0 ? h[k].m_value : fallback;
    };
    // Written as i + 1 < size so that an empty history runs no pass; size() - 1 would wrap to a
    // huge unsigned number.
    for (size_t i = 0; i + 1 < h.size(); ++i)
    {
        const Sample s0 = h[i], s1 = h[i + 1];
        // Slots never written carry time -1. Such a pair is skipped without ending the loop.
        if (s0.m_time < 0 || s1.m_time < 0)
            continue;
        const float t0 = Seconds(s0.m_time), t1 = Seconds(s1.m_time);
        const float x0 = position(s0), x1 = position(s1);
        // Newer samples lie to the right, so x0 < x1 means the pair straddles the wrap and would
        // stretch a quad across the whole window. The newest at 0 with its neighbour at 0.95 is
        // dropped this way. The negated comparisons also reject NaN, which is what the positions
        // become when the duration is zero.
        if (!(t0 > W) || !(t1 >= W) || !(x0 >= x1))
            continue;
        // A stored value outside the current range keeps its geometry but gets zero alpha. Both
        // limits count as inside.
        const float in0 = s0.m_value >= s.minValue && s0.m_value <= s.maxValue ? 1.0f : 0.0f;
        const float in1 = s1.m_value >= s.minValue && s1.m_value <= s.maxValue ? 1.0f : 0.0f;
        // The two ends fade differently near the old edge. A sample 0.1 s above W has a factor of
        // 1 as the newer end of one segment, but 0.1 as the older end of the next, so alpha need
        // not match where two quads meet.
        const float f0 = std::min(10.0f * (t0 - W), AgeFade(s, s0.m_time)) * in0;
        const float f1 = std::min(t1 - W, AgeFade(s, s1.m_time)) * in1;
        const float A = s.amplitude;
        const float X0 = 2 * x0 - 1, X1 = 2 * x1 - 1;
        const float top0[2] = {X0, s0.m_value * A}, top1[2] = {X1, s1.m_value * A};
        // The neighbour's x is extrapolated from this segment's spacing instead of being looked
        // up, because its real position may have wrapped. With x0 = 0.90 and x1 = 0.85 the point
        // before lies at 0.95, which is 0.9 once mapped to -1..1.
        const float before[2] = {2 * (2 * x0 - x1) - 1, (i > 0 ? neighbour(i - 1, s0.m_value) : s0.m_value) * A};
        const float after[2] = {2 * (2 * x1 - x0) - 1, neighbour(i + 2, s1.m_value) * A};
        float dx = top1[0] - top0[0], dy = top1[1] - top0[1];
        Normalize2(dx, dy);
        float px = top0[0] - before[0], py = top0[1] - before[1];
        Normalize2(px, py);
        float nx = after[0] - top1[0], ny = after[1] - top1[1];
        Normalize2(nx, ny);
        // Turns the segment direction a quarter turn and mixes in 0.3 of the adjoining segment's
        // direction, which softens the shading across joints. Segments run from right to left, so
        // a level graph has direction (-1, 0) and normal (0, -1). If everything cancels, the
        // fallback is (0, 1).
        auto normal = [](float ax, float ay, float bx, float by, float out[4]) {
            float x = -ay + 0.3f * -by, y = ax + 0.3f * bx;
            const float l = std::sqrt(x * x + y * y);
            if (l > 1e-12f)
                x /= l, y /= l;
            else
                x = 0.0f, y = 1.0f;
            out[0] = x, out[1] = y, out[2] = 0.0f, out[3] = 1.0f;
        };
        Segment seg;
        seg.vertices.resize(4);
        Vertex* v = seg.vertices.data();
        normal(dx, dy, px, py, v[0].normal);
        normal(dx, dy, nx, ny, v[1].normal);
        // The base vertices reuse the normals of the top vertices above them.
        std::memcpy(v[2].normal, v[0].normal, sizeof(v[0].normal));
        std::memcpy(v[3].normal, v[1].normal, sizeof(v[1].normal));
        const float positions[4][2] = {{X0, top0[1]}, {X1, top1[1]}, {X0, 0.0f}, {X1, 0.0f}};
        // The uv keeps the unmapped 0..1 position and the raw value, without amplitude, whereas
        // the vertex position uses the scaled height.
        const float uvs[4][2] = {{x0, s0.m_value}, {x1, s1.m_value}, {x0, 0.0f}, {x1, 0.0f}};
        const float fades[4] = {f0, f1, f0, f1};
        for (int k = 0; k < 4; ++k)
        {
            v[k].position[0] = positions[k][0], v[k].position[1] = positions[k][1];
            v[k].position[2] = 0.0f, v[k].position[3] = 1.0f;
            v[k].uv[0] = uvs[k][0], v[k].uv[1] = uvs[k][1];
            // Without a colour ramp the top edge is white. The base takes the bottom colour, with
            // its alpha multiplied by the fade: 0.6 at a fade of 0.5 gives 0.3.
            v[k].colour = k < 2 ? Pack(1, 1, 1, fades[k])
                                : Pack(s.bottom[0], s.bottom[1], s.bottom[2], s.bottom[3] * fades[k]);
        }
        out.push_back(seg);
    }
    return out;
}

// The radial generation over a history, without a colour ramp.
std::vector<Segment> ReferenceRadial(const std::vector<Sample>& h, const Settings& s)
{
    // Each pair gives two rim vertices, with no base vertices of its own. There is neither a wrap
    // test, since sine and cosine are periodic, nor a value range test, so stored values outside
    // the range stay visible here.
    std::vector<Segment> out;
    const float W = Seconds(s.newTime) - s.duration - 0.1f;
    constexpr float kTwoPi = 6.28319f;
    auto angle = [&](const Sample& k) {
        // Angle zero points up and grows clockwise: an age of a quarter of the duration gives sine
        // 1 and cosine 0, a point on the right. It is not wrapped, so samples older than the
        // duration run past a full turn.
        return kTwoPi * (s.addMode == 0 ? Seconds(s.newTime - k.m_time) : Seconds(k.m_time)) / s.duration;
    };
    for (size_t i = 0; i + 1 < h.size(); ++i)
    {
        const Sample s0 = h[i], s1 = h[i + 1];
        if (s0.m_time < 0 || s1.m_time < 0)
            continue;
        const float t0 = Seconds(s0.m_time);
        if (!(t0 >= W))
            continue;
        // Both window terms are measured from the newer sample's time, unlike the linear case
        // where each end uses its own. The factor of 5 reaches full strength 0.2 s above W.
        const float f0 = std::min(5.0f * (t0 - W), AgeFade(s, s0.m_time));
        const float f1 = std::min(t0 - W, AgeFade(s, s1.m_time));
        const float a0 = angle(s0), a1 = angle(s1);
        // Values push the rim in or out from radius 1, so value 0 or amplitude 0 lands on the unit
        // circle and a negative value lies inside it.
        const float r0 = 1 + s0.m_value * s.amplitude, r1 = 1 + s1.m_value * s.amplitude;
        Segment seg;
        seg.vertices.resize(2);
        Vertex* v = seg.vertices.data();
        const float p[2][2] = {{r0 * std::sin(a0), r0 * std::cos(a0)}, {r1 * std::sin(a1), r1 * std::cos(a1)}};
        float dx = p[1][0] - p[0][0], dy = p[1][1] - p[0][1];
        Normalize2(dx, dy);
        const float fades[2] = {f0, f1};
        const float angles[2] = {a0, a1};
        const float values[2] = {s0.m_value, s1.m_value};
        for (int k = 0; k < 2; ++k)
        {
            v[k].position[0] = p[k][0], v[k].position[1] = p[k][1], v[k].position[2] = 0, v[k].position[3] = 1;
            // Combines the unit chord direction with a z of -1 and leaves the result unnormalised,
            // so it is longer than one, unlike the linear normals.
            v[k].normal[0] = dy, v[k].normal[1] = dx, v[k].normal[2] = -1, v[k].normal[3] = 1;
            // Dividing by the same rounded constant used to build the angle cancels it, leaving u
            // as the number of turns.
            v[k].uv[0] = angles[k] / kTwoPi, v[k].uv[1] = values[k];
            v[k].colour = Pack(1, 1, 1, fades[k]);
        }
        out.push_back(seg);
    }
    return out;
}

// Owns one node per test. SetUp returns early when there is no device and leaves m_node null, so
// each test repeats that check before using the node.
class GraphGeometryNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Graph>();
        m_node->SetEndTime(kLongTime);
        // Unit amplitude makes heights equal to the stored values unless a test chooses another
        // scale.
        m_node->m_amplitudeScale.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        if (m_node)
        {
            // The context lets go of its bindings first, then the node is disconnected and
            // destroyed, and the base fixture is torn down last, so the node's buffers go while
            // the device still exists.
            m_context->ClearState();
            m_node->m_graphInputSource.ClearNodes();
            m_node.reset();
        }
        D3D11GLTest::TearDown();
    }

    // One frame of the node's own per-frame path with the given step.
    void Frame(float step)
    {
        // The sample is stamped with the time before this step, and AdvanceFrame moves the time
        // on, so the first frame records time 0. A step of zero pushes nothing but still
        // regenerates the geometry.
        m_ctx.m_timeStep = step;
        m_node->UpdateHierarchy(nullptr, m_ctx, nullptr);
        m_node->AdvanceFrame(m_ctx);
    }

    template <typename T>
    std::vector<T> ReadAs(Platform::Gpu::Buffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer);
    }

    // Needs at least one frame since construction or ResetState, because the history buffer is
    // null after a reset until a frame creates it.
    std::vector<Sample> History() { return ReadAs<Sample>(m_node->GetHistory()->m_buffer.Get()); }

    // Replaces the whole history with the samples given (the rest never
    // written).
    void WriteHistory(const std::vector<Sample>& samples)
    {
        // Fills the whole buffer with the never-written marker, NaN and -1, and then lays the
        // samples over its start. There must be no more than kHistorySize samples, or the copy
        // would run past the vector.
        std::vector<Sample> all(Graph::kHistorySize, Sample{std::nanf(""), -1});
        std::copy(samples.begin(), samples.end(), all.begin());
        auto upload = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(upload->Create(Graph::kHistorySize, sizeof(Sample), false, false, all.data()));
        // CopyResource needs two buffers of equal size, which is why the upload always has full
        // capacity. The node's own buffer must already exist, so a frame has to come first.
        m_context->CopyResource(m_node->GetHistory()->m_buffer.Get(), upload->m_buffer.Get());
    }

    Settings CurrentSettings() const
    {
        Settings s;
        // The cast truncates, so 0.5999 s counts as 59 hundredths. The value is read after the
        // last frame, so it equals the time the geometry was generated at when that frame had a
        // zero step.
        s.newTime = int32_t(m_node->GetAccumulatedTime() * 100.0);
        s.addMode = m_node->m_addMode;
        s.amplitude = m_node->m_amplitudeScale.m_currentValue;
        s.duration = m_node->m_visibleDuration.m_currentValue;
        s.minValue = m_node->m_minValue.m_currentValue;
        s.maxValue = m_node->m_maxValue.m_currentValue;
        std::copy(std::begin(m_node->m_bottomColour), std::end(m_node->m_bottomColour), s.bottom);
        return s;
    }

    // The generated segments, one per polygon, vertices in polygon order
    // of emission (b, b+1, ...), sorted by their first position.
    std::vector<Segment> Generated(uint32_t& polygons, uint32_t& edges, uint32_t& vertexCount)
    {
        // Reads whole buffers at full capacity; the three counters tell how much of them is in
        // use. Call it before changing the display mode, since m_displayMode decides how many
        // vertices are taken for a segment.
        const auto positions = ReadAs<float>(m_node->GetPositions()->m_buffer.Get());
        const auto normals = ReadAs<float>(m_node->GetNormals()->m_buffer.Get());
        const auto uvs = ReadAs<float>(m_node->GetUvs()->m_buffer.Get());
        const auto colours = ReadAs<uint32_t>(m_node->GetColours()->m_buffer.Get());
        const auto edgeList = ReadAs<uint32_t>(m_node->GetLineIndices()->m_indexBuffer.Get());
        polygons = ReadAs<uint32_t>(m_node->GetPolygonCount()->m_buffer.Get())[0];
        edges = ReadAs<uint32_t>(m_node->GetEdgeCount()->m_buffer.Get())[0];
        vertexCount = ReadAs<uint32_t>(m_node->GetVertexCount()->m_buffer.Get())[0];
        const bool radial = m_node->m_displayMode == Graph::kRadial;
        std::vector<Segment> out;
        // Each winged edge starts at a segment's first vertex.
        for (uint32_t e = 0; e < edges; ++e)
        {
            // Segments are found through the edge list, which works because each polygon emits one
            // edge and its remaining vertices follow the first one directly.
            const uint32_t first = edgeList[2 * e];
            Segment seg;
            for (uint32_t k = 0; k < (radial ? 2u : 4u); ++k)
            {
                const uint32_t v = first + k;
                Vertex vertex{};
                std::memcpy(vertex.position, &positions[4 * v], 16);
                std::memcpy(vertex.normal, &normals[4 * v], 16);
                std::memcpy(vertex.uv, &uvs[2 * v], 8);
                vertex.colour = colours[v];
                seg.vertices.push_back(vertex);
            }
            out.push_back(seg);
        }
        SortSegments(out);
        return out;
    }

    static void SortSegments(std::vector<Segment>& segments)
    {
        std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
            // Sorts by the horizontal uv of the newer end, so the order of emission does not
            // matter. Segments with an equal key would end up in unspecified order.
            return a.vertices[0].uv[0] < b.vertices[0].uv[0];
        });
    }

    // Takes the expected list by value because it sorts it. The actual list must already be
    // sorted, as Generated returns it.
    void ExpectSegments(std::vector<Segment> expected, const std::vector<Segment>& actual)
    {
        SortSegments(expected);
        // Stops before the loops when the sizes differ, since they index both lists together. The
        // assertion leaves just this helper; the calling test carries on.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            for (size_t k = 0; k < expected[i].vertices.size(); ++k)
            {
                SCOPED_TRACE("segment " + std::to_string(i) + " vertex " + std::to_string(k));
                const Vertex& e = expected[i].vertices[k];
                const Vertex& a = actual[i].vertices[k];
                for (int c = 0; c < 4; ++c)
                {
                    EXPECT_NEAR(a.position[c], e.position[c], 1e-4f);
                    EXPECT_NEAR(a.normal[c], e.normal[c], 1e-3f);
                }
                EXPECT_NEAR(a.uv[0], e.uv[0], 1e-4f);
                EXPECT_NEAR(a.uv[1], e.uv[1], 1e-4f);
                // Colours are compared byte by byte with a tolerance of one. Truncation can put a
                // value such as 76.5 on either side, and a step of one in the alpha byte would be
                // a huge difference in the whole word.
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(int((a.colour >> (8 * c)) & 0xFF), int((e.colour >> (8 * c)) & 0xFF), 1);
            }
    }

    std::unique_ptr<Graph> m_node;
    RenderContext m_ctx;
};

TEST_F(GraphGeometryNodeGLTest, EffectOffersItsSixTechniques)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Asked for before any frame has run, so obtaining the generator shader must not depend on the
    // node having been updated.
    BaseShader* shader = m_node->GetGeneratorShader();
    ASSERT_NE(shader, nullptr);
    for (const char* technique : {"UpdateGraphBufferHead", "UpdateGraphBufferTail", "GenerateGeometryLinear",
                                  "GenerateGeometryRadial", "GenerateLineIndexBuffer", "GenerateTriangleIndexBuffer"})
        EXPECT_NE(shader->GetTechniqueByName(technique), nullptr) << technique << ": " << shader->GetLastError();
}

TEST_F(GraphGeometryNodeGLTest, HeadPushShiftsTheHistory)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    for (float value : {0.1f, 0.2f, 0.3f})
    {
        m_node->m_graphInputValue.m_currentValue = value;
        Frame(0.25f);
    }
    const std::vector<Sample> h = History();
    ASSERT_EQ(h.size(), Graph::kHistorySize);
    // Three steps of 0.25 s stamp the samples 0, 25 and 50, and each push moves the older ones
    // back a slot. The newest is therefore in slot 0, while the accumulated time has already
    // reached 0.75.
    EXPECT_FLOAT_EQ(h[0].m_value, 0.3f);
    EXPECT_EQ(h[0].m_time, 50);
    EXPECT_FLOAT_EQ(h[1].m_value, 0.2f);
    EXPECT_EQ(h[1].m_time, 25);
    EXPECT_FLOAT_EQ(h[2].m_value, 0.1f);
    EXPECT_EQ(h[2].m_time, 0);
    // The fourth slot still holds the never-written marker, so shifting carried no stray data into
    // it.
    EXPECT_EQ(h[3].m_time, -1);
    EXPECT_TRUE(std::isnan(h[3].m_value));
    EXPECT_EQ(h.back().m_time, -1);
    EXPECT_EQ(ReadAs<uint32_t>(m_node->GetPushCounter()->m_buffer.Get())[0], 3u);
    EXPECT_DOUBLE_EQ(m_node->GetAccumulatedTime(), 0.75);
}

TEST_F(GraphGeometryNodeGLTest, PausedTimePushesNothingAndKeepsTheGeometry)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_graphInputValue.m_currentValue = 0.5f;
    for (int i = 0; i < 4; ++i)
        Frame(0.04f);
    // The first paused frame sees the time the last frame moved to; the
    // next ones see the same time and regenerate the same geometry.
    Frame(0.0f);
    uint32_t polygons = 0, edges = 0, vertices = 0;
    const std::vector<Segment> before = Generated(polygons, edges, vertices);
    // Samples at about 0, 0.04, 0.08 and 0.12 s form three pairs. At 0.16 s the newest is no
    // longer at age 0, so its pair does not straddle the wrap and is kept.
    EXPECT_EQ(polygons, 3u);
    Frame(0.0f);
    const std::vector<Sample> h = History();
    // Slot 4 unwritten and slot 3 holding time 0 show that neither paused frame pushed a sample.
    EXPECT_EQ(h[4].m_time, -1);
    EXPECT_EQ(h[3].m_time, 0);
    EXPECT_NEAR(m_node->GetAccumulatedTime(), 0.16, 1e-6);
    uint32_t polygonsAfter = 0;
    const std::vector<Segment> after = Generated(polygonsAfter, edges, vertices);
    EXPECT_EQ(polygonsAfter, polygons);
    ExpectSegments(before, after);
}

TEST_F(GraphGeometryNodeGLTest, ValuesClampWhenPushed)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float value, minValue, maxValue, stored;
    };
    // The last case fixes the order of the clamp: the maximum is applied first and the minimum
    // last. 0.5 limited to 1 stays 0.5 and is then raised to 2; the reverse order would store 1.
    const Case cases[] = {
        {5.0f, -1.0f, 1.0f, 1.0f}, {-3.0f, -1.0f, 1.0f, -1.0f}, {0.25f, -1.0f, 1.0f, 0.25f},
        // A maximum below the minimum leaves the minimum.
        {0.5f, 2.0f, 1.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        m_node->m_graphInputValue.m_currentValue = c.value;
        m_node->m_minValue.m_currentValue = c.minValue;
        m_node->m_maxValue.m_currentValue = c.maxValue;
        Frame(0.04f);
        EXPECT_FLOAT_EQ(History()[0].m_value, c.stored) << c.value;
    }
}

TEST_F(GraphGeometryNodeGLTest, SourceValueAddsAndAStoppedSourcePushesNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ScriptedGraphSource source;
    m_node->m_graphInputSource.AddNode(&source);
    m_node->m_graphInputValue.m_currentValue = 0.25f;
    source.m_value = 0.5f;
    Frame(0.04f);
    // The envelope's 0.25 and the source's 0.5 are summed before the push.
    EXPECT_FLOAT_EQ(History()[0].m_value, 0.75f);
    source.m_running = false;
    Frame(0.04f);
    // Slot 1 is still unwritten after the second frame, so the stopped source held back the whole
    // push, including the envelope value.
    EXPECT_EQ(History()[1].m_time, -1);
    // An inactive source gives nothing, and the envelope alone is pushed.
    source.m_running = true;
    source.SetActiveFlag(false);
    Frame(0.04f);
    EXPECT_FLOAT_EQ(History()[0].m_value, 0.25f);
    // The source is a local and is gone before TearDown runs, while the node lives on and was
    // given its address. It has to be disconnected here.
    m_node->m_graphInputSource.ClearNodes();
}

TEST_F(GraphGeometryNodeGLTest, ConstantLinearGraphIsAFlatBandAcrossTheWindow)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_visibleDuration.m_currentValue = 5.0f;
    m_node->m_graphInputValue.m_currentValue = 0.5f;
    // Ten seconds of frames: the window of five seconds is full.
    for (int i = 0; i < 40; ++i)
        Frame(0.25f);
    uint32_t polygons = 0, edges = 0, vertices = 0;
    const std::vector<Segment> segments = Generated(polygons, edges, vertices);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(polygons, edges);
    EXPECT_EQ(vertices, 4 * polygons);
    // Both start at the opposite extreme so that the first segment replaces them. Vertex 1 is the
    // older, left end and vertex 0 the newer, right end.
    float left = 1.0f, right = -1.0f;
    for (const Segment& s : segments)
    {
        EXPECT_FLOAT_EQ(s.vertices[0].position[1], 0.5f);
        EXPECT_FLOAT_EQ(s.vertices[1].position[1], 0.5f);
        EXPECT_FLOAT_EQ(s.vertices[2].position[1], 0.0f);
        left = std::min(left, s.vertices[1].position[0]);
        right = std::max(right, s.vertices[0].position[0]);
    }
    // The newest sample sits at the left edge as a wrap and adds nothing:
    // the band ends at the sample one frame older, on the right.
    EXPECT_NEAR(right, 2.0f * (1.0f - 0.25f / 5.0f) - 1.0f, 1e-5f);
    // The sample exactly five seconds old maps to Frac(-1) = 0, which is the left edge.
    EXPECT_NEAR(left, -1.0f, 1e-5f);
    // The accumulated time is now 10.0 s, one step past the 9.75 s of the last generation. With a
    // constant value and even spacing both times give the same 19 segments, so the reference still
    // matches.
    ExpectSegments(ReferenceLinear(History(), CurrentSettings()), segments);
}

TEST_F(GraphGeometryNodeGLTest, LinearAndRadialGeometryMatchTheReference)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t displayMode;
        int32_t addMode;
    };
    const Case cases[] = {
        {"linear head", Graph::kLinear, 0},
        {"linear tail", Graph::kLinear, 1},
        {"radial head", Graph::kRadial, 0},
        {"radial tail", Graph::kRadial, 1},
    };
    // The run of 20 steps lasts about 0.6 s, longer than this window, so the wrap falls inside the
    // history and the linear cases have to drop the pair that crosses it.
    m_node->m_visibleDuration.m_currentValue = 0.5f;
    m_node->m_amplitudeScale.m_currentValue = 0.8f;
    m_node->m_bottomColour[0] = 0.2f;
    m_node->m_bottomColour[3] = 0.6f;
    // 20 samples of a zig-zag, some below zero.
    for (int i = 0; i < 20; ++i)
    {
        m_node->m_graphInputValue.m_currentValue = std::sin(float(i) * 0.7f) * 0.9f;
        Frame(0.03f);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Switching modes keeps the stored samples, so all four cases are generated from one
        // history. The paused frame that follows also makes CurrentSettings agree with the time of
        // generation.
        m_node->m_displayMode = c.displayMode;
        m_node->m_addMode = c.addMode;
        // A paused frame regenerates from the same history.
        Frame(0.0f);
        uint32_t polygons = 0, edges = 0, vertices = 0;
        const std::vector<Segment> segments = Generated(polygons, edges, vertices);
        const Settings settings = CurrentSettings();
        const std::vector<Sample> h = History();
        const std::vector<Segment> expected =
            c.displayMode == Graph::kRadial ? ReferenceRadial(h, settings) : ReferenceLinear(h, settings);
        // Keeps the comparison from passing on two empty lists.
        EXPECT_FALSE(expected.empty());
        ExpectSegments(expected, segments);
        if (c.displayMode == Graph::kRadial)
        {
            const auto colours = ReadAs<uint32_t>(m_node->GetColours()->m_buffer.Get());
            // In radial mode vertex 0 belongs to no segment and carries the bottom colour at its
            // full alpha, with no fade applied.
            EXPECT_EQ(colours[0], Pack(0.2f, 1.0f, 1.0f, 0.6f));
        }
    }
}

TEST_F(GraphGeometryNodeGLTest, StoredValuesOutsideTheRangeDrawTransparent)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_visibleDuration.m_currentValue = 1.0f;
    // A wide range lets 5 be stored unclamped. Lowering the maximum to 1 afterwards leaves the
    // history as it is, so the paused frame generates from a value that is now out of range.
    m_node->m_minValue.m_currentValue = -10.0f;
    m_node->m_maxValue.m_currentValue = 10.0f;
    m_node->m_graphInputValue.m_currentValue = 5.0f;
    for (int i = 0; i < 10; ++i)
        Frame(0.04f);
    m_node->m_maxValue.m_currentValue = 1.0f;
    Frame(0.0f);
    uint32_t polygons = 0, edges = 0, vertices = 0;
    const std::vector<Segment> segments = Generated(polygons, edges, vertices);
    ASSERT_FALSE(segments.empty());
    // The range factor multiplies the fade at both ends, and the base alpha uses that same fade,
    // so all four corners must be fully transparent.
    for (const Segment& s : segments)
        for (const Vertex& v : s.vertices)
            EXPECT_EQ(v.colour >> 24, 0u);
}

TEST_F(GraphGeometryNodeGLTest, RadialWithoutAmplitudeIsTheUnitCircle)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_displayMode = Graph::kRadial;
    m_node->m_amplitudeScale.m_currentValue = 0.0f;
    m_node->m_visibleDuration.m_currentValue = 1.0f;
    for (int i = 0; i < 30; ++i)
    {
        // Cycles through -0.4, 0 and 0.4, values that would visibly move the rim if the zero
        // amplitude were not applied.
        m_node->m_graphInputValue.m_currentValue = (i % 3) * 0.4f - 0.4f;
        Frame(0.04f);
    }
    uint32_t polygons = 0, edges = 0, vertices = 0;
    const std::vector<Segment> segments = Generated(polygons, edges, vertices);
    ASSERT_GT(segments.size(), 20u);
    for (const Segment& s : segments)
        for (const Vertex& v : s.vertices)
            EXPECT_NEAR(std::hypot(v.position[0], v.position[1]), 1.0f, 1e-5f);
}

TEST_F(GraphGeometryNodeGLTest, IndexBuffersFollowTheEdgesAndPolygons)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_visibleDuration.m_currentValue = 1.0f;
    for (int32_t mode : {Graph::kLinear, Graph::kRadial})
    {
        SCOPED_TRACE(mode);
        // Starts each mode with an empty history and fresh buffers, so entries from the previous
        // mode cannot upset the check for zeros at the end.
        m_node->ResetState();
        m_node->m_displayMode = mode;
        for (int i = 0; i < 12; ++i)
        {
            m_node->m_graphInputValue.m_currentValue = (i % 2) ? 0.5f : -0.5f;
            Frame(0.04f);
        }
        const auto lines = ReadAs<uint32_t>(m_node->GetLineIndices()->m_indexBuffer.Get());
        const auto triangles = ReadAs<uint32_t>(m_node->GetTriangleIndices()->m_indexBuffer.Get());
        const uint32_t polygons = ReadAs<uint32_t>(m_node->GetPolygonCount()->m_buffer.Get())[0];
        const uint32_t edges = ReadAs<uint32_t>(m_node->GetEdgeCount()->m_buffer.Get())[0];
        // The index buffers keep their full capacity however little is emitted; the counters give
        // the used part.
        ASSERT_EQ(lines.size(), 2u * Graph::kLineCount);
        ASSERT_EQ(triangles.size(), 3u * Graph::kTriangleCount);
        ASSERT_GT(polygons, 0u);
        EXPECT_EQ(edges, polygons);
        const bool radial = mode == Graph::kRadial;
        std::map<uint32_t, int> triangleCorners;
        const uint32_t perPolygon = radial ? 1 : 2;
        // A linear quad takes two triangles and a radial slice takes one. Just the emitted ones
        // are counted, so the unused zero entries do not inflate the corner count of vertex 0.
        for (uint32_t t = 0; t < polygons * perPolygon; ++t)
            for (int k = 0; k < 3; ++k)
                ++triangleCorners[triangles[3 * t + k]];
        for (uint32_t e = 0; e < edges; ++e)
        {
            // An edge joins a segment's first two vertices, which is the line along the curve
            // itself. Looking up a vertex that is no triangle corner yields 0 and fails the check.
            const uint32_t a = lines[2 * e], b = lines[2 * e + 1];
            EXPECT_EQ(b, a + 1);
            // Every outline edge lies on a triangle.
            EXPECT_GT(triangleCorners[a], 0);
            EXPECT_GT(triangleCorners[b], 0);
        }
        // Entries past the emitted ones stay zero.
        for (uint32_t t = polygons * perPolygon; t < Graph::kTriangleCount; ++t)
            ASSERT_EQ(triangles[3 * t] | triangles[3 * t + 1] | triangles[3 * t + 2], 0u) << t;
        for (uint32_t e = edges; e < Graph::kLineCount; ++e)
            ASSERT_EQ(lines[2 * e] | lines[2 * e + 1], 0u) << e;
    }
}

TEST_F(GraphGeometryNodeGLTest, AFullWindowFillsEveryPolygonWithinTheBuffers)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A window holding the whole history: every sample but the newest
    // starts a quad, more than three indices a sample would hold.
    m_node->m_visibleDuration.m_currentValue = 1000.0f;
    // Creates the buffers without pushing a sample, since the step is zero; WriteHistory needs
    // them to exist.
    Frame(0.0f);
    std::vector<Sample> samples(Graph::kHistorySize);
    for (uint32_t i = 0; i < Graph::kHistorySize; ++i)
        samples[i] = Sample{0.5f, int32_t(16400 - i)};
    WriteHistory(samples);
    // A stopped source moves the time to the newest sample without a push.
    ScriptedGraphSource stopped;
    stopped.m_running = false;
    m_node->m_graphInputSource.AddNode(&stopped);
    // This frame still works at time 0 and then moves to 164 s. The zero-step frame after it is
    // the one that generates with the whole history in view.
    Frame(164.0f);
    Frame(0.0f);
    const uint32_t polygons = ReadAs<uint32_t>(m_node->GetPolygonCount()->m_buffer.Get())[0];
    // N samples make N - 1 pairs, and the pair with the newest sample is dropped because age 0
    // wraps to the left edge, leaving N - 2.
    EXPECT_EQ(polygons, Graph::kHistorySize - 2);
    const auto triangles = ReadAs<uint32_t>(m_node->GetTriangleIndices()->m_indexBuffer.Get());
    const uint32_t vertices = ReadAs<uint32_t>(m_node->GetVertexCount()->m_buffer.Get())[0];
    EXPECT_EQ(vertices, 4 * polygons);
    uint32_t highest = 0;
    for (uint32_t t = 0; t < 2 * polygons; ++t)
        for (int k = 0; k < 3; ++k)
            highest = std::max(highest, triangles[3 * t + k]);
    // The highest index must be the last vertex of the last quad, so the index list reaches every
    // quad without pointing past the emitted vertices.
    EXPECT_EQ(highest, 4 * polygons - 1);
    m_node->m_graphInputSource.ClearNodes();
}

TEST_F(GraphGeometryNodeGLTest, ResetDropsTheHistoryAndLabels)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ScriptedGraphSource source;
    source.m_label = "a";
    m_node->m_graphInputSource.AddNode(&source);
    m_node->m_graphInputValue.m_currentValue = 0.5f;
    for (int i = 0; i < 3; ++i)
        Frame(0.04f);
    EXPECT_EQ(m_node->GetLabelCount(), 1u);
    m_node->ResetState();
    // A reset releases the buffers themselves, so the getters return null until the next frame
    // makes them again.
    EXPECT_EQ(m_node->GetHistory(), nullptr);
    EXPECT_EQ(m_node->GetPositions(), nullptr);
    EXPECT_EQ(m_node->GetLabelCount(), 0u);
    // A slot may still be asked for after the reset and answers with an empty label.
    EXPECT_TRUE(m_node->GetLabel(0).m_text.empty());
    EXPECT_DOUBLE_EQ(m_node->GetAccumulatedTime(), 0.0);
    Frame(0.04f);
    const std::vector<Sample> h = History();
    // Time restarts at 0 and just one sample is present, so nothing from the earlier frames
    // survives.
    EXPECT_EQ(h[0].m_time, 0);
    EXPECT_EQ(h[1].m_time, -1);
    m_node->m_graphInputSource.ClearNodes();
}

TEST_F(GraphGeometryNodeGLTest, LabelsKeepApartAndReuseTheirSlots)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ScriptedGraphSource source;
    m_node->m_graphInputSource.AddNode(&source);
    m_node->m_visibleDuration.m_currentValue = 1.0f;
    // A label every frame of 0.04 s; only one per 0.1 s of window gets in.
    std::vector<double> times;
    // The bound of 100 frames ends the loop even if labels stop being accepted; the length check
    // below then reports it.
    for (int i = 0; i < 100 && m_node->GetLabelCount() < 17; ++i)
    {
        source.m_label = "L" + std::to_string(i);
        source.m_value = 0.2f;
        Frame(0.04f);
    }
    const uint32_t count = m_node->GetLabelCount();
    // The count covers all labels made so far and not just those still held, so it passes the
    // number of slots once the oldest is overwritten.
    ASSERT_EQ(count, 17u);
    for (int32_t slot = 0; slot < Graph::kLabelSlots; ++slot)
        times.push_back(m_node->GetLabel(slot).m_time);
    // Reusing slots means slot order is no longer time order, so the times are sorted before their
    // gaps are measured. The small slack absorbs rounding in the accumulated time.
    std::sort(times.begin(), times.end());
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 0.1 - 1e-9);
    // Label 17 went into slot 0: slot 0 holds a later label than slot 1.
    EXPECT_GT(m_node->GetLabel(0).m_time, m_node->GetLabel(1).m_time);
    EXPECT_EQ(m_node->GetLabel(0).m_flags, 0u);
    m_node->m_graphInputSource.ClearNodes();
}

// Records the buffers it was handed and moves nothing.
class RecordingDeformer : public BaseObjectDeformerNode
{
public:
    RecordingDeformer() { SetEndTime(kLongTime); }
    DeformBufferSet DeformObject(RenderContext&, const DeformBufferSet& buffers) override
    {
        ++m_calls;
        // Kept so that the test can compare buffer identity with what ends up in the deform
        // context.
        m_seen = buffers;
        return buffers;
    }
    int m_calls = 0;
    DeformBufferSet m_seen;
};

TEST_F(GraphGeometryNodeGLTest, ChildDeformersBendCopiesOfTheGeneratedBuffers)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_graphInputValue.m_currentValue = 0.5f;
    for (int i = 0; i < 5; ++i)
        Frame(0.04f);
    // Without a deformer child the stack leaves the context alone.
    m_ctx.m_objectDeformContext.Reset();
    m_node->RunDeformerPass(m_ctx);
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_deformedVertices, nullptr);

    RecordingDeformer deformer;
    m_node->AddChild(&deformer);
    m_node->RunDeformerPass(m_ctx);
    const ObjectDeformContext& deform = m_ctx.m_objectDeformContext;
    EXPECT_EQ(deformer.m_calls, 1);
    ASSERT_NE(deform.m_deformedVertices, nullptr);
    // The deformer must receive a copy: bending the generated positions in place would destroy the
    // undeformed set that the context also exposes.
    EXPECT_NE(deform.m_deformedVertices, m_node->GetPositions());
    EXPECT_EQ(deform.m_deformedVertices, deformer.m_seen.m_positions);
    EXPECT_EQ(deform.m_undeformedVertices, m_node->GetPositions());
    // The deformer changed nothing, so equal contents show that the copy was filled from the
    // generated buffers.
    EXPECT_EQ(ReadAs<float>(deform.m_deformedVertices->m_buffer.Get()),
              ReadAs<float>(m_node->GetPositions()->m_buffer.Get()));
    EXPECT_EQ(ReadAs<uint32_t>(deform.m_colours->m_buffer.Get()),
              ReadAs<uint32_t>(m_node->GetColours()->m_buffer.Get()));
    // A deformer outside its time window takes no part.
    deformer.SetEndTime(0);
    m_ctx.m_sceneTime = 10.0f;
    m_node->RunDeformerPass(m_ctx);
    // With an end time of 0 and a scene time of 10 the deformer is out of its window, so the call
    // count stays at 1.
    EXPECT_EQ(deformer.m_calls, 1);
    // The deformer is a local that goes before the node does, so it is detached here, and the
    // context drops its buffers before the fixture is torn down.
    m_node->ClearChildren();
    m_ctx.m_objectDeformContext.Reset();
}

TEST_F(GraphGeometryNodeGLTest, LabelsDrawThroughCopiesOfTheConnectedTextNode)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ScriptedGraphSource source;
    source.m_label = "peak";
    source.m_value = 0.5f;
    m_node->m_graphInputSource.AddNode(&source);
    m_node->m_visibleDuration.m_currentValue = 10.0f;
    m_node->m_amplitudeScale.m_currentValue = 1.0f;
    TextNode text;
    text.SetEndTime(kLongTime);
    m_node->m_textNode.AddNode(&text);
    // The first frame makes the label at time 0, and the second brings the time to 0.5 s, the end
    // of the half-second fade-in.
    Frame(0.25f);
    Frame(0.25f);
    RenderManager manager;
    m_node->RenderLabels(m_ctx, &manager);
    ASSERT_NE(m_node->GetLabelNode(0), nullptr);
    // Nodes are made for slots that hold a label, and one label was made here.
    EXPECT_EQ(m_node->GetLabelNode(1), nullptr);
    const TextNode& label = *m_node->GetLabelNode(0);
    // Made at 0 and drawn at 0.5 s: fully faded in.
    EXPECT_NEAR(label.m_alpha.m_value, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(label.m_transform[Scenegraph::Node::PositionX].m_value, m_node->GetLabel(0).m_x);
    EXPECT_FLOAT_EQ(label.m_transform[Scenegraph::Node::PositionY].m_value, 0.85f);
    EXPECT_EQ(label.m_justification, Scenegraph::TextNode::kJustifyCentre);
    EXPECT_EQ(label.GetText(), L"peak");
    // Radial labels lean away from the centre.
    m_node->m_displayMode = Graph::kRadial;
    m_node->RenderLabels(m_ctx, &manager);
    // Text left of the centre is right-justified and text on the right is left-justified, so both
    // run outwards. The expected side is read after the second RenderLabels call.
    EXPECT_EQ(m_node->GetLabelNode(0)->m_justification,
              m_node->GetLabel(0).m_x < 0.0f ? Scenegraph::TextNode::kJustifyRight
                                             : Scenegraph::TextNode::kJustifyLeft);
    manager.ResetFrame();
    m_node->m_textNode.ClearNodes();
    m_node->m_graphInputSource.ClearNodes();
}

TEST(GraphGeometryNodeListsTest, InputsAndEnvelopesComeInTheirOrder)
{
    Graph node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 1993u);
    Core::NodeInput* inputs[64] = {};
    // Seven is a lower bound; the node's own four inputs are expected at the front, and the names
    // of those behind them are not checked.
    ASSERT_GE(node.GetInputs(inputs, 64), 7);
    const char* names[] = {"Graph Input Source", "Material", "Colour Ramp", "Text Node"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    EXPECT_EQ(node.m_textNode.m_connectionLimit, 1);
    Core::Envelope* envelopes[256] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 256);
    const char* envelopeNames[] = {"Visible", "Visible Duration", "Amplitude Scale", "Graph Input Value", "Min Value",
                                   "Max Value"};
    int32_t first = -1;
    // Other envelopes may precede the node's own, so the first one named Visible marks where the
    // block starts, and its five companions must follow it without a gap.
    for (int32_t i = 0; i < count; ++i)
        if (std::string(envelopes[i]->m_name) == "Visible" && first < 0)
            first = i;
    ASSERT_GE(first, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(envelopes[first + i]->m_name, envelopeNames[i]);
    // Before any frame the node answers the unit bounds.
    float bounds[6] = {};
    node.GetGeneratedBounds(bounds);
    EXPECT_FLOAT_EQ(bounds[0], -1.0f);
    EXPECT_FLOAT_EQ(bounds[5], 1.0f);
}

TEST(GraphGeometryNodeLabelTest, LabelsFadeInOverHalfASecondThenOut)
{
    struct Case
    {
        double age;
        float duration;
        float alpha;
    };
    // Alpha rises over the first half second and then falls in a straight line to 0 at the full
    // duration. At age 5.25 of 10 this gives (10 - 5.25) / (10 - 0.5) = 0.5. Creation at 100 s
    // makes sure that the age counts and not the absolute time.
    const Case cases[] = {
        {0.0, 10.0f, 0.0f}, {0.25, 10.0f, 0.5f}, {0.5, 10.0f, 1.0f},
        {5.25, 10.0f, 0.5f}, {10.0, 10.0f, 0.0f}, {0.5, 2.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Graph::LabelAlpha(100.0, 100.0 + c.age, c.duration), c.alpha, 1e-5f) << c.age;
}

TEST(GraphGeometryNodeLabelTest, LabelPlacesFollowTheDisplayMode)
{
    float x = 0, y = 0;
    Graph::LabelPosition(Graph::kLinear, 2.5, 10.0f, 2.0f, 0.5f, x, y);
    // 2.5 of 10 is a quarter of the width, and 2 * 0.25 - 1 = -0.5.
    EXPECT_NEAR(x, -0.5f, 1e-6f);
    EXPECT_NEAR(y, 1.6f, 1e-6f);
    Graph::LabelPosition(Graph::kRadial, 2.5, 10.0f, 0.0f, 0.5f, x, y);
    // The same quarter becomes a quarter turn clockwise from the top, so the label lies straight
    // to the right. With the fourth argument at 0 it sits 0.1 outside the unit circle.
    EXPECT_NEAR(x, 1.1f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);
}

// ---- Through a scene's frame ---------------------------------------------------

class GraphGeometryRenderGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One frame of the scene at `time`, stepped by `step`; the target's bytes.
    std::vector<uint8_t> RenderFrame(Scene& scene, float time, float step)
    {
        D3D11::RenderTarget* frame =
            Cache().GetRenderTarget(kFrameSize, kFrameSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(frame, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so the null target is
        // handled with an explicit return.
        if (!frame)
            return {};
        // Clearing to zero means that a nonzero colour in the result was drawn by the scene.
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = time;
        ctx.m_timeStep = step;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        // The pixels are read while the target is still held; once unlocked, the cache is free to
        // hand it out again.
        std::vector<uint8_t> pixels = Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        Cache().UnlockRenderTarget(frame);
        return pixels;
    }
};

// A constant graph drawn through the scene's frame with the default
// material (unlit, emissiveness 0): lit pixels only around the projected
// band, and the band lit.
TEST_F(GraphGeometryRenderGLTest, AConstantGraphDrawsItsBandWhereTheCameraProjectsIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    {
        // The inner scope destroys the scene, camera and graph before the context state is cleared
        // and the fixture torn down.
        Scene scene;
        FixedCamera camera;
        Graph graph;
        graph.SetEndTime(kLongTime);
        // In front of the camera, as the scene's objects are.
        graph.m_transform[Scenegraph::Node::PositionZ].m_value = 1.0f;
        // Sets the duration to 2 and both the amplitude and the input value to 1, so the band is
        // one unit high.
        for (Scenegraph::Envelope* e : {&graph.m_visibleDuration, &graph.m_amplitudeScale, &graph.m_graphInputValue})
            e->m_value = e == &graph.m_visibleDuration ? 2.0f : 1.0f;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&graph);
        // Run after the camera and graph have been added, so that the rebuilt paths include them.
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        std::vector<uint8_t> pixels;
        // Three seconds of frames: the two-second window is full.
        for (int i = 0; i < 13; ++i)
            pixels = RenderFrame(scene, 0.25f * float(i), 0.25f);
        ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
        // The band: x from -1 to the sample a frame old, y from 0 to 1.
        const float right = 2.0f * (1.0f - 0.25f / 2.0f) - 1.0f;
        // Converts graph coordinates to pixels through the projection scale. Rows count downwards,
        // so y is negated and the band's top has the smaller row.
        auto column = [](float x) { return (x * kProjectionScale + 1.0f) * 0.5f * float(kFrameSize); };
        auto row = [](float y) { return (1.0f - y * kProjectionScale) * 0.5f * float(kFrameSize); };
        const float x0 = column(-1.0f), x1 = column(right), y0 = row(1.0f), y1 = row(0.0f);
        int inside = 0, insideLit = 0;
        for (int y = 0; y < int(kFrameSize); ++y)
            for (int x = 0; x < int(kFrameSize); ++x)
            {
                const uint8_t* p = &pixels[(size_t(y) * kFrameSize + size_t(x)) * 4];
                const bool lit = p[0] + p[1] + p[2] > 0;
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                // Pixels within one pixel of the border count as neither inside nor outside, so
                // edge coverage cannot decide the result.
                const bool in = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
                const bool out = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
                if (out)
                {
                    EXPECT_FALSE(lit) << "pixel " << x << ", " << y << " outside the band";
                }
                if (in)
                {
                    ++inside;
                    insideLit += lit ? 1 : 0;
                }
            }
        // Makes sure the projected band covers enough pixels for the equality below to mean
        // something.
        ASSERT_GT(inside, 20);
        EXPECT_EQ(insideLit, inside);
        // The camera and graph are declared after the scene and so are destroyed before it; the
        // root must let go of them first.
        scene.m_root.ClearChildren();
    }
    m_context->ClearState();
}

} // namespace
} // namespace Halvenmark::Fwd
