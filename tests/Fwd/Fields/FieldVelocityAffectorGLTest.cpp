#include "Fwd/Fields/FieldTurbulenceAffectorNode.h"
#include "Fwd/Fields/FieldVelocityAffectorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

// The field velocity and turbulence affectors below a real field root,
// driven by the root's own step on the software rasteriser: what they bind,
// the velocities they add against the formulas worked out here, the
// direction volume of the turbulent mode, and their editor gizmos.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using Test::ReadParam;

// ---- The formulas on the CPU ------------------------------------------------------

uint32_t VelocityLatticeHash(int32_t n)
{
    uint32_t m = (uint32_t(n) << 13) ^ uint32_t(n);
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
}

float VelocityLerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// The 4D value noise of the turbulence affector.
float TurbulenceNoiseCpu(const float (&x)[4])
{
    int32_t cell[4];
    float f[4];
    for (int k = 0; k < 4; ++k)
    {
        const float floored = std::floor(x[k]);
        cell[k] = int32_t(floored);
        const float t = x[k] - floored;
        f[k] = t * t * (3.0f - 2.0f * t);
    }
    const int32_t n = cell[0] + 57 * cell[1] + 113 * cell[2] + 231 * cell[3];
    const int32_t edges[8] = {0, 57, 113, 170, 231, 288, 344, 401};
    float alongX[8];
    for (int e = 0; e < 8; ++e)
        alongX[e] = VelocityLerp(float(VelocityLatticeHash(n + edges[e])), float(VelocityLatticeHash(n + edges[e] + 1)),
                                 f[0]);
    float alongY[4];
    for (int k = 0; k < 4; ++k)
        alongY[k] = VelocityLerp(alongX[2 * k], alongX[2 * k + 1], f[1]);
    const float z0 = VelocityLerp(alongY[0], alongY[1], f[2]), z1 = VelocityLerp(alongY[2], alongY[3], f[2]);
    return 1.0f - VelocityLerp(z0, z1, f[3]) * 9.313225746154785e-10f;
}

float TurbulenceAngleSumCpu(const float (&p)[3], float c, float scale, float time)
{
    float x[4] = {0.2f * scale * p[0] + c, 0.2f * scale * p[1] + c, 0.2f * scale * p[2] + c, 0.3f * time};
    float sum = 0.0f, weight = 1.0f;
    for (int octave = 0; octave < 3; ++octave)
    {
        sum += std::fabs(weight * TurbulenceNoiseCpu(x));
        for (float& v : x)
            v *= 2.0f;
        weight *= 0.5f;
    }
    return sum;
}

