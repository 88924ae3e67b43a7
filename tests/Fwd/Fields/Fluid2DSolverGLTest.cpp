/*
 * Operations are checked by uploading a known grid, running one solver call and reading the target
 * back to compare it cell by cell with an expected grid. Expected grids come from closed-form
 * values or from plain loops that repeat the passes of projection, vorticity and diffusion. Solver
 * calls take a lease and may put a different target in it, so results are read through the lease
 * after the call. Time step, grid size and effect are shared state in the fixture's context and
 * solver, so tests set them before the call that uses them.
 */
#include "Fwd/Fields/Fluid2DSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/HalfToFloat.h"

// The 2D grid fluid solver on the software rasteriser: each operation on
// 16 x 16 grids against a CPU reference of its passes (half-float rounding
// where the solver keeps half floats), the values it binds, and the shared
// effect's lifetime.
namespace Halvenmark {
namespace {

using Platform::Gpu::Format;

// Four floats in channel order and nothing else, so a cell is 16 bytes and a vector of cells can
// be handed to the device directly as R32G32B32A32_Float rows.
struct FluidCell
{
    float x = 0, y = 0, z = 0, w = 0;
};

FluidCell operator+(FluidCell a, FluidCell b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
FluidCell operator*(FluidCell a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

// A W x H grid of cells on the CPU; cells outside read 0, as loads do.
struct FluidGrid
{
    uint32_t width = 0, height = 0;
    std::vector<FluidCell> cells;

    FluidGrid(uint32_t w, uint32_t h) : width(w), height(h), cells(size_t(w) * h) {}
    // Takes signed coordinates so that the references can ask for x - 1 at column 0 or y + 1 in
    // the last row and get a zero cell. The call operator below does no such check and is meant
    // for coordinates already inside the grid.
    FluidCell At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= int(width) || y >= int(height))
            return {};
        return cells[size_t(y) * width + x];
    }
    FluidCell& operator()(uint32_t x, uint32_t y) { return cells[size_t(y) * width + x]; }
};

// Goes through a 16-bit float and back, which keeps 11 significant bits: 0.1 becomes
// 0.0999755859375. Repeated at the points where the solver writes a half-float target, it makes
// the reference gather the same kind of rounding error.
float RoundToHalf(float value) { return float(static_cast<_Float16>(value)); }

// The generator is seeded anew on each call, so equal arguments give the same grid within a build.
// A braced list is evaluated left to right, which fixes the order in which x, y, z and w draw
// their numbers.
FluidGrid RandomGrid(uint32_t w, uint32_t h, uint32_t seed, float low = -1.0f, float high = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    FluidGrid grid(w, h);
    for (FluidCell& cell : grid.cells)
        cell = {value(random), value(random), value(random), value(random)};
    return grid;
}

// The tolerance grows with the wanted cell: for a cell of (1, 1, 0, 0) the scale is 3, so a
// tolerance of 1e-5 allows 3e-5 in a channel. A tolerance of 0 demands equal values.
void ExpectGridNear(const FluidGrid& got, const FluidGrid& want, float tolerance)
{
    ASSERT_EQ(got.cells.size(), want.cells.size());
    int wrong = 0;
    for (uint32_t y = 0; y < want.height; ++y)
        for (uint32_t x = 0; x < want.width; ++x)
        {
            const FluidCell a = got.At(int(x), int(y)), b = want.At(int(x), int(y));
            const float scale = 1.0f + std::fabs(b.x) + std::fabs(b.y) + std::fabs(b.z) + std::fabs(b.w);
            if (std::fabs(a.x - b.x) > tolerance * scale || std::fabs(a.y - b.y) > tolerance * scale ||
                std::fabs(a.z - b.z) > tolerance * scale || std::fabs(a.w - b.w) > tolerance * scale)
            {
                // Prints the first five bad cells and goes on counting, so a wholly wrong 16 x 16
                // grid gives five details and a total of 256 instead of 256 messages.
                if (++wrong <= 5)
                    ADD_FAILURE() << "cell (" << x << ", " << y << ") is (" << a.x << ", " << a.y << ", " << a.z
                                  << ", " << a.w << "), want (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w
                                  << ")";
            }
        }
    EXPECT_EQ(wrong, 0);
}

// The reference of Project: divergence and pressure iterates rounded to
// half floats as their targets hold them.
FluidGrid ReferenceProject(const FluidGrid& v)
{
    // Signed sizes keep the neighbour offsets below in signed arithmetic; with unsigned ones, x -
    // 1 at column 0 would become a huge number.
    const int w = int(v.width), h = int(v.height);
    std::vector<float> div(size_t(w) * h), p, next(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            div[size_t(y) * w + x] =
                RoundToHalf(0.5f * ((v.At(x + 1, y).x - v.At(x - 1, y).x) + (v.At(x, y + 1).y - v.At(x, y - 1).y)));
    // The iteration starts from the divergence itself, not from zero. After a fixed number of
    // steps the pressure has not converged, so another starting guess would give a different
    // result.
    p = div;
    auto at = [&](const std::vector<float>& f, int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : f[size_t(y) * w + x];
    };
    for (uint32_t i = 0; i < Fluid2DSolver::kPressureIterations; ++i)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                next[size_t(y) * w + x] = RoundToHalf(
                    (at(p, x + 1, y) + at(p, x - 1, y) + at(p, x, y + 1) + at(p, x, y - 1) - div[size_t(y) * w + x]) *
                    0.25f);
        p.swap(next);
    }
    FluidGrid out(v.width, v.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const FluidCell c = v.At(x, y);
            // Takes the central difference of the pressure away from x and y. This last result is
            // not rounded to half, because the velocity target holds full floats.
            out(x, y) = {c.x - 0.5f * (at(p, x + 1, y) - at(p, x - 1, y)),
                         c.y - 0.5f * (at(p, x, y + 1) - at(p, x, y - 1)), c.z * 0.1f, c.w};
        }
    return out;
}

// Reference of the vorticity passes. The curl of the whole grid is worked out before a velocity
// changes, so the pushes depend on the input alone and not on the order of the cells. z and w come
// through from the copy of the input.
FluidGrid ReferenceVorticity(const FluidGrid& v, float dt, float scale)
{
    const int w = int(v.width), h = int(v.height);
    FluidGrid curl(v.width, v.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A plain difference without the factor 0.5 that the divergence has. Since the
            // gradient of its magnitude is normalised further down, a constant factor here would
            // matter only near the length threshold.
            const float c = (v.At(x + 1, y).y - v.At(x - 1, y).y) - (v.At(x, y + 1).x - v.At(x, y - 1).x);
            curl(x, y) = {c, c, c, c};
        }
    FluidGrid out = v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float ex = std::fabs(curl.At(x + 1, y).x) - std::fabs(curl.At(x - 1, y).x);
            float ey = std::fabs(curl.At(x, y + 1).x) - std::fabs(curl.At(x, y - 1).x);
            const float len = std::sqrt(ex * ex + ey * ey);
            // Where the curl is nearly even there is no direction to normalise, and a length of 0
            // would divide by zero. The tiny gradient is then used as it is and adds next to
            // nothing.
            if (len > 0.00001f)
            {
                ex /= len;
                ey /= len;
            }
            // The push is the unit gradient turned by a quarter, (ey, -ex), so its length is dt x
            // scale wherever the gradient was normalised: 0.1 x 2 gives 0.2 whatever the strength
            // of the curl.
            out(x, y).x += ey * dt * scale;
            out(x, y).y += -ex * dt * scale;
        }
    return out;
}

// Jacobi iterations of an implicit diffusion step, with invC expected to be 1 / (1 + 4a). An even
// area then keeps its value, as (v + 4av) / (1 + 4a) = v, while border cells lose some to the
// zeros outside. With a = 0 and invC = 1 each iteration returns x0. The iterates stay full floats
// here, unlike those of ReferenceProject.
FluidGrid ReferenceDiffusion(const FluidGrid& x0, float a, float invC)
{
    FluidGrid x = x0;
    for (uint32_t i = 0; i < Fluid2DSolver::kDiffusionIterations; ++i)
    {
        FluidGrid next(x0.width, x0.height);
        for (int y = 0; y < int(x0.height); ++y)
            for (int c = 0; c < int(x0.width); ++c)
                next(c, y) = (x0.At(c, y) + (x.At(c + 1, y) + x.At(c - 1, y) + x.At(c, y + 1) + x.At(c, y - 1)) * a) *
                             invC;
        x = next;
    }
    return x;
}

// The log handler is registered as a plain function and can carry no state of its own, so the
// count is a global. A test has to set it to 0 before adding the handler.
int g_fluid2DReports = 0;
bool CountFluid2DReport(int, const std::string&, int, const std::string&, const std::string&)
{
    ++g_fluid2DReports;
    return false;
}

class Fluid2DSolverGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        // Built after the base fixture has brought the device up, and not at all without a device.
        // The small size is set before any target exists; at the default size the results would
        // not match the 16 x 16 grids.
        m_solver = std::make_unique<Fluid2DSolver>();
        m_solver->m_width = m_solver->m_height = kSide;
        m_ctx.m_timeStep = 0.1f;
    }
    void TearDown() override
    {
        // The solver goes before the base fixture takes the device down, since it holds leased
        // targets and a share of the effect. Without a device the pointer is empty and the reset
        // does nothing.
        m_solver.reset();
        FwdDeviceGLTest::TearDown();
    }

    // A power of two, so 1/16 is exact in a float and a velocity of 1/16 over a step of 1 moves
    // content by exactly one cell.
    static constexpr uint32_t kSide = 16;

    D3D11::RenderTargetLease MakeTarget(const FluidGrid& grid, Format format = Format::R32G32B32A32_Float)
    {
        D3D11::RenderTargetLease target =
            Fwd::RenderCache()->LeaseRenderTarget(grid.width, grid.height, format, 1);
        EXPECT_TRUE(target);
        if (!target)
            return target;
        // Rows are passed tightly packed: 16 bytes a cell for full floats, 8 for halves. Any
        // format other than R32G32B32A32_Float is filled as four half floats, so it must be a
        // four-channel half format.
        if (format == Format::R32G32B32A32_Float)
            m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, grid.cells.data(),
                                         grid.width * 16, 0);
        else
        {
            std::vector<_Float16> halves;
            for (const FluidCell& c : grid.cells)
                halves.insert(halves.end(), {_Float16(c.x), _Float16(c.y), _Float16(c.z), _Float16(c.w)});
            m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, halves.data(),
                                         grid.width * 8, 0);
        }
        return target;
    }

    Core::Ref<D3D11::Texture> MakeTexture(const FluidGrid& grid)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(grid.width, grid.height, 1, Format::R32G32B32A32_Float, false, grid.cells.data(),
                                    grid.width * 16));
        return texture;
    }

    // Any of the solver's formats, as four floats a cell (missing channels 0).
    FluidGrid ReadTarget(D3D11::RenderTarget* target)
    {
        FluidGrid grid(target->m_desc.width, target->m_desc.height);
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        const Format format = target->m_desc.format;
        // The byte position follows from the channel count and size: cell 17 starts at byte 34 in
        // R16_Float, at 136 with four halves and at 272 with four floats. A further format would
        // need its own case here, as anything else is read as four halves.
        const uint32_t channels = format == Format::R16_Float ? 1 : 4;
        const bool half = format != Format::R32G32B32A32_Float;
        for (size_t i = 0; i < grid.cells.size(); ++i)
        {
            float values[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c)
            {
                if (half)
                {
                    uint16_t h;
                    std::memcpy(&h, &bytes[(i * channels + c) * 2], 2);
                    values[c] = HalvenmarkResource::HalfToFloat(h);
                }
                else
                    std::memcpy(&values[c], &bytes[(i * 4 + c) * 4], 4);
            }
            grid.cells[i] = {values[0], values[1], values[2], values[3]};
        }
        return grid;
    }

    // The value the effect holds for a float parameter.
    static float BoundFloat(Fwd::BaseShader* shader, const char* semantic)
    {
        const Platform::Effects::EffectRuntime* runtime = shader->GetEffect();
        const int variable = runtime->GetEffect().FindVariableBySemantic(semantic);
        // A value no test expects, so if the read below writes nothing, the caller's comparison
        // fails too instead of testing an uninitialised float.
        float value = -12345.0f;
        EXPECT_TRUE(runtime->GetValue(variable, &value, 4)) << semantic;
        return value;
    }

    std::unique_ptr<Fluid2DSolver> m_solver;
    Fwd::RenderContext m_ctx;
};

