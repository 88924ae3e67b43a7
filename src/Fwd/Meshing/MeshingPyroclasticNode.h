#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Roughens everything before it in the graph with billowing, pulsing blobs.
// Each preparation fills a small tiling volume with a cellular field: three
// feature points per cell of a 16-cell lattice, each the centre of a sphere
// whose radius pulses with its own phase; every voxel holds the smallest
// distance to those spheres. The generated code samples the volume over the
// octaves near the surface and adds the sum to the running distance. The
// node changes the distance in place and combines by no CSG mode.
class MeshingPyroclasticNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1787;
    static constexpr const char* kEffectKey = "MeshingPyroclasticNode/effect";
    static constexpr const char* kTechnique = "GeneratePyroclasticCells";
    // Voxels per axis of the cell field, and threads per axis of a group:
    // one group per cell of the lattice, one thread per voxel.
    static constexpr uint32_t kGridDimension = 64;
    static constexpr uint32_t kThreadsPerAxis = 4;
    static constexpr int32_t kMinOctaves = 0;
    static constexpr int32_t kMaxOctaves = 16;
    // "Blob Size" is given in hundredths of the volume.
    static constexpr float kBlobSizeScale = 0.01f;

    MeshingPyroclasticNode();
    ~MeshingPyroclasticNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Gives the cell field back; the next preparation makes a new one.
    void ResetState() override;
    // Makes the cell field anew at the context's time: the blobs move with
    // it. The previous field goes back to the cache first.
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;
    void ReleaseGPUData() override;

    static int32_t ClampOctaves(int32_t octaves);
    // The effect the cell field is made with: the chosen one, else the
    // built-in one (null when neither exists).
    BaseShader* SelectedShader() const;
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }

    int32_t m_numOctaves = 4;
    // Tints where the summed samples are high (colour 0) and low (colour 1).
    float m_colour0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_colour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Scenegraph::Envelope m_amplitude{"Amplitude", 1.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 2.0f};
    Scenegraph::Envelope m_blobSize{"Blob Size", 3.0f};
    // The 64-cubed field, locked from a preparation to its release.
    D3D11::VolumeTextureLease m_cellVolume;
    // The effect chosen for the node ("Shader"), held so that a resource
    // deleted while the node lives cannot leave it dangling; null picks the
    // built-in one.
    Core::Ref<BaseShader> m_selectedShader;
    // One effect for every pyroclastic node: the first node takes it, the
    // last one lets it go.
    SharedRef<BaseShader> m_builtInShader;

private:
    void BindCellParameters(BaseShader& shader) const;
};

} // namespace Halvenmark::Fwd
