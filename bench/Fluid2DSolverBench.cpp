// One frame of the 2D grid fluid solver on 512 x 512 in the order of the 2D
// fluid node: the border, the projection (divergence, 16 Jacobi iterations
// and the gradient), self-advection of the velocity, vorticity confinement,
// ten iterations of density diffusion and the density's advection - 33
// full-screen passes. Beside it a plain GL program runs the same compiled
// stages on targets it made once, with the constants the solver binds,
// written by hand. Every iteration ends with the GPU's work finished.
// Counters of the engine half: the render-target cache's entries made and
// the reports logged after the second frame (both 0 when the frame only
// reuses targets), and the GL objects a warm frame makes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/LogMessage.h"
#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

// Both frames and the cell counts are built on this one size, so engine and peer always cover the
// same 512 * 512 = 262144 cells.
constexpr uint32_t kGrid = 512;
constexpr float kTimeStep = 1.0f / 60.0f;
constexpr float kDiffusion = 1.0f;

// glFinish waits only for commands GL has already been given, so the context is flushed first.
// Without that order, a frame's time could leave out part of its own work.
void FinishEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// A global because the log handler is a plain function that carries no state of its own.
int g_benchReports = 0;
bool CountReport(int, const std::string&, int, const std::string&, const std::string&)
{
    ++g_benchReports;
    return true;
}

// Keeps the solver and the context it is called with together, so the fields one frame leaves
// behind are the input of the next.
struct EngineFluid
{
    Fluid2DSolver solver;
    Fwd::RenderContext ctx;

    // Size and diffusion are set before Reset. The result tests the shader pointer before it asks
    // for the technique, so a missing shader gives false and not a null dereference.
    bool Create()
    {
        solver.m_width = solver.m_height = kGrid;
        solver.m_diffusion = kDiffusion;
        ctx.m_timeStep = kTimeStep;
        solver.Reset();
        return solver.m_velocity && solver.m_density && solver.GetShader() &&
               solver.GetShader()->GetTechniqueByName("DiffuseSolveDensities");
    }

    // The order matters: velocity is projected before it carries itself, and density moves last,
    // through the velocity that vorticity confinement has already changed.
    void Frame()
    {
        solver.GenerateBoundary(ctx);
        solver.Project(solver.m_velocity, ctx);
        solver.Advect(solver.m_velocity, solver.m_velocity, ctx, true);
        solver.ApplyVorticityConfinement(solver.m_velocity, ctx);
        solver.DiffuseDensities(solver.m_density, ctx, solver.m_diffusion);
        solver.Advect(solver.m_density, solver.m_velocity, ctx, true);
    }
};

// Builds the fluid on the first call and hands the same one to both benchmarks. A failure is kept
// too: later calls return null again without another try.
EngineFluid* SharedFluid()
{
    static std::unique_ptr<EngineFluid> fluid = [] {
        std::unique_ptr<EngineFluid> made;
        if (!Bench::SharedRenderDevice().device)
            return made;
        made = std::make_unique<EngineFluid>();
        if (!made->Create())
            made.reset();
        return made;
    }();
    return fluid.get();
}

void BM_Fluid2DSolverFrame512(benchmark::State& state)
{
    EngineFluid* fluid = SharedFluid();
    if (!fluid)
        return state.SkipWithError("no GPU device or effect");
    auto frame = [&] {
        fluid->Frame();
        FinishEngine();
    };
    // Two frames run untimed, so what the solver makes on first use is already there when the
    // counters below take their starting values.
    frame();
    frame();
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t entriesBefore = cache->m_renderTargets.GetCount();
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    // The library may call this function several times while it looks for an iteration count, so
    // the total of an earlier call has to be cleared.
    g_benchReports = 0;
    (void)Core::AddLogHandler(&CountReport);
    for (auto _ : state)
        frame();
    // Removed before returning, so a repeated call does not register the handler twice and other
    // benchmarks' reports are not counted.
    Core::RemoveLogHandler(&CountReport);
    // This and the report count are totals over the whole timed loop. Only the GL object count
    // below is divided by the iterations.
    state.counters["cache_entries_made"] = double(cache->m_renderTargets.GetCount() - entriesBefore);
    state.counters["reports"] = double(g_benchReports);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
    // An item is one grid cell per frame, not one per pass, so 10 iterations count 2621440 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * kGrid * kGrid);
}

// ---- The plain GL peer -------------------------------------------------------