TEST_F(Fluid2DSolverGLTest, TheEffectHasEveryTechniqueAndTheGlobalsLaidOutAsAContract)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::BaseShader* shader = m_solver->GetShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetLastError(), "");
    for (const char* technique :
         {"AddVelocities", "AddDensities", "ProjectPass0", "DiffuseSolveVelocities", "ProjectPass1",
          "DampenVelocities", "Advect", "AdvectClamped", "ComputeVorticity", "ApplyVorticity",
          "DiffuseSolveDensities", "NormaliseTarget", "VisualiseTarget", "GenerateBoundary"})
        EXPECT_NE(shader->GetTechniqueByName(technique), nullptr) << technique;
    const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();
    struct Slot
    {
        const char* semantic;
        uint32_t offset;
    };
    // Byte offsets within the constant buffer. The four scalars fill the first 16 bytes, the two
    // grid sizes take 8 bytes each up to 32, and GRIDDIMENSIONS starts at 40 and ends the buffer
    // at 48. Moving or inserting a global in the effect shifts these.
    const Slot slots[] = {{"TIMEDELTA", 0}, {"DIFFUSEA", 4},  {"DIFFUSEINVC", 8}, {"VORTICITYCONFINEMENTSCALE", 12},
                          {"GRIDSIZE", 16}, {"INVGRIDSIZE", 24}, {"DAMPENING", 32}, {"WRAPPED", 36},
                          {"GRIDDIMENSIONS", 40}};
    // Ends up as the buffer of the last slot, and that one has its size checked. Starting at -1
    // makes a missing buffer index fail the assertion before it is used to index the list.
    int32_t buffer = -1;
    for (const Slot& slot : slots)
    {
        const int variable = effect.FindVariableBySemantic(slot.semantic);
        ASSERT_GE(variable, 0) << slot.semantic;
        EXPECT_EQ(effect.description.variables[variable].offset, slot.offset) << slot.semantic;
        buffer = effect.description.variables[variable].constantBuffer;
    }
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(effect.description.constantBuffers[buffer].size, 48u);
    // Semantics are looked up by their exact spelling, so these strings, NEWDENSITIYTEXTURE
    // included, have to match the effect letter for letter.
    for (const char* texture :
         {"VELOCITYTARGET", "DENSITYTARGET", "PROJECTDENSITYTARGET", "PROJECTTARGET", "PROJECT0TARGET",
          "ADVECTTARGET", "VORTICITYTARGET", "OBSTACLETEXTURE", "OBSTACLEVELOCITYTEXTURE", "NEWVELOCITYTEXTURE",
          "NEWDENSITIYTEXTURE"})
        EXPECT_GE(effect.FindVariableBySemantic(texture), 0) << texture;
}

