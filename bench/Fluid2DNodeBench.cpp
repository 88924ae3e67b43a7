// One frame of the Fluid 2D node per iteration: its 1024 x 1024 fluid fed
// from a 128 x 128 pressure floor (the CPU writes both force textures from
// the floor's pressures and motion with a swirl, then the border, the
// additive injection of velocity and dye, the projection of 16 Jacobi
// iterations, the velocity's self-advection, vorticity confinement and the
// dye's advection) and its quad drawn into a 512 x 512 target through the
// element the frame queued. Every iteration ends with the GPU's work
// finished.
//
// Beside it a plain GL program runs the same compiled stages on targets and
// force textures it made once, with the same CPU force writes (uploaded in
// place) and the constants the solver and the surface effect bound. The
// paired benchmark runs both in turns. Counters of the engine: the cache's
// entries made and the heap blocks and GL objects a warm frame makes, and
// whether a force texture was made again after the first frame (0: both
// are written in place).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Core/Math/Random.h"
#include "Core/System/PressureFloor.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/Fluid2DNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

// Taken from the node, so the peer's targets, viewport and constants follow if the node's grid
// changes.
constexpr uint32_t kFluidGrid = Fwd::Fluid2DNode::kGridSide;
constexpr int32_t kFloorSide = 128;
constexpr uint32_t kSurfaceSide = 512;
// Goes to the engine through its context and to the peer through its constants, so both advance
// the fluid by the same time.
constexpr float kFluidBenchStep = 1.0f / 60.0f;
// About 1 / 2^32: multiplied by it, a 32-bit hash falls between 0 and 1.
constexpr float kHashUnit = 2.3283064e-10f;

void FinishFluidEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// Pressed discs on the floor and the motion the floor derives from them.
void PressFloor(Core::PressureFloor& floor)
{
    std::vector<float> cells(size_t(kFloorSide * kFloorSide), 0.0f);
    for (int32_t y = 0; y < kFloorSide; ++y)
        for (int32_t x = 0; x < kFloorSide; ++x)
        {
            // The remainder repeats the pattern every 32 cells, which gives 4 x 4 discs on the 128
            // x 128 floor, each centred on cell (16, 16) of its tile.
            const float dx = float(x % 32) - 16.0f, dy = float(y % 32) - 16.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Pressure falls linearly from the centre: 1 at distance 0, 0.5 at 3 and 0 from 6
            // outwards.
            cells[size_t(y * kFloorSide + x)] = r < 6.0f ? 1.0f - r / 6.0f : 0.0f;
        }
    floor.SetFrame(cells.data(), kFloorSide, kFloorSide);
}

// The engine's frame: the node's SubmitRenderJobs as the traversal calls it
// and its element drawn by the transparent pass's draw.
struct EngineFluidNode
{
    // Declared first and so destroyed last, after the node. The plain peer keeps a reference to
    // this floor as well, so the whole struct has to outlive the peer.
    Core::PressureFloor floor;
    Fwd::Fluid2DNode node;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    D3D11::RenderTargetLease surface;