Core::Vector3 VelocityTransformPoint(const Core::Vector3& p, const Core::Matrix& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Core::Vector3 VelocityTransformDirection(const Core::Vector3& d, const Core::Matrix& m)
{
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

float VelocityLength(const Core::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// What a 2D repel pass adds at a cell of a w x h grid.
struct RepelPass
{
    Core::Matrix world;
    float inner = 0.0f, outer = 0.001f, scale = 1.0f, step = 0.0f, randomness = 0.0f;
    int32_t shape = FieldVelocityAffectorNode::kPoint;

    Core::Vector3 At(uint32_t column, uint32_t row, uint32_t w, uint32_t h) const
    {
        Core::Matrix inverse;
        inverse.Invert(world, false);
        const Core::Vector3 p((float(column) + 0.5f) / float(w) * 2.0f - 1.0f,
                              (float(row) + 0.5f) / float(h) * 2.0f - 1.0f, 0.0f);
        const Core::Vector3 q = VelocityTransformPoint(p, inverse);
        float d = VelocityLength(q);
        if (shape == FieldVelocityAffectorNode::kLine)
            d = std::sqrt(q.y * q.y + q.z * q.z);
        else if (shape == FieldVelocityAffectorNode::kPlane)
            d = std::fabs(q.z);
        const float falloff = std::clamp(1.0f - (d - inner) / (outer - inner), 0.0f, 1.0f);
        const float len = VelocityLength(q);
        if (falloff <= 0.0f || len <= 0.0001f)
            return {};
        Core::Vector3 direction = VelocityTransformDirection({q.x / len, q.y / len, q.z / len}, world);
        const float carried = VelocityLength(direction);
        const int32_t index = int32_t(2048 * row + column + 1024);
        const float random = 1.0f + randomness * (float(VelocityLatticeHash(index)) * 4.656612873077393e-10f - 1.0f);
        const float amount = falloff * scale * step * random / carried;
        return {direction.x * amount, direction.y * amount, direction.z * amount};
    }
};

bool VelocityCellIsZero(const Cell& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 0.0f; }

// ---- The fixture ------------------------------------------------------------------------

class FieldVelocityAffectorGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldTesting::FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_timeStep = 0.05f;
        m_ctx.m_time = 1.5f;
    }

    // One step of the root from cleared grids: what its affectors added.
    Cells Step(uint32_t w, uint32_t h, uint32_t d = 1)
    {
        m_root->m_gridWidth = int32_t(w);
        m_root->m_gridHeight = int32_t(h);
        m_root->m_gridDepth = int32_t(d);
        m_root->m_resetPending = 1;
        m_root->UpdateField(m_ctx, nullptr);
        return d > 1 ? Download(m_root->m_velocityVolume.Get()) : Download(m_root->m_velocityTarget2D.Get());
    }
};

// ---- Velocity affector ------------------------------------------------------------------

// What the node binds from its values: the engine defaults give a falloff
// of radius 0.001 around an inner radius of 0, a negative inner radius
// binds 0, the spread goes in radians.
TEST_F(FieldVelocityAffectorGLTest, TheVelocityAffectorBindsItsRadiiAndSpreadAsTheFalloffNeeds)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldVelocityAffectorNode affector;
    Below(affector);
    struct Case
    {
        const char* what;
        float inner, radius, spread;
        float boundInner, boundOuter, boundSpread;
    };
    const float pi = 3.14159265358979f;
    for (const Case& c : {Case{"defaults", 0.0f, 0.0f, 1.0f, 0.0f, 0.001f, pi / 180.0f},
                          Case{"half turn", 0.0f, 0.5f, 180.0f, 0.0f, 0.5f, pi},
                          Case{"negative inner", -2.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0.0f},
                          Case{"radius inside inner", 0.5f, 0.3f, 0.0f, 0.5f, 0.501f, 0.0f}})
    {
        SCOPED_TRACE(c.what);
        affector.m_innerRadius.m_currentValue = c.inner;
        affector.m_radius.m_currentValue = c.radius;
        affector.m_spreadAngle.m_currentValue = c.spread;
        (void)Step(8, 8);
        ASSERT_NE(affector.m_activeShader, nullptr);
        BaseShader& shader = *affector.m_activeShader;
        EXPECT_FLOAT_EQ(ReadParam<float>(shader, "AFFECTORINNERRADIUS"), c.boundInner);
        EXPECT_FLOAT_EQ(ReadParam<float>(shader, "AFFECTORRADIUS"), c.boundOuter);
        EXPECT_NEAR(ReadParam<float>(shader, "VELOCITYSPREAD"), c.boundSpread, 1e-6f);
        EXPECT_FLOAT_EQ(ReadParam<float>(shader, "TIMEDELTA"), 0.05f);
    }
}

// Pushing along the node's z axis with no spread and no rotation reaches
// nothing of a 2D field, whose grid keeps x and y only; a spread turns the
// pushes into the grid.
TEST_F(FieldVelocityAffectorGLTest, ADirectionalAffectorWithoutSpreadAddsNothingToA2DField)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldVelocityAffectorNode affector;
    Below(affector);
    affector.m_radius.m_currentValue = 4.0f;
    affector.m_spreadAngle.m_currentValue = 0.0f;
    const Cells still = Step(16, 16);
    ASSERT_EQ(still.cells.size(), 256u);
    for (const Cell& c : still.cells)
        EXPECT_TRUE(VelocityCellIsZero(c));
    affector.m_spreadAngle.m_currentValue = 90.0f;
    const Cells spread = Step(16, 16);
    EXPECT_TRUE(std::any_of(spread.cells.begin(), spread.cells.end(), [](const Cell& c) { return !VelocityCellIsZero(c); }));
}

