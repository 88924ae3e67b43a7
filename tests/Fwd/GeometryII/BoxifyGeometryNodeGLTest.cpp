#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GeometryII/BoxifyGeometryNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"

// Convert Geometry To Boxes on the software device: a Shape 3D box seen
// from one side, its boxes read back and checked against the depth rules.
namespace Halvenmark::Fwd {
namespace {

constexpr int32_t kBoxifyLongTime = 100000;

std::vector<uint32_t> BoxifyWords(D3D11::StructuredBuffer* buffer)
{
    std::vector<uint32_t> words;
    const void* data = buffer ? buffer->LockDebugBuffer() : nullptr;
    if (!data)
        return words;
    words.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    buffer->m_debugBuffer->Unlock();
    return words;
}

float BoxifyFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The boxes a frame made: the clone buffer's hidden counter.
uint32_t BoxifyCount(D3D11::StructuredBuffer* clones)
{
    D3D11::StructuredBuffer count;
    if (!clones || !count.Create(4, 4, false, true, nullptr))
        return 0;
    clones->CopyCountToBuffer(&count);
    const std::vector<uint32_t> words = BoxifyWords(&count);
    return words.empty() ? 0 : words[0];
}

// Lifts every clone by 1 in y, on the CPU through the buffer.
class BoxifyLiftingEffector : public Scenegraph::BaseMoEffectorNode
{
public:
    void ApplyToClones(Scenegraph::RenderContext&, D3D11::StructuredBuffer* clones, D3D11::StructuredBuffer* count,
                       D3D11::DrawIndirectArgumentBuffer* arguments, const Core::Matrix&) override
    {
        ++m_calls;
        m_sawCount = count && arguments;
        std::vector<uint32_t> words = BoxifyWords(clones);
        const size_t stride = sizeof(ShaderStructures::CloneInstance) / 4;
        const size_t y = (offsetof(ShaderStructures::CloneInstance, m_position) + 4) / 4;
        for (size_t c = 0; c * stride + y < words.size(); ++c)
        {
            const float lifted = BoxifyFloat(words[c * stride + y]) + 1.0f;
            std::memcpy(&words[c * stride + y], &lifted, 4);
        }
        D3D11::GpuContext()->UpdateSubresource(clones->m_buffer.Get(), 0, nullptr, words.data(), 0, 0);
    }

    int32_t m_calls = 0;
    bool m_sawCount = false;
};

class BoxifyGeometryNodeGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
        m_ctx.m_renderManager = &m_manager;
    }

    void Prepare(BoxifyGeometryNode& node, Primitive3DNode& shape)
    {
        shape.m_endTime = kBoxifyLongTime;
        shape.m_shapeType = 1;
        shape.UpdateGeometry();
        node.m_endTime = kBoxifyLongTime;
        node.m_sourceInput.AddNode(&shape);
    }