    bool Create()
    {
        PressFloor(floor);
        node.SetEndTime(500);
        // The peer's force writes have no such factors, so any value but 1 here would make the two
        // sides inject different velocities.
        node.m_velocityScale.m_currentValue = 1.0f;
        node.m_randomVelocityScale.m_currentValue = 1.0f;
        ctx.m_renderManager = &manager;
        ctx.m_time = 1.0f;
        ctx.m_timeStep = kFluidBenchStep;
        // Looking at the x-z plane from above, the quad over the target.
        ctx.m_view = Core::Matrix(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1);
        // The view swaps y and z and adds 0.5 to the depth; this then halves the depth and adds
        // 0.25. The quad's corner (1, 0, 1) becomes (1, 1, 0.5) in the view and stays there after
        // projection, so the quad fills the target at mid depth.
        ctx.m_projection = Core::Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.25f, 1);
        ctx.UpdateViewProjection();
        // The lease is a member, so the same target serves every frame and is held until the
        // struct goes.
        surface = Fwd::RenderCache()->LeaseRenderTarget(kSurfaceSide, kSurfaceSide,
                                                        Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        return bool(surface);
    }
    bool Frame()
    {
        manager.ResetFrame();
        node.SubmitRenderJobs(ctx, &manager);
        // Exactly one element is expected. None would mean that the node drew nothing, and more
        // would mean that the reset or the node changed its behaviour; either way the frame
        // reports failure before it draws.
        if (manager.m_effectElements.GetCount() != 1)
            return false;
        // An unchecked cast: it holds only as long as the node queues an EffectRenderElement.
        auto* element = static_cast<Fwd::EffectRenderElement*>(manager.m_effectElements[0]);
        D3D11::RenderTarget* const targets[1] = {surface.Get()};
        D3D11::RenderTargetStack& stack = Bench::SharedRenderDevice().renderDevice->m_renderTargetStack;
        if (!stack.Push(targets, 1, nullptr, false))
            return false;
        element->Draw(ctx, &manager, 1);
        stack.Pop();
        // Ends the frame only once the GPU is done, as the peer's closing glFinish does, so both
        // times include the rendering.
        FinishFluidEngine();
        return true;
    }
};

// ---- The plain GL peer -------------------------------------------------------

// The solver's $Globals as it lays them out.
struct FluidNodeGlobals
{
    // The defaults are what the injection passes use: no time step, no dampening and no wrapping.
    // Frame changes fields as it goes, and each pass uploads the struct as it stands then.
    float timeDelta = 0, diffuseA = 0, diffuseInvC = 0, vorticityScale = 0;
    float gridSize[2] = {float(kFluidGrid), float(kFluidGrid)};
    float invGridSize[2] = {1.0f / float(kFluidGrid), 1.0f / float(kFluidGrid)};
    float dampening = 1;
    int32_t wrapped = 0;
    int32_t dimensions[2] = {int32_t(kFluidGrid), int32_t(kFluidGrid)};
};
// Pass copies these bytes over the start of the solver's block, so member order and packing
// matter. The assert catches a change in size but not two members swapped.
static_assert(sizeof(FluidNodeGlobals) == 48);

struct PlainFluidTarget
{
    GLuint texture = 0, framebuffer = 0;

    // The second target, if given, becomes colour output 1 of this framebuffer, so its texture
    // must have been created already.
    void Create(GLenum format, uint32_t side, const PlainFluidTarget* second = nullptr)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, GLsizei(side), GLsizei(side));
        const float zero[4] = {0, 0, 0, 0};
        // New texture storage has undefined contents. Zeroing it matters for velocity and dye,
        // which the first frame adds to and then reads.
        glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, zero);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        if (second)
        {
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, second->texture, 0);
            const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            // A framebuffer writes only to attachment 0 unless told otherwise; without this the
            // second output would be dropped.
            glNamedFramebufferDrawBuffers(framebuffer, 2, buffers);
        }
    }
    void Destroy()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
};

// One compiled technique's program and stages, with the effect it came from.
struct PlainFluidProgram
{
    GLuint program = 0;
    // Points into the compiled effect, which therefore has to outlive the program. Bind walks
    // these stages to find the textures and constants each one reads.
    std::vector<const CompiledShader*> stages;
};