// Every written cell of a 32 x 32 repel pass, with a turned, scaled and
// moved affector, randomness and each falloff shape, against the formula.
TEST_F(FieldVelocityAffectorGLTest, A32x32RepelPassMatchesTheFormulaInEveryCell)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 32;
    FieldVelocityAffectorNode affector;
    Below(affector);
    Core::Matrix turn, scale, move;
    turn.SetRotationXYZ(0.4f, -0.3f, 0.7f);
    scale.SetScaling(1.2f, 0.8f, 1.0f);
    move.SetTranslation(0.15f, -0.2f, 0.1f);
    affector.m_worldMatrix = scale * turn * move;
    affector.m_velocityMode = FieldVelocityAffectorNode::kRepel;
    affector.m_innerRadius.m_currentValue = 0.2f;
    affector.m_radius.m_currentValue = 0.8f;
    affector.m_velocityAmount.m_currentValue = 2.0f;
    affector.m_randomness.m_currentValue = 0.3f;
    RepelPass want;
    want.world = affector.m_worldMatrix;
    want.inner = 0.2f;
    want.outer = 0.8f;
    want.scale = 2.0f;
    want.step = m_ctx.m_timeStep;
    want.randomness = 0.3f;
    for (int32_t shape : {FieldVelocityAffectorNode::kPoint, FieldVelocityAffectorNode::kLine,
                          FieldVelocityAffectorNode::kPlane})
    {
        SCOPED_TRACE(shape);
        affector.m_falloffShape = shape;
        want.shape = shape;
        const Cells got = Step(n, n);
        ASSERT_EQ(got.cells.size(), size_t(n) * n);
        int written = 0, empty = 0;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
            {
                const Core::Vector3 v = want.At(x, y, n, n);
                const Cell& c = got.At(x, y, 0);
                EXPECT_NEAR(c.r, v.x, 1e-3f) << x << ", " << y;
                EXPECT_NEAR(c.g, v.y, 1e-3f) << x << ", " << y;
                (v.x != 0.0f || v.y != 0.0f ? written : empty) += 1;
            }
        EXPECT_GT(written, 50);
        // The turned plane's slab takes in the whole grid.
        if (shape != FieldVelocityAffectorNode::kPlane)
        {
            EXPECT_GT(empty, 0);
        }
    }
}

// The cell at the very centre of a repelling or attracting affector keeps
// its velocity (no direction there); its neighbours are pushed.
TEST_F(FieldVelocityAffectorGLTest, RepelAndAttractLeaveTheCentreCellUnchanged)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    FieldVelocityAffectorNode velocity;
    FieldTurbulenceAffectorNode turbulence;
    // The centre of cell (8, 8).
    const float centre = (8.5f / n) * 2.0f - 1.0f;
    velocity.m_worldMatrix.SetTranslation(centre, centre, 0.0f);
    turbulence.m_transform[Scenegraph::Node::PositionX].m_currentValue = centre;
    turbulence.m_transform[Scenegraph::Node::PositionY].m_currentValue = centre;
    turbulence.UpdateWorldTransform(m_ctx, m_root.get());
    for (FieldAffectorNode* affector : {static_cast<FieldAffectorNode*>(&velocity),
                                        static_cast<FieldAffectorNode*>(&turbulence)})
    {
        Below(*affector);
        for (int32_t mode : {FieldVelocityAffectorNode::kRepel, FieldVelocityAffectorNode::kAttract})
        {
            SCOPED_TRACE(mode);
            velocity.m_velocityMode = turbulence.m_velocityMode = mode;
            velocity.m_radius.m_currentValue = turbulence.m_radius.m_currentValue = 0.5f;
            const Cells got = Step(n, n);
            EXPECT_TRUE(VelocityCellIsZero(got.At(8, 8, 0)));
            // The cell to the right moves right when repelled, left when
            // attracted.
            const float right = got.At(9, 8, 0).r;
            EXPECT_NE(right, 0.0f);
            EXPECT_EQ(right > 0.0f, mode == FieldVelocityAffectorNode::kRepel);
        }
        m_root->ClearChildren();
    }
}