// The last solver's end clears the shared effect, the next solver makes it
// anew; a substitute that is cleared gives way to the built-in effect, and
// a substitute without the techniques leaves every target alone, silently.
TEST_F(Fluid2DSolverGLTest, TheSharedEffectLivesWithItsSolversAndASubstituteWithoutTechniquesDoesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::BaseShader* first = Fluid2DSolver::SharedEffect();
    ASSERT_NE(first, nullptr);
    {
        // A second solver must be given the same effect object. Its end at the brace does not
        // clear the effect, because m_solver is still alive; the reset after it ends the last one.
        Fluid2DSolver second;
        EXPECT_EQ(second.GetShader(), first);
    }
    m_solver.reset();
    EXPECT_EQ(Fluid2DSolver::SharedEffect(), nullptr);
    m_solver = std::make_unique<Fluid2DSolver>();
    m_solver->m_width = m_solver->m_height = kSide;
    ASSERT_NE(Fluid2DSolver::SharedEffect(), nullptr);

    Core::Ref<Fwd::BaseShader> bare = Core::MakeRefAdopted(new Fwd::BaseShader());
    const std::string text = "float4 VS(float4 p : POSITION) : SV_Position { return p; }\n"
                             "technique11 Unrelated { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); } }\n";
    Fwd::ShaderInclude includes;
    ASSERT_TRUE(bare->CreateFromMemory("Bare", text.c_str(), text.size(), &includes, nullptr, 0))
        << bare->GetLastError();
    // The substitute compiles without error but its one technique has a name the solver never asks
    // for, so the calls below meet a valid effect with nothing to run.
    m_solver->m_shader = bare.Get();
    const FluidGrid cells = RandomGrid(kSide, kSide, 3);
    D3D11::RenderTargetLease velocity = MakeTarget(cells);
    // Remembers the target's address. An operation that ran would leave another target in the
    // lease, so an unchanged address shows that no pass was drawn, and the cell comparison below
    // shows the contents were left alone too.
    D3D11::RenderTarget* const before = velocity;
    g_fluid2DReports = 0;
    ASSERT_TRUE(Core::AddLogHandler(&CountFluid2DReport));
    m_solver->Project(velocity, m_ctx);
    m_solver->DampenVelocities(velocity, m_ctx, 1.0f);
    m_solver->Advect(velocity, velocity, m_ctx, true);
    m_solver->ApplyVorticityConfinement(velocity, m_ctx);
    m_solver->DiffuseDensities(velocity, m_ctx, 1.0f);
    m_solver->NormaliseVelocities(velocity, m_ctx);
    m_solver->GenerateBoundary(m_ctx);
    Core::RemoveLogHandler(&CountFluid2DReport);
    EXPECT_EQ(g_fluid2DReports, 0);
    EXPECT_EQ(velocity.Get(), before);
    EXPECT_EQ(m_solver->m_obstacles.Get(), nullptr);
    ExpectGridNear(ReadTarget(velocity), cells, 0.0f);

    m_solver->m_shader = nullptr;
    // With no shader set, the next operation fetches the shared effect by itself. A rate of 0
    // scales by 1, but the pass still runs and replaces the target, which is what the changed
    // address proves.
    m_solver->DampenVelocities(velocity, m_ctx, 0.0f);
    EXPECT_EQ(m_solver->m_shader, Fluid2DSolver::SharedEffect());
    EXPECT_NE(velocity.Get(), before);
    velocity.Reset();
    m_solver->m_shader = nullptr;
}

