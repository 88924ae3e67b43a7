/*
 * Drives a shatter node through whole submissions and checks the render elements, build counter
 * and buffers that result. Prepare sets a node up but builds nothing; the first Submit does that,
 * and Element then reads what that submission queued. The tests run as sequences on one node, so
 * each expected build count depends on the submissions before it. Buffer contents are read back as
 * raw 32-bit words, which lets positions and piece ids share one reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GeometryII/ShatterPrimitive3DNode.h"
#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MaterialNode.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

// The shatter node on the software device: when it builds, what it draws,
// which material each surface takes and how its deformer children move it.
namespace Halvenmark::Fwd {
namespace {

constexpr int32_t kShatterLongTime = 100000;

// Copies the whole buffer out, so the result stays valid after the unlock and after later frames.
// A null buffer or a failed lock yields an empty vector, which callers must rule out before
// indexing.
std::vector<uint32_t> ShatterWords(D3D11::StructuredBuffer* buffer)
{
    std::vector<uint32_t> words;
    const void* data = buffer ? buffer->LockDebugBuffer() : nullptr;
    if (!data)
        return words;
    // The cast comes first so that the byte count is formed in size_t; 10 elements of 16 bytes
    // give 40 words.
    words.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    buffer->m_debugBuffer->Unlock();
    return words;
}

// Copies the bits rather than converting the value, so 0x3F800000 becomes 1.0.
float ShatterFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// An object node whose active layer is a 4 x 4 grid of quads in z = 0.
class ShatterTestObject : public HalvenmarkResource::ObjectNode
{
public:
    ShatterTestObject()
    {
        m_endTime = kShatterLongTime;
        // Five points a side span -1 to 1 in steps of 0.5, 25 in all, stored row by row; the
        // corner indices below rely on that order.
        for (int32_t y = 0; y <= 4; ++y)
            for (int32_t x = 0; x <= 4; ++x)
            {
                HalvenmarkResource::RetainedVertex v;
                v.position[0] = 0.5f * float(x) - 1.0f;
                v.position[1] = 0.5f * float(y) - 1.0f;
                m_layer.m_retainedVertices.push_back(v);
            }
        std::vector<int32_t> counts, corners;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
            {
                counts.push_back(4);
                // Index of the quad's lower left corner in rows of five. For x = 1, y = 2 it is
                // 11, giving corners 11, 12, 17, 16, counter-clockwise seen from +z.
                const int32_t u = y * 5 + x;
                corners.insert(corners.end(), {u, u + 1, u + 6, u + 5});
            }
        auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
        EXPECT_TRUE(indices->Assign(counts, corners));
        EXPECT_TRUE(indices->LinkPolygons());
        m_layer.m_retainedVertexIndices = std::move(indices);
    }
    HalvenmarkResource::ObjectLayer* GetActiveLayer() const override
    {
        // The override is const but hands out a mutable layer. The layer is a member, so the
        // pointer lasts only as long as this object.
        return const_cast<HalvenmarkResource::ObjectLayer*>(&m_layer);
    }

    HalvenmarkResource::ObjectLayer m_layer;
};

// Lifts every vertex of one piece by 1 in y, on the CPU through the buffers.
class ShatterTestBoneDeformer : public ParticleBoneDeformerNode
{
public:
    void UpdateBones(RenderContext&, D3D11::StructuredBuffer* restPositions, D3D11::StructuredBuffer* vertices,
                     D3D11::StructuredBuffer* indices, D3D11::StructuredBuffer*) override
    {
        ++m_calls;
        m_rest = restPositions;
        std::vector<uint32_t> positions = ShatterWords(vertices);
        const std::vector<uint32_t> ids = ShatterWords(indices);
        // A position takes four words and an id entry two, so vertex v starts at words 4v and 2v.
        // The bounds stop at the shorter buffer, and an empty readback changes nothing.
        for (size_t v = 0; 2 * v < ids.size() && 4 * v + 1 < positions.size(); ++v)
            if ((ids[2 * v] & 0xFFFFu) == m_piece)
            {
                const float y = ShatterFloat(positions[4 * v + 1]) + 1.0f;
                std::memcpy(&positions[4 * v + 1], &y, 4);
            }
        // A null box replaces the entire buffer, so the unmoved vertices have to be in the array
        // as well.
        D3D11::GpuContext()->UpdateSubresource(vertices->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    }

    uint32_t m_piece = 0;
    int32_t m_calls = 0;
    // Borrowed from the last call and only compared by address, never read through.
    D3D11::StructuredBuffer* m_rest = nullptr;
};

class ShatterPrimitive3DNodeGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        // Time 1 lies before the end time of 100000 given to the nodes, which keeps them active.
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
        m_ctx.m_renderManager = &m_manager;
    }

    void Prepare(ShatterPrimitive3DNode& node)
    {
        node.m_endTime = kShatterLongTime;
        node.m_visibleEnvelope.m_currentValue = 1.0f;
        node.SetNumCuts(2);
        node.SetNumPieces(4);
    }

    // Resetting first makes the returned count cover this submission alone: 2 when the outer and
    // the cut surface are both drawn, 0 when neither is.
    int32_t Submit(ShatterPrimitive3DNode& node)
    {
        m_manager.ResetFrame();
        node.SubmitRenderJobs(m_ctx, &m_manager);
        return m_manager.m_effectElements.GetCount();
    }

    // The cast is unchecked, and i must be below the count the latest Submit returned.
    const EffectRenderElement* Element(int32_t i) const
    {
        return static_cast<const EffectRenderElement*>(m_manager.m_effectElements[i]);
    }

    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST_F(ShatterPrimitive3DNodeGLTest, BuildsOncePerChangeAndClampsItsCounts)
{
    if (NoDevice())
        GTEST_SKIP();
    ShatterPrimitive3DNode node;
    Prepare(node);
    ASSERT_EQ(Submit(node), 2);
    EXPECT_EQ(node.GetBuildCount(), 1u);
    EXPECT_EQ(Element(0)->m_geometry, node.m_outerGeometry.Get());
    EXPECT_EQ(Element(1)->m_geometry, node.m_cutGeometry.Get());
    // Bounds hold the three minima first, then the three maxima; the sphere reaches -1 and 1 on
    // each axis.
    for (BaseGeometry* geometry : {node.m_outerGeometry.Get(), node.m_cutGeometry.Get()})
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(geometry->m_bounds[k], k < 3 ? -1.0f : 1.0f);
    // A steady frame builds nothing; a thickness change within 0.0001
    // neither.
    Submit(node);
    node.SetThickness(0.04f + 0.00005f);
    Submit(node);
    EXPECT_EQ(node.GetBuildCount(), 1u);
    node.SetThickness(0.041f);
    Submit(node);
    EXPECT_EQ(node.GetBuildCount(), 2u);

    // Counts clamp into 1..500 and are stored back; other shape types
    // build and draw nothing, and the sphere comes back.
    node.SetNumCuts(0);
    node.SetNumPieces(-3);
    ASSERT_EQ(Submit(node), 2);
    EXPECT_EQ(node.m_numCuts, 1);
    EXPECT_EQ(node.m_numPieces, 1);
    // Both counts changed, yet the total goes from 2 to 3: changes made between two submissions
    // share one build.
    EXPECT_EQ(node.GetBuildCount(), 3u);
    for (int32_t type : {2, 3})
    {
        node.m_shapeType = type;
        node.SetNumCuts(600);
        node.SetNumPieces(600);
        EXPECT_EQ(Submit(node), 0) << type;
        EXPECT_EQ(node.m_outerGeometry, nullptr);
        EXPECT_EQ(node.m_numCuts, 500);
        EXPECT_EQ(node.m_numPieces, 500);
    }
    node.SetNumCuts(3);
    node.m_shapeType = ShatterPrimitive3DNode::kSphere;
    EXPECT_EQ(Submit(node), 2);
    // Going from 3 to 4 shows that the two passes with other shape types did not count as builds.
    EXPECT_EQ(node.GetBuildCount(), 4u);
    EXPECT_EQ(node.m_outerGeometry->m_vertexCount % 4, 0u);
}

TEST_F(ShatterPrimitive3DNodeGLTest, VisibilityMaterialsAndALateObject)
{
    if (NoDevice())
        GTEST_SKIP();
    ShatterPrimitive3DNode node;
    Prepare(node);
    // Invisible pieces are still built.
    node.m_visibleEnvelope.m_currentValue = 0.01f;
    EXPECT_EQ(Submit(node), 0);
    EXPECT_EQ(node.GetBuildCount(), 1u);
    node.m_visibleEnvelope.m_currentValue = 0.02f;
    EXPECT_EQ(Submit(node), 2);

    // The outer surface takes an active material node's block; the own
    // block stands in for an inactive one, and for links of other kinds.
    node.m_material.m_lit = 0;
    HalvenmarkResource::MaterialNode material;
    material.m_endTime = kShatterLongTime;
    material.m_parameters.m_lit = 1;
    node.m_materialInput.AddNode(&material);
    Scenegraph::Node other;
    other.m_endTime = kShatterLongTime;
    node.m_cutMaterialInput.AddNode(&other);
    ASSERT_EQ(Submit(node), 2);
    EXPECT_TRUE(Element(0)->m_lit);
    EXPECT_FALSE(Element(1)->m_lit);
    material.m_enabled = 0;
    ASSERT_EQ(Submit(node), 2);
    EXPECT_FALSE(Element(0)->m_lit);
    // The linked nodes are declared after this one and so are destroyed before it; the links go
    // while both ends still exist.
    node.m_materialInput.ClearNodes();
    node.m_cutMaterialInput.ClearNodes();

    // The object shape waits for its object, then builds without any other
    // change, in the layer's own space.
    ShatterPrimitive3DNode fromObject;
    Prepare(fromObject);
    fromObject.m_shapeType = ShatterPrimitive3DNode::kObjectLayer;
    EXPECT_EQ(Submit(fromObject), 0);
    // A second submission without an object must not record the shape as built, or the object
    // added next would go unnoticed.
    EXPECT_EQ(Submit(fromObject), 0);
    ShatterTestObject object;
    fromObject.m_objectNodeInput.AddNode(&object);
    EXPECT_EQ(Submit(fromObject), 2);
    EXPECT_EQ(fromObject.GetBuildCount(), 1u);
    const std::vector<uint32_t> positions = ShatterWords(fromObject.m_positionBuffer.Get());
    ASSERT_FALSE(positions.empty());
    // Word 2 is the z of the first vertex, which stays in the grid's plane.
    EXPECT_FLOAT_EQ(ShatterFloat(positions[2]), 0.0f);
    fromObject.m_objectNodeInput.ClearNodes();
}

TEST_F(ShatterPrimitive3DNodeGLTest, DeformersMoveCopiesAndBonesMoveWholePieces)
{
    if (NoDevice())
        GTEST_SKIP();
    ShatterPrimitive3DNode node;
    Prepare(node);
    node.SetNumCuts(1);
    // Without deformers the draws read the node's own buffers.
    ASSERT_EQ(Submit(node), 2);
    EXPECT_EQ(Element(0)->m_state.m_deformContext.m_deformedVertices, node.m_positionBuffer.Get());
    EXPECT_EQ(Element(0)->m_state.m_deformContext.m_normals, node.m_normalBuffer.Get());
    // Snapshot of the undeformed positions, the reference for both deformer checks below.
    const std::vector<uint32_t> own = ShatterWords(node.m_positionBuffer.Get());

    // A particle mesh deformer alone sets the deform step up: a copy that
    // nothing moves.
    ParticleMeshDeformerNode particles;
    particles.m_endTime = kShatterLongTime;
    node.AddChild(&particles);
    ASSERT_EQ(Submit(node), 2);
    D3D11::StructuredBuffer* copy = Element(0)->m_state.m_deformContext.m_deformedVertices;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, node.m_positionBuffer.Get());
    EXPECT_EQ(Element(0)->m_state.m_deformContext.m_undeformedVertices, node.m_positionBuffer.Get());
    EXPECT_EQ(ShatterWords(copy), own);
    m_manager.RenderPostRenderOperations(m_ctx);
    node.RemoveChild(&particles);

    // A bone deformer moving one piece moves exactly its vertices.
    ShatterTestBoneDeformer bones;
    bones.m_endTime = kShatterLongTime;
    const std::vector<uint32_t> ids = ShatterWords(node.m_pieceIdBuffer.Get());
    // Takes the highest id in use. Ids count the centre records first, so the default 0 need not
    // belong to any vertex: one centre and one group give id 1.
    for (size_t v = 0; 2 * v < ids.size(); ++v)
        bones.m_piece = std::max(bones.m_piece, ids[2 * v] & 0xFFFFu);
    node.AddChild(&bones);
    ASSERT_EQ(Submit(node), 2);
    EXPECT_EQ(bones.m_calls, 1);
    EXPECT_EQ(bones.m_rest, node.m_pieceBuffer.Get());
    const std::vector<uint32_t> moved = ShatterWords(Element(0)->m_state.m_deformContext.m_deformedVertices);
    ASSERT_EQ(moved.size(), own.size());
    size_t lifted = 0;
    for (size_t v = 0; 4 * v < own.size(); ++v)
    {
        const bool inPiece = (ids[2 * v] & 0xFFFFu) == bones.m_piece;
        const float dy = ShatterFloat(moved[4 * v + 1]) - ShatterFloat(own[4 * v + 1]);
        // Checked for each vertex, so a vertex of another piece that moved fails just as one left
        // behind does.
        EXPECT_FLOAT_EQ(dy, inPiece ? 1.0f : 0.0f) << v;
        lifted += inPiece ? 1 : 0;
    }
    // Some but not all vertices must be lifted, otherwise the loop above would have tested only
    // one of its two cases.
    EXPECT_GT(lifted, 0u);
    EXPECT_LT(lifted, own.size() / 4);
    m_manager.RenderPostRenderOperations(m_ctx);
    node.RemoveChild(&bones);
}

} // namespace
} // namespace Halvenmark::Fwd
