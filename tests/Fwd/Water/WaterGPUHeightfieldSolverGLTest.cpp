/*
 * Checks the solver by reading its state and normal-map textures back to the CPU and comparing
 * each texel with listed numbers or with a small grid that computes the same step. One plain test
 * covers sizes and time-step arithmetic without the device fixture; the rest share a fixture
 * holding a 16 x 16 solver, a render context and an identity matrix. Most of them first run an
 * update with a step of 0, because the state texture exists only after an update, then overwrite
 * that state with one raised texel and run the call under test. The texel struct doubles as the
 * memory layout of the textures, so its size and field order must match four 32-bit floats.
 */
#include "Fwd/Water/WaterGPUHeightfieldSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Effects/EffectRuntime.h"

// The water heightfield solver: its sizes and time step on the CPU, and on
// the software rasteriser the wave equation's two sub-steps against a CPU
// reference, obstacles, forces, the normal map, the refraction of an image
// and the shared effect's lifetime.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Sixteen bytes, copied to and from the textures as raw memory, so a new field or another order
// breaks ReadState and WriteState. In the state h is the height, v its velocity and p a slowly
// decaying peak of |h|. When the normal map is read through the same struct, h, v and p hold the
// packed normal and w the height.
struct WaterTexel
{
    float h = 0, v = 0, p = 0, w = 0;
};

// A W x H state on the CPU; texels outside read 0.
struct WaterGrid
{
    int width = 0, height = 0;
    std::vector<WaterTexel> texels;

    WaterGrid(int w, int h) : width(w), height(h), texels(size_t(w) * h) {}
    // Returns a copy, so reading past the edge gives a zero texel and the stencils need no special
    // case at the border.
    WaterTexel At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? WaterTexel{} : texels[size_t(y) * width + x];
    }
    // Unchecked, unlike At: the caller keeps x and y inside the grid.
    WaterTexel& operator()(int x, int y) { return texels[size_t(y) * width + x]; }
};

// One "UpdateVelocity" sub-step without obstacles other than the border.
WaterGrid ReferenceWaveStep(const WaterGrid& s, float dt, float dtc2h2, float dampening)
{
    // The result goes to a fresh grid, so each texel sees its neighbours as they were before the
    // step. The border is skipped by the loops and keeps the zeros it starts with.
    WaterGrid out(s.width, s.height);
    for (int y = 1; y < s.height - 1; ++y)
        for (int x = 1; x < s.width - 1; ++x)
        {
            const WaterTexel t = s.At(x, y);
            // The weights cancel on a flat surface: four edges at 1 and four corners at 0.5 sum to
            // 6, which the centre takes away again.
            const float laplacian =
                s.At(x - 1, y).h + s.At(x + 1, y).h + s.At(x, y + 1).h + s.At(x, y - 1).h +
                0.5f * (s.At(x + 1, y + 1).h + s.At(x - 1, y + 1).h + s.At(x + 1, y - 1).h + s.At(x - 1, y - 1).h) -
                6.0f * t.h;
            const float v = t.v + laplacian * dtc2h2;
            // The height moves by the velocity just computed, not the old one. Swapping these two
            // lines would change the result: a lone texel of height 1 with dt and dtc2h2 of 0.5
            // gets v = -3 and h = 1 - 1.5 = -0.5.
            const float h = (t.h + v * dt) * dampening;
            out(x, y) = {h, v, std::max(t.p * 0.9995f, std::fabs(h)), 0.0f};
        }
    return out;
}

// A global because the log handler is a plain function; the test that uses it sets it to 0 before
// adding the handler.
int g_waterReports = 0;
// Ignores its arguments, so a report of any severity or source counts.
bool CountWaterReport(int, const std::string&, int, const std::string&, const std::string&)
{
    ++g_waterReports;
    return false;
}