// Project against a reference of its passes; z falls to a tenth, w stays.
TEST_F(Fluid2DSolverGLTest, ProjectSubtractsTheGradientOfSixteenIterationsAndKeepsATenthOfZ)
{
    if (NoDevice())
        GTEST_SKIP();
    const FluidGrid cells = RandomGrid(kSide, kSide, 11);
    D3D11::RenderTargetLease velocity = MakeTarget(cells);
    m_solver->Project(velocity, m_ctx);
    EXPECT_EQ(velocity->m_desc.format, Format::R32G32B32A32_Float);
    const FluidGrid got = ReadTarget(velocity);
    // The loose tolerance allows for half-float rounding, which can differ slightly between the
    // device and the CPU and is carried through the iterations. z and w never pass through a
    // half-float target, so they are held to much tighter limits below.
    ExpectGridNear(got, ReferenceProject(cells), 2e-3f);
    for (size_t i = 0; i < cells.cells.size(); ++i)
    {
        EXPECT_NEAR(got.cells[i].z, cells.cells[i].z * 0.1f, 1e-6f) << i;
        EXPECT_EQ(got.cells[i].w, cells.cells[i].w) << i;
    }
    // The forwarding name projects the same way.
    D3D11::RenderTargetLease again = MakeTarget(cells);
    m_solver->DiffuseAndProject(again, m_ctx, nullptr);
    ExpectGridNear(ReadTarget(again), got, 0.0f);
}