    int32_t Submit(BoxifyGeometryNode& node)
    {
        m_manager.ResetFrame();
        node.SubmitRenderJobs(m_ctx, &m_manager);
        return m_manager.m_effectElements.GetCount();
    }

    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST(BoxifyGeometryNodeTest, ViewingBoxBlockSizeAndAxes)
{
    const Core::BoundingBox bounds(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    Core::Vector3 cube;
    Core::Matrix camera;
    for (float blockSize : {0.5f, 1.0f})
    {
        BoxifyGeometryNode::ViewFor(bounds, blockSize, 4, cube, camera);
        EXPECT_NEAR(cube.x, 0.0164063f, 1e-7f);
        EXPECT_NEAR(cube.z, 0.0164063f, 1e-7f);
        EXPECT_NEAR(camera.m[3][2], -1.05f, 1e-6f);
    }
    BoxifyGeometryNode::ViewFor(bounds, 2.0f, 4, cube, camera);
    EXPECT_NEAR(cube.y, 2.0f * 0.0164063f, 1e-6f);
    // Outside 0..5: from the centre, unturned.
    BoxifyGeometryNode::ViewFor(bounds, 1.0f, 7, cube, camera);
    EXPECT_EQ(camera, Core::Matrix());
    // From +X the camera looks back along -x.
    BoxifyGeometryNode::ViewFor(bounds, 1.0f, 1, cube, camera);
    EXPECT_NEAR(camera.m[3][0], 1.05f, 1e-6f);
    EXPECT_NEAR(camera.m[2][0], -1.0f, 1e-6f);
}

TEST_F(BoxifyGeometryNodeGLTest, BoxesFollowTheFrontAndEffectorsMoveThem)
{
    if (NoDevice())
        GTEST_SKIP();
    BoxifyGeometryNode node;
    Primitive3DNode shape;
    Prepare(node, shape);
    ASSERT_EQ(Submit(node), 1);
    EXPECT_EQ(node.m_effect, node.GetBuiltInEffect());
    const auto* element = static_cast<const EffectRenderElement*>(m_manager.m_effectElements[0]);
    EXPECT_EQ(element->m_geometry, node.GetGeometry());
    EXPECT_EQ(element->m_enabled, 1);
    EXPECT_EQ(node.GetGeometry()->m_vertexCount, 589824u);
    EXPECT_EQ(node.GetGeometry()->m_primitiveCount, 196608u);

    // The face at z = -1 covers the pixels whose centres (p + 0.5) x 2.1 /
    // 1024 - 1.05 lie within +-1: columns and rows 24 to 999. A tile makes
    // a box when at least two of its nine sample columns and rows are
    // covered: tiles 3 to 124 on each axis.
    const uint32_t boxes = BoxifyCount(node.m_cloneBuffer.Get());
    EXPECT_EQ(boxes, 122u * 122u);
    const std::vector<uint32_t> positions = BoxifyWords(node.m_boxPositions.Get());
    const std::vector<uint32_t> clones = BoxifyWords(node.m_cloneBuffer.Get());
    const size_t stride = sizeof(ShaderStructures::CloneInstance) / 4;
    const size_t indexWord = offsetof(ShaderStructures::CloneInstance, m_index) / 4;
    ASSERT_GE(positions.size(), size_t(boxes) * 32);
    const float cs = 0.0164063f;
    for (uint32_t b = 0; b < boxes; ++b)
    {
        SCOPED_TRACE(b);
        ASSERT_NE(clones[b * stride + indexWord] % 128, 127u);
        for (uint32_t v = 0; v < 8; ++v)
        {
            const float z = BoxifyFloat(positions[32 * b + 4 * v + 2]);
            // Fronts (odd vertices) on the face, backs one cube behind it.
            ASSERT_NEAR(z, v % 2 ? -1.0f : -1.0f + cs, 2e-4f) << v;
            ASSERT_LE(std::fabs(BoxifyFloat(positions[32 * b + 4 * v])), 1.0f + cs);
        }
    }

    // An effector lifting every clone lifts every box by 1; hidden boxes
    // are built all the same.
    BoxifyLiftingEffector effector;
    effector.m_endTime = kBoxifyLongTime;
    node.m_effectorsInput.AddNode(&effector);
    node.m_visible.m_currentValue = 0.00009f;
    ASSERT_EQ(Submit(node), 1);
    EXPECT_EQ(static_cast<const EffectRenderElement*>(m_manager.m_effectElements[0])->m_enabled, 0);
    EXPECT_EQ(effector.m_calls, 1);
    EXPECT_TRUE(effector.m_sawCount);
    const std::vector<uint32_t> lifted = BoxifyWords(node.m_boxPositions.Get());
    EXPECT_EQ(BoxifyCount(node.m_cloneBuffer.Get()), boxes);
    // Boxes come in allocation order: compare the sets of heights.
    double before = 0.0, after = 0.0;
    for (uint32_t b = 0; b < boxes; ++b)
        for (uint32_t v = 0; v < 8; ++v)
        {
            before += BoxifyFloat(positions[32 * b + 4 * v + 1]);
            after += BoxifyFloat(lifted[32 * b + 4 * v + 1]);
        }
    EXPECT_NEAR((after - before) / (8.0 * boxes), 1.0, 1e-3);
    node.m_effectorsInput.ClearNodes();
    node.m_visible.m_currentValue = 0.0001f;
    ASSERT_EQ(Submit(node), 1);
    EXPECT_EQ(static_cast<const EffectRenderElement*>(m_manager.m_effectElements[0])->m_enabled, 1);

    // Seen from +X the fronts lie on the face at x = 1.
    node.m_axis = 1;
    ASSERT_EQ(Submit(node), 1);
    const uint32_t sideBoxes = BoxifyCount(node.m_cloneBuffer.Get());
    EXPECT_GT(sideBoxes, 14000u);
    const std::vector<uint32_t> side = BoxifyWords(node.m_boxPositions.Get());
    for (uint32_t b = 0; b < sideBoxes; ++b)
        for (uint32_t v = 1; v < 8; v += 2)
            ASSERT_NEAR(BoxifyFloat(side[32 * b + 4 * v]), 1.0f, 2e-4f) << b;

    // No source: nothing drawn.
    node.m_sourceInput.ClearNodes();
    EXPECT_EQ(Submit(node), 0);
    EXPECT_FALSE(node.m_boxPositions);
}

} // namespace
} // namespace Halvenmark::Fwd
