/*
 * Builds a small scene by hand, runs six frames through it, then reads the particle buffers back
 * and sorts the live particles by material into spline and trail ones. The nodes are linked first,
 * then the render jobs and transform paths are made, and only then do frames run. The buffers
 * checked at the end belong to the root node, which both emitters share.
 */
#include <gtest/gtest.h>

#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUSplineEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUTrailEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// A spline emitter and a trail emitter nested under it in a scene's own
// frame loop: the traversal builds the spline's knots and finds the trail's
// source, and the frames emit on the curve and behind its particles.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Scenegraph::Testing::TestCamera;
using Test::Float4;

using ParticleSplineTrailSceneGLTest = D3D11::Test::D3D11GLTest;

TEST_F(ParticleSplineTrailSceneGLTest, TheFramesEmitOnTheCurveAndBehindItsParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    Scene scene;
    TestCamera camera;
    SplineNode spline;
    ParticleGPUNode root;
    ParticleGPUSplineEmitterNode emitter;
    ParticleGPUTrailEmitterNode trail;
    for (Scenegraph::BaseNode* node :
         std::vector<Scenegraph::BaseNode*>{&scene.m_root, &spline, &root, &emitter, &trail})
        node->SetEndTime(kLongTime);
    // A straight line along x from 0 to 2.
    Scenegraph::SplinePoint knots[3];
    for (int k = 0; k < 3; ++k)
    {
        knots[k].m_position = Core::Vector3(float(k), 0.0f, 0.0f);
        // The last knot has no successor, so it names its own position: k = 1 points on to x = 2,
        // and k = 2 points to x = 2 as well.
        knots[k].m_nextPosition = Core::Vector3(float(k < 2 ? k + 1 : k), 0.0f, 0.0f);
        knots[k].m_tangent = knots[k].m_nextTangent = Core::Vector3(1.0f, 0.0f, 0.0f);
    }
    spline.SetPoints(knots, 3);
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&spline);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(&trail);
    emitter.m_splineNode.AddNode(&spline);
    root.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(64));
    scene.RebuildTransformPaths();
    // The rebuild is expected to have linked the trail to the emitter above it; without that link
    // the later source checks mean nothing.
    ASSERT_EQ(trail.m_parentEmitter, &emitter);

    // The frame's envelope update takes the constant values.
    auto Set = [](Scenegraph::Envelope& envelope, float value) {
        envelope.SetValue(value);
        envelope.m_currentValue = value;
    };
    Set(emitter.m_maxParticleCount, 8.0f);
    Set(emitter.m_emissionRate, 10.0f);
    // With no radius and no randomness the particles must sit on the line itself, which is why y
    // and z are held to 1e-4 below.
    Set(emitter.m_radius, 0.0f);
    Set(emitter.m_radiusRandomness, 0.0f);
    Set(emitter.m_randomness, 0.0f);
    Set(emitter.m_splineTimeMax, 2.0f);
    Set(trail.m_maxParticleCount, 8.0f);
    Set(trail.m_emissionRate, 10.0f);
    Set(trail.m_randomness, 0.0f);

    RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    for (int frame = 0; frame < 6; ++frame)
    {
        ctx.m_time = 1.0f + float(frame) * 0.05f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    EXPECT_NE(spline.GetKnotBuffer(), nullptr);
    EXPECT_EQ(trail.GetSourceEmitter(), &emitter);
    EXPECT_EQ(trail.GetSourceSystem(), &root);

    ParticleBufferSet& buffers = root.m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    const std::vector<Float4> positions =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    const auto properties = Platform::Gpu::Test::ReadBufferAs<ShaderStructures::ParticlePropertiesElement>(
        m_device, m_context, buffers.m_property->m_buffer.Get());
    int onCurve = 0, trails = 0;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        // The w component is the remaining life, so a slot at or below zero is empty.
        if (positions[i].w <= 0.0f)
            continue;
        const uint32_t material = properties[i].m_materialIndex & 0xFF;
        if (material == emitter.m_materialIndex)
        {
            ++onCurve;
            EXPECT_NEAR(positions[i].y, 0.0f, 1e-4f);
            EXPECT_NEAR(positions[i].z, 0.0f, 1e-4f);
            EXPECT_GE(positions[i].x, -1e-4f);
            EXPECT_LE(positions[i].x, 2.0f + 1e-4f);
        }
        else if (material == trail.m_materialIndex)
        {
            ++trails;
            // The source index is stored plus one. A stored 0 wraps to 0xFFFFFFFF here and fails
            // the bound check, which also guards the properties[s] read after it.
            const uint32_t s = properties[i].m_trailSourceParticleIndex - 1;
            ASSERT_LT(s, positions.size());
            EXPECT_EQ(properties[s].m_materialIndex & 0xFF, emitter.m_materialIndex);
        }
    }
    // Eight is the emitter's particle maximum set above, so the curve must be full by the last
    // frame.
    EXPECT_EQ(onCurve, 8);
    EXPECT_GT(trails, 0);
    // The nodes are locals destroyed in reverse order, the trail first, so the links are cut while
    // both ends of each still exist.
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
    emitter.m_splineNode.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
