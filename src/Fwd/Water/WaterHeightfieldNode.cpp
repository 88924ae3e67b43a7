/*
 * Drives a wave solver from the pressure floor and submits a quad that shows the result.
 * SubmitRenderJobs writes the pressures into a CPU-written texture, hands the envelope values to
 * the solver, adds the forces, runs Update, and then adds one render element with the colour image
 * and the normal map. Forces go in before Update, so that once the solver has a state they show in
 * the same frame's normals. The water moves on even when no quad can be drawn.
 */
#include "Fwd/Water/WaterHeightfieldNode.h"

#include <algorithm>
#include <cstring>

#include "Core/System/PressureFloor.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Water/FloorForceTexture.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kWaterHeightfield;
extern const size_t kWaterHeightfieldSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Slot = HalvenmarkResource::SurfaceProperties;

} // namespace

WaterHeightfieldNode::WaterHeightfieldNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kShaderName, EmbeddedEffectBlob::kWaterHeightfield,
                                                           EmbeddedEffectBlob::kWaterHeightfieldSize))
{
    // Without a device the quad is left out here, and SubmitRenderJobs tries again later.
    if (D3D11::GpuDevice())
        m_geometry = Core::Ref<BaseGeometry>(CreatePlaneGridGeometry(1, 1, 0, 1.0f, 1.0f), Core::AdoptRef);
}

WaterHeightfieldNode::~WaterHeightfieldNode()
{
    if (m_currentShader == m_defaultShader.Get())
        m_currentShader = nullptr;
    // The context keeps the last draw's input layout and streams; this node
    // may hold the last reference to either.
    if (m_defaultShader || m_geometry)
        BaseGeometry::UnbindAll();
    m_geometry.Reset();
    m_defaultShader.Reset();
    m_forceTexture.Reset();
    m_solver.ReleaseTextures();
}

int32_t WaterHeightfieldNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base node's envelopes come first; `count` then carries on from there.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_simulationSpeed, &m_baseSpeed, &m_baseLength, &m_zScale, &m_velocityDampening, &m_normalDisplacement})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float WaterHeightfieldNode::DampeningFactor(float timeStep, float dampening)
{
    // A step of 0.016 with dampening 2 gives 0.968, and dampening 0 gives 1. A product of 1 or
    // more gives 0, so the factor cannot turn negative and reverse the motion.
    return 1.0f - std::clamp(timeStep * dampening, 0.0f, 1.0f);
}

float WaterHeightfieldNode::CellNoise(uint32_t counter)
{
    return FloorCellNoise(counter);
}

bool WaterHeightfieldNode::RefreshForces(const Core::PressureFloor* floor)
{
    if (!floor || !floor->GetCurrent() || floor->GetWidth() <= 0 || floor->GetHeight() <= 0)
        return false;
    const auto width = uint32_t(floor->GetWidth()), height = uint32_t(floor->GetHeight());
    // A dynamic texture cannot change size, so one that no longer fits the floor is dropped and
    // made anew below.
    if (m_forceTexture && !FloorTextureHasSize(m_forceTexture.Get(), width, height))
        m_forceTexture.Reset();
    if (!m_forceTexture)
        m_forceTexture = MakeFloorForceTexture(width, height, Platform::Gpu::Format::R32_Float);
    if (!m_forceTexture)
        return false;
    return m_forceTexture->WriteMapped(0, [&](const D3D11::TextureMapping& mapping) {
        const float* pressures = floor->GetCurrent();
        auto* rows = static_cast<uint8_t*>(mapping.data);
        uint32_t counter = m_noiseCounter;
        for (uint32_t y = 0; y < height; ++y)
        {
            // Rows of a mapped texture may be padded, so the target advances by rowPitch bytes
            // while the source is packed at `width` floats a row.
            auto* row = reinterpret_cast<float*>(rows + size_t(y) * mapping.rowPitch);
            const float* source = pressures + size_t(y) * width;
            for (uint32_t x = 0; x < width; ++x)
                row[x] = kForceScale * CellNoise(counter++) * source[x];
        }
        // Carrying the counter over gives a cell new noise each time: a 10 x 10 floor uses 0 to
        // 99, then 100 to 199. Unsigned wrap-around at the end of the range is harmless.
        m_noiseCounter = counter;
    });
}

void WaterHeightfieldNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    // With a step of 0 or less the && below skips RefreshForces, so a paused frame neither writes
    // forces nor advances the noise counter.
    const float step = ctx.m_timeStep * m_simulationSpeed.m_currentValue;
    // Forces are added only in a frame that wrote them: a floor that went
    // away pushes no more.
    const bool forcesApply = step > 0.0f && RefreshForces(Core::g_pressureFloor);

    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();

    m_solver.m_waveSpeed = m_baseSpeed.m_currentValue;
    m_solver.m_cellSize = m_baseLength.m_currentValue;
    m_solver.m_zScale = m_zScale.m_currentValue;
    // Uses the frame's own time step, not the scaled `step`, so the simulation speed does not
    // change the dampening.
    m_solver.m_velocityDampening = DampeningFactor(ctx.m_timeStep, m_velocityDampening.m_currentValue);
    if (forcesApply)
        m_solver.AddForces(ctx, m_forceTexture.Get());
    m_solver.Update(ctx, step, true, nullptr, nullptr);

    // A shader set from outside wins over the built-in one.
    BaseShader* shader = m_currentShader ? m_currentShader : m_defaultShader.Get();
    if (!shader || !renderManager)
        return;
    if (!m_geometry && D3D11::GpuDevice())
        m_geometry = Core::Ref<BaseGeometry>(CreatePlaneGridGeometry(1, 1, 0, 1.0f, 1.0f), Core::AdoptRef);
    if (!m_geometry)
        return;
    ctx.m_surface.m_textures[Slot::kColourSlot] = {m_colourImage, nullptr};
    // Read after Update, which may have replaced the map. This is a plain pointer; the solver's
    // lease is what holds the texture.
    ctx.m_surface.m_textures[Slot::kNormalMapSlot] = {m_solver.m_normalMap.Get(), nullptr};
    // Emptied so that textures left in the context by earlier work do not reach this quad.
    ctx.m_surface.m_textures[Slot::kDiffuseSlot] = {};
    ctx.m_surface.m_textures[Slot::kSpecularSlot] = {};
    ctx.m_surface.m_colour = m_colour;
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_geometry.Get(), shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_technique = FloorSurfaceTechnique(*shader);
    element->AddFloatParameter("NORMALDISPLACEMENT", m_normalDisplacement.m_currentValue);
}

} // namespace Halvenmark::Fwd