// 4,096 cells a row: the random pattern repeats 2,048 columns to the left a
// row down, direction and factor alike.
TEST_F(FieldVelocityAffectorGLTest, TheDirectionalPatternRepeatsEvery2048ColumnsARowDown)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldVelocityAffectorNode affector;
    Below(affector);
    // A plane through the grid: every cell at full strength.
    affector.m_falloffShape = FieldVelocityAffectorNode::kPlane;
    affector.m_radius.m_currentValue = 1.0f;
    affector.m_spreadAngle.m_currentValue = 120.0f;
    affector.m_randomness.m_currentValue = 0.5f;
    const Cells got = Step(4096, 2);
    ASSERT_EQ(got.cells.size(), 8192u);
    int differing = 0;
    for (uint32_t x = 2048; x < 4096; ++x)
    {
        const Cell& a = got.At(x, 0, 0);
        const Cell& b = got.At(x - 2048, 1, 0);
        ASSERT_EQ(a.r, b.r) << x;
        ASSERT_EQ(a.g, b.g) << x;
        differing += a.r != got.At(x - 1, 0, 0).r ? 1 : 0;
    }
    // Not one velocity everywhere.
    EXPECT_GT(differing, 1000);
}

// The level-set root's call pushes fully where the level set is 0.02 and
// not at all at 0.03; the plain 3D call ignores the level set.
TEST_F(FieldVelocityAffectorGLTest, TheLevelSetVariantIsFullAt002AndNoneAt003)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 8;
    FieldVelocityAffectorNode affector;
    affector.m_velocityMode = FieldVelocityAffectorNode::kRepel;
    affector.m_radius.m_currentValue = 1.5f;
    D3D11::RenderTargetCache* cache = RenderCache();
    auto run = [&](float distance, bool isLevelSet) {
        D3D11::VolumeTextureLease levelSet =
            cache->LeaseVolumeTexture(n, n, n, FieldTesting::Format::R16_Float, FieldTesting::Format::R16_Float, 1, false);
        D3D11::VolumeTextureLease velocity = cache->LeaseVolumeTexture(
            n, n, n, FieldTesting::Format::R16G16B16A16_Float, FieldTesting::Format::R16G16B16A16_Float, 1, false);
        EXPECT_TRUE(levelSet && velocity);
        if (!levelSet || !velocity)
            return Cells();
        levelSet->m_renderTarget->Clear(distance, distance, distance, distance);
        velocity->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        m_ctx.m_worldMatrix = Core::Matrix();
        m_ctx.UpdateWorldMatrices();
        affector.Affect3D(m_ctx, levelSet, velocity, isLevelSet);
        return Download(velocity.Get());
    };
    const Cells plain = run(0.5f, false);
    ASSERT_EQ(plain.cells.size(), size_t(n) * n * n);
    EXPECT_TRUE(std::any_of(plain.cells.begin(), plain.cells.end(), [](const Cell& c) { return c.r != 0.0f; }));
    ExpectCellsNear(run(0.5f, false), plain, 0.0f, "the plain pass again");
    ExpectCellsNear(run(0.02f, true), plain, 1e-3f, "level set at 0.02");
    ExpectCellsNear(run(0.03f, true), Cells(n, n, n), 1e-3f, "level set at 0.03");
}

// ---- Both affectors -----------------------------------------------------------------------

// The centre of the cells an affector writes, in grid cells along x.
float VelocityWrittenCentreX(const Cells& cells)
{
    float sum = 0.0f;
    int count = 0;
    for (uint32_t y = 0; y < cells.h; ++y)
        for (uint32_t x = 0; x < cells.w; ++x)
            if (!VelocityCellIsZero(cells.At(x, y, 0)))
            {
                sum += float(x) + 0.5f;
                ++count;
            }
    return count ? sum / float(count) : -1.0f;
}

