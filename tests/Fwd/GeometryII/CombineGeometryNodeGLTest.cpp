/*
 * Merges shapes, clones and another combined mesh through the combine node and compares the
 * buffers read back from the GPU with the sources' own. A frame follows a strict order: the
 * sources submit their elements, the combine nodes submit and gather from those, and the
 * pre-render jobs then fill the merged buffers, which hold nothing useful before that. Frame runs
 * these steps, Read and Counter fetch the results, and OwnElements picks out what the node will
 * draw. Sources lie one after another in the merged buffers, so most checks add the vertices,
 * triangles or edges that come before a source to its own numbers.
 */
#include "Fwd/GeometryII/CombineGeometryNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Cloners/ClonerKinds.h"
#include "Fwd/Cloners/ClonerNode.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// The combine node on the software device: the totals, capacities and
// counters of the merged mesh, its world-space copies, expanded clones,
// shifted edges, the sources it gathers and those it leaves, and the
// buffers it gives back; every value read back from the GPU.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

// The packed colour expected for vertices whose source brings no clone colours.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kBoxShape = 1;

// One position as the GPU buffers store it, four floats in 16 bytes; Read relies on the sizes
// matching.
struct PositionRow
{
    float x, y, z, w;
};

// One winged edge as four words: its two vertices and two wings. A wing is a vertex number with a
// direction bit, or kNoWing where there is none.
struct Edge
{
    uint32_t m_i0, m_i1, m_wing0, m_wing1;
};

// Clamps each channel to 0..1, scales it by 255 and cuts the fraction, with x in the lowest byte.
// The tint (0, 1, 0, 0.5) becomes 0x7F00FF00, since 127.5 is cut to 127.
uint32_t Pack(const Core::Vector4& c)
{
    auto byte = [](float v) { return uint32_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f); };
    return byte(c.x) + 256u * byte(c.y) + 65536u * byte(c.z) + 16777216u * byte(c.w);
}

// Moves every vertex it is handed up by one, through the CPU.
class RaiseDeformer : public BaseObjectDeformerNode
{
public:
    DeformBufferSet DeformObject(RenderContext& /*ctx*/, const DeformBufferSet& buffers) override
    {
        // Counted before the null check, so a call without positions is counted too.
        ++m_calls;
        if (!buffers.m_positions)
            return buffers;
        std::vector<PositionRow> p = Platform::Gpu::Test::ReadBufferAs<PositionRow>(m_device, D3D11::GpuContext(),
                                                                          buffers.m_positions->m_buffer.Get());
        // Brings the rows to the buffer's element count, because the update below replaces the
        // whole buffer and reads that many rows from the vector.
        p.resize(buffers.m_positions->m_elementCount);
        for (PositionRow& v : p)
            v.y += 1.0f;
        D3D11::GpuContext()->UpdateSubresource(buffers.m_positions->m_buffer.Get(), 0, nullptr, p.data(), 0, 0);
        // The positions were changed in place, so the same set of buffers goes back to the caller.
        return buffers;
    }
    // Set by the test before the first frame; reading the positions back needs it.
    Platform::Gpu::Device* m_device = nullptr;
    int m_calls = 0;
};

