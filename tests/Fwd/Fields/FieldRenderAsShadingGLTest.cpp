#include "Fwd/Fields/FieldRenderAsShadingNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Graph/Node.h"

// Render to object surface on the software rasteriser: a layer whose
// G-buffer the test writes (world positions over a plane crossing the
// node's box, object codes by column), a field root with the node below
// it, one frame run as the player runs it (submission, the root's step,
// the G-buffer pass's post-jobs) and the composition buffer compared with
// the blend worked out here.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using Format = Platform::Gpu::Format;

constexpr uint32_t kShadingLayerSize = 16;
const Cell kComposite{0.1f, 0.2f, 0.3f, 0.75f};

// The G-buffer's object code by column: none, then the codes objects 3 (and
// 35), 7 and 300 write (their mask bit + 1).
int32_t ColumnCode(uint32_t x)
{
    static constexpr int32_t kCodes[4] = {0, 3 % 32 + 1, 7 % 32 + 1, 300 % 32 + 1};
    return kCodes[x % 4];
}

// World positions from -1.5 to 1.5 across the layer; the last rows lie
// behind the box (z 1.5), the others on z = 0.
Cell WorldAt(uint32_t x, uint32_t y)
{
    const float wx = (float(x) + 0.5f) / float(kShadingLayerSize) * 3.0f - 1.5f;
    const float wy = (float(y) + 0.5f) / float(kShadingLayerSize) * 3.0f - 1.5f;
    return Cell{wx, wy, y >= 13 ? 1.5f : 0.0f, 1.0f};
}

// Without a position buffer: depth 0.5 everywhere taken back through an
// identity view and projection, so the layer spans the box's -1..1.
Cell DepthWorldAt(uint32_t x, uint32_t y)
{
    const float size = float(kShadingLayerSize);
    return Cell{(float(x) + 0.5f) / size * 2.0f - 1.0f, 1.0f - (float(y) + 0.5f) / size * 2.0f, 0.5f, 1.0f};
}

class FieldRenderAsShadingGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        m_ctx.m_renderManager = m_manager.get();
        m_shading = std::make_unique<FieldRenderAsShadingNode>();
        ASSERT_NE(m_shading->m_activeShader ? m_shading->m_activeShader : m_shading->m_defaultShader.Get(), nullptr);
        m_shading->m_visible.m_currentValue = 1.0f;
        m_shading->m_brightness.m_currentValue = 1.0f;
        m_shading->m_blendAmount.m_currentValue = 0.5f;
        Below(*m_shading);
    }

    // The frame's elements: objects 3, 35, 300 and 7 in the layer, and
    // object 7 again in another layer, which adds nothing to the mask.
    void AddElements()
    {
        const int32_t ids[4] = {3, 35, 300, 7};
        for (int i = 0; i < 4; ++i)
        {
            m_elements[i].m_node = &m_objects[i];
            m_elements[i].m_renderLayer = &m_layer;
            m_elements[i].m_state.m_transformHead.m_objectIndex = ids[i];
            m_manager->m_meshElements.Add(&m_elements[i]);
        }
        m_elements[4].m_node = &m_objects[3];
        m_elements[4].m_renderLayer = &m_otherLayer;
        m_elements[4].m_state.m_transformHead.m_objectIndex = 9;
        m_manager->m_meshElements.Add(&m_elements[4]);
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_manager->ResetFrame();
            m_manager->m_meshElements.Clear();
        }
        m_layer.ReleaseTargets();
        if (m_root)
            m_root->ClearChildren();
        m_shading.reset();
        m_source.reset();
        m_manager.reset();
        FieldOutputGLTest::TearDown();
    }

    void MakeLayer()
    {
        m_layer.ReleaseTargets();
        for (D3D11::RenderTargetLease* slot : {&m_layer.m_colourTarget, &m_layer.m_bakedLightingTarget,
                                               &m_layer.m_compositionBuffer, &m_layer.m_worldPositionTarget})
            if (slot != &m_layer.m_worldPositionTarget || !m_depthPositions)
                m_layer.AllocateTarget(*slot, kShadingLayerSize, kShadingLayerSize, Format::R32G32B32A32_Float, 1,
                                       nullptr);
        if (m_depthPositions)
        {
            m_layer.AllocateDepth(m_layer.m_depthStencil, kShadingLayerSize, kShadingLayerSize, 1, nullptr);
            ASSERT_NE(m_layer.m_depthStencil, nullptr);
            m_layer.m_depthStencil->Clear(0.5f);
        }
        std::vector<Cell> codes, world, composite(kShadingLayerSize * kShadingLayerSize, kComposite);
        for (uint32_t y = 0; y < kShadingLayerSize; ++y)
            for (uint32_t x = 0; x < kShadingLayerSize; ++x)
            {
                codes.push_back(Cell{0.0f, 0.0f, 0.0f, float(ColumnCode(x))});
                world.push_back(WorldAt(x, y));
            }
        const uint32_t row = kShadingLayerSize * sizeof(Cell);
        m_context->UpdateSubresource(m_layer.m_bakedLightingTarget->m_texture->m_texture.Get(), 0, nullptr,
                                     codes.data(), row, 0);
        if (!m_depthPositions)
            m_context->UpdateSubresource(m_layer.m_worldPositionTarget->m_texture->m_texture.Get(), 0, nullptr,
                                         world.data(), row, 0);
        m_context->UpdateSubresource(m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0, nullptr,
                                     composite.data(), row, 0);
        m_context->UpdateSubresource(m_layer.m_colourTarget->m_texture->m_texture.Get(), 0, nullptr,
                                     composite.data(), row, 0);
    }

    // A field whose red runs with x: a linear read at t gives t.
    static Cells RampField(uint32_t n, uint32_t depth)
    {
        Cells cells(n, n, depth);
        cells.Fill([&](uint32_t x, uint32_t, uint32_t) { return Cell{(float(x) + 0.5f) / float(n), 0.5f, 0.25f, 1.0f}; });
        return cells;
    }

    // One frame as the player runs it: the traversal, the roots' steps, then
    // the G-buffer pass's post-jobs. Answers the composition buffer.
    std::vector<Cell> Frame(FieldNode& root, const Cells& field)
    {
        m_manager->ResetFrame();
        m_manager->m_meshElements.Clear();
        AddElements();
        m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
        MakeLayer();
        m_manager->AddRenderLayer(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
        m_shading->SubmitRenderJobs(m_ctx, m_manager.get());
        if (field.d > 1)
            Upload(root.m_colourVolume.Get(), field);
        else
            Upload(root.m_colourTarget2D.Get(), field);
        m_ctx.m_timeStep = 0.0f;
        root.UpdateField(m_ctx, m_manager.get());
        RenderPass* pass = m_manager->FindRenderPass(RenderPassId::kGBuffer);
        EXPECT_NE(pass, nullptr);
        m_jobsRun = 0;
        for (int32_t i = 0; pass && i < pass->m_postJobs.GetCount(); ++i)
        {
            static_cast<RenderJob*>(pass->m_postJobs[i])->Execute(m_ctx, m_manager.get());
            ++m_jobsRun;
        }
        std::vector<Cell> pixels(kShadingLayerSize * kShadingLayerSize);
        const std::vector<uint8_t> bytes = Read(*m_layer.m_compositionBuffer->m_texture);
        std::memcpy(pixels.data(), bytes.data(), std::min(bytes.size(), pixels.size() * sizeof(Cell)));
        return pixels;
    }

    // The blend of mode 1 of the field-blend table where the sample is
    // shaded, the composite elsewhere.
    Cell Expected(uint32_t x, uint32_t y, uint32_t mask, bool volume, float blendAmount, bool replace) const
    {
        const Cell w = m_depthPositions ? DepthWorldAt(x, y) : WorldAt(x, y);
        const bool inside = std::fabs(w.r) < 1.0f && std::fabs(w.g) < 1.0f && (!volume || std::fabs(w.b) < 1.0f);
        const int32_t code = ColumnCode(x);
        const bool affected = code > 0 && ((mask >> uint32_t((code - 1) & 31)) & 1u) != 0;
        if (!inside || !affected)
            return kComposite;
        const float red = std::clamp(w.r * 0.5f + 0.5f, 1.0f / 16.0f, 15.0f / 16.0f);
        const float a = blendAmount;
        if (replace)
            return Cell{red, 0.5f, 0.25f, a + kComposite.a};
        return Cell{red * a + kComposite.r * (1.0f - a), 0.5f * a + kComposite.g * (1.0f - a),
                    0.25f * a + kComposite.b * (1.0f - a), a + kComposite.a};
    }

    void ExpectShaded(const std::vector<Cell>& pixels, uint32_t mask, bool volume, bool replace = false)
    {
        uint32_t wrong = 0, shaded = 0;
        for (uint32_t y = 0; y < kShadingLayerSize; ++y)
            for (uint32_t x = 0; x < kShadingLayerSize; ++x)
            {
                const Cell want = Expected(x, y, mask, volume, 0.5f, replace);
                const Cell& got = pixels[y * kShadingLayerSize + x];
                shaded += want.a != kComposite.a ? 1 : 0;
                const float g[4] = {got.r, got.g, got.b, got.a}, e[4] = {want.r, want.g, want.b, want.a};
                for (int k = 0; k < 4; ++k)
                    if (!(std::fabs(g[k] - e[k]) <= 0.01f) && wrong++ < 6)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << " is " << g[k]
                                      << ", expected " << e[k];
            }
        EXPECT_EQ(wrong, 0u);
        if (mask != 0)
        {
            EXPECT_GT(shaded, 0u);
        }
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<FieldRenderAsShadingNode> m_shading;
    std::unique_ptr<FieldNode> m_source;
    RenderLayer m_layer, m_otherLayer;
    Scenegraph::Node m_objects[4];
    MeshRenderElement m_elements[5];
    int32_t m_jobsRun = 0;
    bool m_depthPositions = false;
};

// Without affected objects every object inside the box is shaded; objects
// 32 apart share a mask bit, ids of 256 and above never set one, samples
// of no object are never shaded, and a mask of 0 skips the pass.
TEST_F(FieldRenderAsShadingGLTest, TheFieldShadesTheSamplesOfAffectedObjectsInsideTheBox)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(8, 8, 8);
    struct Case
    {
        std::vector<int> affected; // indices into m_objects: 3, 35, 300, 7
        uint32_t mask;
    };
    const Case cases[] = {{{}, ~0u}, {{1}, 1u << 3}, {{2, 3}, 1u << 7}, {{2}, 0u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        m_shading->m_affectedObjectsInput.ClearNodes();
        for (int i : c.affected)
            m_shading->m_affectedObjectsInput.AddNode(&m_objects[i]);
        const std::vector<Cell> pixels = Frame(*m_root, RampField(8, 8));
        EXPECT_EQ(m_shading->AffectedObjectMask(*m_manager, &m_layer), c.mask);
        EXPECT_EQ(m_jobsRun, 1);
        ExpectShaded(pixels, c.mask, true);
    }
}

// A layer without a position buffer gives each sample's position from its
// depth through the inverse view-projection.
TEST_F(FieldRenderAsShadingGLTest, WithoutAPositionBufferTheDepthGivesThePosition)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(8, 8, 8);
    m_depthPositions = true;
    ExpectShaded(Frame(*m_root, RampField(8, 8)), ~0u, true);
}

