#include "Fwd/Fields/FieldLightingNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Cameras/LightNode.h"

// Field lighting below a 3D field root on the software rasteriser: the
// lit output copy against the falloff and the density march worked out
// here for the same voxels.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;

constexpr float kLightX = 0.2f, kLightY = -0.3f, kLightZ = 0.1f;

Cells UniformField(uint32_t n, Cell cell)
{
    Cells cells(n, n, n);
    cells.Fill([&](uint32_t, uint32_t, uint32_t) { return cell; });
    return cells;
}

// The sum of the pyramid's densities between a voxel and the light when
// every level holds `density` everywhere: only the steps matter.
float UniformDensitySum(float density, float cell, float limit)
{
    const float n = 1.0f / cell;
    float t = cell, sum = 0.0f;
    while (t < limit)
    {
        const float step = std::min(std::max(0.1f * t, cell), 0.0625f);
        const float level = std::log2(n * step);
        sum += density * (level + 1.0f);
        t += step * (1.0f + level * step);
    }
    return sum;
}

float CubeExitDistance(const float p[3], const float dir[3])
{
    float exit = 1e30f;
    for (int k = 0; k < 3; ++k)
    {
        if (dir[k] > 1e-8f)
            exit = std::min(exit, (1.0f - p[k]) / dir[k]);
        else if (dir[k] < -1e-8f)
            exit = std::min(exit, -p[k] / dir[k]);
    }
    return std::max(exit, 0.0f);
}

// The light one record brings to the voxel, in units of its colour.
float LightAt(uint32_t n, uint32_t x, uint32_t y, uint32_t z, float attenuation, float density, float shadowDensity)
{
    const float p[3] = {(float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n), float(z) / float(n)};
    const float light[3] = {kLightX * 0.5f + 0.5f, kLightY * 0.5f + 0.5f, kLightZ * 0.5f + 0.5f};
    const float v[3] = {light[0] - p[0], light[1] - p[1], light[2] - p[2]};
    const float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float dir[3] = {0.0f, 0.0f, 1.0f};
    if (dist > 0.00001f)
        for (int k = 0; k < 3; ++k)
            dir[k] = v[k] / dist;
    const float ratio = dist / attenuation;
    const float reach = std::max(1.0f - ratio * ratio * ratio * ratio, 0.0f);
    const float falloff = reach * reach / (dist * dist + 1.0f);
    if (falloff <= 0.0f)
        return 0.0f;
    const float sum = UniformDensitySum(density, 1.0f / float(n), std::min(dist, CubeExitDistance(p, dir)));
    return falloff * std::exp(-sum * shadowDensity);
}

class FieldLightingGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_lighting = std::make_unique<FieldLightingNode>();
        Below(*m_lighting);
        m_light.m_worldMatrix.SetTranslation(kLightX, kLightY, kLightZ);
        m_light.m_attenuation.m_currentValue = 0.6f;
        m_light.m_colourR.m_currentValue = 1.0f;
        m_light.m_colourG.m_currentValue = 0.5f;
        m_light.m_colourB.m_currentValue = 0.25f;
        m_light.m_coneAngle.m_currentValue = 180.0f;
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_lighting.reset();
        FieldOutputGLTest::TearDown();
    }

    // The light's record in the context's list, as the scene's traversal
    // leaves it; answers its colour.
    Cell RecordLight(int32_t type)
    {
        m_ctx.m_lightList.Clear();
        m_light.m_lightType = type;
        m_light.SubmitRenderJobs(m_ctx, nullptr);
        EXPECT_EQ(m_ctx.m_lightList.GetCount(), 1);
        if (m_ctx.m_lightList.GetCount() != 1)
            return {};
        const Scenegraph::LightDescription& record = m_ctx.m_lightList[0];
        return Cell{record.m_colour[0], record.m_colour[1], record.m_colour[2], record.m_colour[3]};
    }

    // The field lit by `lights` times the record's light (Replace, blend 1).
    Cells ExpectedLight(uint32_t n, const Cell& colour, float lights, float density, float shadowDensity,
                        float alpha)
    {
        Cells want(n, n, n);
        want.Fill([&](uint32_t x, uint32_t y, uint32_t z) {
            const float l = lights * LightAt(n, x, y, z, m_light.m_attenuation.m_currentValue, density, shadowDensity);
            return Cell{l * colour.r, l * colour.g, l * colour.b, alpha};
        });
        return want;
    }

    std::unique_ptr<FieldLightingNode> m_lighting;
    Fwd::LightNode m_light;
};