// A step of 0 samples every cell at its own position with DAMPENING 1; a
// step that carries a cell's content one column to the right reads the
// opposite edge when wrapped and the edge itself when clamped.
TEST_F(Fluid2DSolverGLTest, AdvectionCopiesAtAZeroStepDepartsAlongTheVelocityOneStepBackAndWrapsOrClamps)
{
    if (NoDevice())
        GTEST_SKIP();
    const FluidGrid swirl = RandomGrid(kSide, kSide, 5);
    const FluidGrid content = RandomGrid(kSide, kSide, 6, 0.0f, 4.0f);
    {
        // With a step of 0 the departure point is the cell itself and the fade is 1 whatever the
        // dampening rate. The second call runs on the output of the first, so both edge modes have
        // to leave the content unchanged.
        m_ctx.m_timeStep = 0.0f;
        D3D11::RenderTargetLease target = MakeTarget(content);
        D3D11::RenderTargetLease velocity = MakeTarget(swirl);
        m_solver->Advect(target, velocity, m_ctx, true);
        ExpectGridNear(ReadTarget(target), content, 1e-5f);
        m_solver->Advect(target, velocity, m_ctx, false);
        ExpectGridNear(ReadTarget(target), content, 1e-5f);
    }

    m_ctx.m_timeStep = 1.0f;
    // With a step of 1 the fade is 1 - 0.25 x 1 = 0.75, the factor in the wanted grid below.
    m_solver->m_velocityDampening = 0.25f;
    FluidGrid drift(kSide, kSide), columns(kSide, kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            // Velocity is measured in grid widths per unit of time, so 1/16 over a step of 1 is
            // one column. The content numbers its columns from 1, so column 0 cannot be mistaken
            // for the zero of an empty cell.
            drift(x, y) = {1.0f / float(kSide), 0.0f, 0.0f, 0.0f};
            columns(x, y) = {float(x + 1), float(y), 1.0f, 2.0f};
        }
    for (const bool wrapped : {true, false})
    {
        SCOPED_TRACE(wrapped);
        D3D11::RenderTargetLease target = MakeTarget(columns);
        D3D11::RenderTargetLease velocity = MakeTarget(drift);
        m_solver->Advect(target, velocity, m_ctx, wrapped);
        FluidGrid want(kSide, kSide);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
            {
                // Column 0 is the one that tells the modes apart: wrapped it reads column 15,
                // whose x is 16, and gives 12; clamped it reads itself, x = 1, and gives 0.75.
                const uint32_t from = x > 0 ? x - 1 : (wrapped ? kSide - 1 : 0);
                want(x, y) = columns(from, y) * 0.75f;
            }
        ExpectGridNear(ReadTarget(target), want, 1e-5f);
    }

    // The departure point follows the velocity found one step back: even
    // columns move one cell a step, odd ones two, so an even cell steps
    // back onto an odd one and departs from two cells away, as odd cells do.
    FluidGrid uneven(kSide, kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            uneven(x, y) = {float(1 + x % 2) / float(kSide), 0.0f, 0.0f, 0.0f};
    D3D11::RenderTargetLease target = MakeTarget(columns);
    D3D11::RenderTargetLease velocity = MakeTarget(uneven);
    m_solver->m_velocityDampening = 0.0f;
    m_solver->Advect(target, velocity, m_ctx, true);
    FluidGrid want(kSide, kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            want(x, y) = columns((x + kSide - 2) % kSide, y);
    ExpectGridNear(ReadTarget(target), want, 1e-5f);
}

TEST_F(Fluid2DSolverGLTest, TheBorderMaskAndNormalsMarkTheOuterCells)
{
    if (NoDevice())
        GTEST_SKIP();
    m_solver->GenerateBoundary(m_ctx);
    ASSERT_NE(m_solver->m_obstacles.Get(), nullptr);
    ASSERT_NE(m_solver->m_obstacleVelocities.Get(), nullptr);
    EXPECT_EQ(m_solver->m_obstacles->m_desc.format, Format::R16_Float);
    EXPECT_EQ(m_solver->m_obstacleVelocities->m_desc.format, Format::R16G16B16A16_Float);
    const FluidGrid mask = ReadTarget(m_solver->m_obstacles);
    const FluidGrid normals = ReadTarget(m_solver->m_obstacleVelocities);
    struct Case
    {
        uint32_t x, y;
        FluidCell normal;
    };
    // The normals point inwards with y upwards, against the row order: row 0 has y = -1 and row 15
    // has y = 1. Corners carry both components and are not normalised. Cell (1, 14) lies
    // diagonally inside a corner and is clear, so the border is one cell thick. The w value
    // doubles as the expected mask.
    const Case cases[] = {{0, 5, {1, 0, 0, 1}},   {15, 5, {-1, 0, 0, 1}}, {5, 0, {0, -1, 0, 1}},
                          {5, 15, {0, 1, 0, 1}},  {0, 0, {1, -1, 0, 1}},  {15, 15, {-1, 1, 0, 1}},
                          {5, 5, {0, 0, 0, 0}},   {1, 14, {0, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const FluidCell n = normals.At(int(c.x), int(c.y));
        EXPECT_EQ(mask.At(int(c.x), int(c.y)).x, c.normal.w);
        EXPECT_EQ(n.x, c.normal.x);
        EXPECT_EQ(n.y, c.normal.y);
        EXPECT_EQ(n.z, 0.0f);
        EXPECT_EQ(n.w, c.normal.w);
    }
    // On a single cell the far edges win.
    m_solver->m_width = m_solver->m_height = 1;
    // At 16 x 16, cell (0, 0) held (1, -1). Reading (-1, 1) now shows that the boundary was made
    // again for the new size and not kept from the first call.
    m_solver->GenerateBoundary(m_ctx);
    ASSERT_NE(m_solver->m_obstacleVelocities.Get(), nullptr);
    const FluidCell single = ReadTarget(m_solver->m_obstacleVelocities).At(0, 0);
    EXPECT_EQ(single.x, -1.0f);
    EXPECT_EQ(single.y, 1.0f);
    EXPECT_EQ(single.z, 0.0f);
    EXPECT_EQ(single.w, 1.0f);
    EXPECT_EQ(ReadTarget(m_solver->m_obstacles).At(0, 0).x, 1.0f);
    m_solver->ReleaseTargets();
    EXPECT_EQ(m_solver->m_obstacles.Get(), nullptr);
}

TEST_F(Fluid2DSolverGLTest, DiffusionOfZeroCopiesAndItsWeightsFollowTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    const FluidGrid cells = RandomGrid(kSide, kSide, 21, 0.0f, 1.0f);
    {
        D3D11::RenderTargetLease density = MakeTarget(cells);
        m_solver->DiffuseDensities(density, m_ctx, 0.0f);
        ExpectGridNear(ReadTarget(density), cells, 1e-6f);
        // dt 0.1, diffusion 1 on 16 x 16: a = 0.0256.
        m_solver->DiffuseDensities(density, m_ctx, 1.0f);
        // The weight is dt x cell count x diffusion x 0.001, here 0.0256, which makes the inverse
        // 1 / 1.1024, about 0.907. The earlier call with diffusion 0 left the density as it was,
        // so the reference can still start from the original cells.
        const float a = 0.1f * 256.0f * 0.001f;
        ExpectGridNear(ReadTarget(density), ReferenceDiffusion(cells, a, 1.0f / (1.0f + 4.0f * a)), 1e-5f);
    }
    m_solver->m_width = m_solver->m_height = 64;
    // An empty grid will do, because this part checks the bound weights and not the cells. With
    // 4096 cells a is 0.1 x 4096 x 0.001 = 0.4096, and the inverse is 1 / 2.6384.
    D3D11::RenderTargetLease wide = MakeTarget(FluidGrid(64, 64));
    m_solver->DiffuseDensities(wide, m_ctx, 1.0f);
    EXPECT_NEAR(BoundFloat(m_solver->GetShader(), "DIFFUSEA"), 0.4096f, 1e-6f);
    EXPECT_NEAR(BoundFloat(m_solver->GetShader(), "DIFFUSEINVC"), 0.3790176f, 1e-6f);
    D3D11::RenderTargetLease none;
    m_solver->DiffuseDensities(none, m_ctx, 1.0f);
    EXPECT_EQ(none.Get(), nullptr);
}

// Velocities land upright and clamped to -1..1, densities flipped and
// scaled by 0.01; both add to what is there.
TEST_F(Fluid2DSolverGLTest, InjectedVelocitiesLandUprightAndDensitiesFlipped)
{
    if (NoDevice())
        GTEST_SKIP();
    m_solver->AddVelocities(m_ctx, nullptr);
    EXPECT_EQ(m_solver->m_velocity.Get(), nullptr) << "nothing without Reset";
    m_solver->Reset();
    ASSERT_NE(m_solver->m_velocity.Get(), nullptr);
    ASSERT_NE(m_solver->m_density.Get(), nullptr);
    EXPECT_EQ(m_solver->m_velocity->m_desc.format, Format::R32G32B32A32_Float);
    EXPECT_EQ(m_solver->m_density->m_desc.format, Format::R16G16B16A16_Float);
    // Row 3 is off centre, so a flip shows up: upright content stays in row 3, flipped content
    // lands in row 12.
    const uint32_t row = 3;
    FluidGrid injected(kSide, kSide);
    for (uint32_t x = 0; x < kSide; ++x)
        injected(x, row) = {2.0f, -0.5f, 7.0f, 3.0f};
    Core::Ref<D3D11::Texture> texture = MakeTexture(injected);
    m_solver->AddVelocities(m_ctx, texture.Get());
    // Added twice to show where the clamp acts. Each injection is clamped to (1, -0.5) and the sum
    // is (2, -1), so the stored total may go beyond 1. The texture's z and w do not reach the
    // velocity at all.
    m_solver->AddVelocities(m_ctx, texture.Get());
    m_solver->AddDensities(m_ctx, texture.Get());
    FluidGrid velocity(kSide, kSide), density(kSide, kSide);
    for (uint32_t x = 0; x < kSide; ++x)
    {
        velocity(x, row) = {2.0f, -1.0f, 0.0f, 0.0f};
        // Densities are scaled but not clamped: 7 arrives as 0.07, where a clamp to 1 would have
        // given 0.01.
        density(x, kSide - 1 - row) = {0.02f, -0.005f, 0.07f, 0.03f};
    }
    ExpectGridNear(ReadTarget(m_solver->m_velocity), velocity, 1e-4f);
    ExpectGridNear(ReadTarget(m_solver->m_density), density, 1e-4f);
    m_solver->ReleaseTargets();
    EXPECT_EQ(m_solver->m_velocity.Get(), nullptr);
    EXPECT_EQ(m_solver->m_density.Get(), nullptr);
}

TEST_F(Fluid2DSolverGLTest, DampeningScalesByTheClampedFadeAndNormalisingDividesByWeight)
{
    if (NoDevice())
        GTEST_SKIP();
    const FluidGrid cells = RandomGrid(kSide, kSide, 31);
    struct Case
    {
        float rate, dt, factor;
    };
    // The factor is 1 - rate x dt held to 0..1. A rate of 25 over 0.1 would give -1.5 and turn the
    // flow round, so it stops at 0; a rate of -5 would give 1.5 and speed it up, so it stays at 1.
    const Case cases[] = {{2.0f, 0.1f, 0.8f}, {10.0f, 0.1f, 0.0f}, {25.0f, 0.1f, 0.0f}, {-5.0f, 0.1f, 1.0f},
                          {0.0f, 0.5f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        m_ctx.m_timeStep = c.dt;
        D3D11::RenderTargetLease velocity = MakeTarget(cells);
        m_solver->DampenVelocities(velocity, m_ctx, c.rate);
        FluidGrid want = cells;
        for (FluidCell& cell : want.cells)
            cell = cell * c.factor;
        ExpectGridNear(ReadTarget(velocity), want, 1e-6f);
    }

    FluidGrid splat(kSide, kSide), want(kSide, kSide);
    // A weight of 2 halves the whole cell, its own w included, which becomes 1. The second splat
    // weighs 0.00005, too little to divide by: the cell is wanted as zero, where a division would
    // give 40000. The untouched cells have weight 0 and must come out as 0 as well.
    splat(1, 1) = {2.0f, -4.0f, 1.0f, 2.0f};
    want(1, 1) = {1.0f, -2.0f, 0.5f, 1.0f};
    splat(2, 1) = {2.0f, 2.0f, 2.0f, 0.00005f};
    D3D11::RenderTargetLease velocity = MakeTarget(splat);
    m_solver->NormaliseVelocities(velocity, m_ctx);
    ExpectGridNear(ReadTarget(velocity), want, 1e-6f);
}

// The confinement force uses the time step the previous operation bound.
TEST_F(Fluid2DSolverGLTest, VorticityConfinementAddsTheUnitPushAcrossTheCurlGradient)
{
    if (NoDevice())
        GTEST_SKIP();
    const FluidGrid cells = RandomGrid(kSide, kSide, 41);
    D3D11::RenderTargetLease velocity = MakeTarget(cells);
    m_solver->m_vorticityConfinementScale = 2.0f;
    m_ctx.m_timeStep = 0.1f;
    // A rate of 0 leaves the velocities unchanged; the call is here to bind a time step of 0.1.
    // The context then moves to 0.5, and the wanted grid still uses 0.1: a push of 0.2 a cell, not
    // 1.0. Whoever calls ApplyVorticity must run an operation that binds the step first.
    m_solver->DampenVelocities(velocity, m_ctx, 0.0f);
    m_ctx.m_timeStep = 0.5f;
    m_solver->ApplyVorticity(velocity, m_ctx);
    ExpectGridNear(ReadTarget(velocity), ReferenceVorticity(cells, 0.1f, 2.0f), 1e-5f);
    D3D11::RenderTargetLease none;
    m_solver->ApplyVorticityConfinement(none, m_ctx);
    EXPECT_EQ(none.Get(), nullptr);
}

// Visualise draws ten times the magnitude into the bound target, sampling
// the density at 0.5 x clip position + 0.5 (rows upside down).
TEST_F(Fluid2DSolverGLTest, VisualiseDrawsTenTimesTheMagnitudeIntoTheBoundTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    const FluidGrid density = RandomGrid(kSide, kSide, 51);
    D3D11::RenderTargetLease source = MakeTarget(density);
    FluidGrid blank(kSide, kSide);
    // A magnitude cannot be negative, so a cell the draw misses keeps its -7 and fails the
    // comparison.
    for (FluidCell& cell : blank.cells)
        cell = {-7.0f, -7.0f, -7.0f, -7.0f};
    D3D11::RenderTargetLease shown = MakeTarget(blank);
    ASSERT_TRUE(Fwd::PushAffectorTarget(shown, kSide, kSide));
    // A call without a source has to be accepted quietly. What it leaves behind is not checked, as
    // the draw after it covers the whole target.
    m_solver->Visualise(m_ctx, nullptr);
    m_solver->Visualise(m_ctx, source);
    // The target is popped before it is read back, which also pairs with the push above so that
    // later tests do not inherit it.
    Fwd::PopAffectorTarget();
    FluidGrid want(kSide, kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const FluidCell c = density.At(int(x), int(kSide - 1 - y));
            want(x, y) = {std::fabs(c.x) * 10, std::fabs(c.y) * 10, std::fabs(c.z) * 10, std::fabs(c.w) * 10};
        }
    ExpectGridNear(ReadTarget(shown), want, 1e-4f);
}

} // namespace
} // namespace Halvenmark