// The solver's $Globals as it lays them out.
struct SolverGlobals
{
    // Pass copies this struct byte for byte over the start of the constant block, so the order and
    // size of the fields are part of the contract with the shaders.
    float timeDelta = 0, diffuseA = 0, diffuseInvC = 0, vorticityScale = 0;
    float gridSize[2] = {float(kGrid), float(kGrid)};
    float invGridSize[2] = {1.0f / float(kGrid), 1.0f / float(kGrid)};
    float dampening = 1;
    int32_t wrapped = 0;
    int32_t dimensions[2] = {int32_t(kGrid), int32_t(kGrid)};
};
// 16 bytes of scalars, 16 of grid sizes and 16 for the rest. The check catches a changed size but
// not two swapped fields of equal size.
static_assert(sizeof(SolverGlobals) == 48);

// A texture with a framebuffer that draws into it. There is no destructor, so the owner must call
// Destroy.
struct PlainTarget
{
    GLuint texture = 0, framebuffer = 0;

    // A second target must already have been created, because its texture name is attached here.
    // Asking for two attachments without a second target gives just one.
    void Create(GLenum format, uint32_t attachments = 1, const PlainTarget* second = nullptr)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, kGrid, kGrid);
        // New texture storage has undefined contents, and the first frame reads velocity and
        // density before any pass has written them, so they must start at zero.
        const float zero[4] = {0, 0, 0, 0};
        glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, zero);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        if (attachments == 2 && second)
        {
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, second->texture, 0);
            // A framebuffer draws only to attachment 0 by default. Without this list the shader's
            // second output would be dropped.
            const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            glNamedFramebufferDrawBuffers(framebuffer, 2, buffers);
        }
    }
    void Destroy()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
};

// Owns every GL object the plain frame uses, made once in Create and freed in the destructor. It
// holds the effect by reference and keeps pointers to its shaders, so the effect must outlive it.
class PlainFluid
{
public:
    PlainFluid(const CompiledEffect& effect, const Bench::ConstantBlocks& blocks)
        : m_effect(effect)
        , m_blocks(blocks)
        , m_bindings(effect, blocks)
    {
    }
    // Also works after Create stopped halfway: names not yet made are still 0, which the glDelete
    // calls ignore.
    ~PlainFluid()
    {
        for (auto& [name, program] : m_programs)
            glDeleteProgram(program);
        for (PlainTarget* target : {&m_velocity[0], &m_velocity[1], &m_density[0], &m_density[1], &m_density[2],
                                    &m_scalar[0], &m_scalar[1], &m_scalar[2], &m_mask, &m_normals, &m_vorticity})
            target->Destroy();
        glDeleteSamplers(1, &m_clamp);
        glDeleteSamplers(1, &m_wrap);
        glDeleteBuffers(1, &m_triangle);
        glDeleteVertexArrays(1, &m_vertexArray);
    }
    // A copy would hold the same GL names and delete them a second time.
    PlainFluid(const PlainFluid&) = delete;
    PlainFluid& operator=(const PlainFluid&) = delete;