// The pyramid has a level per halving of the largest side, six at most.
TEST(FieldLightingTest, TheDensityPyramidHasALevelPerHalvingUpToSix)
{
    struct Case
    {
        uint32_t w, h, d, levels;
    };
    for (const Case& c : {Case{32, 32, 32, 6}, Case{128, 128, 128, 6}, Case{16, 16, 16, 5}, Case{64, 4, 4, 6},
                          Case{2, 1, 1, 2}, Case{1, 1, 1, 1}, Case{24, 8, 31, 5}})
    {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(FieldLightingNode::DensityLevels(c.w, c.h, c.d), c.levels);
    }
}

// Without lights (or with lights of other kinds only) the sum stays 0:
// "Replace" turns the colour black and keeps alpha, "Additive" changes
// nothing.
TEST_F(FieldLightingGLTest, WithoutPointOrSpotLightsReplaceBlackensAndAdditiveKeepsTheField)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(32, 32, 32);
    const Cells field = UniformField(32, Cell{0.5f, 0.25f, 0.75f, 0.6f});
    struct Case
    {
        int32_t mode;
        bool directionalLight;
        Cell want;
    };
    for (const Case& c : {Case{FieldLightingNode::kReplace, false, Cell{0, 0, 0, 0.6f}},
                          Case{FieldLightingNode::kReplace, true, Cell{0, 0, 0, 0.6f}},
                          Case{FieldLightingNode::kAdditive, true, Cell{0.5f, 0.25f, 0.75f, 0.6f}}})
    {
        SCOPED_TRACE(c.mode);
        m_lighting->m_lightsInput.ClearNodes();
        m_ctx.m_lightList.Clear();
        if (c.directionalLight)
        {
            (void)RecordLight(Scenegraph::LightNode::Directional);
            m_lighting->m_lightsInput.AddNode(&m_light);
        }
        m_lighting->m_blendMode = c.mode;
        ExpectCellsNear(Output3D(field), UniformField(32, c.want), 0.001f, "lit");
        EXPECT_EQ(m_lighting->m_lightPassCount, 0u);
    }
}

// With "Shadow Density" 0 each voxel gets falloff x light colour, nothing
// beyond the attenuation; spot lights light as point lights. A light is
// drawn once per record it has in the context's list; the input keeps a
// node once however often it is connected.
TEST_F(FieldLightingGLTest, EachRecordOfAConnectedPointOrSpotLightAddsItsFalloffTimesItsColour)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(32, 32, 32);
    const Cells field = UniformField(32, Cell{0.3f, 0.3f, 0.3f, 0.8f});
    struct Case
    {
        int32_t type;
        int records;
    };
    for (const Case& c : {Case{Scenegraph::LightNode::Omni, 1}, Case{Scenegraph::LightNode::Spot, 1},
                          Case{Scenegraph::LightNode::Omni, 2}})
    {
        SCOPED_TRACE(c.type * 10 + c.records);
        const Cell colour = RecordLight(c.type);
        for (int i = 1; i < c.records; ++i)
            m_light.SubmitRenderJobs(m_ctx, nullptr);
        m_lighting->m_lightsInput.ClearNodes();
        m_lighting->m_lightsInput.AddNode(&m_light);
        m_lighting->m_lightsInput.AddNode(&m_light);
        EXPECT_EQ(m_lighting->m_lightsInput.GetNumNodes(), 1);
        const Cells got = Output3D(field);
        EXPECT_EQ(m_lighting->m_lightPassCount, uint32_t(c.records));
        ExpectCellsNear(got, ExpectedLight(32, colour, float(c.records), 0.8f, 0.0f, 0.8f), 0.002f, "lit");
        uint32_t dark = 0, lit = 0;
        for (const Cell& cell : got.cells)
            (cell.r == 0.0f ? dark : lit)++;
        EXPECT_GT(dark, 1000u) << "voxels beyond the attenuation";
        EXPECT_GT(lit, 1000u);
    }
}