// An affector half a field to the right of its root: moving the root takes
// the velocity affector's falloff along over the grid, the turbulence
// affector's stays where it was on the field. A linked "Velocity Node"
// places the velocity affector's falloff instead.
TEST_F(FieldVelocityAffectorGLTest, MovingTheParentMovesOnlyTheVelocityAffectorsFalloff)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 32;
    FieldVelocityAffectorNode velocity;
    FieldTurbulenceAffectorNode turbulence;
    velocity.m_velocityMode = turbulence.m_velocityMode = FieldVelocityAffectorNode::kRepel;
    velocity.m_radius.m_currentValue = turbulence.m_radius.m_currentValue = 0.25f;
    for (Scenegraph::Node* node : {static_cast<Scenegraph::Node*>(&velocity), static_cast<Scenegraph::Node*>(&turbulence)})
        node->m_transform[Scenegraph::Node::PositionX].m_currentValue = -0.5f;
    auto centreAfterStep = [&](FieldAffectorNode& affector, float rootX) {
        m_root->m_transform[Scenegraph::Node::PositionX].m_currentValue = rootX;
        m_root->UpdateWorldTransform(m_ctx, nullptr);
        affector.UpdateWorldTransform(m_ctx, m_root.get());
        return VelocityWrittenCentreX(Step(n, n));
    };
    // Grid x -0.5 is cell column 8.
    Below(velocity);
    EXPECT_NEAR(centreAfterStep(velocity, 0.0f), 8.0f, 0.5f);
    EXPECT_NEAR(centreAfterStep(velocity, 1.0f), 24.0f, 0.5f);
    Scenegraph::Node link;
    link.m_worldMatrix.SetTranslation(0.5f, 0.0f, 0.0f);
    velocity.m_velocityNodeInput.AddNode(&link);
    EXPECT_NEAR(centreAfterStep(velocity, 0.0f), 24.0f, 0.5f);
    velocity.m_velocityNodeInput.ClearNodes();
    m_root->ClearChildren();

    Below(turbulence);
    EXPECT_NEAR(centreAfterStep(turbulence, 0.0f), 8.0f, 0.5f);
    EXPECT_NEAR(centreAfterStep(turbulence, 1.0f), 8.0f, 0.5f);
}

// ---- Turbulence affector ------------------------------------------------------------------

