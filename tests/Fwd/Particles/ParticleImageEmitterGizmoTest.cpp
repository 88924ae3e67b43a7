#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Fwd/Particles/Emitters/ParticleGPUImageEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUScreenEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

// The editor overlays of the image and screen emitters: one white grid
// where the emitter's picture lies.

namespace Halvenmark::Fwd {
namespace {

struct GridCall
{
    Core::Matrix transform;
    Core::Vector4 colour;
};

class GridRecorder : public Scenegraph::EditorObjectRenderer
{
public:
    explicit GridRecorder(std::vector<GridCall>& calls) : m_calls(calls) {}
    void DrawGridLines(Scenegraph::RenderContext&, const Core::Matrix& t, const Core::Vector4& colour) override
    {
        m_calls.push_back({t, colour});
    }
    void DrawSphereLines(Scenegraph::RenderContext&, const Core::Matrix&, const Core::Vector4&) override { ++m_others; }
    void DrawBoxLines(Scenegraph::RenderContext&, const Core::Matrix&, const Core::Vector4&) override { ++m_others; }
    void DrawCircleLines(Scenegraph::RenderContext&, const Core::Matrix&, const Core::Vector4&) override { ++m_others; }
    std::vector<GridCall>& m_calls;
    int m_others = 0;
};

template <typename Emitter>
void ExpectAWhiteGridAtTheEmitter(Emitter& emitter)
{
    EXPECT_EQ(emitter.m_gizmoRenderer, nullptr);
    RenderContext ctx;
    // The first draw makes the editor renderer.
    emitter.RenderGizmo(ctx);
    EXPECT_NE(emitter.m_gizmoRenderer, nullptr);

    std::vector<GridCall> calls;
    auto recorder = std::make_unique<GridRecorder>(calls);
    GridRecorder* seen = recorder.get();
    emitter.m_gizmoRenderer = std::move(recorder);
    Core::Matrix scale, move;
    scale.SetScaling(2.0f, 3.0f, 1.0f);
    move.SetTranslation(1.0f, 2.0f, 3.0f);
    emitter.m_worldMatrix = scale * move;
    emitter.RenderGizmo(ctx);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(seen->m_others, 0);
    // The grid is not turned: the picture lies in the emitter's x-y plane.
    const Core::Matrix& t = calls[0].transform;
    EXPECT_FLOAT_EQ(t.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(t.m[1][1], 3.0f);
    EXPECT_FLOAT_EQ(t.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(t.m[1][2], 0.0f);
    EXPECT_FLOAT_EQ(t.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(t.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(t.m[3][2], 3.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(calls[0].colour[i], 1.0f);
}

TEST(ParticleImageEmitterGizmoTest, TheImageEmitterDrawsAWhiteGridWhereItsPictureLies)
{
    ParticleGPUImageEmitterNode emitter;
    // No source resolved yet: the grid sits at the emitter itself.
    EXPECT_TRUE(emitter.GetSourceMatrix() == Core::Matrix());
    ExpectAWhiteGridAtTheEmitter(emitter);
}

TEST(ParticleImageEmitterGizmoTest, TheScreenEmitterDrawsItsGridAsTheImageEmitterDoes)
{
    ParticleGPUScreenEmitterNode emitter;
    ExpectAWhiteGridAtTheEmitter(emitter);
    // A source matrix, were one set, is applied after the emitter's world.
    std::vector<GridCall> calls;
    emitter.m_gizmoRenderer = std::make_unique<GridRecorder>(calls);
    emitter.m_worldMatrix = Core::Matrix();
    emitter.m_sourceMatrix.SetTranslation(0.0f, 0.0f, 5.0f);
    RenderContext ctx;
    emitter.RenderGizmo(ctx);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(calls[0].transform.m[3][2], 5.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