TEST(WaterGPUHeightfieldSolverTest, DefaultsSizesAndTheLimitedTimeStep)
{
    WaterGPUHeightfieldSolver solver;
    EXPECT_EQ(solver.m_width, 512);
    EXPECT_EQ(solver.m_height, 512);
    EXPECT_EQ(solver.m_velocityDampening, 1.0f);
    EXPECT_EQ(solver.m_cellSize, 1.0f);
    EXPECT_EQ(solver.m_waveSpeed, 1.0f);
    EXPECT_EQ(solver.m_zScale, 1.0f);
    EXPECT_EQ(solver.m_aspectRatio, 1.0f);
    EXPECT_EQ(solver.m_effect, nullptr);

    struct Size
    {
        uint32_t w, h;
        int32_t wantW, wantH;
    };
    // Each side is rounded up to a multiple of 8 and kept within 16 to 4096: 17 becomes 24, 4095
    // becomes 4096, 0 and 10 become 16, and 4097 comes down to 4096.
    const Size sizes[] = {{10, 5000, 16, 4096}, {17, 17, 24, 24}, {0, 1, 16, 16}, {512, 4097, 512, 4096},
                          {4095, 23, 4096, 24}};
    for (const Size& s : sizes)
    {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        solver.SetResolution(s.w, s.h);
        EXPECT_EQ(solver.m_width, s.wantW);
        EXPECT_EQ(solver.m_height, s.wantH);
    }

    struct Step
    {
        float dt, cellSize, speed, limited, factor;
    };
    // The step is cut to half a cell's travel, 0.5 x cellSize / speed, and a negative one becomes
    // 0. The factor is limited x speed² / cellSize²: a speed of 4 on cells of 1 limits 1 s to
    // 0.125 s, and 0.125 x 16 gives 2.
    const Step steps[] = {{1.0f, 1.0f, 1.0f, 0.5f, 0.5f},    {0.1f, 1.0f, 1.0f, 0.1f, 0.1f},
                          {1.0f, 2.0f, 1.0f, 1.0f, 0.25f},   {1.0f, 1.0f, 4.0f, 0.125f, 2.0f},
                          {0.0f, 1.0f, 1.0f, 0.0f, 0.0f},    {-1.0f, 1.0f, 1.0f, 0.0f, 0.0f}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << s.dt << " " << s.cellSize << " " << s.speed);
        const float limited = WaterGPUHeightfieldSolver::LimitedTimeStep(s.dt, s.cellSize, s.speed);
        EXPECT_FLOAT_EQ(limited, s.limited);
        EXPECT_FLOAT_EQ(WaterGPUHeightfieldSolver::WaveFactor(limited, s.cellSize, s.speed), s.factor);
        // The wave may cross at most half a cell in one sub-step, whatever frame time is asked
        // for.
        EXPECT_LE(s.speed * limited / s.cellSize, 0.5f);
    }
}

