/*
 * Submits a slicing node with a generated shape as its source, then reads the vertex and index
 * buffers back to the CPU and tests the geometry itself. Prepare builds the shape and links it,
 * Submit runs one frame's submission, and Read fetches what that submission produced. Read must
 * come before the post-render operations, because these take the buffers away from the node. Other
 * checks look at the parameters the node set on its effect, found by semantic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GeometryII/DisplacementGeometryNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// Slice Geometry on the software device: a Shape 3D source sliced into
// bands, the output read back and checked against the band rules.
namespace Halvenmark::Fwd {
namespace {

// Far beyond the scene time of 1 that SetUp gives the context, so the nodes do not run out during
// a test.
constexpr int32_t kSliceLongTime = 100000;

// Copies a structured buffer out as 32-bit words. A null buffer or a failed lock gives an empty
// vector, which callers test for before they index.
std::vector<uint32_t> SliceWords(D3D11::StructuredBuffer* buffer)
{
    std::vector<uint32_t> words;
    const void* data = buffer ? buffer->LockDebugBuffer() : nullptr;
    if (!data)
        return words;
    words.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    // The locked pointer is valid only up to here, so the words were copied out first.
    buffer->m_debugBuffer->Unlock();
    return words;
}

// The first `count` words of a GPU index buffer, through a staging copy.
std::vector<uint32_t> SliceIndexWords(D3D11::IndexBuffer* indices, uint32_t count)
{
    namespace Gpu = Platform::Gpu;
    std::vector<uint32_t> words;
    if (!indices || !indices->m_indexBuffer || count == 0)
        return words;
    Gpu::BufferDesc desc;
    indices->m_indexBuffer->GetDesc(&desc);
    // A buffer the CPU can read must be a staging one, and CopyResource needs both buffers to be
    // the same size, hence the width taken from the source.
    Gpu::BufferDesc staging;
    staging.byteWidth = desc.byteWidth;
    staging.usage = Gpu::Usage::Staging;
    staging.cpuAccessFlags = Gpu::CpuAccess::Read;
    Core::Ref<Gpu::Buffer> copy;
    if (Gpu::Failed(D3D11::GpuDevice()->CreateBuffer(staging, nullptr, &copy)))
        return words;
    D3D11::GpuContext()->CopyResource(copy.Get(), indices->m_indexBuffer.Get());
    Gpu::MappedSubresource mapped;
    if (Gpu::Failed(D3D11::GpuContext()->Map(copy.Get(), 0, Gpu::MapType::Read, 0, &mapped)))
        return words;
    // Cut to what the buffer holds, so a count larger than the buffer does not read past the
    // mapping.
    words.resize(std::min<size_t>(count, desc.byteWidth / 4));
    std::memcpy(words.data(), mapped.data, words.size() * 4);
    D3D11::GpuContext()->Unmap(copy.Get(), 0);
    return words;
}

// The bytes an effect variable holds, found by its semantic.
template <typename T>
T SliceParam(BaseShader& effect, const char* semantic)
{
    // Stays value-initialised when the effect has no runtime or no variable with this semantic.
    T value{};
    Platform::Effects::EffectRuntime* runtime = effect.GetEffect();
    const int v = runtime ? runtime->GetEffect().FindVariableBySemantic(semantic) : -1;
    if (v >= 0)
        runtime->GetValue(v, &value, uint32_t(sizeof(T)));
    return value;
}

// Matrices sit in the effect's constants transposed (columns packed).
Core::Matrix SliceStored(const Core::Matrix& m)
{
    Core::Matrix t;
    t.SetTranspose(m);
    return t;
}

// An index names a vertex of four floats, so the y of index i is vertices[4 * i + 1].
struct SliceOutput
{
    std::vector<float> vertices; // x, y, z, w
    std::vector<uint32_t> indices;
};

class DisplacementGeometryNodeGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
        m_ctx.m_renderManager = &m_manager;
    }

    // Sets the shape type before UpdateGeometry, which builds from it. With a scale of 10 and a
    // thickness of 0.1, slice levels lie 0.1 apart in y and each band is 0.01 high.
    void Prepare(DisplacementGeometryNode& node, Primitive3DNode& shape, int32_t type = Primitive3DNode::kSphere)
    {
        shape.m_endTime = kSliceLongTime;
        shape.m_shapeType = type;
        shape.UpdateGeometry();
        node.m_endTime = kSliceLongTime;
        node.m_visible.m_currentValue = 1.0f;
        node.m_sliceScale.m_currentValue = 10.0f;
        node.m_sliceThickness.m_currentValue = 0.1f;
        node.m_objectNodeInput.AddNode(&shape);
    }

    // Starts from an empty frame and returns how many elements the node added: 1 when it draws, 0
    // when it has nothing to draw.
    int32_t Submit(DisplacementGeometryNode& node)
    {
        m_manager.ResetFrame();
        node.SubmitRenderJobs(m_ctx, &m_manager);
        return m_manager.m_effectElements.GetCount();
    }

    // The vertices are the whole buffer, used or not, while the indices are cut to the count the
    // GPU wrote. Checks should therefore go through the indices and not walk the vertices.
    SliceOutput Read(DisplacementGeometryNode& node)
    {
        SliceOutput out;
        const std::vector<uint32_t> count = SliceWords(node.m_indexCount.Get());
        const std::vector<uint32_t> words = SliceWords(node.m_sliceVertices.Get());
        out.vertices.resize(words.size());
        std::memcpy(out.vertices.data(), words.data(), words.size() * 4);
        if (!count.empty())
            out.indices = SliceIndexWords(node.m_sliceIndices.Get(), count[0]);
        return out;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST(DisplacementGeometryNodeTest, CapacityAndGroupFolding)
{
    EXPECT_EQ(DisplacementGeometryNode::CapacityFor(12), 65792u);
    EXPECT_EQ(DisplacementGeometryNode::CapacityFor(820), 81920u);
    uint32_t x = 0, y = 0;
    // One group handles 64 items and a dispatch allows at most 65535 groups along an axis. 65535 *
    // 64 = 4194240 just fits in one row, and one item more needs a second row.
    DisplacementGeometryNode::FoldGroups(4194240, x, y);
    EXPECT_EQ(x, 65535u);
    EXPECT_EQ(y, 1u);
    DisplacementGeometryNode::FoldGroups(4194241, x, y);
    EXPECT_EQ(x, 65535u);
    EXPECT_EQ(y, 2u);
    DisplacementGeometryNode::FoldGroups(0, x, y);
    EXPECT_EQ(x, 0u);
}

TEST_F(DisplacementGeometryNodeGLTest, BandsStayInPlaceWithoutExtrusionAndCutsShowOnRequest)
{
    if (NoDevice())
        GTEST_SKIP();
    DisplacementGeometryNode node;
    Primitive3DNode shape;
    Prepare(node, shape);
    ASSERT_EQ(Submit(node), 1);
    EXPECT_EQ(node.m_effect, node.GetBuiltInEffect());
    const auto* element = static_cast<const EffectRenderElement*>(m_manager.m_effectElements[0]);
    EXPECT_EQ(element->m_indirectArguments, node.GetDrawArguments());
    EXPECT_EQ(element->m_indexCountBuffer, node.m_indexCount.Get());
    EXPECT_EQ(element->m_geometry, node.GetGeometry());
    const uint32_t edges = uint32_t(shape.GetWingedEdges().size());
    // The same edge count as in the capacity test above, so the vertex buffer here has 81920
    // elements.
    EXPECT_EQ(edges, 820u);
    EXPECT_EQ(node.m_sliceVertices->m_elementCount, DisplacementGeometryNode::CapacityFor(edges));

    const SliceOutput bands = Read(node);
    ASSERT_FALSE(bands.indices.empty());
    EXPECT_EQ(bands.indices.size() % 3, 0u);
    // Every corner lies in a band: at most T below a whole slice level of
    // y times the scale, and new vertices start after the copied ones at a
    // whole group.
    const uint32_t sourceVertices = shape.m_positionBuffer->m_elementCount;
    // Rounds up to a multiple of 64: 64 stays 64 and 65 becomes 128. Indices between the source
    // count and this value would point into the unused gap.
    const uint32_t firstNew = 64 * ((sourceVertices + 63) / 64);
    bool usesNew = false;
    for (uint32_t index : bands.indices)
    {
        ASSERT_LT(4 * size_t(index) + 3, bands.vertices.size());
        const float s = bands.vertices[4 * index + 1] * 10.0f;
        // Measures how far s lies below the next whole level. 2.93 gives 0.07 and passes, while
        // 2.5 gives 0.5 and fails. The 1e-4 keeps a corner that rounding put just above a level,
        // such as 3.00005, from being measured against level 4.
        EXPECT_LE(std::ceil(s - 1e-4f) - s, 0.1f + 1e-3f) << index;
        usesNew = usesNew || index >= firstNew;
        ASSERT_FALSE(index >= sourceVertices && index < firstNew) << index;
    }
    // Without this, the test could pass with triangles made only of copied source vertices, with
    // no edge cut.
    EXPECT_TRUE(usesNew);

    // The cuts show only above 0.5.
    node.m_cutsVisible.m_currentValue = 0.5f;
    Submit(node);
    EXPECT_EQ(Read(node).indices.size(), bands.indices.size());
    node.m_cutsVisible.m_currentValue = 0.51f;
    Submit(node);
    EXPECT_GT(Read(node).indices.size(), bands.indices.size());

    // The frame's buffers go back through the post-render job.
    m_manager.RenderPostRenderOperations(m_ctx);
    EXPECT_FALSE(node.m_sliceVertices);
    EXPECT_FALSE(node.m_sliceIndices);
    // The geometry must let go of the index buffer too, or it would still point at one the node
    // has given back.
    EXPECT_EQ(node.GetGeometry()->m_indexBuffer, nullptr);
}

TEST_F(DisplacementGeometryNodeGLTest, ThicknessClampsAndTheLastActiveSliceTransformCounts)
{
    if (NoDevice())
        GTEST_SKIP();
    DisplacementGeometryNode node;
    Primitive3DNode shape;
    Prepare(node, shape, Primitive3DNode::kPlane);
    // Thickness is held between 0.0001 and 0.9999, and a value within that range, such as 0.25,
    // passes unchanged.
    const struct
    {
        float thickness;
        float bound;
    } cases[] = {{0.0f, 0.0001f}, {1.0f, 0.9999f}, {5.0f, 0.9999f}, {0.25f, 0.25f}};
    for (const auto& c : cases)
    {
        node.m_sliceThickness.m_currentValue = c.thickness;
        // The value reaches the effect during submission, so each case needs its own Submit before
        // the parameter is read.
        ASSERT_EQ(Submit(node), 1);
        EXPECT_FLOAT_EQ(SliceParam<float>(*node.m_effect, "SLICETHICKNESS"), c.bound) << c.thickness;
    }
    // Without a link the source's own y slices; of the active links the
    // last one places the planes.
    EXPECT_EQ(SliceParam<Core::Matrix>(*node.m_effect, "CUTTRANSFORM"), Core::Matrix());
    // Each link moves along a different axis, so the matrix read back tells which link was used
    // and would also show a mix of several.
    Scenegraph::Node first, second, off;
    for (Scenegraph::Node* link : {&first, &second, &off})
    {
        link->m_endTime = kSliceLongTime;
        node.m_sliceTransformInput.AddNode(link);
    }
    first.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    second.m_worldMatrix.SetTranslation(0.0f, 2.0f, 0.0f);
    off.m_worldMatrix.SetTranslation(0.0f, 0.0f, 3.0f);
    // The disabled link is the last one added, so the node has to skip it and fall back to the
    // second.
    off.m_enabled = 0;
    Submit(node);
    EXPECT_EQ(SliceParam<Core::Matrix>(*node.m_effect, "CUTTRANSFORM"), SliceStored(second.m_worldMatrix));
    Core::Matrix inverse;
    inverse.SetTranslation(0.0f, -2.0f, 0.0f);
    EXPECT_EQ(SliceParam<Core::Matrix>(*node.m_effect, "CUTINVERSETRANSFORM"), SliceStored(inverse));
    // The three links are destroyed before node is, so they are unlinked while they still exist.
    node.m_sliceTransformInput.ClearNodes();
    m_manager.RenderPostRenderOperations(m_ctx);
}

TEST_F(DisplacementGeometryNodeGLTest, ExtrusionPushesAwayFromTheAxisButNotAlongIt)
{
    if (NoDevice())
        GTEST_SKIP();
    // Largest distance from the y axis, the slicing axis, over the vertices that triangles use.
    auto maxRadius = [](const SliceOutput& out) {
        float r = 0.0f;
        for (uint32_t index : out.indices)
            r = std::max(r, std::hypot(out.vertices[4 * index], out.vertices[4 * index + 2]));
        return r;
    };
    DisplacementGeometryNode node;
    Primitive3DNode shape;
    Prepare(node, shape);
    Submit(node);
    const float inPlace = maxRadius(Read(node));
    EXPECT_LE(inPlace, 1.0f + 1e-4f);
    node.m_extrudeAmount.m_currentValue = 0.5f;
    Submit(node);
    EXPECT_GT(maxRadius(Read(node)), inPlace + 0.3f);

    // A horizontal plane faces along the slicing axis: no extrusion.
    DisplacementGeometryNode flat;
    Primitive3DNode plane;
    Prepare(flat, plane, Primitive3DNode::kPlane);
    flat.m_extrudeAmount.m_currentValue = 1.0f;
    ASSERT_EQ(Submit(flat), 1);
    const SliceOutput out = Read(flat);
    // An empty result would leave the extent at 0 and pass the bound below.
    ASSERT_FALSE(out.indices.empty());
    // Measured along x and z separately and not as a radius, since a corner at (1, 1) is already
    // 1.41 from the axis.
    float extent = 0.0f;
    for (uint32_t index : out.indices)
        extent = std::max({extent, std::fabs(out.vertices[4 * index]), std::fabs(out.vertices[4 * index + 2])});
    EXPECT_LE(extent, 1.0f + 1e-4f);

    // No source, or a cleared user effect: the built-in effect is back and
    // a node without a source draws nothing.
    node.m_effect = nullptr;
    node.m_objectNodeInput.ClearNodes();
    // The effect is restored even though this submission has no source and adds no element.
    EXPECT_EQ(Submit(node), 0);
    EXPECT_EQ(node.m_effect, node.GetBuiltInEffect());
    m_manager.RenderPostRenderOperations(m_ctx);
    flat.ResetState();
}

} // namespace
} // namespace Halvenmark::Fwd