// The noise is stretched to the volume's shape: (1, h / w, d / w).
TEST_F(FieldVelocityAffectorGLTest, TheTurbulenceNoiseAspectFollowsTheVolumeShape)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldTurbulenceAffectorNode turbulence;
    Below(turbulence);
    turbulence.m_noiseScale.m_currentValue = 3.0f;
    turbulence.m_noiseThreshold.m_currentValue = 0.25f;
    (void)Step(128, 64, 32);
    ASSERT_NE(turbulence.m_activeShader, nullptr);
    BaseShader& shader = *turbulence.m_activeShader;
    const Core::Vector3 aspect = ReadParam<Core::Vector3>(shader, "NOISEASPECT");
    EXPECT_FLOAT_EQ(aspect.x, 1.0f);
    EXPECT_FLOAT_EQ(aspect.y, 0.5f);
    EXPECT_FLOAT_EQ(aspect.z, 0.25f);
    const Core::Vector3 inverse = ReadParam<Core::Vector3>(shader, "INVGRIDSIZE");
    EXPECT_FLOAT_EQ(inverse.x, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(inverse.z, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(ReadParam<float>(shader, "NOISESCALE"), 3.0f);
    EXPECT_FLOAT_EQ(ReadParam<float>(shader, "NOISETHRESHOLD"), 0.25f);
    EXPECT_FLOAT_EQ(ReadParam<float>(shader, "AFFECTORRADIUS"), 0.001f);
}

// The turbulent mode on a 3D field writes all 64 x 64 x 64 noise angles of
// its direction volume (16 x 16 x 16 groups of 4 x 4 x 4) and affects the
// whole field, far outside its small radius; on a 2D field the same mode
// keeps to its falloff.
TEST_F(FieldVelocityAffectorGLTest, TheTurbulentModeTurnsTheWholeVolumeButKeepsItsFalloffIn2D)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t size = FieldTurbulenceAffectorNode::kDirectionSize;
    FieldTurbulenceAffectorNode turbulence;
    Below(turbulence);
    turbulence.m_velocityMode = FieldTurbulenceAffectorNode::kTurbulent;
    turbulence.m_radius.m_currentValue = 0.1f;
    turbulence.m_noiseScale.m_currentValue = 2.0f;
    turbulence.m_velocityAmount.m_currentValue = 4.0f;

    // The cache's direction volume starts out marked, so cells the pass
    // misses show.
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::VolumeTexture* directions = nullptr;
    {
        D3D11::VolumeTextureLease marked = cache->LeaseVolumeTexture(
            size, size, size, FieldTesting::Format::R16G16_Float, FieldTesting::Format::R16G16_Float, 1, true);
        ASSERT_TRUE(marked && marked->m_unorderedAccessView);
        marked->ClearUAVFloat(-1.0f);
        directions = marked.Get();
    }
    const Cells volume = Step(16, 16, 16);
    ASSERT_EQ(volume.cells.size(), 4096u);
    int outside = 0, outsideMoved = 0;
    for (uint32_t z = 0; z < 16; ++z)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                const float px = (x + 0.5f) / 8.0f - 1.0f, py = (y + 0.5f) / 8.0f - 1.0f, pz = z / 8.0f - 1.0f;
                if (std::sqrt(px * px + py * py + pz * pz) <= 0.2f)
                    continue;
                ++outside;
                outsideMoved += VelocityCellIsZero(volume.At(x, y, z)) ? 0 : 1;
            }
    EXPECT_GT(outsideMoved, outside * 9 / 10);

    // The direction volume went back to the cache with every angle written.
    bool returned = false;
    for (int32_t i = 0; i < cache->m_volumeTextures.GetCount(); ++i)
        if (cache->m_volumeTextures[i]->resource == static_cast<Core::RefCounter*>(directions))
            returned = !cache->m_volumeTextures[i]->IsLocked();
    EXPECT_TRUE(returned);
    const Cells angles = Download(directions);
    ASSERT_EQ(angles.cells.size(), size_t(size) * size * size);
    uint32_t wrong = 0;
    for (uint32_t c = 0; c < size; ++c)
        for (uint32_t b = 0; b < size; ++b)
            for (uint32_t a = 0; a < size; ++a)
            {
                const Cell& got = angles.At(a, b, c);
                const float p[3] = {a * 0.03125f - 1.0f, b * 0.03125f - 1.0f, c * 0.03125f - 1.0f};
                const float theta = 6.21f * TurbulenceAngleSumCpu(p, 0.3f, 2.0f, m_ctx.m_time);
                const float phi = 6.21f * TurbulenceAngleSumCpu(p, 0.7f, 2.0f, m_ctx.m_time);
                if ((std::fabs(got.r - theta) > 0.02f || std::fabs(got.g - phi) > 0.02f) && wrong++ < 8)
                    ADD_FAILURE() << a << ", " << b << ", " << c << ": " << got.r << ", " << got.g << " against "
                                  << theta << ", " << phi;
            }
    EXPECT_EQ(wrong, 0u);

    const Cells flat = Step(32, 32);
    int inside = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
        {
            const float px = (x + 0.5f) / 16.0f - 1.0f, py = (y + 0.5f) / 16.0f - 1.0f;
            if (std::sqrt(px * px + py * py) >= 0.1f)
                EXPECT_TRUE(VelocityCellIsZero(flat.At(x, y, 0))) << x << ", " << y;
            else
                inside += VelocityCellIsZero(flat.At(x, y, 0)) ? 0 : 1;
        }
    EXPECT_GT(inside, 0);
}

