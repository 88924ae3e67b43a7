/*
 * Builds small scene graphs from fractal and cells nodes, compiles each one into a compute shader,
 * runs it for a single point and reads the resulting rows back to the CPU. The fixture owns the
 * output buffer, the current template and the render context, which its helpers and the tests
 * share. A graph has to be evaluated before it is compiled, and its parameters bound before the
 * dispatch that reads them. The cells distance is checked against a CPU copy of the hash and
 * feature search; the fractal is checked through finite results, differences between runs and the
 * parameter values the shader echoes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingCellsNode.h"
#include "Fwd/Meshing/MeshingFractalNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The noise solids' code compiled with the generated headers on the
// software rasteriser, their distances read back and compared with the
// formulas evaluated here.
namespace Halvenmark::Fwd {
namespace {

// Writes the graph's distance at the probe point, then, for a graph whose
// first node is a fractal, what its binding put into its parameters.
const char* const kNoiseProbeTemplate = R"(// Probe of the noise solids.
RWStructuredBuffer<float4> ProbeOut : PROBEOUT;
float4 ProbePoint : PROBEPOINT;
[numthreads(1, 1, 1)]
void CS()
{
    float4 colour = float4(0, 0, 0, 0);
    ProbeOut[0] = float4(EvaluateDistanceFieldLinear(ProbePoint.xyz, colour), 0, 0, 0);
    ProbeOut[1] = colour;
#ifdef PROBE_FRACTAL_PARAMS
    ProbeOut[2] = Fractal0IterTransform[3];
    ProbeOut[3] = Fractal0TransformScale;
    ProbeOut[4] = float4(Fractal0AnimTime, Fractal0Gain, Fractal0Lacunarity, FractalEnabled0);
    ProbeOut[5] = float4(Fractal0DistanceOffset, Fractal0CSGBlendWeight, 0, 0);
#endif
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// One row for each ProbeOut element the template can write, 0 to 5. Rows 2 to 5 are written only
// when PROBE_FRACTAL_PARAMS is defined. A row added to the template needs a larger count here,
// since the buffer and the read-back are both sized from it.
constexpr int32_t kNoiseProbeRows = 6;

// The cellular noise of the shader header, evaluated on the CPU with the
// same integer hashes.
uint32_t NoiseTestHash(uint32_t x)
{
    // The arithmetic is unsigned, so the products wrap modulo 2^32. Zero maps to zero. Shifts and
    // multipliers have to stay equal to the shader's, or the expected distances describe other
    // feature points.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Takes a point in cell units and returns the smallest distance to the one feature point of each
// of the 27 cells around it. Jitter 0 puts the features at the cell centres.
float NearestFeatureDistance(float px, float py, float pz, float jitter)
{
    // Floor, not a plain cast, picks the cell below for negative coordinates: -0.2 belongs to cell
    // -1, while truncation would give 0.
    const int32_t bx = int32_t(std::floor(px)), by = int32_t(std::floor(py)), bz = int32_t(std::floor(pz));
    float nearest = 1e9f;
    for (int32_t z = -1; z <= 1; ++z)
        for (int32_t y = -1; y <= 1; ++y)
            for (int32_t x = -1; x <= 1; ++x)
            {
                const int32_t c[3] = {bx + x, by + y, bz + z};
                // The cell is hashed from z inwards through y to x, so the nesting order matters.
                // Negative cell indices wrap to large unsigned values, which is well defined.
                const uint32_t h = NoiseTestHash(uint32_t(c[0]) ^
                                                 NoiseTestHash(uint32_t(c[1]) ^ NoiseTestHash(uint32_t(c[2]))));
                const uint32_t hashes[3] = {h, NoiseTestHash(h + 1u), NoiseTestHash(h + 2u)};
                const float p[3] = {px, py, pz};
                float squared = 0.0f;
                for (int32_t a = 0; a < 3; ++a)
                {
                    // Dropping 8 bits leaves 24, which a float holds exactly, so the division by
                    // 2^24 gives a value from 0 up to but not including 1.
                    const float random = float(hashes[a] >> 8) * (1.0f / 16777216.0f);
                    // The jitter shrinks the spread around the centre: at 0.75 the feature of cell
                    // 2 lies between 2.125 and 2.875.
                    const float feature = float(c[a]) + 0.5f + (random - 0.5f) * jitter;
                    squared += (feature - p[a]) * (feature - p[a]);
                }
                nearest = std::min(nearest, std::sqrt(squared));
            }
    return nearest;
}

// SetUp returns early without a device and leaves m_out empty, so every test checks NoDevice()
// itself before using the helpers.
class MeshingNoiseSolidsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Rows of 16 bytes, one Vector4 each: 96 bytes in all, the size Evaluate expects to read
        // back.
        ASSERT_TRUE(m_out->Create(kNoiseProbeRows, 16, false, true, nullptr));
    }
    void TearDown() override
    {
        // The members would otherwise outlive the base class's TearDown, since the fixture's
        // destructor runs after it.
        m_template = nullptr;
        m_out = nullptr;
        D3D11GLTest::TearDown();
    }

    // Compiles the root's graph against the probe template and binds it.
    BaseShader* CompileGraph(GeneratedProceduralShader& generated, Scenegraph::Node& root, bool fractalParams)
    {
        std::string text = kNoiseProbeTemplate;
        // The define has to precede the template's #ifdef. It is asked for only when the graph's
        // first node is a fractal, because the Fractal0 names are otherwise not there to compile
        // against.
        if (fractalParams)
            text = "#define PROBE_FRACTAL_PARAMS\n" + text;
        m_template = GeneratedProceduralShader::CreateTemplate("NoiseProbeTemplate", text.c_str());
        EXPECT_NE(m_template, nullptr);
        // The ASSERT macros need a void function, so this helper records the failure with EXPECT
        // and returns null, which the callers assert on.
        if (!m_template)
            return nullptr;
        generated.CompileForInput(m_template.Get(), &root, false, true);
        BaseShader* shader = generated.GetCompiledShader();
        EXPECT_NE(shader, nullptr);
        if (!shader)
            return nullptr;
        // A failed compile shows as a shader object without an effect, so the object's existence
        // alone proves nothing.
        EXPECT_NE(shader->GetEffect(), nullptr) << shader->GetLastError();
        if (!shader->GetEffect())
            return nullptr;
        // The same template and unchanged graph must not ask for a rebuild; later checks after
        // value changes rely on this starting point.
        EXPECT_FALSE(generated.NeedsRebuild(m_template.Get(), &root));
        generated.BindParams(m_ctx, nullptr, false);
        return shader;
    }

    // Runs the bound shader as one group of one thread and returns all the rows. Parameters keep
    // what the last BindParams gave them; only the probe point and output view are set here.
    std::vector<Core::Vector4> Evaluate(BaseShader& shader, float x, float y, float z)
    {
        std::vector<Core::Vector4> rows(kNoiseProbeRows);
        D3D11::ShaderParam* out = shader.GetParamBySemantic("PROBEOUT");
        D3D11::ShaderParam* probe = shader.GetParamBySemantic("PROBEPOINT");
        EXPECT_NE(out, nullptr);
        EXPECT_NE(probe, nullptr);
        if (!out || !probe)
            return rows;
        out->Set(m_out->m_unorderedAccessView.Get());
        probe->Set(Core::Vector4(x, y, z, 1.0f));
        shader.SetTechnique(shader.GetTechnique(0));
        shader.Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_out->m_buffer.Get());
        EXPECT_EQ(bytes.size(), rows.size() * sizeof(Core::Vector4));
        // The size check above does not stop the function, so the copy is limited to the smaller
        // of the two sizes.
        std::memcpy(rows.data(), bytes.data(), std::min(bytes.size(), rows.size() * sizeof(Core::Vector4)));
        return rows;
    }

    // Kept beyond CompileGraph because NeedsRebuild has to be asked with the template the graph
    // was compiled from.
    Core::Ref<BaseShader> m_template;
    Core::Ref<D3D11::StructuredBuffer> m_out;
    RenderContext m_ctx;
};

TEST_F(MeshingNoiseSolidsGLTest, EveryFractalModeAndTheCellsCompileWithTheNoiseHeaders)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t mode : {0, 1, 2, -1})
    {
        SCOPED_TRACE(mode);
        Scenegraph::Node root;
        MeshingFractalNode fractal;
        MeshingCellsNode cells;
        fractal.m_fractalMode = mode;
        fractal.m_numIterations = 40;
        fractal.m_lacunarity.SetValue(2.0f);
        fractal.m_gain.SetValue(0.5f);
        fractal.m_affectColour = 1;
        cells.m_cellSize.SetValue(5.0f);
        cells.m_jitter.SetValue(0.5f);
        cells.m_csgMode = MeshingBaseNode::kUnion;
        // Added before the cells so that it is the graph's first node, whose parameters the
        // template reads under the Fractal0 names.
        root.AddChild(&fractal);
        root.AddChild(&cells);
        fractal.Evaluate(nullptr, m_ctx);
        cells.Evaluate(nullptr, m_ctx);
        GeneratedProceduralShader generated;
        if (mode < 0)
        {
            // A mode without noise leaves `d` undeclared: the graph's text
            // does not compile, and the shader stays without an effect.
            m_template = GeneratedProceduralShader::CreateTemplate("NoiseProbeTemplate", kNoiseProbeTemplate);
            // CompileGraph is not used here, as it reports a missing effect as a failure, and that
            // is the expected result for this mode.
            generated.CompileForInput(m_template.Get(), &root, false, true);
            ASSERT_NE(generated.GetCompiledShader(), nullptr);
            EXPECT_EQ(generated.GetCompiledShader()->GetEffect(), nullptr);
        }
        else
        {
            BaseShader* shader = CompileGraph(generated, root, true);
            ASSERT_NE(shader, nullptr);
            const std::vector<Core::Vector4> rows = Evaluate(*shader, 0.3f, -0.2f, 0.45f);
            EXPECT_TRUE(std::isfinite(rows[0].x)) << rows[0].x;
        }
        root.RemoveChild(&fractal);
        root.RemoveChild(&cells);
    }
}

TEST_F(MeshingNoiseSolidsGLTest, CellsDistanceIsTheNearestFeatureLessTheOffsetInCellSizesTimesTheScale)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    MeshingCellsNode cells;
    cells.m_cellSize.SetValue(5.0f);
    cells.m_jitter.SetValue(0.75f);
    cells.m_distanceOffset.SetValue(0.1f);
    // The node is twice as large and moved: the point enters its unit space
    // through the inverse world matrix and the distance scales back.
    const float placement[] = {1.0f, -0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f};
    // The nine values run in envelope order: translation, rotation, scale. The loop takes its
    // bound from the node, so the array must hold that many.
    for (int32_t i = 0; i < Scenegraph::Node::TransformEnvelopeCount; ++i)
        cells.m_transform[i].SetValue(placement[i]);
    root.AddChild(&cells);
    cells.Evaluate(nullptr, m_ctx);
    const Core::Matrix world = cells.m_worldMatrix;
    // Translation sits in row 3 and scale on the diagonal. The hand-written inverse below holds
    // only if the placement arrived like this.
    ASSERT_EQ(world.m[3][1], -0.5f);
    ASSERT_EQ(world.m[1][1], 2.0f);
    GeneratedProceduralShader generated;
    BaseShader* shader = CompileGraph(generated, root, false);
    ASSERT_NE(shader, nullptr);
    const float scale = GeneratedProceduralShader::AxisScale(world).w;
    EXPECT_NEAR(scale, 2.0f, 1e-5f);
    const float points[][3] = {{0.0f, 0.0f, 0.0f}, {1.3f, -0.7f, 0.9f}, {-0.45f, 1.6f, -1.2f}, {2.5f, 0.1f, 0.6f}};
    for (const auto& p : points)
    {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1] << ", " << p[2]);
        // Undoes the translation, then the scale: the origin becomes (-0.5, 0.25, -0.125).
        const float local[3] = {(p[0] - 1.0f) / 2.0f, (p[1] + 0.5f) / 2.0f, (p[2] - 0.25f) / 2.0f};
        const float size = 5.0f;
        // Maps -1..1 to 0..1 and then to cell units, so that same point becomes (1.25, 3.125,
        // 2.1875). The offset counts in cell sizes, 0.1 * 5 = 0.5, and comes off before the result
        // is scaled by 2.
        const float expected =
            (NearestFeatureDistance((local[0] * 0.5f + 0.5f) * size, (local[1] * 0.5f + 0.5f) * size,
                                    (local[2] * 0.5f + 0.5f) * size, 0.75f) -
             0.1f * size) *
            scale;
        EXPECT_NEAR(Evaluate(*shader, p[0], p[1], p[2])[0].x, expected, 1e-4f);
    }
    root.RemoveChild(&cells);
}

TEST_F(MeshingNoiseSolidsGLTest, FractalDistanceMovesByTwiceTheOffsetAndTheBindingFillsItsParameters)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node root;
    Scenegraph::Node controller;
    MeshingFractalNode fractal;
    fractal.m_fractalMode = MeshingFractalNode::kNoise4D;
    fractal.m_numIterations = 4;
    fractal.m_lacunarity.SetValue(2.0f);
    fractal.m_gain.SetValue(0.5f);
    fractal.m_csgBlendWeight.SetValue(0.75f);
    // X keeps its scale of 1, so the three axes differ and a swapped component would show in row
    // 3.
    fractal.m_transform[Scenegraph::Node::ScaleY].SetValue(2.0f);
    fractal.m_transform[Scenegraph::Node::ScaleZ].SetValue(3.0f);
    root.AddChild(&fractal);
    fractal.Evaluate(nullptr, m_ctx);
    const Core::Matrix world = fractal.m_worldMatrix;
    ASSERT_EQ(world.m[2][2], 3.0f);
    GeneratedProceduralShader generated;
    BaseShader* shader = CompileGraph(generated, root, true);
    ASSERT_NE(shader, nullptr);

    // Nothing linked: the controller's matrix is the identity.
    std::vector<Core::Vector4> rows = Evaluate(*shader, 0.2f, 0.4f, -0.3f);
    // The reference for the later runs, which probe the same point, so that a difference comes
    // from the bound values alone.
    const float base = rows[0].x;
    EXPECT_TRUE(std::isfinite(base));
    // Row 2 is the last row of the iteration matrix, its translation: (0, 0, 0, 1) for the
    // identity.
    EXPECT_EQ(rows[2].x, 0.0f);
    EXPECT_EQ(rows[2].w, 1.0f);
    EXPECT_NEAR(rows[3].x, 1.0f, 1e-6f);
    EXPECT_NEAR(rows[3].y, 2.0f, 1e-6f);
    EXPECT_NEAR(rows[3].z, 3.0f, 1e-6f);
    EXPECT_NEAR(rows[3].w, GeneratedProceduralShader::UniformScale(world), 1e-6f);
    EXPECT_EQ(rows[4].x, 0.0f);
    EXPECT_EQ(rows[4].y, 0.5f);
    EXPECT_EQ(rows[4].z, 2.0f);
    EXPECT_EQ(rows[5].y, 0.75f);

    // Only the bound values change; the code stays as compiled.
    const float offsets[] = {0.25f, -0.5f, 1.0f};
    for (float offset : offsets)
    {
        SCOPED_TRACE(offset);
        fractal.m_distanceOffset.SetValue(offset);
        // The node is evaluated again before binding, and the same compiled shader then has to
        // pick up the new offset.
        fractal.Evaluate(nullptr, m_ctx);
        EXPECT_FALSE(generated.NeedsRebuild(m_template.Get(), &root));
        generated.BindParams(m_ctx, nullptr, false);
        rows = Evaluate(*shader, 0.2f, 0.4f, -0.3f);
        EXPECT_EQ(rows[5].x, offset);
        // The noise part cancels in the difference: an offset of 0.25 moves the distance by 0.5,
        // and -0.5 moves it by -1.
        EXPECT_NEAR(rows[0].x - base, 2.0f * offset, 1e-5f);
    }

    // The animation time moves the time-evolving noise; a linked
    // controller hands its inverse world matrix over.
    fractal.m_distanceOffset.SetValue(0.0f);
    fractal.Evaluate(nullptr, m_ctx);
    // Set after the last Evaluate, so the binding reads exactly this value.
    fractal.m_animationTime = 0.37f;
    Core::Matrix moved;
    moved.SetIdentity();
    moved.SetTranslation(4.0f, 5.0f, 6.0f);
    // The world matrix is written directly; the controller is neither evaluated nor a child of the
    // root, only linked through the input.
    controller.m_worldMatrix = moved;
    fractal.m_transformControllerInput.AddNode(&controller);
    EXPECT_FALSE(generated.NeedsRebuild(m_template.Get(), &root));
    generated.BindParams(m_ctx, nullptr, false);
    rows = Evaluate(*shader, 0.2f, 0.4f, -0.3f);
    EXPECT_EQ(rows[4].x, 0.37f);
    EXPECT_NE(rows[0].x, base);
    EXPECT_TRUE(std::isfinite(rows[0].x));
    // The inverse of a pure translation by (4, 5, 6) is the translation by its negative.
    EXPECT_NEAR(rows[2].x, -4.0f, 1e-6f);
    EXPECT_NEAR(rows[2].y, -5.0f, 1e-6f);
    EXPECT_NEAR(rows[2].z, -6.0f, 1e-6f);
    fractal.m_transformControllerInput.ClearNodes();
    root.RemoveChild(&fractal);
}

} // namespace
} // namespace Halvenmark::Fwd