// Owns the solver under test and the helpers that move its textures between CPU and GPU. Without a
// device SetUp leaves m_solver null, so each test has to check NoDevice() before it touches the
// solver.
class WaterGPUHeightfieldSolverGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_solver = std::make_unique<WaterGPUHeightfieldSolver>();
        m_solver->SetResolution(kWaterSide, kWaterSide);
        m_identity.SetIdentity();
    }
    void TearDown() override
    {
        // The solver gives back its textures and is destroyed before the base fixture's TearDown.
        // The check covers the run without a device, where there is no solver.
        if (m_solver)
            m_solver->ReleaseTextures();
        m_solver.reset();
        FwdDeviceGLTest::TearDown();
    }

    static constexpr int kWaterSide = 16;

    // Works for any texture of 16 bytes a texel, so the normal map is read with it too. The size
    // check is an EXPECT since ASSERT needs a function returning void; after a mismatch the copy
    // takes the shorter length and the remaining texels stay 0.
    WaterGrid ReadState(D3D11::Texture* texture)
    {
        WaterGrid grid(int(texture->m_desc.width), int(texture->m_desc.height));
        const std::vector<uint8_t> bytes = Read(*texture);
        EXPECT_EQ(bytes.size(), grid.texels.size() * sizeof(WaterTexel));
        std::memcpy(grid.texels.data(), bytes.data(), std::min(bytes.size(), grid.texels.size() * sizeof(WaterTexel)));
        return grid;
    }

    // Replaces the whole state. The grid must have the texture's size, because the upload takes as
    // many rows and columns as the texture has, at a row pitch of 16 bytes a texel. A failed
    // ASSERT leaves only this helper, not the calling test.
    void WriteState(const WaterGrid& grid)
    {
        ASSERT_TRUE(m_solver->m_stateTexture);
        m_context->UpdateSubresource(m_solver->m_stateTexture->m_texture.Get(), 0, nullptr, grid.texels.data(),
                                     uint32_t(grid.width) * 16, 0);
    }

    // A flat state made by a still update, then one raised texel at (8, 8).
    WaterGrid RaiseCentre()
    {
        // A step of 0 is enough to make the state texture that WriteState needs. Calling the
        // helper again in a loop discards what the previous case left behind.
        m_solver->Update(m_ctx, 0.0f, false, nullptr, nullptr);
        WaterGrid grid(kWaterSide, kWaterSide);
        grid(8, 8).h = 1.0f;
        WriteState(grid);
        return grid;
    }

    // A 16 x 16 float texture with the same value everywhere, so the expected result doesn't
    // depend on where a shader samples it.
    Core::Ref<D3D11::Texture> UniformTexture(float r, float g, float b, float a)
    {
        const std::vector<float> texels(size_t(kWaterSide) * kWaterSide * 4, 0.0f);
        std::vector<float> filled = texels;
        for (size_t i = 0; i < filled.size(); i += 4)
        {
            filled[i] = r;
            filled[i + 1] = g;
            filled[i + 2] = b;
            filled[i + 3] = a;
        }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(kWaterSide, kWaterSide, 1, Format::R32G32B32A32_Float, false, filled.data(),
                                    kWaterSide * 16));
        return texture;
    }

    // Reads the value an earlier call left in the effect, so call it after the update being
    // checked. The odd starting value keeps a failed read from passing for a real 0.
    static float BoundFloat(BaseShader* shader, const char* semantic)
    {
        const Platform::Effects::EffectRuntime* runtime = shader->GetEffect();
        const int variable = runtime->GetEffect().FindVariableBySemantic(semantic);
        float value = -12345.0f;
        EXPECT_TRUE(runtime->GetValue(variable, &value, 4)) << semantic;
        return value;
    }

    std::unique_ptr<WaterGPUHeightfieldSolver> m_solver;
    RenderContext m_ctx;
    Core::Matrix m_identity;
};

TEST_F(WaterGPUHeightfieldSolverGLTest, TheEffectHasItsTechniquesAndTheGlobalsLaidOutAsAContract)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* shader = WaterGPUHeightfieldSolver::SharedEffect();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetLastError(), "");
    for (const char* technique :
         {"UpdateVelocity", "UpdateNormalMap", "AddForces", "AddForcePosition", "DisplaceTarget"})
        EXPECT_NE(shader->GetTechniqueByName(technique), nullptr) << technique;
    const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();
    struct Slot
    {
        const char* semantic;
        uint32_t offset;
    };
    // The offsets are in bytes: the matrix takes the first 64 and single floats follow. The last
    // one, at 124, ends at 128, which is the buffer size checked after the loop.
    const Slot slots[] = {{"COLLISIONTEXTURETRANSFORM", 0}, {"DISPLACEMENTAMOUNT", 64}, {"BRIGHTNESS", 68},
                          {"TIMEDELTA", 72},  {"DTC2H2", 76},      {"VELOCITYDAMPENING", 80},
                          {"FORCEINFO", 96},  {"ZSCALE", 112},     {"ASPECTRATIO", 116},
                          {"BLENDAMOUNT", 120}, {"CURRENTTIME", 124}};
    int32_t buffer = -1;
    for (const Slot& slot : slots)
    {
        const int variable = effect.FindVariableBySemantic(slot.semantic);
        ASSERT_GE(variable, 0) << slot.semantic;
        EXPECT_EQ(effect.description.variables[variable].offset, slot.offset) << slot.semantic;
        // Ends up as the buffer of the last slot, CURRENTTIME, whose size is checked next.
        buffer = effect.description.variables[variable].constantBuffer;
    }
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(effect.description.constantBuffers[buffer].size, 128u);
    for (const char* texture : {"VELOCITYTEXTURE", "NORMALMAPTEXTURE", "COLOURMAPTEXTURE", "FORCETEXTURE",
                                "COLLISIONTEXTURE", "RWVELOCITYTEXTURE", "RWNORMALMAP"})
        EXPECT_GE(effect.FindVariableBySemantic(texture), 0) << texture;
}

