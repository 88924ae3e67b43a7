/*
 * Checks two decisions of the deferred renderer: which debug technique a view code selects, and
 * how scattering lights are packed into a light buffer. The first is a table of inputs against
 * expected technique names. The second uses a fixture that appends numbered lights to the
 * renderer's scattering list and then asks for one chunk at a time, so the x position in a record
 * tells which list entry landed in which slot.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

// A null result stands for the normal composite. Code 7 names its technique only with
// multisampling on, while code 1 shows the normals even when the view is not standard.
TEST(DeferredCompositionTest, DebugViewCodesChooseTheirTechnique)
{
    struct Case
    {
        int32_t code;
        bool standardView;
        bool multisampled;
        const char* technique; // null: the normal composite
    };
    const Case cases[] = {
        {0, true, true, nullptr},
        {1, true, true, "ShowNormalsMSAA"},
        {1, false, true, "ShowNormalsMSAA"},
        {2, true, true, "ShowColoursMSAA"},
        {3, true, true, "ShowColoursMSAA"},
        {4, true, true, "ShowColoursMSAA"},
        {5, true, true, "ShowColoursMSAA"},
        {6, true, true, nullptr},
        {7, true, true, "ShowUniqueMSAALitSamples"},
        {7, true, false, nullptr},
        {8, true, true, "ShowColoursMSAA"},
        {9, true, true, "ShowMetallicnessMSAA"},
        {10, true, true, "ShowRoughnessMSAA"},
        {11, true, true, "ShowColoursMSAA"},
        {12, true, true, "ShowDiffuseLightMap"},
        {13, true, true, "ShowColoursMSAA"},
        {14, true, true, "ShowSpecularColoursMSAA"},
        {15, true, true, "ShowMotionVectors"},
        {16, true, true, "ShowColoursMSAA"},
        {17, true, true, nullptr},
        {40, true, true, nullptr},
        // Away from a scene camera every other code shows the colours.
        {0, false, true, "ShowColoursMSAA"},
        {9, false, false, "ShowColoursMSAA"},
        {17, false, true, "ShowColoursMSAA"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " standard " << c.standardView << " msaa "
                                        << c.multisampled);
        const char* technique = DeferredRenderer::GetDebugViewTechnique(c.code, c.standardView, c.multisampled);
        if (!c.technique)
            EXPECT_EQ(technique, nullptr);
        else
            EXPECT_STREQ(technique, c.technique);
    }
}

// Scattering lights of one layer, uploaded 32 at a time.
class ScatteringChunkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_ctx.m_renderManager = &m_manager;
        m_manager.m_renderLayers.Add(&m_layer);
        m_buffer = std::make_unique<ShaderStructures::DeferredLightBuffer>();
    }

    // Gives light i the x position i and a node of its own, so a test can recognise a packed
    // record and can exclude one light by its node. Calls append to the list, and a second call
    // would number from 0 again.
    void AddLights(int count)
    {
        DeferredRenderer& renderer = *m_manager.GetDeferredRenderer();
        for (int i = 0; i < count; ++i)
        {
            m_nodes.push_back(std::make_unique<Scenegraph::Node>());
            DeferredRenderer::LightEntry entry;
            entry.m_light.m_lightType = 1;
            entry.m_light.m_scatteringIntensity = 1.0f;
            entry.m_light.m_position = Core::Vector3(float(i), 0.0f, 0.0f);
            entry.m_light.m_lightNode = m_nodes.back().get();
            renderer.m_scatteringLights.Add(entry);
        }
    }

    // The argument is an index into the scattering list, not a chunk number: the second chunk
    // begins at 32.
    uint32_t Chunk(int32_t begin)
    {
        return m_manager.GetDeferredRenderer()->BuildScatteringChunk(*m_buffer, m_ctx, &m_layer, begin);
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    // The lights and the layer's excluded list refer to nodes by address, so each node is
    // allocated on its own and stays put when the vector grows.
    std::vector<std::unique_ptr<Scenegraph::Node>> m_nodes;
    std::unique_ptr<ShaderStructures::DeferredLightBuffer> m_buffer;
};

TEST_F(ScatteringChunkTest, FortyLightsMakeAFullChunkAndOneOfEight)
{
    AddLights(40);
    EXPECT_EQ(Chunk(0), 32u);
    EXPECT_EQ(m_buffer->m_numLights, 32u);
    EXPECT_EQ(Chunk(32), 8u);
    EXPECT_EQ(m_buffer->m_numLights, 8u);
    // The records follow the list: the second chunk starts at light 32.
    EXPECT_FLOAT_EQ(m_buffer->m_lights[0].m_position.x, 32.0f);
    EXPECT_FLOAT_EQ(m_buffer->m_lights[7].m_position.x, 39.0f);
}

TEST_F(ScatteringChunkTest, AChunkOfLightsTheLayerExcludesIsEmpty)
{
    AddLights(33);
    m_layer.m_excludedLights.Add(m_nodes.back().get());
    EXPECT_EQ(Chunk(0), 32u);
    EXPECT_EQ(Chunk(32), 0u);
    EXPECT_EQ(m_buffer->m_numLights, 0u);
    // Excluded lights leave no gap: the next accepted light takes the slot.
    m_layer.m_excludedLights.Clear();
    m_layer.m_excludedLights.Add(m_nodes[0].get());
    // The chunk looks at lights 0 to 31 and drops light 0. It is not topped up with light 32, so
    // 31 remain.
    EXPECT_EQ(Chunk(0), 31u);
    EXPECT_FLOAT_EQ(m_buffer->m_lights[0].m_position.x, 1.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
