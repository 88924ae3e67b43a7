#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPUNode;

// Every live particle of a GPU particle system as a small shape of its own
// (sphere, blob, box, torus, prism or hexagonal prism), turned along its
// direction of motion and faded in and out over its life. Testing every
// particle at every sample point would be too slow, so each evaluation sorts
// the particles into a grid of cells over the root's volume: a cell lists
// the particles that can reach it, and the generated code tests only the
// list of the sample point's cell. Each particle also keeps an orientation
// that turns towards its motion at a limited rate from one evaluation to
// the next.
class MeshingParticleSphereNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 683;
    static constexpr uint32_t kParticleSystemPrime = 401;
    static constexpr int32_t kParticleLinkLimit = 1000;
    static constexpr const char* kEffectKey = "MeshingParticleSphereNode/effect";
    // Entries of the particle and rotation lists, shared by all cells.
    static constexpr uint32_t kListCapacity = 1048576;
    static constexpr uint32_t kDefaultGridDimension = 16;
    static constexpr float kMinParticleSize = 0.0001f;
    // Radians an angle may turn per second of the frame's time step.
    static constexpr float kTurnRate = 3.0f;
    static constexpr uint32_t kThreadsPerGroup = 64;
    // Groups one dispatch dimension holds; more fold into rows.
    static constexpr uint32_t kMaxGroupsPerDimension = 65535;

    // The values of m_primitiveType and of the wrapper's "Primitive Type".
    enum PrimitiveType : int32_t
    {
        kSpheres = 0,
        kBlobs = 1,
        kBoxes = 2,
        kTorus = 3,
        kPrisms = 4,
        kHexPrisms = 5,
    };

    MeshingParticleSphereNode();
    ~MeshingParticleSphereNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Builds the cell lists over the root's volume; the grid's own sizes
    // are not used, the cells are always m_gridDimension a side.
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;
    // Gives the lists and the orientations back: the particles turn from
    // zero again afterwards.
    void ReleaseGPUData() override;

    // The first system linked to "Particle Node" once its simulation job
    // exists; null before that.
    ParticleGPUNode* GetParticleSystem() const;

    // The groups of one pass over that many particles: x groups per row,
    // y rows, so that no dimension passes the platform's limit.
    struct FoldedGroups
    {
        uint32_t x = 0;
        uint32_t y = 0;
    };
    static FoldedGroups FoldGroups(uint32_t particles);
    // Particle Size as the kernels read it: never below the smallest size.
    static float ClampedParticleSize(float size);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    // The effect an evaluation runs: a replacement, else the built-in one.
    BaseShader* ActiveShader() const { return m_shader ? m_shader : m_defaultShader.Get(); }

    Scenegraph::NodeInput m_particleInput{"Particle Node", kParticleLinkLimit};
    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    // Bound into the generated code; the node's own kernels do not read it.
    Scenegraph::Envelope m_potentialCutoff{"Potential Cutoff", 1.0f};
    int32_t m_useParticleColours = 0;
    uint32_t m_gridDimension = kDefaultGridDimension;
    Core::Matrix m_gridToWorld;
    int32_t m_primitiveType = kSpheres;
    // Per cell (first list entry, entry count).
    D3D11::VolumeTextureLease m_cellVolume;
    // Position and shape size, and orientation, of every list entry.
    D3D11::StructuredBufferLease m_particleList;
    D3D11::StructuredBufferLease m_rotationList;
    // Pitch, yaw and roll of every particle of the system, kept between
    // evaluations.
    D3D11::StructuredBufferLease m_rotationBuffer;
    // The effect in use (not owned): a replacement, else the built-in one.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
