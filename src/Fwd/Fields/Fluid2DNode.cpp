/*
 * Steps a 2D fluid and queues the quad that shows it, all within SubmitRenderJobs. GenerateForces
 * turns the pressure floor into two CPU-written textures, one of dye and one of velocity; the
 * solver adds them, works on the velocity first and then moves the dye along it, and the resulting
 * targets become the quad's textures. The force textures outlive the frame, so the last ones keep
 * pushing when no new ones are written.
 */
#include "Fwd/Fields/Fluid2DNode.h"

#include <algorithm>
#include <cmath>

#include "Core/System/PressureFloor.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Water/FloorForceTexture.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFluid2DRender;
extern const size_t kFluid2DRenderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;
using FluidSlot = HalvenmarkResource::SurfaceProperties;

} // namespace

Fluid2DNode::Fluid2DNode()
{
    m_colourRampInput.AddAllowedNodeType(kColourRampPrime);
    m_solver.SetGridSize(kGridSide, kGridSide);
    if (D3D11::GpuDevice())
        m_geometry = Core::Ref<BaseGeometry>(CreatePlaneGridGeometry(1, 1, 0, 1.0f, 1.0f), Core::AdoptRef);
}

Fluid2DNode::~Fluid2DNode()
{
    if (m_currentShader == m_defaultShader.Get())
        m_currentShader = nullptr;
    if (m_defaultShader || m_geometry)
        BaseGeometry::UnbindAll();
    m_geometry.Reset();
    m_defaultShader.Reset();
    m_velocityForceTexture.Reset();
    m_densityForceTexture.Reset();
    m_solver.ReleaseTargets();
}

int32_t Fluid2DNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRampInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t Fluid2DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_simulationSpeed, &m_velocityScale, &m_randomVelocityScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Vector3 Fluid2DNode::DyeColour(uint32_t colourCounter) const
{
    const Core::Vector3 white(1.0f, 1.0f, 1.0f);
    if (m_colourRampInput.GetNumNodes() == 0)
        return white;
    // The first link alone counts; a node that is no ramp casts to null and ends up with zero
    // entries.
    const auto* ramp = dynamic_cast<const ColourRampNode*>(m_colourRampInput.GetNode(0));
    // A ramp without entries has no colour to pick: it dyes white, as no
    // ramp does.
    const uint32_t entries = ramp ? std::min(ramp->m_colourCount, ColourRampNode::kMaxColours) : 0u;
    if (entries == 0)
        return white;
    // The counter goes round the ramp: with 3 entries, counters 0 to 4 pick entries 0, 1, 2, 0, 1.
    // The entry's w is dropped.
    const Core::Vector4& entry = ramp->m_colours[colourCounter % entries];
    return Core::Vector3(entry.x, entry.y, entry.z);
}

bool Fluid2DNode::EnsureForceTextures(uint32_t width, uint32_t height)
{
    if (m_densityForceTexture && !FloorTextureHasSize(m_densityForceTexture.Get(), width, height))
        m_densityForceTexture.Reset();
    if (m_velocityForceTexture && !FloorTextureHasSize(m_velocityForceTexture.Get(), width, height))
        m_velocityForceTexture.Reset();
    if (!m_densityForceTexture)
        m_densityForceTexture = MakeFloorForceTexture(width, height, Format::R32G32B32A32_Float);
    if (!m_velocityForceTexture)
        m_velocityForceTexture = MakeFloorForceTexture(width, height, Format::R32G32_Float);
    return m_densityForceTexture && m_velocityForceTexture;
}