// Density between the voxel and the light dims it: a uniform density
// reads the same from every level, so the dimming is the march's steps
// alone. A 16-voxel field, too small for six levels, is lit the same way.
TEST_F(FieldLightingGLTest, DensityTowardsTheLightDimsItAlsoInFieldsTooSmallForSixLevels)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Cell colour = RecordLight(Scenegraph::LightNode::Omni);
    m_lighting->m_lightsInput.AddNode(&m_light);
    m_lighting->m_shadowDensity.m_currentValue = 0.5f;
    for (uint32_t n : {32u, 16u})
    {
        SCOPED_TRACE(n);
        MakeGrids(n, n, n);
        ExpectCellsNear(Output3D(UniformField(n, Cell{0.2f, 0.2f, 0.2f, 0.7f})),
                        ExpectedLight(n, colour, 1.0f, 0.7f, 0.5f, 0.7f), 0.003f, "lit");
    }
}

// The blend modes between the field colour c and the light a, amount b.
TEST_F(FieldLightingGLTest, TheBlendModesMixTheFieldWithTheLight)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(16, 16, 16);
    const Cell light = RecordLight(Scenegraph::LightNode::Omni);
    m_lighting->m_lightsInput.AddNode(&m_light);
    m_lighting->m_blendAmount.m_currentValue = 0.5f;
    const Cell c{0.4f, 0.6f, 0.2f, 0.9f};
    struct Case
    {
        int32_t mode;
        float (*blend)(float c, float a, float b);
    };
    const Case cases[] = {
        {FieldLightingNode::kLinearBlend, [](float c, float a, float b) { return c + b * (a - c); }},
        {FieldLightingNode::kAdditive, [](float c, float a, float b) { return c + a * b; }},
        {FieldLightingNode::kSubtractive, [](float c, float a, float b) { return c - (1.0f - a) * b; }},
        {FieldLightingNode::kMultiply, [](float c, float a, float b) { return c + b * (c * a - c); }},
        {7, [](float, float a, float) { return a; }},
    };
    const Cells lit = ExpectedLight(16, light, 1.0f, 0.9f, 0.0f, 0.9f);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mode);
        m_lighting->m_blendMode = k.mode;
        Cells want = lit;
        for (Cell& w : want.cells)
            w = Cell{std::max(k.blend(c.r, w.r, 0.5f), 0.0f), std::max(k.blend(c.g, w.g, 0.5f), 0.0f),
                     std::max(k.blend(c.b, w.b, 0.5f), 0.0f), c.a};
        ExpectCellsNear(Output3D(UniformField(16, c)), want, 0.003f, "blended");
    }
}

// The light's position and range go into the field's box: a range of 4 on
// a field scaled by 2 binds 2. A 2D field passes as it is.
TEST_F(FieldLightingGLTest, TheLightIsTakenIntoTheFieldBoxAnd2DFieldsPass)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_root->m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    m_light.m_attenuation.m_currentValue = 4.0f;
    (void)RecordLight(Scenegraph::LightNode::Omni);
    m_lighting->m_lightsInput.AddNode(&m_light);
    MakeGrids(16, 16, 16);
    (void)Output3D(UniformField(16, Cell{0.5f, 0.5f, 0.5f, 1.0f}));
    ASSERT_NE(m_lighting->m_activeShader, nullptr);
    EXPECT_NEAR(Fwd::Test::ReadParam<float>(*m_lighting->m_activeShader, "FIELDLIGHTATTENUATION"), 2.0f, 1e-5f);
    const Core::Vector3 position = Fwd::Test::ReadParam<Core::Vector3>(*m_lighting->m_activeShader, "FIELDLIGHTPOSITION");
    EXPECT_NEAR(position.x, kLightX / 2.0f, 1e-6f);
    EXPECT_NEAR(position.y, kLightY / 2.0f, 1e-6f);
    EXPECT_NEAR(position.z, kLightZ / 2.0f, 1e-6f);

    MakeGrids(8, 8, 1);
    Cells field(8, 8, 1);
    field.Fill([](uint32_t x, uint32_t y, uint32_t) { return Cell{0.1f * float(x), 0.1f * float(y), 0.5f, 1.0f}; });
    ExpectCellsNear(Output2D(field), field, 0.001f, "2D field");
}

} // namespace
} // namespace Halvenmark::Fwd