// Holds the combine node, its usual sources and the manager. The fixture owns the nodes while the
// tests link them to each other, so TearDown has to cut the links before it destroys anything.
class CombineGeometryNodeGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_combine = std::make_unique<CombineGeometryNode>();
        m_combine->SetEndTime(kLongTime);
        m_box = MakeShape(kBoxShape);
        m_sphere = MakeShape(Primitive3DNode::kSphere);
        m_cloner.SetEndTime(kLongTime);
        // A time after the start and well before the kLongTime end set on the nodes, so they count
        // as active.
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
    }
    void TearDown() override
    {
        // Null when SetUp stopped early for lack of a device; only the manager is then left to
        // release.
        if (m_combine)
        {
            // The frame's elements hold pointers to the nodes, so they are dropped before the
            // nodes are.
            m_manager->ResetFrame();
            m_context->ClearState();
            // Children are cut loose first, because the box and the sphere may hang below the
            // combine node or the cloner and are destroyed separately.
            m_combine->ClearChildren();
            m_cloner.ClearChildren();
            m_second.reset();
            m_combine.reset();
            m_box.reset();
            m_sphere.reset();
            // The cloner is a plain member and outlives TearDown, so its state is reset here while
            // the device still exists.
            m_cloner.ResetState();
        }
        m_manager.reset();
        DrawingGLTest::TearDown();
    }

    // Builds the geometry at once, so counts and buffers can be read without drawing a frame. A
    // test that changes the shape's settings later has to call UpdateGeometry again.
    std::unique_ptr<Primitive3DNode> MakeShape(int32_t type)
    {
        auto shape = std::make_unique<Primitive3DNode>();
        shape->SetEndTime(kLongTime);
        shape->m_shapeType = type;
        shape->UpdateGeometry();
        return shape;
    }

    template <typename T>
    std::vector<T> Read(const D3D11::StructuredBuffer* buffer)
    {
        if (!buffer)
            return {};
        std::vector<T> out = Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
        // Gives the full capacity of the buffer, not the counted part: 16794 rows for a mesh of
        // 410 vertices. Tests that want only valid rows limit their loops by the counter.
        out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
        return out;
    }
    // Counts the structured buffers in use; the difference between two calls tells how many a node
    // has given back.
    static int32_t Locked(const D3D11::RenderTargetCache& cache)
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < cache.m_structuredBuffers.GetCount(); ++i)
            locked += cache.m_structuredBuffers[i]->IsLocked() ? 1 : 0;
        return locked;
    }
    // The first word of a counter buffer. A missing buffer reads as 0, the same as an empty mesh,
    // so tests that need to tell them apart check the pointer or HasGeometry.
    uint32_t Counter(const D3D11::StructuredBuffer* buffer) { return buffer ? Read<uint32_t>(buffer)[0] : 0; }

    // One frame: the drawn sources submit, then the combine nodes, then
    // the pre-render jobs run.
    void Frame(std::initializer_list<Scenegraph::BaseNode*> drawn, std::initializer_list<CombineGeometryNode*> combines)
    {
        m_manager->ResetFrame();
        m_ctx.m_renderManager = m_manager.get();
        for (Scenegraph::BaseNode* node : drawn)
            node->SubmitRenderJobs(m_ctx, m_manager.get());
        // The order of the list matters: a combine node that is a source of another must submit
        // before it.
        for (CombineGeometryNode* combine : combines)
            combine->SubmitRenderJobs(m_ctx, m_manager.get());
        // This is where the merging happens; the counters and mesh buffers are read only after
        // this call.
        m_manager->RenderPreRenderOperations(m_ctx);
    }
    void Frame(std::initializer_list<Scenegraph::BaseNode*> drawn) { Frame(drawn, {m_combine.get()}); }

    // The combine node's own elements of the frame.
    std::vector<const EffectRenderElement*> OwnElements(const CombineGeometryNode& node) const
    {
        // Matches elements by the node that submitted them and keeps their order. The pointers are
        // good until the next ResetFrame.
        std::vector<const EffectRenderElement*> own;
        for (int32_t i = 0; i < m_manager->m_effectElements.GetCount(); ++i)
            if (m_manager->m_effectElements[i]->m_node == &node)
                own.push_back(static_cast<const EffectRenderElement*>(m_manager->m_effectElements[i]));
        return own;
    }

    std::unique_ptr<CombineGeometryNode> m_combine;
    // Made only by the test that chains two combine nodes, and destroyed before the first one,
    // which it uses as a source.
    std::unique_ptr<CombineGeometryNode> m_second;
    std::unique_ptr<Primitive3DNode> m_box;
    std::unique_ptr<Primitive3DNode> m_sphere;
    ClonerNode m_cloner;
    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager = std::make_unique<RenderManager>();
};

// Checks the two pure calculations behind the buffers and dispatches, without a device.
TEST(CombineGeometryNodeTest, CapacitiesSetBitFourteenAndDispatchesFoldIntoRows)
{
    struct Case
    {
        uint32_t m_total;
        uint32_t m_capacity;
    };
    // The capacity is the total with the bit for 16384 set, not the total plus 16384. So 410
    // becomes 16794, while 16384 and 16385 already have the bit and get no spare room.
    for (const Case& c : {Case{0, 16384}, Case{410, 16794}, Case{1, 16385}, Case{16384, 16384}, Case{16385, 16385}, Case{32768, 49152},
                          Case{0x200000, 0x204000}})
    {
        SCOPED_TRACE(c.m_total);
        EXPECT_EQ(CombineGeometryNode::CapacityFor(c.m_total), c.m_capacity);
    }
    // The number of elements to handle and the thread groups expected in x and y, at 64 elements
    // for a group.
    struct Fold
    {
        uint32_t m_count;
        uint32_t m_x;
        uint32_t m_y;
    };
    // The largest indirect copy (4194304 elements) is 65536 groups; a
    // 1024 x 1024 rounded box's 8388620 triangles are 131073.
    for (const Fold& f : {Fold{0, 0, 1}, Fold{1, 1, 1}, Fold{64 * 65535, 65535, 1}, Fold{4194304, 32768, 2},
                          Fold{8388620, 32769, 4}})
    {
        SCOPED_TRACE(f.m_count);
        // D3D11 allows at most 65535 groups along one axis. 65536 groups become 2 rows of 32768;
        // 131073 groups would still need 65537 in each of 2 rows, so they become 4 rows of 32769.
        const CombineGeometryNode::Groups g = CombineGeometryNode::FoldGroups(f.m_count);
        EXPECT_EQ(g.m_x, f.m_x);
        EXPECT_EQ(g.m_y, f.m_y);
        // The folded groups must reach the last element; some may go past it, as 32769 * 4 * 64 =
        // 8388864 does for 8388620. The product is taken in 64 bits so that it cannot wrap.
        EXPECT_GE(uint64_t(g.m_x) * g.m_y * 64, f.m_count);
    }
}

