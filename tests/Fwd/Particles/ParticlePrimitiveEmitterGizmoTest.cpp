/*
 * Checks which wireframe the primitive emitter draws for each emitter type by swapping its
 * renderer for one that records shape names and matrices instead of drawing. The first test plants
 * that renderer before calling RenderGizmo and compares the single recorded call with a table. The
 * second leaves the slot empty and checks that RenderGizmo fills it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

// The primitive emitter's editor overlay: which outline each shape draws,
// under which transform.

namespace Halvenmark::Fwd {
namespace {

struct Call
{
    std::string shape;
    Core::Matrix transform;
};

class RecordingRenderer : public Scenegraph::EditorObjectRenderer
{
public:
    explicit RecordingRenderer(std::vector<Call>& calls) : m_calls(calls) {}
    void DrawSphereLines(Scenegraph::RenderContext&, const Core::Matrix& t, const Core::Vector4&) override
    {
        m_calls.push_back({"sphere", t});
    }
    void DrawBoxLines(Scenegraph::RenderContext&, const Core::Matrix& t, const Core::Vector4&) override
    {
        m_calls.push_back({"box", t});
    }
    void DrawCircleLines(Scenegraph::RenderContext&, const Core::Matrix& t, const Core::Vector4&) override
    {
        m_calls.push_back({"circle", t});
    }
    void DrawGridLines(Scenegraph::RenderContext&, const Core::Matrix& t, const Core::Vector4&) override
    {
        m_calls.push_back({"grid", t});
    }
    // A reference, because the emitter owns the renderer once it is planted, while the test reads
    // the calls from its own vector.
    std::vector<Call>& m_calls;
};

TEST(ParticlePrimitiveEmitterGizmoTest, EachShapeDrawsItsOutlineScaledBySize)
{
    struct Case
    {
        int32_t type;
        const char* shape;
    };
    // Types 3 and 4 share the grid, 1 and 5 the box, 2 and 7 the circle. The empty name marks type
    // 6, which must draw nothing.
    const Case cases[] = {{0, "sphere"}, {1, "box"},  {2, "circle"}, {3, "grid"},
                          {4, "grid"},   {5, "box"},  {6, ""},       {7, "circle"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        ParticleGPUPrimitiveEmitterNode emitter;
        std::vector<Call> calls;
        emitter.m_gizmoRenderer = std::make_unique<RecordingRenderer>(calls);
        emitter.m_emitterType = c.type;
        emitter.m_size.m_currentValue = 2.0f;
        emitter.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        RenderContext ctx;
        emitter.RenderGizmo(ctx);
        if (!*c.shape)
        {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        // Has to end the test on a mismatch, since calls[0] is read right after.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].shape, c.shape);
        const Core::Matrix& t = calls[0].transform;
        // Row 3 holds the translation. It stays 1, 2, 3 although the size is 2, so the size scales
        // the outline and not its position.
        EXPECT_FLOAT_EQ(t.m[3][0], 1.0f);
        EXPECT_FLOAT_EQ(t.m[3][1], 2.0f);
        EXPECT_FLOAT_EQ(t.m[3][2], 3.0f);
        EXPECT_FLOAT_EQ(t.m[0][0], 2.0f);
        if (std::string(c.shape) == "grid")
        {
            // Turned a quarter about x: local y goes to z.
            EXPECT_NEAR(t.m[1][1], 0.0f, 1e-6f);
            // The absolute value accepts a turn in either direction.
            EXPECT_NEAR(std::abs(t.m[1][2]), 2.0f, 1e-6f);
        }
        else
        {
            EXPECT_FLOAT_EQ(t.m[1][1], 2.0f);
            EXPECT_FLOAT_EQ(t.m[2][2], 2.0f);
        }
    }
}

TEST(ParticlePrimitiveEmitterGizmoTest, TheFirstDrawMakesTheEditorRenderer)
{
    ParticleGPUPrimitiveEmitterNode emitter;
    EXPECT_EQ(emitter.m_gizmoRenderer, nullptr);
    RenderContext ctx;
    emitter.RenderGizmo(ctx);
    EXPECT_NE(emitter.m_gizmoRenderer, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