class PlainFluidNode
{
public:
    // The effects and the floor are kept by reference, while the constant blocks are copied into
    // members. The caller must keep the engine node alive for as long as this object.
    PlainFluidNode(const Core::PressureFloor& floor, const CompiledEffect& solver, const Bench::ConstantBlocks& solverBlocks,
                   const CompiledEffect& surface, const Bench::ConstantBlocks& surfaceBlocks)
        : m_floor(floor)
        , m_solver(solver)
        , m_solverBlocks(solverBlocks)
        , m_solverBindings(solver, solverBlocks)
        , m_surface(surface)
        , m_surfaceBlocks(surfaceBlocks)
        , m_surfaceBindings(surface, surfaceBlocks)
    {
    }
    // The context that made these objects must be current here. Names still 0 after a failed
    // Create are ignored by the GL delete calls, so a partly built object can be destroyed too.
    ~PlainFluidNode()
    {
        for (auto& [name, program] : m_programs)
            glDeleteProgram(program.program);
        for (PlainFluidTarget* target : {&m_velocity[0], &m_velocity[1], &m_density[0], &m_density[1], &m_scalar[0],
                                         &m_scalar[1], &m_scalar[2], &m_mask, &m_normals, &m_vorticity, &m_surfaceTarget})
            target->Destroy();
        glDeleteTextures(1, &m_velocityForces);
        glDeleteTextures(1, &m_densityForces);
        glDeleteSamplers(1, &m_clamp);
        glDeleteSamplers(1, &m_wrap);
        glDeleteBuffers(1, &m_triangle);
        glDeleteBuffers(1, &m_quad);
        glDeleteBuffers(1, &m_quadIndices);
        glDeleteVertexArrays(1, &m_triangleArray);
        glDeleteVertexArrays(1, &m_quadArray);
    }
    // The object owns its GL names, so a copy would delete them a second time.
    PlainFluidNode(const PlainFluidNode&) = delete;
    PlainFluidNode& operator=(const PlainFluidNode&) = delete;