// A threshold of 1 leaves the noise no range: cells whose noise passes it
// are pushed fully, the others not at all, and no cell reads NaN.
TEST_F(FieldVelocityAffectorGLTest, ANoiseThresholdOfOneGivesFullOrNoStrengthNeverNaN)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldTurbulenceAffectorNode turbulence;
    Below(turbulence);
    turbulence.m_velocityMode = FieldTurbulenceAffectorNode::kRepel;
    turbulence.m_radius.m_currentValue = 4.0f;
    turbulence.m_innerRadius.m_currentValue = 3.0f;
    turbulence.m_noiseScale.m_currentValue = 3.0f;
    turbulence.m_noiseThreshold.m_currentValue = 1.0f;
    const Cells got = Step(32, 32);
    ASSERT_EQ(got.cells.size(), 1024u);
    int pushed = 0, still = 0;
    const float full = turbulence.m_velocityAmount.m_currentValue * m_ctx.m_timeStep;
    for (const Cell& c : got.cells)
    {
        ASSERT_FALSE(std::isnan(c.r) || std::isnan(c.g));
        const float speed = std::hypot(c.r, c.g);
        if (speed == 0.0f)
            ++still;
        else
        {
            EXPECT_NEAR(speed, full, 2e-3f);
            ++pushed;
        }
    }
    EXPECT_GT(pushed, 0);
    EXPECT_GT(still, 0);
}

// ---- Gizmos ----------------------------------------------------------------------------------

struct VelocityGizmoCall
{
    const char* what;
    Core::Matrix transform;
    int32_t model = -1;
    bool highlight = false, boundDepth = false;
};

class VelocityGizmoRecorder : public Scenegraph::EditorObjectRenderer
{
public:
    explicit VelocityGizmoRecorder(std::vector<VelocityGizmoCall>& calls) : m_calls(calls) {}
    void DrawIcon(Scenegraph::RenderContext&, const Core::Matrix& t, int32_t layer, bool highlight,
                  bool boundDepth) override
    {
        m_calls.push_back({"model", t, layer, highlight, boundDepth});
    }
    void DrawCircleLines(Scenegraph::RenderContext&, const Core::Matrix& t, const Core::Vector4&) override
    {
        m_calls.push_back({"circle", t});
    }
    void DrawGridLines(Scenegraph::RenderContext&, const Core::Matrix& t, const Core::Vector4& colour) override
    {
        EXPECT_EQ(colour.x + colour.y + colour.z + colour.w, 4.0f);
        m_calls.push_back({"grid", t});
    }
    std::vector<VelocityGizmoCall>& m_calls;
};

size_t VelocityGizmoCount(const std::vector<VelocityGizmoCall>& calls, const char* what)
{
    return size_t(std::count_if(calls.begin(), calls.end(),
                                [&](const VelocityGizmoCall& c) { return std::string(c.what) == what; }));
}