// c = 1, h = 1 and a frame of 1 s: two sub-steps of 0.5 s with DTC2H2 0.5
// spread a raised texel to its edges with weight 1 and its corners with 0.5.
TEST_F(WaterGPUHeightfieldSolverGLTest, ARaisedTexelSpreadsOverTwoSubStepsAsTheWaveEquationSays)
{
    if (NoDevice())
        GTEST_SKIP();
    // The grid as uploaded is kept, so that the CPU reference starts from the same state.
    const WaterGrid start = RaiseCentre();
    m_solver->Update(m_ctx, 1.0f, true, nullptr, nullptr);
    EXPECT_EQ(BoundFloat(m_solver->m_effect, "TIMEDELTA"), 0.5f);
    EXPECT_EQ(BoundFloat(m_solver->m_effect, "DTC2H2"), 0.5f);
    const WaterGrid got = ReadState(m_solver->m_stateTexture);
    struct Expected
    {
        int x, y;
        float h, v;
    };
    // The centre by hand: the first sub-step gives v = -3 and h = -0.5, with 0.25 on the edges and
    // 0.125 on the corners. The second has a Laplacian of 4 x 0.25 + 0.5 x 4 x 0.125 + 6 x 0.5 =
    // 4.25, so v = -3 + 2.125 = -0.875 and h = -0.5 - 0.4375 = -0.9375.
    const Expected listed[] = {{8, 8, -0.9375f, -0.875f}, {9, 8, 0.125f, -0.25f}, {9, 9, 0.125f, 0.0f},
                               {10, 8, 0.09375f, 0.1875f}, {10, 9, 0.0625f, 0.125f}, {10, 10, 0.015625f, 0.03125f}};
    for (const Expected& e : listed)
    {
        SCOPED_TRACE(testing::Message() << e.x << ", " << e.y);
        EXPECT_FLOAT_EQ(got.At(e.x, e.y).h, e.h);
        EXPECT_FLOAT_EQ(got.At(e.x, e.y).v, e.v);
    }
    // The peak is 0.5 after the first sub-step and decays to 0.49975, then the new |h| of 0.9375
    // replaces it.
    EXPECT_FLOAT_EQ(got.At(8, 8).p, 0.9375f);
    // The inner call is the first sub-step and its result feeds the second; the dampening of 1
    // leaves heights unscaled.
    const WaterGrid want = ReferenceWaveStep(ReferenceWaveStep(start, 0.5f, 0.5f, 1.0f), 0.5f, 0.5f, 1.0f);
    for (int y = 0; y < kWaterSide; ++y)
        for (int x = 0; x < kWaterSide; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const WaterTexel a = got.At(x, y), b = want.At(x, y);
            EXPECT_NEAR(a.h, b.h, 1e-6f);
            EXPECT_NEAR(a.v, b.v, 1e-6f);
            EXPECT_NEAR(a.p, b.p, 1e-6f);
            EXPECT_EQ(a.w, 0.0f);
        }

    // The normal map: slopes of the heights (0 outside), height in alpha.
    m_solver->m_zScale = 2.0f;
    // With a step of 0 the heights stay put while the normal map is built again with the new z
    // scale. Both textures are read after this call, so they belong to the same state.
    m_solver->Update(m_ctx, 0.0f, true, nullptr, nullptr);
    const WaterGrid state = ReadState(m_solver->m_stateTexture);
    const WaterGrid normals = ReadState(m_solver->m_normalMap);
    for (int y = 0; y < kWaterSide; ++y)
        for (int x = 0; x < kWaterSide; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // A plain difference across two texels, not halved, times the z scale of 2. At (9, 8)
            // dx is (0.09375 + 0.9375) x 2 = 2.0625 and dy is 0, so the length is about 2.292 and
            // the packed normal about (0.050, 0.5, 0.718).
            const float dx = (state.At(x + 1, y).h - state.At(x - 1, y).h) * 2.0f;
            const float dy = (state.At(x, y + 1).h - state.At(x, y - 1).h) * 2.0f;
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            const WaterTexel n = normals.At(x, y);
            EXPECT_NEAR(n.h, -dx / length * 0.5f + 0.5f, 1e-5f);
            EXPECT_NEAR(n.v, -dy / length * 0.5f + 0.5f, 1e-5f);
            EXPECT_NEAR(n.p, 1.0f / length * 0.5f + 0.5f, 1e-5f);
            // Compared exactly, since the height is passed on without packing into 0 to 1.
            EXPECT_EQ(n.w, state.At(x, y).h);
        }
}