    bool Create()
    {
        // Gives the context Direct3D's origin and 0 to 1 depth range, the conventions of the
        // engine's compiled stages. It is context state and is set once for all frames.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        for (PlainFluidTarget* target : {&m_velocity[0], &m_velocity[1], &m_vorticity})
            target->Create(GL_RGBA32F, kFluidGrid);
        for (PlainFluidTarget* target : {&m_density[0], &m_density[1], &m_normals})
            target->Create(GL_RGBA16F, kFluidGrid);
        for (PlainFluidTarget* target : {&m_scalar[0], &m_scalar[1], &m_scalar[2]})
            target->Create(GL_R16F, kFluidGrid);
        // Comes after the loop that creates m_normals, because this framebuffer takes that texture
        // as its second output for GenerateBoundary.
        m_mask.Create(GL_R16F, kFluidGrid, &m_normals);
        m_surfaceTarget.Create(GL_RGBA8, kSurfaceSide);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_velocityForces);
        glTextureStorage2D(m_velocityForces, 1, GL_RG32F, kFloorSide, kFloorSide);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_densityForces);
        glTextureStorage2D(m_densityForces, 1, GL_RGBA32F, kFloorSide, kFloorSide);
        // CPU copies of the two force textures: 128 * 128 * 2 = 32,768 floats of velocity and
        // 65,536 of dye. They are sized once, so the frames write them without allocating.
        m_velocityCells.assign(size_t(kFloorSide * kFloorSide * 2), 0.0f);
        m_densityCells.assign(size_t(kFloorSide * kFloorSide * 4), 0.0f);
        for (auto [sampler, wrap] : {std::pair{&m_clamp, GL_CLAMP_TO_EDGE}, std::pair{&m_wrap, GL_REPEAT}})
        {
            glCreateSamplers(1, sampler);
            glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_S, wrap);
            glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_T, wrap);
        }
        // One triangle larger than the view. Its slanted edge runs from (-3,-9) to (9,3), along y
        // = x - 6, and so passes outside the corner (1,-1); the whole target is covered without a
        // seam.
        const float triangle[9] = {-3, 3, 0, -3, -9, 0, 9, 3, 0};
        glCreateBuffers(1, &m_triangle);
        glNamedBufferStorage(m_triangle, sizeof(triangle), triangle, 0);
        glCreateVertexArrays(1, &m_triangleArray);
        // The node's quad: one segment each way over -1..1 in x and z.
        const float quad[12] = {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1};
        // The triangles 3-0-2 and 1-0-3 share the diagonal from corner 0 to corner 3. Frame turns
        // culling off, so their winding does not matter.
        const uint32_t indices[6] = {3, 0, 2, 1, 0, 3};
        glCreateBuffers(1, &m_quad);
        glNamedBufferStorage(m_quad, sizeof(quad), quad, 0);
        glCreateBuffers(1, &m_quadIndices);
        glNamedBufferStorage(m_quadIndices, sizeof(indices), indices, 0);
        glCreateVertexArrays(1, &m_quadArray);
        // The vertex array remembers the element buffer, which is why SurfacePass can draw with a
        // null pointer, meaning offset 0.
        glVertexArrayElementBuffer(m_quadArray, m_quadIndices);
        // The list must name every solver technique that Frame runs. Pass looks programs up with
        // the map's operator[], so a name missing here would quietly yield program 0 with no
        // stages.
        for (const char* technique : {"GenerateBoundary", "AddVelocities", "AddDensities", "ProjectPass0",
                                      "DiffuseSolveVelocities", "ProjectPass1", "Advect", "ComputeVorticity",
                                      "ApplyVorticity"})
            if (!Link(m_solver, technique, m_triangleArray, m_triangle))
                return false;
        return Link(m_surface, "ColorNormal", m_quadArray, m_quad);
    }

    void Frame()
    {
        WriteForces();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glBindVertexArray(m_triangleArray);
        glViewport(0, 0, kFluidGrid, kFluidGrid);
        FluidNodeGlobals g;
        Pass("GenerateBoundary", m_mask, g, {});
        // Adds to the velocity left in m_velocity[0] by the previous frame rather than replacing
        // it; the 128 x 128 forces are stretched over the grid by sampling.
        Pass("AddVelocities", m_velocity[0], g, {{"NEWVELOCITYTEXTURE", m_velocityForces}}, true);
        Pass("AddDensities", m_density[m_current], g, {{"NEWDENSITIYTEXTURE", m_densityForces}}, true);

        g.diffuseA = 1.0f;
        g.diffuseInvC = 0.25f;
        // Its result in m_scalar[0] serves twice: as the starting value of the first iteration and
        // as the fixed term that each iteration reads again. The loop must therefore never write
        // to it.
        Pass("ProjectPass0", m_scalar[0], g, {{"VELOCITYTARGET", m_velocity[0].texture}});
        const PlainFluidTarget* pressure = &m_scalar[0];
        for (uint32_t i = 0; i < Fluid2DSolver::kPressureIterations; ++i)
        {
            // Alternates between targets 1 and 2, so no pass samples the texture it is writing.
            // Iteration 0 reads 0 and writes 1, iteration 1 reads 1 and writes 2, iteration 2
            // reads 2 and writes 1; after 16 iterations the result is in target 2.
            const PlainFluidTarget& next = m_scalar[1 + i % 2];
            Pass("DiffuseSolveVelocities", next, g,
                 {{"PROJECTTARGET", pressure->texture}, {"PROJECT0TARGET", m_scalar[0].texture}});
            pressure = &next;
        }
        // Writes to the other velocity target because the input velocity is still being sampled.
        // The advection below brings the result back to m_velocity[0], where the next frame
        // expects it.
        Pass("ProjectPass1", m_velocity[1], g,
             {{"VELOCITYTARGET", m_velocity[0].texture}, {"PROJECTTARGET", pressure->texture}});

        g.timeDelta = kFluidBenchStep;
        // The share of the velocity kept in one step: the dampening is a rate, so it is scaled by
        // the step before being taken from 1.
        g.dampening = 1.0f - Fluid2DSolver::kDefaultVelocityDampening * kFluidBenchStep;
        g.wrapped = 1;
        Pass("Advect", m_velocity[0], g,
             {{"ADVECTTARGET", m_velocity[1].texture}, {"VELOCITYTARGET", m_velocity[1].texture}});
        g.vorticityScale = Fluid2DSolver::kDefaultVorticityScale;
        Pass("ComputeVorticity", m_vorticity, g, {{"VELOCITYTARGET", m_velocity[0].texture}});
        // Can blend straight into m_velocity[0] because this pass samples only the vorticity
        // texture, not the velocity it changes.
        Pass("ApplyVorticity", m_velocity[0], g, {{"VORTICITYTARGET", m_vorticity.texture}}, true);
        // The dye moves last, carried by the velocity after projection, advection and confinement.
        // Reading one density target and writing the other again keeps source and destination
        // apart.
        Pass("Advect", m_density[1 - m_current], g,
             {{"ADVECTTARGET", m_density[m_current].texture}, {"VELOCITYTARGET", m_velocity[0].texture}});
        // From here m_current names the newest dye, for the surface pass and for the next frame's
        // injection. In the first frame the dye goes from target 0 to target 1 and m_current
        // becomes 1.
        m_current = 1 - m_current;

        // The surface: the dye on the quad.
        glBindVertexArray(m_quadArray);
        glViewport(0, 0, kSurfaceSide, kSurfaceSide);
        // The surface framebuffer has no depth attachment, so the test rejects nothing. It is
        // switched off again after the pass.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        SurfacePass({{"MATERIALCOLOURTEXTURE", m_density[m_current].texture},
                     {"NORMALMAP", m_velocity[0].texture}});
        glDisable(GL_DEPTH_TEST);
        glFinish();
    }

