#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPUNode;

// The live particles of a GPU particle system as one distance primitive:
// each particle is a sphere ("Spheres") or a blob that melts into its
// neighbours ("Blobs"). Every preparation builds a 256 x 256 x 256 volume
// of distances on the GPU, refining three levels of cells (4, 16 and 64 a
// side) only where the particle surfaces pass, and the generated code
// samples it. Counts that only the GPU knows stay there: they become the
// arguments of indirect dispatches.
class MeshingParticleNode2 : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 467;
    static constexpr uint32_t kParticleSystemPrime = 401;
    static constexpr const char* kEffectKey = "MeshingParticleNode2/effect";

    enum FieldMode : int32_t
    {
        kSpheres = 0,
        kBlobs = 1,
    };

    // The result volume's cells per axis, the levels' cells per axis and
    // the capacities of the lists the passes fill.
    static constexpr uint32_t kVolumeSize = 256;
    static constexpr uint32_t kLevelSizes[3] = {4, 16, 64};
    static constexpr uint32_t kIndexListCapacity = 8388608;
    static constexpr uint32_t kWorkloadCapacity = 1048576;
    static constexpr uint32_t kMaxDispatchElements = 4194304;
    static constexpr uint32_t kParticlesPerBatch = 32;
    // Distances are kept as integers of a millionth for the atomic minimum.
    static constexpr int32_t kUntouchedBrickDistance = 2147483647;

    MeshingParticleNode2();
    ~MeshingParticleNode2() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;
    void ReleaseGPUData() override;

    // The linked system while its simulation job (and so its particle
    // state) exists; null otherwise.
    ParticleGPUNode* GetParticleSystem() const;
    // Grid coordinates -1..1 to the world: the grid widened by one cell on
    // every side, then placed by the bounding node (or this node).
    Core::Matrix GetGridTransform() const;
    // Normalised volume coordinates 0..1 to the world.
    Core::Matrix GetTextureToWorldTransform() const;

    // What the preparation derives from the envelopes.
    float BlobAmount() const;
    // The threshold floor the error distance sets: a tenth, within 0..0.1.
    float MinimumThreshold() const;
    // The world lengths of the volume's three whole axes (normalised 0..1),
    // each at least 0.001: the kernels measure a particle's offsets in
    // world units by them, as its radius is.
    Core::Vector3 AxisLengths() const;
    // The world diagonal of a cell of a level of s cells a side.
    static float CellDiagonal(uint32_t cellsPerAxis, const Core::Vector3& axisLengths);
    // The band around the surface a level of s cells a side refines: 1.2
    // cell diagonals, widened for blobs, never below the floor.
    float LevelThreshold(uint32_t cellsPerAxis, const Core::Vector3& axisLengths) const;

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::NodeInput m_particleInput{"Particle Node", 1};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_sizeRandomness{"Size Randomness", 0.0f};
    Scenegraph::Envelope m_blobSoftness{"Blob Softness", 0.5f};
    Scenegraph::Envelope m_errorDistance{"Error Distance", 0.0f};
    int32_t m_useParticleColours = 0;
    int32_t m_fieldMode = kSpheres;
    D3D11::VolumeTextureLease m_distanceVolume;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    uint32_t m_gridWidth = 0;
    uint32_t m_gridHeight = 0;
    uint32_t m_gridDepth = 0;
    // The effect in use (not owned): the wrapper's replacement, else the
    // built-in one.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    bool EnsureDispatchObjects();
    void BuildDistances(RenderContext& ctx, BaseShader& shader, ParticleGPUNode& system, int32_t outputPotentials);
};

} // namespace Halvenmark::Fwd