// Collision red x alpha of exactly 0.5 lets the wave run; 0.51 pins every
// texel to rest.
TEST_F(WaterGPUHeightfieldSolverGLTest, ACollisionAboveOneHalfPinsTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float alpha;
        float centre;
    };
    // The limit itself still counts as open water: 1 x 0.5 gives the same -0.9375 as a run without
    // a collision texture.
    const Case cases[] = {{0.5f, -0.9375f}, {0.51f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alpha);
        Core::Ref<D3D11::Texture> collision = UniformTexture(1.0f, 0.0f, 0.0f, c.alpha);
        RaiseCentre();
        m_solver->Update(m_ctx, 1.0f, false, collision.Get(), &m_identity);
        const WaterGrid got = ReadState(m_solver->m_stateTexture);
        EXPECT_FLOAT_EQ(got.At(8, 8).h, c.centre);
        // The expected 0 marks the pinned case, where velocity and peak must be cleared along with
        // the height, not just at the centre.
        if (c.centre == 0.0f)
        {
            for (const WaterTexel& t : got.texels)
                EXPECT_TRUE(t.h == 0.0f && t.v == 0.0f && t.p == 0.0f);
        }
    }
}

// Forces need a state; they never reach the border, and a cone of radius 0
// acts as one of 0.00001: only a texel that close to its centre is raised.
TEST_F(WaterGPUHeightfieldSolverGLTest, ForcesRaiseTheInteriorOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    // The expected height of 1.5 equals |-1| + 0.5, so a negative red must not lower the surface.
    // The 9s in blue and alpha would show up in the heights if those channels were used.
    Core::Ref<D3D11::Texture> force = UniformTexture(-1.0f, 0.5f, 9.0f, 9.0f);
    // Both calls come before the first update and must return without creating a state.
    m_solver->AddForces(m_ctx, force.Get());
    m_solver->AddForcePosition(m_ctx, 1.0f, Core::Vector2(0.0f, 0.0f), 1.0f);
    EXPECT_FALSE(m_solver->m_stateTexture) << "no state before the first update";

    m_solver->Update(m_ctx, 0.0f, false, nullptr, nullptr);
    m_solver->AddForces(m_ctx, force.Get());
    WaterGrid got = ReadState(m_solver->m_stateTexture);
    for (int y = 0; y < kWaterSide; ++y)
        for (int x = 0; x < kWaterSide; ++x)
        {
            const bool border = x == 0 || y == 0 || x == kWaterSide - 1 || y == kWaterSide - 1;
            EXPECT_EQ(got.At(x, y).h, border ? 0.0f : 1.5f) << x << ", " << y;
            // The force goes straight into the height and leaves the velocity alone.
            EXPECT_EQ(got.At(x, y).v, 0.0f);
        }
    // One moving step on the raised interior: the border has to stay at 0 although its neighbours
    // are high.
    m_solver->Update(m_ctx, 0.25f, false, nullptr, nullptr);
    got = ReadState(m_solver->m_stateTexture);
    for (int i = 0; i < kWaterSide; ++i)
        for (const WaterTexel& t : {got.At(i, 0), got.At(0, i), got.At(i, kWaterSide - 1), got.At(kWaterSide - 1, i)})
            EXPECT_EQ(t.h, 0.0f);

    struct Case
    {
        float x, y;
        int texelX, texelY;
        float amount;
    };
    // Texel (x, y) sits at (2x / W - 1, 2y / H - 1).
    const Case cases[] = {{0.0f, 0.0f, 8, 8, 3.0f},
                          {0.125f + 0.000005f, -0.25f, 9, 6, 1.5f},
                          {0.125f + 0.00002f, 0.0f, -1, -1, 0.0f}};
    // Texel 8 of 16 sits at 0, texel 9 at 0.125 and texel 6 at -0.25. The second case is 0.000005
    // off its texel, half the smallest radius, so the cone gives half of 3, which is 1.5. The
    // third is 0.00002 away, outside the cone, and its -1, -1 matches no texel.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // Dropping the textures makes the next update start flat, so the cases don't add up.
        m_solver->ReleaseTextures();
        m_solver->Update(m_ctx, 0.0f, false, nullptr, nullptr);
        m_solver->AddForcePosition(m_ctx, 0.0f, Core::Vector2(c.x, c.y), 3.0f);
        const WaterGrid raised = ReadState(m_solver->m_stateTexture);
        for (int y = 0; y < kWaterSide; ++y)
            for (int x = 0; x < kWaterSide; ++x)
            {
                const bool hit = x == c.texelX && y == c.texelY;
                // The tolerance is wide because floats near 0.125 lie about 1.5e-8 apart; divided
                // by a radius of 0.00001 and multiplied by 3, that is already some 0.004 of
                // height.
                EXPECT_NEAR(raised.At(x, y).h, hit ? c.amount : 0.0f, 0.01f) << x << ", " << y;
            }
    }
}