private:
    // The same writes as the node's: the dye of the floor's pressures and
    // the clamped motion plus the swirl, hashed from a running counter.
    void WriteForces()
    {
        const float swirl = std::sin(m_phase);
        // The swirl's strength, between 0 and 1. The phase starts at 0, so the first frame has no
        // swirl and its velocities are just the clamped motion.
        const float e = swirl * swirl;
        m_phase += Fwd::Fluid2DNode::kSwirlPhaseStep;
        const float* pressures = m_floor.GetCurrent();
        const float* motion = m_floor.GetField();
        // Works on a local copy and stores it back after the loops, so the next frame continues
        // the hash sequence instead of repeating this one. Unsigned wrap-around is well defined,
        // so a long run can overflow it.
        uint32_t u = m_counter;
        for (int32_t i = 0; i < kFloorSide; ++i)
        {
            float* density = m_densityCells.data() + size_t(i) * kFloorSide * 4;
            float* velocity = m_velocityCells.data() + size_t(i) * kFloorSide * 2;
            for (int32_t j = 0; j < kFloorSide; ++j)
            {
                const size_t cell = size_t(i) * kFloorSide + size_t(j);
                // The random factor lies between 0.12 and 1, so a pressed cell always gives some
                // dye: a hash in the middle of its range at pressure 1 gives 0.44 + 0.12 = 0.56. A
                // cell without pressure gives 0.
                const float intensity = (float(Core::RandomHash(u)) * 0.88f * kHashUnit + 0.12f) * pressures[cell];
                density[4 * j + 0] = density[4 * j + 1] = density[4 * j + 2] = intensity;
                density[4 * j + 3] = 1.0f;
                const float k = std::clamp(motion[2 * cell], -0.3f, 0.3f);
                const float l = std::clamp(motion[2 * cell + 1], -0.3f, 0.3f);
                // The product of two waves, one across the columns and one down the rows, and the
                // strength e. Each factor is at most 1, so s is as well.
                const float s = std::fabs(std::sin(12.0f * float(j) / float(kFloorSide) + intensity)) * e *
                                std::fabs(std::cos(13.0f * float(i) / float(kFloorSide) + 0.3f + intensity));
                // Two hashes mapped from 0 to 1 onto -1 to 1 give a random vector. Dividing by its
                // length leaves only the direction, so the swirl's speed is set by s alone; a zero
                // vector is left as it is to avoid dividing by zero.
                float qx = float(Core::RandomHash(u + 1)) * 2.0f * kHashUnit - 1.0f;
                float qy = float(Core::RandomHash(u + 2)) * 2.0f * kHashUnit - 1.0f;
                const float r = std::sqrt(qx * qx + qy * qy);
                if (r != 0.0f)
                {
                    qx /= r;
                    qy /= r;
                }
                velocity[2 * j] = qx * s + k;
                velocity[2 * j + 1] = qy * s + l;
                // Each cell uses three hash inputs, u to u + 2. Stepping by 3 stops neighbours
                // sharing them; a frame uses 16,384 * 3 = 49,152.
                u += 3;
            }
        }
        m_counter = u;
        // Overwrites the existing storage, so no texture is created in a frame. Format and type
        // match the CPU arrays, four floats a cell here and two below.
        glTextureSubImage2D(m_densityForces, 0, 0, 0, kFloorSide, kFloorSide, GL_RGBA, GL_FLOAT, m_densityCells.data());
        glTextureSubImage2D(m_velocityForces, 0, 0, 0, kFloorSide, kFloorSide, GL_RG, GL_FLOAT, m_velocityCells.data());
    }

    // Builds one technique's program from its first pass and sets up the vertex array it draws
    // with. It returns false if a stage is absent or the program does not link, and Create then
    // fails as a whole.
    bool Link(const CompiledEffect& effect, const char* technique, GLuint vertexArray, GLuint vertices)
    {
        const int t = effect.FindTechnique(technique);
        const CompiledShader* vertex = effect.PassShader(t, 0, StageKind::Vertex);
        const CompiledShader* pixel = effect.PassShader(t, 0, StageKind::Pixel);
        if (!vertex || !pixel)
            return false;
        const GLuint program =
            Bench::LinkedProgram({{&vertex->module, GL_VERTEX_SHADER}, {&pixel->module, GL_FRAGMENT_SHADER}});
        if (!program)
            return false;
        m_programs[technique] = {program, {vertex, pixel}};
        // The location of POSITION comes from the compiled stage, not from a fixed number. The
        // solver's techniques share one vertex array, so each call makes sure that its own
        // location is enabled and fed from buffer 0.
        for (const auto& input : vertex->module.inputs)
            if (input.semanticName == "POSITION")
            {
                glEnableVertexArrayAttrib(vertexArray, input.location);
                glVertexArrayAttribFormat(vertexArray, input.location, 3, GL_FLOAT, GL_FALSE, 0);
                glVertexArrayAttribBinding(vertexArray, input.location, 0);
            }
        // The stride of 12 bytes is three packed floats, the layout of both the triangle and the
        // quad.
        glVertexArrayVertexBuffer(vertexArray, 0, vertices, 0, 12);
        return true;
    }

    // Picks the sampler by the name of the effect variable in that slot. The test for "Sampler"
    // skips other kinds of variable with the same slot number; a slot with no match, or a name
    // without "Wrap", gets clamping.
    static GLuint SamplerFor(const CompiledEffect& effect, uint32_t samplerSlot, GLuint clamp, GLuint wrap)
    {
        for (const auto& variable : effect.description.variables)
            if (variable.slot >= 0 && uint32_t(variable.slot) == samplerSlot &&
                variable.name.find("Sampler") != std::string::npos)
                return variable.name.find("Wrap") != std::string::npos ? wrap : clamp;
        return clamp;
    }

    void Bind(const CompiledEffect& effect, const Bench::PlainEffectBindings& bindings, const PlainFluidProgram& program,
              const std::map<std::string, GLuint>& textures)
    {
        auto textureFor = [&](const std::string& semantic) {
            const auto found = textures.find(semantic);
            // A semantic the caller did not list gets texture 0, that is none, so a missing entry
            // in a pass's list shows up as wrong output and not as an error.
            return found == textures.end() ? 0u : found->second;
        };
        auto bufferFor = [](const std::string&) { return 0u; };
        for (const CompiledShader* stage : program.stages)
        {
            bindings.Bind(*stage, bufferFor, textureFor);
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture &&
                    binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, SamplerFor(effect, binding.samplerSlot, m_clamp, m_wrap));
        }
        glUseProgram(program.program);
    }

    void Pass(const char* technique, const PlainFluidTarget& target, const FluidNodeGlobals& globals,
              const std::map<std::string, GLuint>& textures, bool additive = false)
    {
        // Starts from the engine's snapshot and replaces only the first 48 bytes, so any constants
        // beyond the struct keep the engine's values. Take has checked that the block is large
        // enough.
        Bench::ConstantBlocks blocks = m_solverBlocks;
        std::memcpy(blocks[0].data(), &globals, sizeof(globals));
        m_solverBindings.Upload(blocks);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        Bind(m_solver, m_solverBindings, m_programs[technique], textures);
        if (additive)
        {
            glEnable(GL_BLEND);
            // Source plus destination: 0.2 in the target and 0.3 from the pass make 0.5. Blending
            // goes off again after the draw, since the other passes must replace what their target
            // held.
            glBlendFunc(GL_ONE, GL_ONE);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (additive)
            glDisable(GL_BLEND);
    }

    void SurfacePass(const std::map<std::string, GLuint>& textures)
    {
        // The surface's constants do not change between frames, so the snapshot is uploaded as it
        // was taken.
        m_surfaceBindings.Upload(m_surfaceBlocks);
        glBindFramebuffer(GL_FRAMEBUFFER, m_surfaceTarget.framebuffer);
        const float black[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_surfaceTarget.framebuffer, GL_COLOR, 0, black);
        Bind(m_surface, m_surfaceBindings, m_programs["ColorNormal"], textures);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    }

    const Core::PressureFloor& m_floor;
    const CompiledEffect& m_solver;
    // Held by value, so later engine frames cannot change the constants the peer runs with.
    Bench::ConstantBlocks m_solverBlocks;
    Bench::PlainEffectBindings m_solverBindings;
    const CompiledEffect& m_surface;
    Bench::ConstantBlocks m_surfaceBlocks;
    Bench::PlainEffectBindings m_surfaceBindings;
    std::map<std::string, PlainFluidProgram> m_programs;
    // Between frames m_velocity[0] holds the velocity and m_density[m_current] the dye; their
    // partners are scratch. The mask's framebuffer also writes m_normals.
    PlainFluidTarget m_velocity[2], m_density[2], m_scalar[3], m_mask, m_normals, m_vorticity, m_surfaceTarget;
    GLuint m_velocityForces = 0, m_densityForces = 0;
    std::vector<float> m_velocityCells, m_densityCells;
    GLuint m_clamp = 0, m_wrap = 0, m_triangle = 0, m_quad = 0, m_quadIndices = 0;
    GLuint m_triangleArray = 0, m_quadArray = 0;
    uint32_t m_counter = 0;
    float m_phase = 0.0f;
    int m_current = 0;
};

