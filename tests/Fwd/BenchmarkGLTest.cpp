/*
 * Checks the benchmark in three stages: its averaging and result lookup on hand-written numbers,
 * the nodes each scene is built from, and whole runs on a render device. The scene checks pick
 * nodes by type out of the benchmark's own list and read their current envelope values, so they
 * depend on the order in which a scene adds its nodes. The device tests skip themselves where no
 * device is available.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Fwd/Device/Benchmark.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Scene.h"

// The GPU benchmark: its arithmetic, its scenes and a small run on the
// software rasteriser.

namespace Halvenmark::Fwd {
namespace {

// Keeps the order of the owned list, which the checks by index rely on. The cast also accepts
// derived types. With no match the vector is empty, so callers check its size or use at(0), which
// throws instead of reading past the end.
template <typename T>
std::vector<T*> NodesOf(const Benchmark& benchmark)
{
    std::vector<T*> found;
    for (Scenegraph::BaseNode* node : benchmark.m_ownedNodes)
    {
        if (T* typed = dynamic_cast<T*>(node))
            found.push_back(typed);
    }
    return found;
}

// Reads the value the envelope holds now, without evaluating it at any time.
float Transform(Scenegraph::Node& node, Scenegraph::Node::TransformEnvelope which)
{
    return node.GetTransformEnvelope(which)->m_currentValue;
}

TEST(BenchmarkTest, TrimmedMeanLeavesOutTheExtremes)
{
    struct Case
    {
        std::vector<double> values;
        double mean;
    };
    // Every value equal to the minimum or maximum is left out, not just one of each. {1, 2, 3, 3}
    // keeps only the 2, where dropping one from each end would give 2.5. {3, 1, 2, 3, 1, 4} keeps
    // 3, 2, 3 and gives 8 / 3, which also shows that the input need not be sorted.
    const Case cases[] = {
        {{}, 0.0},
        {{1, 2, 2, 3}, 2.0},
        {{1, 2, 3, 3}, 2.0},
        {{3, 1, 2, 3, 1, 4}, 2.6666666666666665},
        // Nothing strictly inside: the mean of all.
        {std::vector<double>(10, 0.25), 0.25},
        {{5, 9}, 7.0},
        {{4}, 4.0},
    };
    for (const Case& test : cases)
        EXPECT_DOUBLE_EQ(Benchmark::TrimmedMean(test.values), test.mean) << ::testing::PrintToString(test.values);
}

TEST(BenchmarkTest, TestsAreNamedAndTotalled)
{
    Benchmark benchmark;
    EXPECT_EQ(benchmark.GetTestCount(), 3);
    EXPECT_EQ(benchmark.GetTotalTime(), 0.0) << "nothing before Run";
    // Written directly, so no run is needed. These values and their sum 2.75 are exact in binary,
    // so plain equality holds.
    benchmark.m_results[0] = 0.5;
    benchmark.m_results[1] = 0.25;
    benchmark.m_results[2] = 2.0;
    const char* names[] = {"Lighting", "Particles", "Fields"};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(benchmark.GetTestName(i), names[i]);
        EXPECT_EQ(benchmark.GetTestTime(i), benchmark.m_results[i]);
    }
    // One below the first index and one past the last: both must give an empty name and a zero
    // time.
    for (int32_t outside : {-1, 3})
    {
        EXPECT_EQ(benchmark.GetTestName(outside), "");
        EXPECT_EQ(benchmark.GetTestTime(outside), 0.0);
    }
    EXPECT_EQ(benchmark.GetTotalTime(), 2.75);
}

TEST(BenchmarkTest, ScenesHoldTheirNodesForFiveSeconds)
{
    Benchmark benchmark;
    benchmark.BuildLightingScene();
    ASSERT_NE(benchmark.m_scene, nullptr);
    EXPECT_TRUE(benchmark.m_scene->m_options.m_deferredRendering &&
                benchmark.m_scene->m_options.m_linearSpaceLighting && benchmark.m_scene->m_options.m_antialiasing &&
                benchmark.m_scene->m_options.m_highDynamicRange);
    // One camera, ten shapes and fourteen lights, each counted by type below.
    EXPECT_EQ(benchmark.m_ownedNodes.GetCount(), 1 + 10 + 14);
    for (Scenegraph::BaseNode* node : benchmark.m_ownedNodes)
        EXPECT_EQ(node->m_endTime, Benchmark::kSceneEndTime);
    ASSERT_EQ(NodesOf<CameraNode>(benchmark).size(), 1u);
    EXPECT_EQ(Transform(*NodesOf<CameraNode>(benchmark)[0], Scenegraph::Node::PositionZ), -5.0f);
    const std::vector<Primitive3DNode*> shapes = NodesOf<Primitive3DNode>(benchmark);
    ASSERT_EQ(shapes.size(), 10u);
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        EXPECT_EQ(shapes[i]->m_subdivisionsX, 60);
        EXPECT_EQ(shapes[i]->m_subdivisionsY, 60);
        // The shapes stand one unit apart, from x = -5 to x = 4.
        EXPECT_EQ(Transform(*shapes[i], Scenegraph::Node::PositionX), float(i) - 5.0f);
    }
    const std::vector<LightNode*> lights = NodesOf<LightNode>(benchmark);
    ASSERT_EQ(lights.size(), 14u);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The first ten lights are area lights and the last four are spots, whose index starts
        // again at 0. Light 12 is spot 2, so its x is 0.1 * 2 - 0.5 = -0.3.
        const bool area = i < 10;
        const float index = float(area ? i : i - 10);
        EXPECT_EQ(lights[i]->m_lightType, area ? Scenegraph::LightNode::Area : Scenegraph::LightNode::Spot);
        // 0.1 has no exact binary form, so this check allows a few units in the last place while
        // its neighbours compare stored constants.
        EXPECT_FLOAT_EQ(Transform(*lights[i], Scenegraph::Node::PositionX), 0.1f * index - 0.5f);
        EXPECT_EQ(Transform(*lights[i], Scenegraph::Node::PositionY), area ? 0.5f : 0.0f);
        EXPECT_EQ(Transform(*lights[i], Scenegraph::Node::PositionZ), area ? -1.5f : -3.0f);
        EXPECT_EQ(Transform(*lights[i], Scenegraph::Node::RotationHeading), area ? 0.7853982f : 0.2617994f);
        EXPECT_EQ(lights[i]->m_brightness.m_currentValue, 2.0f);
        EXPECT_EQ(lights[i]->m_shadowSoftness.m_currentValue, area ? 0.0f : 1.0f);
        EXPECT_EQ(lights[i]->m_castsShadows, area ? 0 : 1);
    }

    // Built over the lighting scene without destroying it first: the count must fall from 25 to 5,
    // so a build replaces the former nodes. Pointers collected above must not be used from here
    // on.
    benchmark.BuildParticlesScene();
    EXPECT_EQ(benchmark.m_ownedNodes.GetCount(), 5);
    ParticleGPUNode* system = NodesOf<ParticleGPUNode>(benchmark).at(0);
    ASSERT_NE(system->m_preRenderJob, nullptr);
    // 1 << 20 is 1,048,576 particles; the emitter's maximum below is twice that, and a float holds
    // it exactly.
    EXPECT_EQ(system->m_preRenderJob->m_particleCapacity, 1u << 20);
    EXPECT_EQ(NodesOf<ParticleGPUPrimitiveEmitterNode>(benchmark).at(0)->m_maxParticleCount.m_currentValue,
              2097152.0f);
    EXPECT_EQ(NodesOf<ParticleGPUCurlNoiseAffectorNode>(benchmark).at(0)->m_curlNoiseAmount.m_currentValue, 10.0f);

    benchmark.BuildFieldsScene();
    EXPECT_EQ(benchmark.m_ownedNodes.GetCount(), 6);
    FieldNode* field = NodesOf<FieldNode>(benchmark).at(0);
    EXPECT_EQ(field->m_gridWidth, 256);
    EXPECT_EQ(field->m_gridHeight, 256);
    EXPECT_EQ(field->m_gridDepth, 256);
    EXPECT_EQ(field->m_singlePassAdvection, 1);
    FieldPrimitiveEmitterNode* emitter = NodesOf<FieldPrimitiveEmitterNode>(benchmark).at(0);
    EXPECT_EQ(emitter->m_shapeType, FieldPrimitiveEmitterNode::kSphere);
    EXPECT_EQ(emitter->m_radiusInner.m_currentValue, 0.5f);
    EXPECT_EQ(NodesOf<ParticleGPUCurlNoiseAffectorNode>(benchmark).at(0)->m_curlNoiseAmount.m_currentValue, 0.1f);

    // Tearing down must clear both the scene pointer and the node list.
    benchmark.DestroyScene();
    EXPECT_EQ(benchmark.m_scene, nullptr);
    EXPECT_EQ(benchmark.m_ownedNodes.GetCount(), 0);
}

class BenchmarkGLTest : public Test::FwdDeviceGLTest
{
};

TEST_F(BenchmarkGLTest, RunWithoutAFrameTargetKeepsTheResults)
{
    if (NoDevice())
        GTEST_SKIP();
    // The caller owns what the device creates. The cast proves that it is this renderer's
    // benchmark and gives access to its members.
    std::unique_ptr<Core::Benchmark> made(m_renderDevice->CreateBenchmark());
    auto* benchmark = dynamic_cast<Benchmark*>(made.get());
    ASSERT_NE(benchmark, nullptr);
    // A marker value: with no frame set, a run has to return before it resets or overwrites any
    // result.
    benchmark->m_results[1] = 3.0;
    benchmark->Run();
    EXPECT_EQ(benchmark->GetTestTime(1), 3.0);
    EXPECT_EQ(benchmark->m_scene, nullptr);
}

TEST_F(BenchmarkGLTest, SmallRunTimesEveryTestAndLeavesNoScene)
{
    if (NoDevice())
        GTEST_SKIP();
    // Four bytes a pixel, 64 * 36 * 4 = 9216 in all, every one zero.
    SetFrame(64, 36, std::vector<uint8_t>(64 * 36 * 4, 0));
    Benchmark benchmark;
    // The first two values match the frame's size set above.
    benchmark.m_measurement = {64, 36, 2, 1};
    benchmark.Run();
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Infinity would pass the check for more than zero, so finiteness is tested on its own.
        EXPECT_TRUE(std::isfinite(benchmark.GetTestTime(i)));
        EXPECT_GT(benchmark.GetTestTime(i), 0.0);
    }
    EXPECT_DOUBLE_EQ(benchmark.GetTotalTime(),
                     benchmark.GetTestTime(0) + benchmark.GetTestTime(1) + benchmark.GetTestTime(2));
    // A run has to take down its last scene as well, not only those it replaces.
    EXPECT_EQ(benchmark.m_scene, nullptr);
    EXPECT_EQ(benchmark.m_ownedNodes.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
