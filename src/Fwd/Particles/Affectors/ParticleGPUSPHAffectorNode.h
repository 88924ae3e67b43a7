#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Makes particles interact with their neighbours as a fluid. The particles
// are sorted into a cube of cells spanning -1 to 1 of the "Grid Transform
// Node"'s frame (of world space without one):
//  - mode 0 (and 1) sorts by a histopyramid drawn into the mip levels of a
//    count volume and evaluates SPH forces into new velocities after
//    integration;
//  - mode 2 sorts by counting, lists up to 32 neighbours and runs five
//    position-based density iterations on the positions after
//    integration;
//  - mode 3 sorts and lists likewise and adds inter-particle forces to the
//    affector velocities before integration.
// Every scratch buffer and volume comes from the render-target cache and
// goes back before ApplyForces returns. Render thread only.
class ParticleGPUSPHAffectorNode : public ParticleGPUAffectorNode, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticleSPHAffectorShader";
    static constexpr int32_t kPositionBasedMode = 2;
    static constexpr int32_t kInterParticleForceMode = 3;
    static constexpr uint32_t kMinGridResolution = 4;
    // The largest grid the document offers; a larger stored value would ask
    // for gigabytes of volumes.
    static constexpr uint32_t kMaxGridResolution = 256;
    static constexpr uint32_t kNeighbours = 32;
    static constexpr uint32_t kPositionIterations = 5;
    static constexpr float kIterationStep = 0.2f;
    static constexpr float kMinScale = 0.00001f;
    // The finest histopyramid level caps a cell's count at this.
    static constexpr uint32_t kFinestLevelMask = 255;

    // What BindParameters binds, from the envelopes at a frame step.
    struct Parameters
    {
        float m_cellSize = 0.0f;
        float m_invCellSize = 0.0f;
        float m_areaScale = 0.0f;
        float m_viscosity = 0.0f;
        float m_surfaceTension = 0.0f;
        Core::Vector3 m_gravity;
        float m_maxForce = 0.0f;
        float m_dampening = 0.0f;
        float m_pressureScale = 0.0f;
        float m_restDensity = 0.0f;
        uint32_t m_gridResolution = 0;
        Core::Vector4 m_lifeEffectCoeffs;
        Core::Vector3 m_velocityScale;
    };

    // What the histopyramid sort leaves: the summed grid positions (count
    // in w) and velocities, the count pyramid and its offsets, the
    // per-cell occupancy and the cell-index list, all locked in the cache
    // until Release or the end of the object.
    struct HistopyramidCells
    {
        HistopyramidCells() = default;
        ~HistopyramidCells() { Release(); }
        HistopyramidCells(const HistopyramidCells&) = delete;
        HistopyramidCells& operator=(const HistopyramidCells&) = delete;
        void Release();

        D3D11::VolumeTextureLease m_gridPositions;
        D3D11::VolumeTextureLease m_gridVelocities;
        D3D11::VolumeTextureLease m_cellCounts;
        D3D11::VolumeTextureLease m_cellOffsets;
        D3D11::StructuredBufferLease m_occupancy;
        D3D11::StructuredBufferLease m_cellIndices;
    };

    ParticleGPUSPHAffectorNode();
    ~ParticleGPUSPHAffectorNode() override;

    // "Grid Transform Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Weight", "Cell Size", "Viscosity", "Gravity",
    // "Pressure Scale", "Rest Density", "Surface Tension", "Max Force",
    // "Dampening", "Area Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    // The force pass for inter-particle forces, the post-integration pass
    // for the others.
    bool RunsInPass(int32_t pass) const override { return pass == (m_mode == kInterParticleForceMode ? 1 : 2); }

    bool UsesHistopyramid() const { return m_mode != kPositionBasedMode && m_mode != kInterParticleForceMode; }
    // The cells a side the passes use: the stored resolution, at least 4
    // and at most 256, rounded up to a power of two for the histopyramid,
    // whose levels halve.
    static uint32_t EffectiveGridResolution(int32_t stored, bool histopyramid);
    // Levels of a histopyramid over a cube of `resolution` cells a side: 1
    // plus the halvings down to one cell.
    static uint32_t LevelCount(uint32_t resolution);

    Parameters ComputeParameters(float timeStep) const;
    // Grid coordinates 0..1 to -1..1 of the grid node's frame.
    Core::Matrix GetGridToWorld() const;
    void BindParameters(RenderContext& ctx);
    // The offset volume of the cell counts `cellCounts` (all mip levels
    // drawn from level 0), locked in the cache for the caller to unlock;
    // null when the cache has none.
    D3D11::VolumeTextureLease BuildHistopyramid(RenderContext& ctx, D3D11::VolumeTexture* cellCounts);

    // The histopyramid path's sort with the particle buffers and parameters
    // bound: the particles drawn into the grid, the count pyramid and its
    // offsets built and every sorted particle listed in its cell's range.
    // The results stay bound for the SPH pass. False when an entry is
    // missing (what was taken stays in `cells`).
    bool SortByHistopyramid(RenderContext& ctx, BaseShader& shader, uint32_t capacity, uint32_t resolution,
                            HistopyramidCells& cells);

    BaseGeometry* GetParticlePoints() const { return m_particlePoints.Get(); }
    BaseGeometry* GetSliceGeometry() const { return m_sliceGeometry.Get(); }

    Scenegraph::NodeInput m_gridTransformInput{"Grid Transform Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_weight{"Weight", 1.0f};
    Scenegraph::Envelope m_cellSize{"Cell Size", 1.0f};
    Scenegraph::Envelope m_viscosity{"Viscosity", 0.2f};
    Scenegraph::Envelope m_gravity{"Gravity", 1.0f};
    Scenegraph::Envelope m_pressureScale{"Pressure Scale", 15.0f};
    Scenegraph::Envelope m_restDensity{"Rest Density", 0.1f};
    Scenegraph::Envelope m_surfaceTension{"Surface Tension", 0.0f};
    Scenegraph::Envelope m_maxForce{"Max Force", 100.0f};
    Scenegraph::Envelope m_dampening{"Dampening", 0.0f};
    Scenegraph::Envelope m_areaScale{"Area Scale", 1.0f};

    int32_t m_mode = 0;
    int32_t m_gridResolution = 32;
    bool m_is2D = false;

private:
    void RunHistopyramidPath(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, uint32_t resolution);
    void RunCountingSortPath(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, uint32_t resolution);
    void RunPositionBasedIterations(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    // Draws the slice geometry for `slices` slices with the selected
    // technique into `target`, viewport `width` x `height`; a missing
    // technique draws nothing but the target is still pushed.
    void DrawSlices(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::RenderTarget* target,
                    uint32_t width, uint32_t height, uint32_t slices);
    void DispatchOverSlots(RenderContext& ctx, BaseShader& shader, uint32_t capacity);

    Core::Ref<BaseGeometry> m_particlePoints;
    Core::Ref<BaseGeometry> m_sliceGeometry;
};

} // namespace Halvenmark::Fwd