// Every cloner kind linked as a source gives the geometry below it, found
// depth first through nodes of any kind; geometry below the combine node
// follows the linked sources.
template <typename Cloner>
void ExpectClonerGivesItsDescendants()
{
    CombineGeometryNode combine;
    Cloner cloner;
    Scenegraph::Node group;
    Primitive3DNode nested;
    Primitive3DNode direct;
    Primitive3DNode below;
    Primitive3DNode linked;
    // The nested shape sits one level deeper, under a plain group, and the group is added before
    // the direct shape; depth first order therefore puts nested ahead of direct.
    cloner.AddChild(&group);
    group.AddChild(&nested);
    cloner.AddChild(&direct);
    // Added before the linked sources on purpose: it must still come last in the list.
    combine.AddChild(&below);
    combine.m_geometrySources.AddNode(&linked);
    combine.m_geometrySources.AddNode(&cloner);
    // Needs neither a device nor a submitted frame, since it only walks the links and children.
    combine.RebuildSourceList();
    // Four shapes; the cloner and the group are walked through but not listed themselves.
    ASSERT_EQ(combine.m_hiddenSources.GetNumNodes(), 4);
    EXPECT_EQ(combine.m_hiddenSources.GetNode(0), &linked);
    EXPECT_EQ(combine.m_hiddenSources.GetNode(1), &nested);
    EXPECT_EQ(combine.m_hiddenSources.GetNode(2), &direct);
    EXPECT_EQ(combine.m_hiddenSources.GetNode(3), &below);
    // All these nodes are locals, so the links between them are cut before they go out of scope
    // one after another.
    group.ClearChildren();
    cloner.ClearChildren();
    combine.ClearChildren();
}

TEST(CombineGeometryNodeTest, ClonersGiveTheGeometryBelowThemAndChildrenFollow)
{
    ExpectClonerGivesItsDescendants<ClonerNode>();
    ExpectClonerGivesItsDescendants<CloneToImageNode>();
    ExpectClonerGivesItsDescendants<CloneToMeshNode>();
    ExpectClonerGivesItsDescendants<CloneToSplineNode>();
    ExpectClonerGivesItsDescendants<CloneToTransformArrayNode>();
    ExpectClonerGivesItsDescendants<RandomClonerNode>();
    ExpectClonerGivesItsDescendants<CloneToParticlesNode>();
    ExpectClonerGivesItsDescendants<CloneToVoxelsNode>();
    // The mesh cloner does not derive from ClonerNode in the node type system, so a single test
    // for that type would miss it; each kind has to be recognised.
    EXPECT_FALSE(CloneToMeshNode().IsAKindOf(ClonerNode::m_nodeTypeId));
}