// The factor a scales the floor's own motion and e the swirl laid over it. Each cell takes three
// counter values: u for its noise, u + 1 and u + 2 for its direction.
void Fluid2DNode::WriteForceCells(const Core::PressureFloor& floor, const Core::Vector3& dye, float a, float e,
                                  const D3D11::TextureMapping& densityMap, const D3D11::TextureMapping& velocityMap)
{
    const auto width = uint32_t(floor.GetWidth()), height = uint32_t(floor.GetHeight());
    const float* pressures = floor.GetCurrent();
    const float* motion = floor.GetField();
    // Byte pointers, because the pitch counts bytes and may be larger than a row of cells. The
    // floor's own arrays are read as packed rows, with two floats a cell in the motion.
    auto* densityRows = static_cast<uint8_t*>(densityMap.data);
    auto* velocityRows = static_cast<uint8_t*>(velocityMap.data);
    uint32_t u = m_noiseCounter;
    for (uint32_t i = 0; i < height; ++i)
    {
        auto* density = reinterpret_cast<float*>(densityRows + size_t(i) * densityMap.rowPitch);
        auto* velocity = reinterpret_cast<float*>(velocityRows + size_t(i) * velocityMap.rowPitch);
        const float* pressureRow = pressures + size_t(i) * width;
        const float* motionRow = motion + size_t(i) * width * 2;
        const float rowWave = 13.0f * float(i) / float(height) + 0.3f;
        for (uint32_t j = 0; j < width; ++j)
        {
            // Pressure sets the dye's strength, so a cell without pressure gives black dye but
            // still has an alpha of 1.
            const float intensity = FloorCellNoise(u) * pressureRow[j];
            density[4 * j + 0] = dye.x * intensity;
            density[4 * j + 1] = dye.y * intensity;
            density[4 * j + 2] = dye.z * intensity;
            density[4 * j + 3] = 1.0f;
            // The limit comes before the scale: a motion of 0.5 at a scale of 2 gives 0.3 * 2 =
            // 0.6.
            const float k = std::clamp(motionRow[2 * j], -kMotionLimit, kMotionLimit) * a;
            const float l = std::clamp(motionRow[2 * j + 1], -kMotionLimit, kMotionLimit) * a;
            // For an e that is not negative the swirl's strength lies between 0 and e. The
            // intensity shifts both waves, so pressure moves the pattern, and a cell without
            // pressure can still swirl.
            const float s = std::fabs(std::sin(12.0f * float(j) / float(width) + intensity)) * e *
                            std::fabs(std::cos(rowWave + intensity));
            float qx = FloorCellDirection(u + 1);
            float qy = FloorCellDirection(u + 2);
            const float r = std::sqrt(qx * qx + qy * qy);
            // Brings the direction to unit length, so 0.3 and 0.4 become 0.6 and 0.8; a zero one
            // stays zero instead of turning into NaN.
            if (r != 0.0f)
            {
                qx /= r;
                qy /= r;
            }
            velocity[2 * j + 0] = qx * s + k;
            velocity[2 * j + 1] = qy * s + l;
            u += 3;
        }
    }
    // Kept for the next call, so the noise goes on instead of repeating: 64 x 32 cells move it by
    // 6144. Being unsigned, it wraps round at the end of its range.
    m_noiseCounter = u;
}

void Fluid2DNode::GenerateForces()
{
    const float a = m_velocityScale.m_currentValue;
    const float swirl = std::sin(s_swirlPhase);
    // The square keeps the swirl's factor between 0 and its scale; it swells and fades once in
    // about 628 calls (pi / 0.005).
    const float e = swirl * swirl * m_randomVelocityScale.m_currentValue;
    s_swirlPhase += kSwirlPhaseStep;
    // The colour is taken before the counter moves, so the first call uses entry 0. Phase and
    // counter move on even without a floor.
    const Core::Vector3 dye = DyeColour(s_colourCounter);
    ++s_colourCounter;

    const Core::PressureFloor* floor = Core::g_pressureFloor;
    if (!floor || !floor->GetCurrent() || !floor->GetField() || floor->GetWidth() <= 0 || floor->GetHeight() <= 0)
        return;
    const auto width = uint32_t(floor->GetWidth()), height = uint32_t(floor->GetHeight());
    if (!EnsureForceTextures(width, height))
        return;
    // Both textures are written in place, together or not at all.
    (void)m_densityForceTexture->WriteMapped(0, [&](const D3D11::TextureMapping& densityMap) {
        (void)m_velocityForceTexture->WriteMapped(0, [&](const D3D11::TextureMapping& velocityMap) {
            WriteForceCells(*floor, dye, a, e, densityMap, velocityMap);
        });
    });
}