// The engine's solver and surface effects with the constants their last
// passes left.
struct FluidNodeEffects
{
    const CompiledEffect* solver = nullptr;
    const CompiledEffect* surface = nullptr;
    Bench::ConstantBlocks solverBlocks, surfaceBlocks;

    // Call it after at least one engine frame, as all callers do: the shaders and their constants
    // are read from the state that frame leaves. The pointers stay usable only while the engine
    // node exists.
    bool Take(EngineFluidNode& engine)
    {
        Fwd::BaseShader* solverShader = engine.node.m_solver.GetShader();
        Fwd::BaseShader* surfaceShader = engine.node.m_currentShader;
        if (!solverShader || !surfaceShader)
            return false;
        solver = &solverShader->GetEffect()->GetEffect();
        surface = &surfaceShader->GetEffect()->GetEffect();
        solverBlocks = Bench::SnapshotBlocks(*solverShader);
        surfaceBlocks = Bench::SnapshotBlocks(*surfaceShader);
        // Pass writes only block 0, and writes a whole FluidNodeGlobals there, so another number
        // of blocks or a shorter one is refused here, before any copy can run past its end.
        return solverBlocks.size() == 1 && solverBlocks[0].size() >= sizeof(FluidNodeGlobals);
    }
};

void BM_Fluid2DNodeFrame(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    EngineFluidNode engine;
    if (!engine.Create())
        return state.SkipWithError("no surface target");
    // Warm-up frames, so that what the node creates on first use is in place before the counters'
    // starting values are read.
    for (int i = 0; i < 3; ++i)
        if (!engine.Frame())
            return state.SkipWithError("the node queued no element");
    D3D11::Texture* velocityForces = engine.node.GetVelocityForceTexture();
    D3D11::Texture* densityForces = engine.node.GetDensityForceTexture();
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t entriesBefore = cache->m_renderTargets.GetCount();
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    const int64_t heapBefore = Bench::HeapAllocationCount();
    for (auto _ : state)
        engine.Frame();
    state.counters["cache_entries_made"] = double(cache->m_renderTargets.GetCount() - entriesBefore);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
    state.counters["heap_blocks_per_frame"] =
        double(Bench::HeapAllocationCount() - heapBefore) / double(state.iterations());
    // Each comparison gives 0 or 1, so the counter runs from 0, both textures kept, to 2, both
    // replaced.
    state.counters["force_textures_remade"] = double((engine.node.GetVelocityForceTexture() != velocityForces) +
                                                     (engine.node.GetDensityForceTexture() != densityForces));
    // Counts grid cells, 1024 * 1024 = 1,048,576 an iteration, so the rate reads as cells per
    // second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFluidGrid * kFluidGrid);
}

