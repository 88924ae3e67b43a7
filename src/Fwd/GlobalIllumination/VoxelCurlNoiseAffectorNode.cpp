/*
 * Carries the position volume of a voxel record one step along a noise flow on the GPU.
 * VoxelCurlNoise binds the record, puts node-local time, step and transform into the context for
 * the length of the pass, refreshes the noise texture and its parameters, and leaves the draw to
 * AdvancePositions. That draw reads the old volume and writes a leased one of equal size, which
 * then takes the old one's place in the record. The record and the flow values must be on the
 * effect before the slices are drawn.
 */
#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"

#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/FlowNoiseTexture.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

namespace VoxelCurlNoiseDetail {

// The context's time, step and world matrix, given back when the pass ends.
class SavedClock
{
public:
    explicit SavedClock(RenderContext& ctx)
        : m_ctx(ctx), m_time(ctx.m_time), m_timeStep(ctx.m_timeStep), m_world(ctx.m_worldMatrix)
    {
    }
    ~SavedClock()
    {
        m_ctx.m_time = m_time;
        m_ctx.m_timeStep = m_timeStep;
        m_ctx.m_worldMatrix = m_world;
    }
    SavedClock(const SavedClock&) = delete;
    SavedClock& operator=(const SavedClock&) = delete;

private:
    // Held by reference, so the context has to outlive this object; the three values below are
    // copies and do not follow later writes.
    RenderContext& m_ctx;
    float m_time;
    float m_timeStep;
    Core::Matrix m_world;
};

} // namespace VoxelCurlNoiseDetail

VoxelCurlNoiseAffectorNode::VoxelCurlNoiseAffectorNode()
    : m_sliceGeometry(CreateStreamlessGeometry(GeometryTopology::kTriangleList))
{
    // Without a device the triangle and the noise texture stay null, and UpdateFlowNoiseTexture
    // then returns early.
    if (!D3D11::GpuDevice())
        return;
    m_fullScreenTriangle = Core::Ref<BaseGeometry>(CreateFullScreenTriangleGeometry(), Core::AdoptRef);
    m_flowNoiseTexture = FlowNoiseTexture::Create();
}

VoxelCurlNoiseAffectorNode::~VoxelCurlNoiseAffectorNode() = default;

int32_t VoxelCurlNoiseAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_simulationSpeed, &m_curlNoiseAmount, &m_noiseSize, &m_radius})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float VoxelCurlNoiseAffectorNode::ScaledTime(float time) const
{
    // Speed scales the whole time since the node's start, not one step: at 5 s, with a start of 2
    // s and a speed of 0.5, the result is 1.5.
    return (time - Scenegraph::StartTimeSeconds(*this)) * m_simulationSpeed.m_currentValue;
}

void VoxelCurlNoiseAffectorNode::UpdateFlowNoiseTexture(float scaledTime)
{
    if (!m_flowNoiseTexture)
        return;
    // A scaled time of 10 turns the gradients to 1.5. The upload comes second so that the texture
    // holds the new gradients.
    m_flowNoise.UpdateGradients(scaledTime * kFlowTimeScale);
    (void)FlowNoiseTexture::Write(*m_flowNoiseTexture, m_flowNoise);
}

void VoxelCurlNoiseAffectorNode::BindVolumeSize(uint32_t width, uint32_t height, uint32_t depth)
{
    BaseShader& shader = *m_shader;
    // The sizes are divisors below and must not be 0; VoxelCurlNoise turns an empty volume away
    // before it binds. A width of 64 gives an inverse of 0.015625.
    shader.SetParam("GRIDSIZE", Core::Vector3(float(width), float(height), float(depth)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(width), 1.0f / float(height), 1.0f / float(depth)));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(int32_t(width), int32_t(height), int32_t(depth));
}

void VoxelCurlNoiseAffectorNode::BindVoxelParameters()
{
    if (!m_shader || !m_voxelData)
        return;
    BaseShader& shader = *m_shader;
    const MeshingVoxelData& record = *m_voxelData;
    SetReadableVolume(shader, "VOXELTEXTURE", record.m_voxelVolume.Get());
    shader.SetMatrixBySemantic("GRIDTOWORLD", record.m_gridToWorld);
    shader.SetMatrixBySemantic("WORLDTOGRID", record.m_worldToGrid);
    SetReadableVolume(shader, "BRICKINDEXTEXTURE", record.m_brickIndexVolume.Get());
    SetReadable(shader, "BRICKMAPBUFFER", record.m_brickMapBuffer.Get());
    SetInt(shader, "BRICKSIZE", kBrickSize);
    // The grid size comes from the position volume, whose size the new volume also takes; without
    // one, BindVolumeSize is not called.
    if (const D3D11::VolumeTexture* positions = record.m_positionVolume.Get())
        BindVolumeSize(positions->m_desc.width, positions->m_desc.height, positions->m_desc.depth);
}