// A 2D field shades by x and y alone, so the samples behind the box are
// shaded too; with "Solid" the shaded samples take the field's colour and
// the others still keep theirs.
TEST_F(FieldRenderAsShadingGLTest, A2DFieldShadesByXAndYAlone)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(8, 8, 1);
    ExpectShaded(Frame(*m_root, RampField(8, 1)), ~0u, false);
    EXPECT_TRUE(m_shading->m_is2D);
    m_shading->m_blendMode = 0;
    m_shading->m_affectedObjectsInput.AddNode(&m_objects[0]);
    ExpectShaded(Frame(*m_root, RampField(8, 1)), 1u << 3, false, true);
}

// "Field Source" draws another root's field though the parent root hands
// over nothing; "Visible" at 0.01 queues no job.
TEST_F(FieldRenderAsShadingGLTest, AFieldSourceIsDrawnAndAnInvisibleNodeQueuesNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_root->ClearChildren();
    m_source = std::make_unique<FieldNode>();
    m_source->SetEndTime(100000);
    m_source->m_gridWidth = m_source->m_gridHeight = m_source->m_gridDepth = 8;
    m_ctx.m_timeStep = 0.0f;
    m_source->UpdateField(m_ctx, nullptr);
    m_shading->m_fieldSourceInput.AddNode(m_source.get());
    ExpectShaded(Frame(*m_source, RampField(8, 8)), ~0u, true);
    EXPECT_EQ(m_jobsRun, 1);

    m_shading->m_visible.m_currentValue = 0.01f;
    const std::vector<Cell> pixels = Frame(*m_source, RampField(8, 8));
    EXPECT_EQ(m_jobsRun, 0);
    ExpectShaded(pixels, 0u, true);
    m_shading->m_fieldSourceInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