// The main check of the merge: a box of 8 vertices, 12 triangles and 12 edges followed by a sphere
// of 402, 800 and 820.
TEST_F(CombineGeometryNodeGLTest, ABoxAndASphereGiveTheirTotalsInWorldSpaceWithWhiteVertices)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Only the box is moved, so a transform applied to the wrong source, or to both, shows in the
    // positions.
    m_box->m_worldMatrix.SetTranslation(3.0f, 0.0f, 0.0f);
    // The order of linking decides the layout: the box comes first, so the sphere's numbers are
    // shifted by the box's.
    m_combine->m_geometrySources.AddNode(m_box.get());
    m_combine->m_geometrySources.AddNode(m_sphere.get());
    Frame({m_box.get(), m_sphere.get()});

    ASSERT_TRUE(m_combine->HasGeometry());
    EXPECT_EQ(m_combine->GetSources().size(), 2u);
    EXPECT_EQ(Counter(m_combine->m_vertexCountBuffer.Get()), 410u);
    EXPECT_EQ(Counter(m_combine->m_triangleCountBuffer.Get()), 812u);
    EXPECT_EQ(Counter(m_combine->m_indexCountBuffer.Get()), 3u * 812u);
    EXPECT_EQ(Counter(m_combine->m_edgeCountBuffer.Get()), 832u);
    EXPECT_EQ(Counter(m_combine->m_lineIndexCountBuffer.Get()), 2u * 832u);
    // The capacities come from the totals: 410, 812 and 832 each gain 16384, giving 16794, 17196
    // and 17216. The geometry objects below report the exact totals instead.
    EXPECT_EQ(m_combine->GetVertexCapacity(), 16794u);
    EXPECT_EQ(m_combine->GetTriangleCapacity(), 17196u);
    EXPECT_EQ(m_combine->GetEdgeCapacity(), 17216u);
    EXPECT_EQ(m_combine->GetGeometry()->m_vertexCount, 410u);
    EXPECT_EQ(m_combine->GetGeometry()->m_primitiveCount, 812u);
    EXPECT_EQ(m_combine->GetLineGeometry()->m_primitiveCount, 832u);
    EXPECT_EQ(m_combine->m_indexBuffer->m_elementCount, 3u * 17196u);

    // The box's vertices moved to x + 3, the sphere's after them as they are.
    const std::vector<PositionRow> box = Read<PositionRow>(m_box->m_positionBuffer.Get());
    const std::vector<PositionRow> sphere = Read<PositionRow>(m_sphere->m_positionBuffer.Get());
    const std::vector<PositionRow> combined = Read<PositionRow>(m_combine->m_positionBuffer.Get());
    ASSERT_EQ(box.size(), 8u);
    for (size_t i = 0; i < box.size(); ++i)
    {
        EXPECT_FLOAT_EQ(combined[i].x, box[i].x + 3.0f);
        EXPECT_FLOAT_EQ(combined[i].y, box[i].y);
        EXPECT_FLOAT_EQ(combined[i].z, box[i].z);
        EXPECT_FLOAT_EQ(std::fabs(combined[i].x - 3.0f), std::fabs(box[i].x));
    }
    // Row 8 is the sphere's first vertex; vertex 17 stands in for the rest.
    EXPECT_FLOAT_EQ(combined[8 + 17].y, sphere[17].y);
    const std::vector<uint32_t> colours = Read<uint32_t>(m_combine->m_colourBuffer.Get());
    for (uint32_t i = 0; i < 410; ++i)
        ASSERT_EQ(colours[i], kWhite) << i;

    // The sphere's triangles and edges name its vertices after the box's;
    // wings keep their direction bit and an absent wing stays absent.
    const std::vector<uint32_t> corners = Read<uint32_t>(m_combine->m_indexBuffer.Get());
    const std::vector<uint32_t> sphereCorners = Read<uint32_t>(m_sphere->m_remapIndexBuffer.Get());
    // The box fills the first 36 corners. After them come the sphere's 2400, each raised by 8
    // because its vertices start at row 8.
    for (uint32_t c = 0; c < 3 * 800; ++c)
        ASSERT_EQ(corners[3 * 12 + c], sphereCorners[c] + 8) << c;
    // The capacity tail is degenerate.
    EXPECT_EQ(corners[3 * 812], 0u);
    EXPECT_EQ(corners.back(), 0u);
    const std::vector<Edge> edges = Read<Edge>(m_combine->m_wingedEdgeBuffer.Get());
    const std::vector<Primitive3DWingedEdge>& own = m_sphere->GetWingedEdges();
    ASSERT_EQ(own.size(), 820u);
    // Counts the wings that carry the direction bit, so the test fails if the sphere has none and
    // the comparison of that bit proves nothing.
    int flagged = 0;
    int unshared = 0;
    for (size_t e = 0; e < own.size(); ++e)
    {
        // The box's 12 edges come first.
        const Edge& got = edges[12 + e];
        ASSERT_EQ(got.m_i0, own[e].m_i0 + 8);
        ASSERT_EQ(got.m_i1, own[e].m_i1 + 8);
        for (const auto& [wing, expected] : {std::pair{got.m_wing0, own[e].m_wing0}, {got.m_wing1, own[e].m_wing1}})
        {
            // The absent wing is a marker, not a vertex number, so it has to be handled before the
            // shift; adding 8 would turn it into something else.
            if (expected == Primitive3DWingedEdge::kNoWing)
            {
                ++unshared;
                EXPECT_EQ(wing, Primitive3DWingedEdge::kNoWing);
                continue;
            }
            flagged += (expected & Primitive3DWingedEdge::kBackwards) != 0;
            EXPECT_EQ(wing & Primitive3DWingedEdge::kBackwards, expected & Primitive3DWingedEdge::kBackwards);
            // The shift applies to the vertex number alone, so the direction bit is taken off on
            // both sides before 8 is added.
            EXPECT_EQ(wing & ~Primitive3DWingedEdge::kBackwards, (expected & ~Primitive3DWingedEdge::kBackwards) + 8);
        }
    }
    EXPECT_GT(flagged, 0);
    (void)unshared;
    const std::vector<uint32_t> lines =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_combine->m_lineIndexBuffer->m_indexBuffer.Get());
    // Two indices for each edge, so the sphere's first edge, number 12, starts at index 24.
    EXPECT_EQ(lines[2 * 12], own[0].m_i0 + 8);
    EXPECT_EQ(lines[2 * 12 + 1], own[0].m_i1 + 8);

    // The surface element draws the counted corners, indirectly.
    const std::vector<const EffectRenderElement*> elements = OwnElements(*m_combine);
    // One element, the surface; no line element is submitted with the default line settings.
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]->m_indirectArguments, m_combine->GetDrawArguments());
    EXPECT_EQ(elements[0]->m_indexCountBuffer, m_combine->m_indexCountBuffer.Get());
    EXPECT_EQ(elements[0]->m_state.m_deformContext.m_deformedVertices, m_combine->m_positionBuffer.Get());
    EXPECT_EQ(elements[0]->m_state.m_deformContext.m_indices, m_combine->m_indexBuffer.Get());
    const std::vector<uint32_t> draw = Read<uint32_t>(m_combine->GetDrawArguments()->GetWritableBuffer());
    // Indirect arguments begin with the number of vertices to draw and the number of instances:
    // 2436 corners, once.
    EXPECT_EQ(draw[0], 3u * 812u);
    EXPECT_EQ(draw[1], 1u);
}

