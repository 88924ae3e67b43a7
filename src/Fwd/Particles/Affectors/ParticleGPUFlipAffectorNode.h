#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Makes the particles of a system behave as a liquid: each step splats
// them onto a velocity grid (a volume, or a plane of the affector's box),
// lets the grid solver make that field divergence-free and gives the grid
// velocity back to the particles, as it is (PIC) or as its change (FLIP).
// With surface tension the 3D path also pulls particles towards a smoothed
// field of their positions. Runs in the post-integration pass and keeps one
// grid result between frames. Render thread only.
class ParticleGPUFlipAffectorNode : public ParticleGPUAffectorNode, public AffectorEffect
{
public:
    static constexpr uint32_t m_nodeTypeId = 1861;
    static constexpr const char* kShaderName = "ParticleFLIPAffectorShader";
    static constexpr uint32_t kMaxGridWidth = 512;
    static constexpr uint32_t kMaxGridHeight = 512;
    static constexpr uint32_t kMaxGridDepth = 256;
    // The fixed solver rate's step: 1/30 s.
    static constexpr float kSolverInterval = 0.033333335f;
    // Context times at or below this restart the accumulated time.
    static constexpr float kRestartTime = 0.001f;

    enum SolverMode : int32_t
    {
        kPIC = 0,
        kFLIP = 1,
    };
    enum TimeStepMode : int32_t
    {
        kRunning = 0,
        kFixed = 1,
        kAdaptive = 2,
    };

    // The sub-steps of one call: how many, each how long (before the
    // simulation speed).
    struct StepPlan
    {
        uint32_t m_count = 1;
        float m_length = 0.0f;
    };
    static StepPlan PlanSteps(int32_t mode, float frameStep, float updateFrameRate, int32_t numUpdateSteps);

    ParticleGPUFlipAffectorNode();
    ~ParticleGPUFlipAffectorNode() override;

    uint32_t GetNodeTypeId() const override { return ParticleGPUAffectorNode::GetNodeTypeId() * m_nodeTypeId; }
    // The falloff sphere of "Radius", the grid's box and, when asked, the
    // solver's grid.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // Gives back every kept grid result and the solvers' targets.
    void ResetState() override;
    // "Bounds Transform", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Scale", "Radius", "Simulation Speed",
    // "Depth Spread", "Surface Tension", "Update Frame Rate", "Blend
    // Weight", "Incoming Velocity Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void ApplyAtEmission(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool RunsInPass(int32_t pass) const override { return pass == 0 || pass == 2; }

    // Stored as given; sizes are bounded when a step runs.
    void SetGridSize(uint32_t width, uint32_t height, uint32_t depth);
    uint32_t GetGridWidth() const { return m_gridWidth; }
    uint32_t GetGridHeight() const { return m_gridHeight; }
    uint32_t GetGridDepth() const { return m_gridDepth; }

    // The kept results (null when absent).
    D3D11::VolumeTexture* GetVelocityVolume() const { return m_velocityVolume; }
    D3D11::VolumeTexture* GetSmoothedPositionVolume() const { return m_smoothedPositionVolume; }
    D3D11::RenderTarget* GetVelocityTarget2D() const { return m_velocityTarget2D; }
    float GetAccumulatedTime() const { return m_accumulatedTime; }
    // Steps that splatted and solved, since construction; and the length
    // of the last step the solver saw.
    uint32_t GetSolveCount() const { return m_solveCount; }
    float GetLastSolverStep() const { return m_lastSolverStep; }

    Scenegraph::NodeInput m_boundsTransformInput{"Bounds Transform", Core::kSingleLinkInput};

    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_depthSpread{"Depth Spread", 1.0f};
    Scenegraph::Envelope m_surfaceTension{"Surface Tension", 0.0f};
    Scenegraph::Envelope m_updateFrameRate{"Update Frame Rate", 60.0f};
    Scenegraph::Envelope m_blendWeight{"Blend Weight", 1.0f};
    Scenegraph::Envelope m_incomingVelocityScale{"Incoming Velocity Scale", 1.0f};

    Fluid3DSolver m_solver3D;
    Fluid2DSolver m_solver2D;

    bool m_use3DSolver = true;
    bool m_visualiseSolver = false;
    bool m_fixedSolverRate = false;
    int32_t m_axis2D = 2;
    int32_t m_solverMode = kPIC;
    int32_t m_timeStepMode = kRunning;
    int32_t m_numUpdateSteps = 1;

private:
    // The grid's place in the particles' space.
    Core::Matrix GetGridSpace(const Scenegraph::BaseNode* system) const;
    // Bounds the 3D grid and stores the bounded size (every size at least
    // 1), hands the size to the path's solver and gives back the other
    // path's kept result.
    void PrepareGrid();
    void BindStep(BaseShader& shader, ParticleBufferSet& buffers);
    void Step3D(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, bool surfaceTension);
    void Step2D(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    // The three smoothing passes over the position splat; the result is
    // kept, the intermediate volumes go back.
    void SmoothPositions(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture* positions);
    void DrawSplat(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::RenderTarget* const* targets,
                   uint32_t count);
    void ReleaseKept();

    Core::Ref<BaseGeometry> m_particlePoints;
    D3D11::VolumeTextureLease m_velocityVolume;
    D3D11::VolumeTextureLease m_smoothedPositionVolume;
    D3D11::RenderTargetLease m_velocityTarget2D;
    float m_accumulatedTime = 0.0f;
    uint32_t m_gridWidth = 256;
    uint32_t m_gridHeight = 256;
    uint32_t m_gridDepth = 256;
    uint32_t m_solveCount = 0;
    float m_lastSolverStep = 0.0f;
};

} // namespace Halvenmark::Fwd
