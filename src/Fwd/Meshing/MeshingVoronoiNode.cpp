#include "Fwd/Meshing/MeshingVoronoiNode.h"

#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingVoronoiPointGenerator;
extern const size_t kMeshingVoronoiPointGeneratorSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kVoronoiTexelBytes = 4;
constexpr Platform::Gpu::Format kVoronoiVolumeFormat = Platform::Gpu::Format::R8G8B8A8_Unorm;

// The random volume of the device's services while any Voronoi node holds
// it; the table it is filled from lives only for the upload.
SharedRef<D3D11::VolumeTexture> TakeVoronoiRandomVolume()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return {};
    return services->Shared<D3D11::VolumeTexture>(
        MeshingVoronoiNode::kRandomVolumeKey, []() -> D3D11::VolumeTexture* {
            constexpr uint32_t side = MeshingVoronoiNode::kVolumeSide;
            Core::Ref<D3D11::VolumeTexture> volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
            const std::vector<uint32_t> table = MeshingVoronoiNode::RandomTable();
            if (!volume->Create(side, side, side, 1, kVoronoiVolumeFormat, table.data(), side * kVoronoiTexelBytes,
                                Platform::Gpu::Format::Unknown, false))
            {
                HM_REPORT(Core::Assert, "volume->Create()") << "Error: unable to create the Voronoi random volume.";
                return nullptr;
            }
            return volume.Detach();
        });
}

} // namespace

MeshingVoronoiNode::MeshingVoronoiNode()
    : m_randomVolume(TakeVoronoiRandomVolume())
    , m_defaultShader(RenderServices::CurrentBuiltInEffect(
          kEffectName, EmbeddedEffectBlob::kMeshingVoronoiPointGenerator,
          EmbeddedEffectBlob::kMeshingVoronoiPointGeneratorSize))
{
    m_particleInput.AddAllowedNodeType(kParticleSystemPrime);
}

MeshingVoronoiNode::~MeshingVoronoiNode()
{
    m_pointVolume.Reset();
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    m_defaultShader.Reset();
    m_randomVolume.Reset();
}

int32_t MeshingVoronoiNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_particleInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

Scenegraph::BaseNode* MeshingVoronoiNode::GetParticleSource() const
{
    if (m_particleInput.GetNumNodes() == 0)
        return nullptr;
    return static_cast<Scenegraph::BaseNode*>(m_particleInput.GetNode(0));
}

uint32_t MeshingVoronoiNode::RandomWord(uint32_t i)
{
    // The noise tables' integer hash: a multiply, a xor of the word rotated
    // by six (its two shifted halves never overlap), another multiply and a
    // final mix.
    return NoiseLookupTextures::Hash(i);
}

std::vector<uint32_t> MeshingVoronoiNode::RandomTable()
{
    std::vector<uint32_t> table(kVolumeTexels);
    for (uint32_t i = 0; i < kVolumeTexels; ++i)
        table[i] = RandomWord(i);
    return table;
}

void MeshingVoronoiNode::PrepareGPUData(RenderContext& ctx, const Core::Matrix& /*gridTransform*/,
                                        int32_t /*width*/, int32_t /*height*/, int32_t /*depth*/,
                                        int32_t /*outputPotentials*/, int32_t /*centredGrid*/)
{
    // The points never change: the random volume is the same on every run.
    if (m_pointVolume)
        return;
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_shader || !cache)
        return;
    D3D11::VolumeTextureLease points = cache->LeaseVolumeTexture(kVolumeSide, kVolumeSide, kVolumeSide,
                                                                 kVoronoiVolumeFormat, kVoronoiVolumeFormat, 1, true);
    if (!points)
        return;
    // An effect without the kernel still leaves the volume kept, unfilled.
    if (SelectTechnique(*m_shader, kTechnique))
    {
        SetReadableVolume(*m_shader, "RANDOMTEXTURE", m_randomVolume.Get());
        SetWritableVolume(*m_shader, "RWOUTPUTBUFFER", points.Get());
        constexpr uint32_t groups = kVolumeSide / kPointGroupSide;
        m_shader->Dispatch(ctx, groups, groups, groups);
        SetWritableVolume(*m_shader, "RWOUTPUTBUFFER", nullptr);
        SetReadableVolume(*m_shader, "RANDOMTEXTURE", nullptr);
    }
    m_pointVolume = std::move(points);
}

} // namespace Halvenmark::Fwd