TEST_F(CombineGeometryNodeGLTest, AClonerExpandsTheObjectsBelowItOncePerCloneWithTheirColours)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // One colour for each clone, the second with half alpha, so mixed up clones or a lost alpha
    // channel would show.
    const std::vector<Core::Vector4> tints = {Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f), Core::Vector4(0.0f, 1.0f, 0.0f, 0.5f),
                                              Core::Vector4(0.0f, 0.0f, 1.0f, 1.0f), Core::Vector4(0.5f, 0.5f, 0.5f, 1.0f)};
    m_cloner.m_cloneCount = 4;
    // The clones stand at x = 0, 2, 4 and 6.
    m_cloner.m_step = Core::Vector3(2.0f, 0.0f, 0.0f);
    m_cloner.m_colours = tints;
    m_cloner.AddChild(m_box.get());
    m_combine->m_geometrySources.AddNode(&m_cloner);

    // The steps of Frame are written out here because the cloner must also render its children,
    // between its own submission and the combine node's.
    m_manager->ResetFrame();
    m_ctx.m_renderManager = m_manager.get();
    m_cloner.SubmitRenderJobs(m_ctx, m_manager.get());
    m_cloner.RenderChildren(nullptr, m_ctx, m_manager.get());
    // The clone data is set in the context only while the children submit; left there, it would
    // also apply to whatever is submitted next.
    EXPECT_EQ(m_ctx.m_cloneInstance.m_transformBuffer, nullptr);
    m_combine->SubmitRenderJobs(m_ctx, m_manager.get());
    m_manager->RenderPreRenderOperations(m_ctx);

    // The box alone is gathered, its element carrying the clones.
    ASSERT_EQ(m_combine->GetSources().size(), 1u);
    EXPECT_EQ(m_combine->GetSources()[0].m_element->m_node, m_box.get());
    EXPECT_EQ(m_combine->GetSources()[0].Copies(), 4u);
    // Four copies of the box: 4 * 8 vertices, 4 * 12 triangles and 4 * 12 edges.
    EXPECT_EQ(Counter(m_combine->m_vertexCountBuffer.Get()), 32u);
    EXPECT_EQ(Counter(m_combine->m_triangleCountBuffer.Get()), 48u);
    EXPECT_EQ(Counter(m_combine->m_edgeCountBuffer.Get()), 48u);

    const std::vector<PositionRow> box = Read<PositionRow>(m_box->m_positionBuffer.Get());
    const std::vector<PositionRow> combined = Read<PositionRow>(m_combine->m_positionBuffer.Get());
    const std::vector<uint32_t> colours = Read<uint32_t>(m_combine->m_colourBuffer.Get());
    const std::vector<uint32_t> boxCorners = Read<uint32_t>(m_box->m_remapIndexBuffer.Get());
    const std::vector<uint32_t> corners = Read<uint32_t>(m_combine->m_indexBuffer.Get());
    const std::vector<Edge> edges = Read<Edge>(m_combine->m_wingedEdgeBuffer.Get());
    for (uint32_t c = 0; c < 4; ++c)
    {
        SCOPED_TRACE(c);
        for (uint32_t j = 0; j < 8; ++j)
        {
            // The copies lie clone by clone, so vertex j of clone c is row 8 * c + j. Vertex 3 of
            // clone 2 is row 19, moved by 4 in x.
            EXPECT_FLOAT_EQ(combined[8 * c + j].x, box[j].x + 2.0f * float(c));
            EXPECT_FLOAT_EQ(combined[8 * c + j].y, box[j].y);
            EXPECT_EQ(colours[8 * c + j], Pack(tints[c]));
        }
        // 36 corners for each box, and each clone names its own eight vertices: clone 2 starts at
        // corner 72 and adds 16.
        for (uint32_t k = 0; k < 36; ++k)
            ASSERT_EQ(corners[36 * c + k], boxCorners[k] + 8 * c) << k;
        EXPECT_EQ(edges[12 * c].m_i0, m_box->GetWingedEdges()[0].m_i0 + 8 * c);
    }
}