void Fluid2DNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!m_currentShader)
    {
        if (!m_defaultShader)
            m_defaultShader = RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kFluid2DRender,
                                                                   EmbeddedEffectBlob::kFluid2DRenderSize);
        m_currentShader = m_defaultShader.Get();
    }
    // Below the restart time this runs every frame, so at 0.05 s the fluid is emptied again before
    // the forces go in.
    if (!m_solver.m_density || ctx.m_time < kRestartTime)
        m_solver.Reset();
    m_solver.GenerateBoundary(ctx);

    const float savedStep = ctx.m_timeStep;
    ctx.m_timeStep = savedStep * m_simulationSpeed.m_currentValue;
    // At a speed of 0 no forces are written, and this node leaves the colour and swirl where they
    // are; the passes below run all the same.
    if (ctx.m_timeStep > 0.0f)
        GenerateForces();

    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // The last forces written go in again in a frame that wrote none. A
    // texture not made yet adds nothing: the pass is not run, as an unbound
    // texture may read as opaque black and add alpha.
    if (m_velocityForceTexture)
        m_solver.AddVelocities(ctx, m_velocityForceTexture.Get());
    if (m_densityForceTexture)
        m_solver.AddDensities(ctx, m_densityForceTexture.Get());
    if (m_solver.m_velocity)
        m_solver.DiffuseAndProject(m_solver.m_velocity, ctx, nullptr);
    m_solver.Advect(m_solver.m_velocity, m_solver.m_velocity.Get(), ctx, true);
    if (std::fabs(m_solver.m_vorticityConfinementScale) > 0.0f)
        m_solver.ApplyVorticity(m_solver.m_velocity, ctx);
    if (m_solver.m_diffusion > 0.0f && m_solver.m_density)
        m_solver.DiffuseDensities(m_solver.m_density, ctx, m_solver.m_diffusion);
    // Comes last, so that the dye follows a velocity that already has this frame's forces,
    // diffusion and vorticity in it.
    m_solver.Advect(m_solver.m_density, m_solver.m_velocity.Get(), ctx, true);

    if (m_currentShader && renderManager)
    {
        if (!m_geometry && D3D11::GpuDevice())
            m_geometry = Core::Ref<BaseGeometry>(CreatePlaneGridGeometry(1, 1, 0, 1.0f, 1.0f), Core::AdoptRef);
        if (m_geometry)
        {
            // Read after the last pass, as the passes are handed the leases themselves and not
            // just the targets in them.
            D3D11::RenderTarget* density = m_solver.m_density.Get();
            D3D11::RenderTarget* velocity = m_solver.m_velocity.Get();
            ctx.m_surface.m_textures[FluidSlot::kColourSlot] = {density ? density->m_texture.Get() : nullptr,
                                                                nullptr};
            ctx.m_surface.m_textures[FluidSlot::kNormalMapSlot] = {velocity ? velocity->m_texture.Get() : nullptr,
                                                                   nullptr};
            // Emptied, or textures left in the context's surface by an earlier node would go along
            // with this quad.
            ctx.m_surface.m_textures[FluidSlot::kDiffuseSlot] = {};
            ctx.m_surface.m_textures[FluidSlot::kSpecularSlot] = {};
            ctx.m_surface.m_colour = m_colour;
            if (EffectRenderElement* element =
                    renderManager->AddEffectRenderElement(ctx, m_geometry.Get(), m_currentShader))
            {
                element->m_node = this;
                element->m_technique = FloorSurfaceTechnique(*m_currentShader);
            }
        }
    }
    // No path leaves between the scaling and this line; a return added there would hand the scaled
    // step to whatever uses the context next.
    ctx.m_timeStep = savedStep;
}

} // namespace Halvenmark::Fwd