void BM_PlainGlFluid2DNodeFrame(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    EngineFluidNode engine;
    // One engine frame is enough here: it is run only to leave the effects and constants that Take
    // collects, and is not timed.
    if (!engine.Create() || !engine.Frame())
        return state.SkipWithError("the node queued no element");
    FluidNodeEffects effects;
    if (!effects.Take(engine))
        return state.SkipWithError("unexpected effects");
    Bench::TimePlainFrames<PlainFluidNode>(state, engine.floor, *effects.solver, effects.solverBlocks,
                                           *effects.surface, effects.surfaceBlocks);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFluidGrid * kFluidGrid);
}

// The engine's frame and the plain program's in turns within each
// iteration, each in its own context, so that load on the machine falls on
// both alike.
void BM_PairedFluid2DNodeFrame(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    EngineFluidNode engine;
    if (!engine.Create())
        return state.SkipWithError("no surface target");
    for (int i = 0; i < 3; ++i)
        if (!engine.Frame())
            return state.SkipWithError("the node queued no element");
    FluidNodeEffects effects;
    if (!effects.Take(engine))
        return state.SkipWithError("unexpected effects");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    {
        // Built while the direct context is current, so its GL objects belong there. The inner
        // block destroys it before the switch back to the engine's context.
        PlainFluidNode plain(engine.floor, *effects.solver, effects.solverBlocks, *effects.surface, effects.surfaceBlocks);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        // An untimed first frame for the peer, matching the engine's warm-up, before the engine's
        // context is made current for the turns.
        plain.Frame();
        direct.MakeEngineCurrent();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        cacheEntriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct,
            [&] { return cache->m_renderTargets.GetCount(); },
            [&] { engine.Frame(); }, [&] { plain.Frame(); });
    }
    // The engine's node and target are released when the function ends, so their own context has
    // to be current again by then.
    direct.MakeEngineCurrent();
    // Without a single measured turn there is no ratio to report.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = cacheEntriesMade;
}

} // namespace

BENCHMARK(BM_Fluid2DNodeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlFluid2DNodeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time, because an iteration holds both programs' frames and the wall clock would report
// their sum and the context switches.
BENCHMARK(BM_PairedFluid2DNodeFrame)->Unit(benchmark::kMillisecond)->UseManualTime();