void VoxelCurlNoiseAffectorNode::BindFlowParameters(float scaledTimeStep)
{
    BaseShader& shader = *m_shader;
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    // At the defaults, a noise size of 1 gives a scale of 7.142857 and a curl amount of 10 gives
    // 0.078125.
    SetFloat(shader, "NOISESCALE", m_noiseSize.m_currentValue * kNoiseScalePerSize);
    SetFloat(shader, "CURLNOISEAMOUNT", m_curlNoiseAmount.m_currentValue * kCurlAmountScale);
    SetTexture(shader, "FLOWNOISETEXTURE", m_flowNoiseTexture.Get());
    SetFloat(shader, "TIMEDELTA", scaledTimeStep);
}

void VoxelCurlNoiseAffectorNode::VoxelCurlNoise(RenderContext& ctx)
{
    if (!HasActiveFlag() || !m_shader || !m_voxelData || !m_voxelData->m_positionVolume || !m_sliceGeometry)
        return;
    const D3D11::VolumeTexture& positions = *m_voxelData->m_positionVolume;
    const uint32_t width = positions.m_desc.width;
    const uint32_t height = positions.m_desc.height;
    const uint32_t depth = positions.m_desc.depth;
    if (width == 0 || height == 0 || depth == 0)
        return;
    BindVoxelParameters();

    VoxelCurlNoiseDetail::SavedClock saved(ctx);
    // Both values are taken from the context's own clock before it is overwritten; read
    // afterwards, they would have the speed applied twice. At speed 0.5 a step of 0.02 becomes
    // 0.01.
    const float scaledStep = ScaledTimeStep(ctx.m_timeStep);
    const float scaledTime = ScaledTime(ctx.m_time);
    ctx.m_timeStep = scaledStep;
    ctx.m_time = scaledTime;
    // The effect's object matrices carry the affector's place relative to
    // the root, not its world placement.
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    UpdateFlowNoiseTexture(scaledTime);
    BindFlowParameters(scaledStep);
    AdvancePositions(ctx, width, height, depth);
}

void VoxelCurlNoiseAffectorNode::AdvancePositions(RenderContext& ctx, uint32_t width, uint32_t height,
                                                  uint32_t depth)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderServices* services = ctx.Services();
    if (!cache || !services)
        return;
    // A depth of 32 draws 96 vertices as 32 triangles. The counts are set on each pass because the
    // record, and so its depth, may have changed.
    m_sliceGeometry->m_vertexCount = 3 * depth;
    m_sliceGeometry->m_primitiveCount = depth;
    SetReadableVolume(*m_shader, "VOXELPOSITIONTEXTURE", m_voxelData->m_positionVolume.Get());

    D3D11::VolumeTextureLease advected =
        cache->LeaseVolumeTexture(width, height, depth, Platform::Gpu::Format::R16G16B16A16_Float,
                                  Platform::Gpu::Format::R16G16B16A16_Float, 1, false, true);
    bool drawn = false;
    if (advected && advected->m_renderTarget)
    {
        ComputeProfileLabel label(kTechnique, this);
        D3D11::RenderTarget* const targets[1] = {advected->m_renderTarget.Get()};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        // Pop belongs to a successful Push alone, so a refused push skips the draw and the pop
        // together.
        if (stack.Push(targets, 1, nullptr, false))
        {
            if (SelectTechnique(*m_shader, kTechnique))
            {
                (void)m_sliceGeometry->Draw(ctx, m_shader);
                drawn = true;
            }
            (void)stack.Pop();
        }
    }
    // The old volume comes off the effect before the record may let go of it below.
    SetReadableVolume(*m_shader, "VOXELPOSITIONTEXTURE", nullptr);
    // An undrawn volume would throw the simulation away: it goes back to
    // the cache (the lease ends here) and the old positions stay.
    if (drawn)
        m_voxelData->m_positionVolume = std::move(advected);
}

} // namespace Halvenmark::Fwd
