/*
 * Fills a 64-cubed half-float volume with a compute dispatch at each preparation and holds it for
 * the generated graph code to sample. PrepareGPUData chooses the effect, leases the volume, binds
 * the parameters, dispatches and unbinds; ReleaseGPUData and ResetState both hand the lease back.
 * Without an effect, a cache or a lease the volume stays null.
 */
#include "Fwd/Meshing/MeshingPyroclasticNode.h"

#include <algorithm>

#include "Core/Math/Vector.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingPyroclasticShader;
extern const size_t kMeshingPyroclasticShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

MeshingPyroclasticNode::MeshingPyroclasticNode()
{
    m_builtInShader = RenderServices::CurrentBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kMeshingPyroclasticShader,
                                                           EmbeddedEffectBlob::kMeshingPyroclasticShaderSize);
}

MeshingPyroclasticNode::~MeshingPyroclasticNode() = default;

int32_t MeshingPyroclasticNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_noiseScale, &m_amplitude, &m_animationRate, &m_blobSize})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingPyroclasticNode::ResetState()
{
    MeshingBaseNode::ResetState();
    m_cellVolume.Reset();
}

int32_t MeshingPyroclasticNode::ClampOctaves(int32_t octaves)
{
    // Out-of-range values go to the nearest end: 20 becomes 16 and -3 becomes 0.
    return std::clamp(octaves, kMinOctaves, kMaxOctaves);
}

BaseShader* MeshingPyroclasticNode::SelectedShader() const
{
    return m_selectedShader ? m_selectedShader.Get() : m_builtInShader.Get();
}

void MeshingPyroclasticNode::BindCellParameters(BaseShader& shader) const
{
    const float size = float(kGridDimension);
    shader.SetParam("GRIDSIZE", Core::Vector3(size, size, size));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / size, 1.0f / size, 1.0f / size));
    SetInt(shader, "GRIDDIMENSION", int32_t(kGridDimension));
    // The default size of 3 becomes 0.03, a fraction of the volume's edge.
    SetFloat(shader, "BLOBSIZE", m_blobSize.GetCurrentValue() * kBlobSizeScale);
    SetFloat(shader, "BLOBANIMATIONRATE", m_animationRate.GetCurrentValue());
}

void MeshingPyroclasticNode::PrepareGPUData(RenderContext& ctx, const Core::Matrix& /*gridTransform*/,
                                            int32_t /*width*/, int32_t /*height*/, int32_t /*depth*/,
                                            int32_t /*outputPotentials*/, int32_t /*centredGrid*/)
{
    // The old field goes back first, so that a frame's field is made from a
    // pool entry and never two are held.
    m_cellVolume.Reset();
    BaseShader* shader = SelectedShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // The earlier Reset means that a return here leaves no field from a previous frame behind.
    if (!shader || !cache)
        return;
    using Format = Platform::Gpu::Format;
    m_cellVolume = cache->LeaseVolumeTexture(kGridDimension, kGridDimension, kGridDimension, Format::R16_Float,
                                             Format::R16_Float, 1, true);
    if (!m_cellVolume)
        return;
    BindCellParameters(*shader);
    SetWritableVolume(*shader, "RWPYROCLASTICCELLBUFFER", m_cellVolume.Get());
    {
        ComputeProfileLabel label(kTechnique, this);
        // Without the technique nothing is dispatched, but the volume is still unbound below.
        if (SelectTechnique(*shader, kTechnique))
        {
            // 64 / 4 gives 16 groups per axis, so 4096 groups of 64 threads cover the 262144
            // voxels once each. The dimension must stay a multiple of kThreadsPerAxis, or the
            // integer division would leave voxels at the far faces unwritten, and kThreadsPerAxis
            // must match the group size declared in the effect.
            const uint32_t groups = kGridDimension / kThreadsPerAxis;
            shader->Dispatch(ctx, groups, groups, groups);
        }
    }
    // The generated code reads the field next; it must not stay bound for
    // writing.
    SetWritableVolume(*shader, "RWPYROCLASTICCELLBUFFER", nullptr);
}

void MeshingPyroclasticNode::ReleaseGPUData()
{
    m_cellVolume.Reset();
}

} // namespace Halvenmark::Fwd