TEST_F(CombineGeometryNodeGLTest, OnlySourcesDrawnThisFrameAndChildrenBelowAreCombined)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    // Linked but not drawn: nothing, and the elements draw nothing.
    m_combine->m_geometrySources.AddNode(m_box.get());
    // The box is linked but submits nothing, so there is no element of it to gather.
    Frame({});
    EXPECT_FALSE(m_combine->HasGeometry());
    // The node may still submit elements in such a frame; they must be disabled and have no
    // indirect arguments.
    for (const EffectRenderElement* element : OwnElements(*m_combine))
    {
        EXPECT_EQ(element->m_enabled, 0);
        EXPECT_EQ(element->m_indirectArguments, nullptr);
    }

    // A geometry node below the combine node is combined as well.
    m_combine->AddChild(m_sphere.get());
    Frame({m_box.get(), m_sphere.get()});
    EXPECT_EQ(m_combine->GetSources().size(), 2u);
    EXPECT_EQ(Counter(m_combine->m_vertexCountBuffer.Get()), 410u);

    // Every frame's buffers come from the cache and go back to it: it
    // stops growing, and a frame without sources empties the node.
    int32_t cached[4] = {};
    // The same scene four times over. The counts are compared from the second frame on, which
    // leaves the first one free to add buffers.
    for (int frame = 0; frame < 4; ++frame)
    {
        Frame({m_box.get(), m_sphere.get()});
        cached[frame] = cache.m_structuredBuffers.GetCount();
    }
    EXPECT_EQ(cached[2], cached[1]);
    EXPECT_EQ(cached[3], cached[2]);
    // Taken while the node still holds its buffers, so the difference after ResetState is exactly
    // what it gave back.
    const int32_t lockedInFrame = Locked(cache);
    m_combine->ResetState();
    EXPECT_FALSE(m_combine->HasGeometry());
    // The fourteen mesh buffers and counters went back.
    EXPECT_EQ(Locked(cache), lockedInFrame - 14);
    Frame({m_box.get(), m_sphere.get()});
    ASSERT_TRUE(m_combine->HasGeometry());
    // The box is linked and the sphere is a child, so both ways in have to be emptied.
    m_combine->m_geometrySources.ClearNodes();
    m_combine->ClearChildren();
    // Both shapes still submit, which shows that a drawn shape is not gathered unless it is linked
    // or below the node.
    Frame({m_box.get(), m_sphere.get()});
    EXPECT_FALSE(m_combine->HasGeometry());
    EXPECT_EQ(m_combine->m_vertexCountBuffer.Get(), nullptr);
}