// The image comes back unchanged without displacement or brightness, or
// with no blend; brightness adds the height; the result is a new target of
// the image's shape.
TEST_F(WaterGPUHeightfieldSolverGLTest, DisplacementRefractsTheImageThroughTheNormalMap)
{
    if (NoDevice())
        GTEST_SKIP();
    RaiseCentre();
    m_solver->Update(m_ctx, 1.0f, true, nullptr, nullptr);
    const WaterGrid state = ReadState(m_solver->m_stateTexture);
    // A fixed seed and a plain remainder give the same image on every platform, which the
    // standard's distributions don't promise.
    std::mt19937 random(7);
    std::vector<uint8_t> image(size_t(kWaterSide) * kWaterSide * 4);
    for (uint8_t& byte : image)
        byte = uint8_t(random() % 256);
    struct Case
    {
        float amount, brightness, blend;
        bool lit;
    };
    // The second case has both displacement and brightness, so only its blend of 0 can bring the
    // image back unchanged. The third has no displacement, which leaves the brightness to be
    // checked alone.
    const Case cases[] = {{0.0f, 0.0f, 1.0f, false}, {0.3f, 2.0f, 0.0f, false}, {0.0f, 1.0f, 1.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.brightness << " " << c.blend);
        // Leased and filled anew for each case, because the call below puts another target into
        // this lease.
        D3D11::RenderTargetLease target =
            RenderCache()->LeaseRenderTarget(kWaterSide, kWaterSide, Format::R8G8B8A8_Unorm, 1);
        ASSERT_TRUE(target);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, image.data(), kWaterSide * 4, 0);
        // Kept only to compare addresses afterwards.
        D3D11::RenderTarget* const before = target;
        m_solver->ApplyWaterDisplacement(m_ctx, c.amount, target, c.brightness, c.blend);
        ASSERT_NE(target.Get(), before);
        EXPECT_EQ(target->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(target->m_desc.width, uint32_t(kWaterSide));
        const std::vector<uint8_t> got = Read(*target->m_texture);
        int wrong = 0;
        for (size_t i = 0; i < image.size(); ++i)
        {
            const int x = int(i / 4) % kWaterSide, y = int(i / 4) / kWaterSide;
            float want = float(image[i]) / 255.0f;
            // The fourth byte is alpha and gets no height. The clamp stands for the 0 to 1 range
            // of the target's format: at the centre, a height of -0.9375 takes a byte of 200
            // (0.784) down to 0.
            if (c.lit && i % 4 != 3)
                want = std::clamp(want + state.At(x, y).h, 0.0f, 1.0f);
            // One step of an 8-bit channel is allowed for rounding. The count goes up for each
            // mismatch, but only the first five are printed, so a wholly wrong image doesn't flood
            // the log.
            if (std::fabs(float(got[i]) / 255.0f - want) > 1.0f / 255.0f + 1e-6f && ++wrong <= 5)
                ADD_FAILURE() << "byte " << i << " is " << int(got[i]) << ", want " << want * 255.0f;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The last solver's end clears the shared effect and the next solver makes
// it anew; a cleared substitute gives way to it; a substitute without the
// techniques changes nothing and reports nothing.
TEST_F(WaterGPUHeightfieldSolverGLTest, TheSharedEffectLivesWithItsSolversAndASubstituteWithoutTechniquesDoesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // A plain pointer that holds no reference, so it doesn't keep the effect alive and can't hide
    // the clearing tested below.
    BaseShader* shared = WaterGPUHeightfieldSolver::SharedEffect();
    ASSERT_NE(shared, nullptr);
    {
        // A second solver takes the same effect and quad, and its end must not clear them while
        // m_solver still lives.
        WaterGPUHeightfieldSolver second;
        EXPECT_EQ(second.m_sharedEffect.Get(), shared);
        EXPECT_EQ(second.m_quadGeometry.Get(), m_solver->m_quadGeometry.Get());
    }
    m_solver.reset();
    EXPECT_EQ(WaterGPUHeightfieldSolver::SharedEffect(), nullptr);
    m_solver = std::make_unique<WaterGPUHeightfieldSolver>();
    m_solver->SetResolution(kWaterSide, kWaterSide);
    ASSERT_NE(WaterGPUHeightfieldSolver::SharedEffect(), nullptr);
    RaiseCentre();

    // Compiles without error but has a single unrelated technique, so what is tested is a missing
    // technique and not a failed shader.
    Core::Ref<BaseShader> bare = Core::MakeRefAdopted(new BaseShader());
    const std::string text = "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                             "technique11 Unrelated { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); } }\n";
    ShaderInclude includes;
    ASSERT_TRUE(bare->CreateFromMemory("Bare", text.c_str(), text.size(), &includes, nullptr, 0))
        << bare->GetLastError();
    m_solver->m_effect = bare.Get();
    // The address shows later whether the state texture was replaced.
    D3D11::Texture* const state = m_solver->m_stateTexture;
    Core::Ref<D3D11::Texture> force = UniformTexture(1.0f, 1.0f, 0.0f, 0.0f);
    D3D11::RenderTargetLease image =
        RenderCache()->LeaseRenderTarget(kWaterSide, kWaterSide, Format::R8G8B8A8_Unorm, 1);
    D3D11::RenderTarget* const imageBefore = image;
    g_waterReports = 0;
    // The handler is in place only around the four calls, so messages from the set-up above or the
    // checks below aren't counted.
    ASSERT_TRUE(Core::AddLogHandler(&CountWaterReport));
    m_solver->Update(m_ctx, 1.0f, true, nullptr, nullptr);
    m_solver->AddForces(m_ctx, force.Get());
    m_solver->AddForcePosition(m_ctx, 1.0f, Core::Vector2(0.0f, 0.0f), 1.0f);
    m_solver->ApplyWaterDisplacement(m_ctx, 0.1f, image, 1.0f, 1.0f);
    Core::RemoveLogHandler(&CountWaterReport);
    EXPECT_EQ(g_waterReports, 0);
    EXPECT_EQ(m_solver->m_stateTexture.Get(), state);
    EXPECT_EQ(image.Get(), imageBefore);
    // A full second has been asked for, yet the raised texel is untouched, because the update
    // found no technique to run.
    EXPECT_EQ(ReadState(m_solver->m_stateTexture).At(8, 8).h, 1.0f);

    // With no effect set, the next update falls back on the shared one. The raised texel is still
    // in the state, so one 1 s update gives the -0.9375 worked out for the free wave.
    m_solver->m_effect = nullptr;
    m_solver->Update(m_ctx, 1.0f, false, nullptr, nullptr);
    EXPECT_EQ(m_solver->m_effect, WaterGPUHeightfieldSolver::SharedEffect());
    EXPECT_EQ(ReadState(m_solver->m_stateTexture).At(8, 8).h, -0.9375f);
}

// Returning the textures, or a new size, restarts the surface flat.
TEST_F(WaterGPUHeightfieldSolverGLTest, ReleasingOrResizingRestartsFlat)
{
    if (NoDevice())
        GTEST_SKIP();
    RaiseCentre();
    m_solver->ReleaseTextures();
    EXPECT_FALSE(m_solver->m_stateTexture);
    EXPECT_FALSE(m_solver->m_normalMap);
    // The raised texel went with the old texture: a full step on the new one finds nothing to move
    // and stays flat.
    m_solver->Update(m_ctx, 1.0f, true, nullptr, nullptr);
    for (const WaterTexel& t : ReadState(m_solver->m_stateTexture).texels)
        EXPECT_TRUE(t.h == 0.0f && t.v == 0.0f && t.p == 0.0f);

    m_solver->SetResolution(kWaterSide, kWaterSide);
    EXPECT_TRUE(m_solver->m_stateTexture) << "the same size keeps the state";
    // Becomes 24 x 24 after rounding. The old textures are dropped at once, and the next update
    // makes new ones.
    m_solver->SetResolution(17, 17);
    EXPECT_FALSE(m_solver->m_stateTexture);
    EXPECT_FALSE(m_solver->m_normalMap);
    m_solver->Update(m_ctx, 1.0f, true, nullptr, nullptr);
    ASSERT_TRUE(m_solver->m_stateTexture);
    EXPECT_EQ(m_solver->m_stateTexture->m_desc.width, 24u);
    EXPECT_EQ(m_solver->m_normalMap->m_desc.height, 24u);
    // A size set on the members alone is honoured too.
    m_solver->m_width = 32;
    // Writing m_width bypasses SetResolution, so the update itself has to notice that the textures
    // no longer fit and make them again, flat.
    m_solver->Update(m_ctx, 1.0f, true, nullptr, nullptr);
    EXPECT_EQ(m_solver->m_stateTexture->m_desc.width, 32u);
    EXPECT_EQ(m_solver->m_normalMap->m_desc.width, 32u);
    for (const WaterTexel& t : ReadState(m_solver->m_stateTexture).texels)
        EXPECT_TRUE(t.h == 0.0f && t.v == 0.0f && t.p == 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