    bool Create()
    {
        // Switches clip space to Direct3D's conventions, an upper-left origin and depth from 0 to
        // 1. This is context state and stays set after Create.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        for (PlainTarget* target : {&m_velocity[0], &m_velocity[1], &m_vorticity})
            target->Create(GL_RGBA32F);
        for (PlainTarget* target : {&m_density[0], &m_density[1], &m_density[2], &m_normals})
            target->Create(GL_RGBA16F);
        for (PlainTarget* target : {&m_scalar[0], &m_scalar[1], &m_scalar[2]})
            target->Create(GL_R16F);
        // Must follow the creation of m_normals, whose texture becomes the second attachment.
        m_mask.Create(GL_R16F, 2, &m_normals);
        for (auto [sampler, wrap] : {std::pair{&m_clamp, GL_CLAMP_TO_EDGE}, std::pair{&m_wrap, GL_REPEAT}})
        {
            glCreateSamplers(1, sampler);
            // The targets have a single mip level, so the mipmap filter always ends up sampling
            // level 0 linearly.
            glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_S, wrap);
            glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_T, wrap);
        }
        // One triangle larger than the screen. Its long edge is y = x - 6, so even the nearest
        // corner of the clip square, (1, -1), lies well inside, and no diagonal seam crosses the
        // grid.
        const float positions[9] = {-3, 3, 0, -3, -9, 0, 9, 3, 0};
        glCreateBuffers(1, &m_triangle);
        glNamedBufferStorage(m_triangle, sizeof(positions), positions, 0);
        glCreateVertexArrays(1, &m_vertexArray);
        // Every technique Frame names must be listed here, since Pass looks programs up without
        // checking. Linking comes after the buffer and vertex array exist because Link attaches
        // one to the other.
        for (const char* technique : {"GenerateBoundary", "ProjectPass0", "DiffuseSolveVelocities", "ProjectPass1",
                                      "Advect", "ComputeVorticity", "ApplyVorticity", "DiffuseSolveDensities"})
            if (!Link(technique))
                return false;
        return true;
    }

    // Runs 1 border, 1 + 16 + 1 projection, 1 advection, 2 vorticity, 10 diffusion and 1 advection
    // pass, 33 in all. The current velocity and density start and end in element 0 of their
    // arrays, ready for the next frame.
    void Frame()
    {
        glBindVertexArray(m_vertexArray);
        glViewport(0, 0, kGrid, kGrid);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // Starts from the defaults each frame. A value assigned below then holds for all later
        // passes until it is replaced.
        SolverGlobals g;
        Pass("GenerateBoundary", m_mask, g, {});

        // The weights of a Jacobi step for the pressure equation: neighbours count fully and the
        // sum is divided by their number, four.
        g.diffuseA = 1.0f;
        g.diffuseInvC = 0.25f;
        Pass("ProjectPass0", m_scalar[0], g, {{"VELOCITYTARGET", m_velocity[0].texture}});
        const PlainTarget* pressure = &m_scalar[0];
        for (uint32_t i = 0; i < Fluid2DSolver::kPressureIterations; ++i)
        {
            // Alternates between elements 1 and 2: i = 0 reads 0 and writes 1, i = 1 reads 1 and
            // writes 2, i = 2 reads 2 and writes 1. No pass samples its own target, and element 0
            // survives as the fixed input of every iteration.
            const PlainTarget& next = m_scalar[1 + i % 2];
            Pass("DiffuseSolveVelocities", next, g,
                 {{"PROJECTTARGET", pressure->texture}, {"PROJECT0TARGET", m_scalar[0].texture}});
            pressure = &next;
        }
        Pass("ProjectPass1", m_velocity[1], g,
             {{"VELOCITYTARGET", m_velocity[0].texture}, {"PROJECTTARGET", pressure->texture}});

        g.timeDelta = kTimeStep;
        g.dampening = 1.0f - Fluid2DSolver::kDefaultVelocityDampening * kTimeStep;
        g.wrapped = 1;
        // The projected velocity is both what is moved and what moves it. Writing to element 0
        // makes that the current velocity again.
        Pass("Advect", m_velocity[0], g,
             {{"ADVECTTARGET", m_velocity[1].texture}, {"VELOCITYTARGET", m_velocity[1].texture}});

        g.vorticityScale = Fluid2DSolver::kDefaultVorticityScale;
        Pass("ComputeVorticity", m_vorticity, g, {{"VELOCITYTARGET", m_velocity[0].texture}});
        // Blending adds the result to the velocity already in the target. The velocity is
        // therefore not bound as a texture, which would mean sampling the surface being drawn to.
        Pass("ApplyVorticity", m_velocity[0], g, {{"VORTICITYTARGET", m_vorticity.texture}}, true);

        g.diffuseA = kTimeStep * kDiffusion * float(kGrid * kGrid) * 0.001f;
        g.diffuseInvC = 1.0f / (1.0f + 4.0f * g.diffuseA);
        const PlainTarget* iterate = &m_density[0];
        for (uint32_t i = 0; i < Fluid2DSolver::kDiffusionIterations; ++i)
        {
            // Same alternation as for pressure, so ten iterations end in element 2. At least one
            // iteration is needed: with none, the advection below would read and write element 0
            // at once.
            const PlainTarget& next = m_density[1 + i % 2];
            Pass("DiffuseSolveDensities", next, g,
                 {{"DENSITYTARGET", m_density[0].texture}, {"PROJECTDENSITYTARGET", iterate->texture}});
            iterate = &next;
        }
        Pass("Advect", m_density[0], g,
             {{"ADVECTTARGET", iterate->texture}, {"VELOCITYTARGET", m_velocity[0].texture}});
        glFinish();
    }