// A source whose GPU count runs past the bound it gave the CPU: the copies
// stop at the capacities, the counters are cut to them, and a triangle that
// would name a vertex past them is left degenerate.
TEST_F(CombineGeometryNodeGLTest, CopiesPastTheCapacitiesAreSkippedAndTheCountersClamped)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A sphere fine enough to have more vertices than the capacity made for a count of 8, which is
    // 16392; the assertion below confirms it.
    m_sphere->m_subdivisionsX = m_sphere->m_subdivisionsY = 130;
    m_sphere->UpdateGeometry();
    const uint32_t vertices = m_sphere->m_vertexCount;
    ASSERT_GT(vertices, CombineGeometryNode::CapacityFor(8));
    // The smaller count stands only while the frame is built and is put back right after it. The
    // buffers keep their full contents.
    m_sphere->m_vertexCount = 8;
    m_combine->m_geometrySources.AddNode(m_sphere.get());
    Frame({m_sphere.get()});
    m_sphere->m_vertexCount = vertices;

    const uint32_t capacity = m_combine->GetVertexCapacity();
    ASSERT_EQ(capacity, CombineGeometryNode::CapacityFor(8));
    EXPECT_EQ(m_combine->m_positionBuffer->m_elementCount, capacity);
    EXPECT_EQ(Counter(m_combine->m_vertexCountBuffer.Get()), capacity);
    const uint32_t triangles = Counter(m_combine->m_triangleCountBuffer.Get());
    // Triangles are limited by their own capacity, apart from the vertices, so many of them can
    // name vertices that were not copied.
    EXPECT_EQ(triangles, std::min(m_sphere->m_triangleCount, m_combine->GetTriangleCapacity()));
    const std::vector<uint32_t> corners = Read<uint32_t>(m_combine->m_indexBuffer.Get());
    uint32_t degenerate = 0;
    for (uint32_t t = 0; t < triangles; ++t)
    {
        for (int k = 0; k < 3; ++k)
            ASSERT_LT(corners[3 * t + k], capacity) << t;
        // Counts the triangles with all three corners at 0, the form given to those that would
        // name a missing vertex. At least one must turn up, or the case was not reached.
        degenerate += corners[3 * t] == 0 && corners[3 * t + 1] == 0 && corners[3 * t + 2] == 0;
    }
    EXPECT_GT(degenerate, 0u);
    const std::vector<Edge> edges = Read<Edge>(m_combine->m_wingedEdgeBuffer.Get());
    const uint32_t edgeCount = Counter(m_combine->m_edgeCountBuffer.Get());
    EXPECT_LE(edgeCount, m_combine->GetEdgeCapacity());
    // Bounded by the vector as well, so the loop stays inside what was read even if the counter
    // were too large.
    for (uint32_t e = 0; e < std::min<uint32_t>(edgeCount, uint32_t(edges.size())); ++e)
    {
        ASSERT_LT(edges[e].m_i0, capacity);
        ASSERT_LT(edges[e].m_i1, capacity);
        // The direction bit is masked off before the comparison, because with it set the number
        // would look far too large.
        ASSERT_TRUE(edges[e].m_wing0 == Primitive3DWingedEdge::kNoWing ||
                    (edges[e].m_wing0 & ~Primitive3DWingedEdge::kBackwards) < capacity);
    }
}

