/*
 * Runs a spline emitter under a root particle node and reads the particle buffers back to compare
 * them with positions computed on the CPU. The fixture builds root, emitter and spline, and each
 * test changes settings before calling `EmitOnce`, which resets the system and runs one step at
 * time zero; `Step` then advances it without a reset. A particle has the same slot in each buffer,
 * so `LiveSlots` gives the indices for the other reads. The curve parameter of a particle is the w
 * of its emission position, and `CurveAt` turns it into the expected point.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUSplineEmitterNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleSimulationTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

// The spline emitter inside a particle system's step on the software
// rasteriser: where on the curve it emits, checked against the spline's own
// CPU evaluation, and how it pushes particles along the curve afterwards.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::kStep;
using Test::XYZ;

constexpr uint32_t kSplineSystemCapacity = 64;

// A knot carries both ends of the segment that starts at it. Callers must keep the next position
// and tangent equal to those of the following knot, or the curve breaks at the joint.
Scenegraph::SplinePoint Knot(const Core::Vector3& at, const Core::Vector3& next, const Core::Vector3& tangent,
                             const Core::Vector3& nextTangent)
{
    Scenegraph::SplinePoint knot;
    knot.m_position = at;
    knot.m_nextPosition = next;
    knot.m_tangent = tangent;
    knot.m_nextTangent = nextTangent;
    return knot;
}

class ParticleSplineEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Returning here does not skip the test body, and the nodes stay null. Tests that touch
        // them therefore check `NoDevice` again themselves.
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUSplineEmitterNode>();
        m_spline = std::make_unique<SplineNode>();
        // The end times lie far beyond the few steps run here, so no node expires during a test.
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        m_spline->SetEndTime(100000);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(kSplineSystemCapacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        // The spline is connected as an input of the emitter and is not a child of the root, so it
        // is evaluated in its own space.
        m_emitter->m_splineNode.AddNode(m_spline.get());
        // Half the capacity in one step, lives of exactly 5 s, particles on
        // the curve itself unless a test asks otherwise.
        m_emitter->m_maxParticleCount.m_currentValue = 32.0f;
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_emitter->m_randomness.m_currentValue = 0.0f;
        m_emitter->m_radius.m_currentValue = 0.0f;
        m_emitter->m_radiusRandomness.m_currentValue = 0.0f;
        // Matches the end parameter of the open curve built below, so emission covers its whole
        // length. Tests that build a longer curve must raise this too.
        m_emitter->m_splineTimeMax.m_currentValue = 2.0f;
        m_ctx.m_timeStep = kStep;
        OpenCurve();
    }

    // Also runs when `SetUp` stopped early, hence the null check. The root is given a bare pointer
    // to the emitter, so the emitter is detached before it is destroyed, and it goes before the
    // spline it refers to. The base class comes last, after the objects that hold buffers have
    // been released.
    void TearDown() override
    {
        if (m_root)
            m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_spline.reset();
        m_root.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Three knots bending through (1, 1, 0): parameters 0 to 2.
    void OpenCurve()
    {
        const Core::Vector3 a(0.0f, 0.0f, 0.0f), b(1.0f, 1.0f, 0.0f), c(2.0f, 0.0f, 1.0f);
        const Scenegraph::SplinePoint knots[] = {
            Knot(a, b, Core::Vector3(1.0f, 0.0f, 0.0f), Core::Vector3(1.0f, 0.0f, 0.5f)),
            Knot(b, c, Core::Vector3(1.0f, 0.0f, 0.5f), Core::Vector3(0.5f, -1.0f, 1.0f)),
            Knot(c, c, Core::Vector3(0.5f, -1.0f, 1.0f), Core::Vector3(0.5f, -1.0f, 1.0f)),
        };
        // An open curve of three knots has two segments, so its parameter ends at 2. The last knot
        // starts no segment and simply names itself as its successor.
        m_spline->m_looping = false;
        m_spline->SetPoints(knots, 3);
        ASSERT_TRUE(m_spline->BuildSpline());
    }

    // Two knots joined both ways: a closed curve of end parameter 2.
    void ClosedCurve()
    {
        const Core::Vector3 a(-1.0f, 0.0f, 0.0f), b(1.0f, 0.0f, 0.0f);
        const Scenegraph::SplinePoint knots[] = {
            Knot(a, b, Core::Vector3(0.0f, 2.0f, 0.0f), Core::Vector3(0.0f, -2.0f, 0.0f)),
            Knot(b, a, Core::Vector3(0.0f, -2.0f, 0.0f), Core::Vector3(0.0f, 2.0f, 0.0f)),
        };
        m_spline->m_looping = true;
        // Both knots start a segment here, the second leading back to the first. That is why two
        // knots give an end parameter of 2, where an open curve would need three.
        m_spline->SetPoints(knots, 2);
        ASSERT_TRUE(m_spline->BuildSpline());
    }

    // Returns a CPU copy of the buffer, so a result read before a step stays valid for comparison
    // afterwards. `T` must have the layout of the buffer's elements, since the bytes are
    // reinterpreted without conversion.
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // The reset lets a test call this repeatedly with different settings and find only particles
    // from the latest call. Without it, survivors of an earlier case would be counted and compared
    // with the wrong curve.
    void EmitOnce()
    {
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // Relies on an earlier `EmitOnce` for the particles and the starting time. Since nothing is
    // reset, slots keep their particles and can be compared before and after.
    void Step()
    {
        m_root->m_preRenderJob->m_localTime += kStep;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // The result is in the spline's own space. A test that moves the emitter has to add the
    // translation itself.
    Core::Vector3 CurveAt(float parameter) const
    {
        Core::Vector3 position, tangent, up;
        m_spline->Evaluate(position, tangent, up, parameter);
        return position;
    }

    // Tests take dot products with this vector and read them as speeds along the curve, which only
    // works because it has unit length.
    Core::Vector3 TangentAt(float parameter) const
    {
        Core::Vector3 position, tangent, up;
        m_spline->Evaluate(position, tangent, up, parameter);
        return tangent;
    }

    // The slots alive after the last step.
    std::vector<uint32_t> LiveSlots()
    {
        // The w component is the remaining life, so a slot with zero or less holds no live
        // particle. Each call reads the buffer again; tests that use the list more than once keep
        // the result.
        const std::vector<Float4> all = Read<Float4>(Buffers().m_positionLife);
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < all.size(); ++i)
            if (all[i].w > 0.0f)
                slots.push_back(i);
        return slots;
    }

    // The fixture owns the three nodes; the links made between them in `SetUp` use bare pointers.
    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUSplineEmitterNode> m_emitter;
    std::unique_ptr<SplineNode> m_spline;
    RenderContext m_ctx;
};

TEST_F(ParticleSplineEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    // Checked apart from the technique names so that a shader that fails to build shows its own
    // error text as well as the missing names.
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"IncrementEmissionCounter", "EmitSpline", "GenerateAffectorVelocities"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
}

TEST_F(ParticleSplineEmitterGLTest, ParticlesSitOnTheCurveAtTheirStoredParameter)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        Core::Vector3 offset;
    };
    for (const Case& c : {Case{"at the system", Core::Vector3(0.0f, 0.0f, 0.0f)},
                          Case{"moved", Core::Vector3(1.0f, -2.0f, 3.0f)}})
    {
        SCOPED_TRACE(c.name);
        // Only the emitter is moved, not the spline. The particles must therefore appear at the
        // curve point plus this offset.
        m_emitter->m_worldMatrix.SetTranslation(c.offset.x, c.offset.y, c.offset.z);
        EmitOnce();
        const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
        const std::vector<Float4> emission = Read<Float4>(Buffers().m_emissionPosition);
        const std::vector<uint32_t> live = LiveSlots();
        ASSERT_EQ(live.size(), 32u);
        // Both start outside the valid range of 0 to 2, on the wrong side, so the first particle
        // replaces them. With no live particles the spread checks below would fail.
        float lowest = 10.0f, highest = -10.0f;
        for (uint32_t i : live)
        {
            const float t = emission[i].w;
            EXPECT_GE(t, 0.0f);
            EXPECT_LE(t, 2.0f);
            lowest = std::min(lowest, t);
            highest = std::max(highest, t);
            const Core::Vector3 expected = CurveAt(t) + c.offset;
            EXPECT_NEAR((XYZ(positions[i]) - expected).Length(), 0.0f, 2e-4f) << "slot " << i << " t " << t;
            // Exact equality works because life randomness is 0 and the step that emits a particle
            // does not yet age it.
            EXPECT_EQ(positions[i].w, 5.0f);
        }
        // The parameters spread over the range, both segments taking some.
        EXPECT_LT(lowest, 0.7f);
        EXPECT_GT(highest, 1.3f);
    }
    // Read after the loop, so these are the particles of the moved case.
    const std::vector<ShaderStructures::ParticlePropertiesElement> properties =
        Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    for (uint32_t i : LiveSlots())
    {
        EXPECT_EQ(properties[i].m_materialIndex, m_emitter->m_materialIndex);
        EXPECT_EQ(properties[i].m_lineIndex, 0xFFFFFFFFu);
        // Two emissions have run by now, yet the count is 1 because each of them began with a
        // reset.
        EXPECT_EQ(properties[i].m_spawnCount, 1u);
    }
}

TEST_F(ParticleSplineEmitterGLTest, ALongCurveFindsEachParametersSegment)
{
    if (NoDevice())
        GTEST_SKIP();
    // Eleven knots round a helix: parameters 0 to 10.
    std::vector<Scenegraph::SplinePoint> knots;
    for (int k = 0; k < 11; ++k)
    {
        const float a = float(k) * 0.6f, b = float(k + 1) * 0.6f;
        const Core::Vector3 at(std::cos(a), float(k) * 0.2f, std::sin(a));
        // The last knot has no successor and repeats its own position, as in the three-knot curve.
        // The ten segments come from knots 0 to 9.
        const Core::Vector3 next = k < 10 ? Core::Vector3(std::cos(b), float(k + 1) * 0.2f, std::sin(b)) : at;
        knots.push_back(Knot(at, next, Core::Vector3(-std::sin(a), 0.2f, std::cos(a)),
                             Core::Vector3(-std::sin(b), 0.2f, std::cos(b))));
    }
    // Replaces the curve from `SetUp`. The emission range has to grow with it, or only the first
    // two of the ten segments would be used.
    m_spline->SetPoints(knots.data(), int32_t(knots.size()));
    ASSERT_TRUE(m_spline->BuildSpline());
    m_emitter->m_splineTimeMax.m_currentValue = 10.0f;
    EmitOnce();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Float4> emission = Read<Float4>(Buffers().m_emissionPosition);
    std::vector<bool> segments(10, false);
    for (uint32_t i : LiveSlots())
    {
        const float t = emission[i].w;
        // The whole part of the parameter is used as an index into ten entries: 9.7 gives segment
        // 9, while 10.0 would be out of bounds. The check must therefore end the test instead of
        // just recording a failure.
        ASSERT_LT(t, 10.0f);
        segments[size_t(t)] = true;
        EXPECT_NEAR((XYZ(positions[i]) - CurveAt(t)).Length(), 0.0f, 2e-4f) << "t " << t;
    }
    int used = 0;
    for (bool segment : segments)
        used += segment ? 1 : 0;
    // With 32 particles on ten segments some may stay empty by chance, so 8 are enough. A lookup
    // stuck on the first segments would still fail.
    EXPECT_GE(used, 8);
}

TEST_F(ParticleSplineEmitterGLTest, AnOpenCurveEmitsPastItsEndAtTheEnd)
{
    if (NoDevice())
        GTEST_SKIP();
    // The whole requested range lies beyond the end parameter of 2.
    m_emitter->m_splineTimeMin.m_currentValue = 3.0f;
    m_emitter->m_splineTimeMax.m_currentValue = 5.0f;
    EmitOnce();
    // `GetLength` returns the end parameter of the curve, not a distance in space.
    const float end = m_spline->GetLength();
    EXPECT_NEAR(end, 2.0f, 2e-4f);
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Float4> emission = Read<Float4>(Buffers().m_emissionPosition);
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 32u);
    for (uint32_t i : live)
    {
        EXPECT_LE(emission[i].w, end);
        // Clamping keeps a gap of 0.0001 between the lower and upper limit, so parameters may lie
        // that far before the end. The extra 1e-6 allows for float rounding.
        EXPECT_GE(emission[i].w, end - 0.0001f - 1e-6f);
        EXPECT_NEAR((XYZ(positions[i]) - Core::Vector3(2.0f, 0.0f, 1.0f)).Length(), 0.0f, 1e-3f);
    }
}

// Needs no device, since the function is static and works on its arguments alone.
TEST_F(ParticleSplineEmitterGLTest, TheRangeClampsOnlyOnAnOpenCurve)
{
    struct Case
    {
        bool looping;
        float minimum, maximum, end;
        float wantMinimum, wantMaximum;
    };
    for (const Case& c : {Case{false, 3.0f, 5.0f, 2.0f, 1.9999f, 2.0f}, Case{false, 0.0f, 1.0f, 2.0f, 0.0f, 1.0f},
                          Case{false, 1.0f, 1.0f, 2.0f, 0.9999f, 1.0f}, Case{true, 3.0f, 5.0f, 2.0f, 3.0f, 5.0f}})
    {
        float minimum = c.minimum, maximum = c.maximum;
        // Both limits are changed in place. The maximum is first cut to the end, then the minimum
        // is held at least 0.0001 below it: 3 to 5 on a curve ending at 2 becomes 1.9999 to 2, and
        // 1 to 1 becomes 0.9999 to 1. A looping curve keeps 3 to 5, because its parameter wraps
        // later.
        ParticleGPUSplineEmitterNode::ClampParameterRange(c.looping, c.end, minimum, maximum);
        EXPECT_FLOAT_EQ(minimum, c.wantMinimum);
        EXPECT_FLOAT_EQ(maximum, c.wantMaximum);
    }
}

TEST_F(ParticleSplineEmitterGLTest, AClosedCurveWrapsTheParameter)
{
    if (NoDevice())
        GTEST_SKIP();
    ClosedCurve();
    EXPECT_FLOAT_EQ(m_spline->GetLength(), 2.0f);
    // Equal limits put each particle at the same parameter, as a closed curve gets no gap between
    // them. With an end of 2, 2.5 wraps to 0.5.
    m_emitter->m_splineTimeMin.m_currentValue = 2.5f;
    m_emitter->m_splineTimeMax.m_currentValue = 2.5f;
    EmitOnce();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Float4> emission = Read<Float4>(Buffers().m_emissionPosition);
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 32u);
    const Core::Vector3 expected = CurveAt(0.5f);
    // Half way along the first segment of the loop.
    EXPECT_NEAR(expected.x, 0.0f, 1e-5f);
    // The middle of a cubic Hermite segment is the mean of its ends plus an eighth of the tangent
    // difference. The ends cancel out, and y becomes (2 - (-2)) / 8 = 0.5.
    EXPECT_NEAR(expected.y, 0.5f, 1e-5f);
    for (uint32_t i : live)
    {
        // The stored parameter is the unwrapped one.
        EXPECT_FLOAT_EQ(emission[i].w, 2.5f);
        EXPECT_NEAR((XYZ(positions[i]) - expected).Length(), 0.0f, 1e-4f);
    }
}

TEST_F(ParticleSplineEmitterGLTest, NegativeRadiiClampToTheCurve)
{
    if (NoDevice())
        GTEST_SKIP();
    // The radius varies by up to 1 around 0.5, so some draws fall below zero. Those must land on
    // the curve and not on its opposite side.
    m_emitter->m_radius.m_currentValue = 0.5f;
    m_emitter->m_radiusRandomness.m_currentValue = 1.0f;
    m_emitter->m_initialNormalVelocity.m_currentValue = 2.0f;
    m_emitter->m_initialDirectionVelocity.m_currentValue = 1.0f;
    EmitOnce();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Float4> emission = Read<Float4>(Buffers().m_emissionPosition);
    const std::vector<Float4> velocities = Read<Float4>(Buffers().m_velocityTime);
    int onCurve = 0, offCurve = 0;
    for (uint32_t i : LiveSlots())
    {
        SCOPED_TRACE(i);
        // The radius draw of the slot, as the shader makes it.
        const float v = float(ShaderStructures::IRand(int32_t(i) + 0x5A5AFA)) / 1073741824.0f - 1.0f;
        // A draw of 0.25 gives a radius of 0.75; a draw of -0.8 gives -0.3, which is clamped to 0.
        const float radius = std::max(0.5f + v, 0.0f);
        const float t = emission[i].w;
        const Core::Vector3 offset = XYZ(positions[i]) - CurveAt(t);
        // Holds although the particle already has a velocity, so the emitting step must not have
        // moved it yet.
        EXPECT_NEAR(offset.Length(), radius, 2e-4f);
        const Core::Vector3 tangent = TangentAt(t);
        const Core::Vector3 velocity = XYZ(velocities[i]);
        // Along the curve at the direction speed, outwards at the normal one.
        EXPECT_NEAR(Core::Vector3Dot(velocity, tangent), 1.0f, 1e-3f);
        // The two speeds are at right angles: sqrt(1 * 1 + 2 * 2) = sqrt(5). This is checked for
        // particles on the curve as well, which need an outward direction even at radius 0.
        EXPECT_NEAR(velocity.Length(), std::sqrt(5.0f), 1e-3f);
        // Dividing by a tiny offset would magnify the rounding error in its direction. Radii
        // between 0 and 0.01 are therefore counted in neither group.
        if (radius > 0.01f)
        {
            EXPECT_NEAR(Core::Vector3Dot(offset, tangent), 0.0f, 1e-3f);
            EXPECT_NEAR(Core::Vector3Dot(velocity, offset / offset.Length()), 2.0f, 1e-3f);
            ++offCurve;
        }
        else if (radius == 0.0f)
            ++onCurve;
    }
    // Both counts guard against a run in which one of the branches above was never reached.
    EXPECT_GT(onCurve, 0);
    EXPECT_GT(offCurve, 0);
}

TEST_F(ParticleSplineEmitterGLTest, FollowingMovesTheParameterAndPushesByTheCurvesDisplacement)
{
    if (NoDevice())
        GTEST_SKIP();
    // Stops short of the end parameter of 2, so that particles have room to advance without
    // reaching the end of the open curve.
    m_emitter->m_splineTimeMax.m_currentValue = 1.5f;
    m_emitter->m_followSplineRate.m_currentValue = 1.0f;
    for (float amount : {1.0f, 0.5f})
    {
        SCOPED_TRACE(amount);
        m_emitter->m_followSplineAmount.m_currentValue = amount;
        EmitOnce();
        const std::vector<Float4> before = Read<Float4>(Buffers().m_positionLife);
        const std::vector<Float4> beforeEmission = Read<Float4>(Buffers().m_emissionPosition);
        // Taken before the step, because only these slots have an earlier position to compare
        // with.
        const std::vector<uint32_t> live = LiveSlots();
        ASSERT_EQ(live.size(), 32u);
        Step();
        const std::vector<Float4> after = Read<Float4>(Buffers().m_positionLife);
        const std::vector<Float4> afterEmission = Read<Float4>(Buffers().m_emissionPosition);
        for (uint32_t i : live)
        {
            const float t = beforeEmission[i].w;
            // At a rate of 1 the parameter advances by the elapsed time. The amount has no part in
            // it: with 0.5 the parameter still moves by the full step.
            EXPECT_NEAR(afterEmission[i].w, t + kStep, 1e-5f);
            // The push is the difference between two curve points, not tangent times time, so it
            // follows the bend. At an amount of 0.5 a particle covers half of it and gradually
            // leaves the curve.
            const Core::Vector3 push = (CurveAt(t + kStep) - CurveAt(t)) * amount;
            EXPECT_NEAR((XYZ(after[i]) - XYZ(before[i]) - push).Length(), 0.0f, 2e-4f) << "slot " << i;
        }
    }
}

TEST_F(ParticleSplineEmitterGLTest, SplineColoursWithoutARampLeaveColoursAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    // The flag asks for spline colours, but no colour source is connected, so the colours set at
    // emission must remain.
    m_emitter->m_colourClones = 1;
    EmitOnce();
    // Each colour is two words of two 16-bit floats, where 0x3C00 is 1.0. The first word holds red
    // in its low half and blue in its high half, the second green and alpha.
    const std::vector<std::array<uint32_t, 2>> colours = Read<std::array<uint32_t, 2>>(Buffers().m_colour);
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 32u);
    for (uint32_t i : live)
    {
        // White in packed halves.
        EXPECT_EQ(colours[i][0], 0x3C003C00u);
        EXPECT_EQ(colours[i][1], 0x3C003C00u);
    }
}

TEST_F(ParticleSplineEmitterGLTest, SplineColoursTakeTheRampAtTheParameter)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red then blue; the ramp is read at (t, t) clamped, so parameters
    // below a quarter read pure red and those past three quarters pure blue.
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // The bytes of a texel run blue, green, red, alpha, so the first is opaque red and the second
    // opaque blue. The row pitch of 8 is two texels of 4 bytes.
    const uint8_t texels[8] = {0, 0, 255, 255, 255, 0, 0, 255};
    ASSERT_TRUE(texture->Create(2, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 8));
    BaseGeneratorNode ramp;
    ramp.m_endTime = 100000;
    ramp.m_outputTexture = texture.Get();
    m_spline->m_colourSource.AddNode(&ramp);
    // The ramp is connected in both passes. With the flag at 0 it must have no effect, which shows
    // that the flag and not the connection switches it on.
    for (int32_t clones : {0, 1})
    {
        SCOPED_TRACE(clones);
        m_emitter->m_colourClones = clones;
        EmitOnce();
        const std::vector<std::array<uint32_t, 2>> colours = Read<std::array<uint32_t, 2>>(Buffers().m_colour);
        const std::vector<Float4> emission = Read<Float4>(Buffers().m_emissionPosition);
        int red = 0, blue = 0;
        for (uint32_t i : LiveSlots())
        {
            const float t = emission[i].w;
            if (clones == 0)
            {
                EXPECT_EQ(colours[i][0], 0x3C003C00u);
                EXPECT_EQ(colours[i][1], 0x3C003C00u);
            }
            else if (t < 0.25f)
            {
                // Red 1, blue 0; green 0, alpha 1.
                EXPECT_EQ(colours[i][0], 0x00003C00u);
                EXPECT_EQ(colours[i][1], 0x3C000000u);
                ++red;
            }
            else if (t > 0.75f)
            {
                // The same 1.0 has moved to the high half, which is blue. Parameters from 0.25 to
                // 0.75 blend the two texels and are not checked.
                EXPECT_EQ(colours[i][0], 0x3C000000u);
                EXPECT_EQ(colours[i][1], 0x3C000000u);
                ++blue;
            }
        }
        if (clones != 0)
        {
            // Without these, a run whose parameters all fell between the two thresholds would pass
            // without testing a colour.
            EXPECT_GT(red, 0);
            EXPECT_GT(blue, 0);
        }
    }
    // The ramp is a local object while the spline lives on until `TearDown`, so it must be
    // disconnected before it is destroyed.
    m_spline->m_colourSource.ClearNodes();
}

TEST_F(ParticleSplineEmitterGLTest, WithoutAUsableSplineNothingIsEmitted)
{
    if (NoDevice())
        GTEST_SKIP();
    // Each obstacle is undone before the next is set, so an empty result has one cause at a time.
    // The reset in `EmitOnce` matters here too, as it clears particles left by an earlier
    // emission.
    m_spline->m_subtreeEnabled = false;
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
    m_spline->m_subtreeEnabled = true;
    // An end time of -1 is already past at local time 0, where `EmitOnce` runs.
    m_spline->SetEndTime(-1);
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
    m_spline->SetEndTime(100000);
    m_spline->SetActiveFlag(false);
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
    m_spline->SetActiveFlag(true);
    // This time the spline itself is usable and only the connection is gone.
    m_emitter->m_splineNode.RemoveNode(m_spline.get());
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
    m_emitter->m_splineNode.AddNode(m_spline.get());
    EmitOnce();
    // With everything restored the usual 32 particles return, which shows that the empty results
    // came from the obstacles and not from a setup that had stopped emitting.
    EXPECT_EQ(LiveSlots().size(), 32u);
}

} // namespace
} // namespace Halvenmark::Fwd