private:
    // Links the technique's first pass and records its program and stages under the technique's
    // name. False means a stage is absent or linking failed.
    bool Link(const char* technique)
    {
        const int t = m_effect.FindTechnique(technique);
        const CompiledShader* vertex = m_effect.PassShader(t, 0, StageKind::Vertex);
        const CompiledShader* pixel = m_effect.PassShader(t, 0, StageKind::Pixel);
        if (!vertex || !pixel)
            return false;
        const GLuint program =
            Bench::LinkedProgram({{&vertex->module, GL_VERTEX_SHADER}, {&pixel->module, GL_FRAGMENT_SHADER}});
        if (!program)
            return false;
        m_programs[technique] = program;
        m_stages[technique] = {vertex, pixel};
        // The position input may sit at a different location in each vertex shader. Each location
        // found is enabled and fed from binding 0, so one vertex array serves all programs.
        for (const auto& input : vertex->module.inputs)
            if (input.semanticName == "POSITION")
            {
                glEnableVertexArrayAttrib(m_vertexArray, input.location);
                glVertexArrayAttribFormat(m_vertexArray, input.location, 3, GL_FLOAT, GL_FALSE, 0);
                glVertexArrayAttribBinding(m_vertexArray, input.location, 0);
            }
        // The stride of 12 bytes is three floats, one position.
        glVertexArrayVertexBuffer(m_vertexArray, 0, m_triangle, 0, 12);
        return true;
    }

    // The sampler state a texture binding is sampled with.
    GLuint SamplerFor(uint32_t samplerSlot) const
    {
        // Slot numbers alone do not identify a sampler, so the name must contain "Sampler" as
        // well. Negative slots are rejected before the cast, which would turn -1 into 4294967295.
        // Without a match the clamping sampler is used.
        for (const auto& variable : m_effect.description.variables)
            if (variable.slot >= 0 && uint32_t(variable.slot) == samplerSlot &&
                variable.name.find("Sampler") != std::string::npos)
                return variable.name.find("Wrap") != std::string::npos ? m_wrap : m_clamp;
        return m_clamp;
    }

    // Draws one full-screen pass into the target. The textures are keyed by semantic, and one the
    // shader wants but the caller left out is bound as 0. The target's own texture must not be
    // among them.
    void Pass(const char* technique, const PlainTarget& target, const SolverGlobals& globals,
              const std::map<std::string, GLuint>& textures, bool additive = false)
    {
        // Works on a copy of the snapshot and replaces only its first 48 bytes, so constants
        // beyond the struct keep the values the engine had bound.
        Bench::ConstantBlocks blocks = m_blocks;
        std::memcpy(blocks[0].data(), &globals, sizeof(globals));
        m_bindings.Upload(blocks);
        auto textureFor = [&](const std::string& semantic) {
            const auto found = textures.find(semantic);
            return found == textures.end() ? 0u : found->second;
        };
        auto bufferFor = [](const std::string&) { return 0u; };
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        for (const CompiledShader* stage : m_stages[technique])
        {
            m_bindings.Bind(*stage, bufferFor, textureFor);
            // A bound sampler object overrides the texture's own filter and wrap settings. Texture
            // bindings without a sampler slot are skipped.
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture &&
                    binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, SamplerFor(binding.samplerSlot));
        }
        if (additive)
        {
            // One plus one blending sums source and target. It is switched off again after the
            // draw, so the next pass overwrites its target.
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
        }
        glUseProgram(m_programs[technique]);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (additive)
            glDisable(GL_BLEND);
    }

    const CompiledEffect& m_effect;
    Bench::ConstantBlocks m_blocks;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, GLuint> m_programs;
    // Points at shaders inside m_effect, and is not owned here.
    std::map<std::string, std::vector<const CompiledShader*>> m_stages;
    PlainTarget m_velocity[2], m_density[3], m_scalar[3], m_mask, m_normals, m_vorticity;
    GLuint m_clamp = 0, m_wrap = 0, m_triangle = 0, m_vertexArray = 0;
};

void BM_PlainGlFluid2DFrame512(benchmark::State& state)
{
    EngineFluid* fluid = SharedFluid();
    if (!fluid)
        return state.SkipWithError("no GPU device or effect");
    // An engine frame runs first so that the shader's constant block has been filled before the
    // snapshot is taken.
    fluid->Frame();
    FinishEngine();
    Fwd::BaseShader& shader = *fluid->solver.GetShader();
    const CompiledEffect& effect = shader.GetEffect()->GetEffect();
    const Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(shader);
    // Pass writes a whole SolverGlobals into block 0, so a smaller block would be overrun. A
    // different number of blocks also ends the run.
    if (blocks.size() != 1 || blocks[0].size() < sizeof(SolverGlobals))
        return state.SkipWithError("unexpected constant blocks");

    Bench::TimePlainFrames<PlainFluid>(state, effect, blocks);
    state.SetItemsProcessed(int64_t(state.iterations()) * kGrid * kGrid);
}

// Engine and peer side by side, so the load on the machine falls on both.
BENCHMARK(BM_Fluid2DSolverFrame512)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is measured because a thread waiting in glFinish may use little CPU time while the GPU
// works.
BENCHMARK(BM_PlainGlFluid2DFrame512)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