// The combined mesh through the material shader, drawn by the indirect
// arguments the job made; a frame whose job found nothing draws nothing.
TEST_F(CombineGeometryNodeGLTest, TheSurfaceIsDrawnFromTheCountersAndAnEmptyFrameDrawsNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A small target: 16 x 16 gives 256 pixels to count.
    constexpr uint32_t kSide = 16;
    auto plane = MakeShape(Primitive3DNode::kPlane);
    plane->m_axis = 2;
    plane->m_sizeX = plane->m_sizeY = 0.5f;
    plane->UpdateGeometry();
    ASSERT_TRUE(plane->HasGeometry());
    m_combine->m_geometrySources.AddNode(plane.get());
    // Draws one frame and counts the lit pixels. The source can be left out, which gives the
    // combine job nothing to merge.
    auto litPixels = [&](bool drawSource, float mirror) {
        // A mirror of -1 flips y and with it the winding, so a plane culled in one draw is seen in
        // the other.
        plane->m_worldMatrix.SetScaling(1.0f, mirror, 1.0f);
        // Moves the plane to z = 0.5, the middle of the clip depth range.
        plane->m_worldMatrix.m[3][2] = 0.5f;
        BindTarget(kSide, kSide);
        Frame(drawSource ? std::initializer_list<Scenegraph::BaseNode*>{plane.get()}
                         : std::initializer_list<Scenegraph::BaseNode*>{});
        // Only the combine node's element is drawn.
        for (int32_t i = 0; i < m_manager->m_effectElements.GetCount(); ++i)
            if (m_manager->m_effectElements[i]->m_node != m_combine.get())
                static_cast<EffectRenderElement*>(m_manager->m_effectElements[i])->m_enabled = 0;
        // Runs after the other elements have been disabled, so the source plane cannot light
        // pixels itself and the count belongs to the merged mesh.
        m_manager->PrepareFrame(m_ctx);
        m_manager->RenderDrawcallsForRenderPass(m_ctx, 0);
        ReadTarget();
        m_manager->RenderPostRenderOperations(m_ctx);
        uint32_t lit = 0;
        // Alpha is masked off; a pixel counts as lit when red, green or blue is not zero.
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                lit += (Texel(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0;
        return lit;
    };
    // Whichever way the plane faces, one of the two draws shows it.
    const uint32_t drawn = std::max(litPixels(true, 1.0f), litPixels(true, -1.0f));
    float bounds[6];
    // Minimum x, y, z and then maximum x, y, z. The clip square is 2 x 2, hence the division by 4:
    // a plane 1 x 1 would cover a quarter, 64 of the 256 pixels.
    plane->GetLocalBounds(bounds);
    // The plane covers its share of the clip square, give or take the
    // pixels its edges cross.
    const float share = (bounds[3] - bounds[0]) * (bounds[4] - bounds[1]) / 4.0f;
    // The tolerance is 4 * 16 = 64 pixels, one line of pixels for each side of the plane.
    EXPECT_NEAR(float(drawn), share * float(kSide * kSide), 4.0f * float(kSide));
    EXPECT_LT(drawn, kSide * kSide);
    // Both windings are tried again, since a single dark result could come from culling alone.
    EXPECT_EQ(litPixels(false, 1.0f), 0u);
    EXPECT_EQ(litPixels(false, -1.0f), 0u);
    // The plane is a local, so the link to it and the elements naming it are removed before it is
    // destroyed; TearDown would come too late.
    m_combine->m_geometrySources.ClearNodes();
    m_manager->ResetFrame();
}

TEST_F(CombineGeometryNodeGLTest, LinesAreAddedAboveTheThresholdAndDrawTheCountedEdges)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_combine->m_geometrySources.AddNode(m_box.get());
    struct Case
    {
        float m_linesVisible;
        size_t m_elements;
    };
    // A visibility of 0.001 is not enough for lines and leaves the surface alone; 0.5 adds a
    // second element.
    for (const Case& c : {Case{0.001f, 1}, Case{0.5f, 2}})
    {
        SCOPED_TRACE(c.m_linesVisible);
        m_combine->m_lineParameters.m_linesVisible.m_currentValue = c.m_linesVisible;
        // The box shows its lines too, so in the second case it submits a line element that the
        // combine node must not take for another source.
        m_box->m_lineParameters.m_linesVisible.m_currentValue = c.m_linesVisible;
        Frame({m_box.get()});
        const std::vector<const EffectRenderElement*> elements = OwnElements(*m_combine);
        ASSERT_EQ(elements.size(), c.m_elements);
        // The box's own line element is not a second copy of the box.
        EXPECT_EQ(m_combine->GetSources().size(), 1u);
        if (c.m_elements < 2)
            continue;
        // The surface comes first and the lines second, drawn with their own geometry, arguments
        // and counter.
        EXPECT_EQ(elements[1]->m_geometry, m_combine->GetLineGeometry());
        EXPECT_EQ(elements[1]->m_indirectArguments, m_combine->GetDrawIndexedArguments());
        EXPECT_EQ(elements[1]->m_indexCountBuffer, m_combine->m_lineIndexCountBuffer.Get());
        const std::vector<uint32_t> draw = Read<uint32_t>(m_combine->GetDrawIndexedArguments()->GetWritableBuffer());
        // 12 edges with two indices each, as one instance.
        EXPECT_EQ(draw[0], 24u);
        EXPECT_EQ(draw[1], 1u);
    }
}

// A merged mesh serves as the source of a second merge, and a deformer below the second node
// changes the result.
TEST_F(CombineGeometryNodeGLTest, ASecondCombineNodeGathersTheFirstAndDeformersBelowMoveTheMesh)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_combine->m_geometrySources.AddNode(m_box.get());
    m_second = std::make_unique<CombineGeometryNode>();
    m_second->SetEndTime(kLongTime);
    m_second->m_geometrySources.AddNode(m_combine.get());
    RaiseDeformer raise;
    raise.SetEndTime(kLongTime);
    raise.m_device = m_device;
    m_second->AddChild(&raise);
    // The first node has to submit and be merged before the second, which reads its buffers and
    // counters.
    Frame({m_box.get()}, {m_combine.get(), m_second.get()});

    ASSERT_TRUE(m_second->HasGeometry());
    ASSERT_EQ(m_second->GetSources().size(), 1u);
    // The exact vertices from the first node's counter; its triangle
    // capacity as the triangle count, the tail degenerate.
    EXPECT_EQ(m_second->GetSources()[0].m_desc.m_triangleCount, m_combine->GetTriangleCapacity());
    EXPECT_EQ(Counter(m_second->m_vertexCountBuffer.Get()), 8u);
    // The box's 12 triangles give a capacity of 16396, and the second node counts all of them;
    // those past the first 12 are degenerate and draw nothing.
    EXPECT_EQ(Counter(m_second->m_triangleCountBuffer.Get()), m_combine->GetTriangleCapacity());
    EXPECT_GE(raise.m_calls, 1);
    const std::vector<PositionRow> first = Read<PositionRow>(m_combine->m_positionBuffer.Get());
    const std::vector<PositionRow> second = Read<PositionRow>(m_second->m_positionBuffer.Get());
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ(second[i].x, first[i].x);
        // Only the second mesh is raised. The deformer works on the second node's own copy, so the
        // first node's positions, the base of this comparison, stay as they were.
        EXPECT_FLOAT_EQ(second[i].y, first[i].y + 1.0f);
    }
    // The deformer is a local while the second node lives until TearDown, so the link must go
    // before the test ends.
    m_second->ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
