#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class VolumeTexture;
}

namespace Halvenmark::Fwd {

class ParticleGPUNode;

// A Voronoi partition of space as a distance primitive: every cell site is
// solid or empty at random, and the distance runs to the nearest plane that
// bisects the sample's site and a neighbour's. The sites are the particles
// of a linked GPU particle system or, without one, one jittered point per
// cell of a fixed lattice, held in a 256³ point volume the node generates
// once on the GPU from a random volume all Voronoi nodes share.
class MeshingVoronoiNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 613;
    static constexpr uint32_t kParticleSystemPrime = 401;
    static constexpr int32_t kMaxParticleLinks = 1000;
    // Both volumes are this many texels along each axis.
    static constexpr uint32_t kVolumeSide = 256;
    static constexpr uint32_t kVolumeTexels = kVolumeSide * kVolumeSide * kVolumeSide;
    // The point kernel's threads per group along each axis.
    static constexpr uint32_t kPointGroupSide = 4;
    static constexpr const char* kEffectName = "MeshingVoronoiPointGenerator";
    static constexpr const char* kTechnique = "GeneratePoints";
    static constexpr const char* kRandomVolumeKey = "MeshingVoronoiNode/randomVolume";

    MeshingVoronoiNode();
    ~MeshingVoronoiNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // Makes the point volume on the first call with a context and an effect;
    // later calls keep it. Only the context is used.
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;

    // The first node linked to "Particle Node", or null: the cell sites are
    // then the point volume's.
    Scenegraph::BaseNode* GetParticleSource() const;
    bool HasParticleConnection() const { return m_particleInput.GetNumNodes() > 0; }

    // Word i of the random table the shared volume is filled from: texel
    // (x, y, z) is word x + 256 y + 65536 z, red in its low byte.
    static uint32_t RandomWord(uint32_t i);
    // The whole table, kVolumeTexels words.
    static std::vector<uint32_t> RandomTable();

    D3D11::VolumeTexture* GetRandomVolume() const { return m_randomVolume.Get(); }
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::NodeInput m_particleInput{"Particle Node", kMaxParticleLinks};
    // Which particle's cell the generated code picks out; the wrapper copies
    // it every frame.
    uint32_t m_particleIndex = 0;
    // Kept from the first preparation until the node goes.
    D3D11::VolumeTextureLease m_pointVolume;
    SharedRef<D3D11::VolumeTexture> m_randomVolume;
    // The effect in use (not owned), the built-in one unless replaced.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
