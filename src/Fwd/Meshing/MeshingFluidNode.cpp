/*
 * Keeps a volume of positions between frames and lets the node's solver push them along, so the
 * deformation builds up over time. PrepareGPUData is the frame step: it puts the context on the
 * node's scaled clock, places the grid, drops or leases the map and then hands over to Deform.
 * Restart discards the map and the solver's volumes together, both from ResetState and at the
 * start of the scaled clock.
 */
#include "Fwd/Meshing/MeshingFluidNode.h"

#include <algorithm>

#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

using Format = Platform::Gpu::Format;

MeshingFluidNode::MeshingFluidNode()
{
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    // No CSG property reaches this kind: it joins what came before it.
    m_csgMode = kUnion;
}

MeshingFluidNode::~MeshingFluidNode() = default;

void MeshingFluidNode::ResetState()
{
    MeshingBaseNode::ResetState();
    Restart();
}

void MeshingFluidNode::Restart()
{
    m_positionVolume.Reset();
    m_solver.ReleaseVolumes();
}

int32_t MeshingFluidNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingFluidNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : {&m_simulationSpeed, &m_curlNoiseAmount, &m_noiseSize})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count + MeshingBaseNode::GetEnvelopes(out + count, capacity - count);
}

// A scaled step of 0.008 is raised to about 0.0167 and one of 0.25 is cut to 0.1. The caller asks
// only for steps above 0, so a halted clock is not raised to the minimum.
float MeshingFluidNode::ClampedStep(float scaledStep)
{
    return std::clamp(scaledStep, kMinStep, kMaxStep);
}

void MeshingFluidNode::PlaceGrid()
{
    // The first linked box places the grid; without one the node's own matrix does.
    const Scenegraph::Node* box =
        m_boundingBoxInput.GetNumNodes() > 0 ? Scenegraph::Node::AsTransformable(m_boundingBoxInput.GetNode(0))
                                             : nullptr;
    m_gridToWorld = box ? box->m_worldMatrix : m_worldMatrix;
    m_worldToGrid.Invert(m_gridToWorld, false);
}

void MeshingFluidNode::PrepareGPUData(RenderContext& ctx, const Core::Matrix& /*gridTransform*/, int32_t /*width*/,
                                      int32_t /*height*/, int32_t /*depth*/, int32_t /*outputPotentials*/,
                                      int32_t /*centredGrid*/)
{
    // The context is shared, so its time and step are saved here and put back at the end.
    const float savedTime = ctx.m_time;
    const float savedStep = ctx.m_timeStep;
    const float speed = m_simulationSpeed.GetCurrentValue();
    ctx.m_timeStep = savedStep * speed;
    ctx.m_time = (savedTime - float(m_startTime) * Scenegraph::kSecondsPerTimeUnit) * speed;

    m_solver.SetGridSize(m_gridWidth, m_gridHeight, m_gridDepth, m_gridWidth, m_gridHeight, m_gridDepth);
    PlaceGrid();
    // At speed 2, a frame 0.02 s after the start has a scaled time of 0.04 and restarts. Times
    // before the start are negative and restart too, as does a speed of 0, whose scaled time stays
    // 0.
    if (ctx.m_time < kRestartTime)
        Restart();
    if (!m_positionVolume)
    {
        RenderServices* services = ctx.Services();
        D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
        if (cache)
            m_positionVolume = cache->LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth,
                                                         Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1,
                                                         false, true);
        if (m_positionVolume)
            m_solver.GeneratePositionBuffer(m_positionVolume.Get(), ctx);
    }
    // Without a map there is nothing to deform until the cache has one.
    if (ctx.m_timeStep > 0.0f && m_positionVolume)
    {
        ctx.m_timeStep = ClampedStep(ctx.m_timeStep);
        Deform(ctx);
    }
    ctx.m_time = savedTime;
    ctx.m_timeStep = savedStep;
}

void MeshingFluidNode::Deform(RenderContext& ctx)
{
    switch (m_solverMode)
    {
    case kCurlNoise:
        m_solver.ApplyCurlNoise(m_positionVolume, ctx, m_curlNoiseAmount.GetCurrentValue(),
                                m_noiseSize.GetCurrentValue());
        break;
    case kSolver:
        // No forces: the map moves only as far as the solver's own velocity
        // carries it.
        m_solver.Step(ctx);
        m_solver.Advect(m_positionVolume, nullptr, ctx, true);
        break;
    // Another mode leaves the map as it stands.
    default:
        break;
    }
}

} // namespace Halvenmark::Fwd