// The editor model at the node without its scale, the falloff sphere (four
// circles, a fifth for an inner radius), then the marker: three small
// circles at the centre for a point, a grid of the bound radius for a line
// or a plane.
TEST(FieldVelocityAffectorGizmoTest, TheGizmoDrawsTheModelTheFalloffAndTheShapesMarker)
{
    FieldVelocityAffectorNode affector;
    RenderContext ctx;
    affector.RenderGizmo(ctx);
    ASSERT_NE(affector.m_gizmoRenderer, nullptr);

    std::vector<VelocityGizmoCall> calls;
    affector.m_gizmoRenderer = std::make_unique<VelocityGizmoRecorder>(calls);
    Core::Matrix scale, move;
    scale.SetScaling(2.0f, 3.0f, 4.0f);
    move.SetTranslation(1.0f, 2.0f, 3.0f);
    affector.m_worldMatrix = scale * move;
    affector.m_innerRadius.m_currentValue = 0.25f;
    affector.m_radius.m_currentValue = 0.1f;
    struct Case
    {
        int32_t shape;
        size_t circles, grids;
        float gridX, gridY;
    };
    for (const Case& c : {Case{FieldVelocityAffectorNode::kPoint, 8, 0, 0, 0},
                          Case{FieldVelocityAffectorNode::kLine, 5, 1, 0.251f * 2.0f, 0.05f * 3.0f},
                          Case{FieldVelocityAffectorNode::kPlane, 5, 1, 0.251f * 2.0f, 0.251f * 3.0f}})
    {
        SCOPED_TRACE(c.shape);
        calls.clear();
        affector.m_falloffShape = c.shape;
        affector.RenderGizmo(ctx);
        ASSERT_FALSE(calls.empty());
        const VelocityGizmoCall& model = calls[0];
        EXPECT_STREQ(model.what, "model");
        EXPECT_EQ(model.model, FieldVelocityAffectorNode::kGizmoModel);
        EXPECT_FALSE(model.highlight);
        EXPECT_TRUE(model.boundDepth);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(VelocityLength(model.transform.GetRow3(r)), 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(model.transform.m[3][1], 2.0f);
        EXPECT_EQ(VelocityGizmoCount(calls, "circle"), c.circles);
        ASSERT_EQ(VelocityGizmoCount(calls, "grid"), c.grids);
        if (c.grids)
        {
            EXPECT_NEAR(calls.back().transform.m[0][0], c.gridX, 1e-5f);
            EXPECT_NEAR(calls.back().transform.m[1][1], c.gridY, 1e-5f);
        }
        else
        {
            // The marker's circles sit at the node, a twentieth across.
            EXPECT_NEAR(VelocityLength(calls.back().transform.GetRow3(0)), 0.05f, 1e-6f);
            EXPECT_FLOAT_EQ(calls.back().transform.m[3][2], 3.0f);
        }
    }
    // The context carries the node's world matrix after the falloff sphere.
    EXPECT_TRUE(ctx.m_worldMatrix == affector.m_worldMatrix);
}

TEST(FieldVelocityAffectorGizmoTest, TheTurbulenceGizmoAlwaysMarksAPoint)
{
    FieldTurbulenceAffectorNode turbulence;
    std::vector<VelocityGizmoCall> calls;
    turbulence.m_gizmoRenderer = std::make_unique<VelocityGizmoRecorder>(calls);
    turbulence.m_radius.m_currentValue = 0.5f;
    RenderContext ctx;
    turbulence.RenderGizmo(ctx);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].model, FieldVelocityAffectorNode::kGizmoModel);
    // Four circles of the falloff sphere, three of the marker.
    EXPECT_EQ(VelocityGizmoCount(calls, "circle"), 7u);
    EXPECT_EQ(VelocityGizmoCount(calls, "grid"), 0u);
}

// The document side binds by these lists: the link first, the affector's
// envelopes after those of a transformable node, in this order.
TEST(FieldVelocityAffectorGizmoTest, BothAffectorsListTheirLinkAndEnvelopesInOrder)
{
    FieldVelocityAffectorNode velocity;
    FieldTurbulenceAffectorNode turbulence;
    Scenegraph::Node plain;
    Core::Envelope* envelopes[64];
    const int32_t base = plain.GetEnvelopes(envelopes, 64);
    struct Case
    {
        FieldAffectorNode* node;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{&velocity, {"Velocity Amount", "Spread Angle", "Radius", "Inner Radius", "Randomness"}},
                          Case{&turbulence, {"Velocity Amount", "Radius", "Inner Radius", "Randomness", "Noise Scale",
                                             "Noise Threshold"}}})
    {
        const int32_t count = c.node->GetEnvelopes(envelopes, 64);
        ASSERT_EQ(count, base + int32_t(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(envelopes[base + int32_t(i)]->m_name, c.names[i]);
        Core::NodeInput* inputs[16];
        ASSERT_GE(c.node->GetInputs(inputs, 16), 1);
        EXPECT_STREQ(inputs[0]->GetName(), "Velocity Node");
    }
    EXPECT_FLOAT_EQ(velocity.m_velocityAmount.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(velocity.m_spreadAngle.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(turbulence.m_velocityAmount.m_currentValue, 1.0f);
    EXPECT_TRUE(velocity.m_velocityNodeInput.AllowsNodeType(plain.GetNodeTypeId()));
    EXPECT_TRUE(turbulence.IsAKindOf(FieldAffectorNode::m_nodeTypeId));
}

} // namespace
} // namespace Halvenmark::Fwd
