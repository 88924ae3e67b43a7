#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// A signed-distance primitive that grows: a three-dimensional Gray-Scott
// reaction-diffusion of two concentrations, A and B, in a volume of cells,
// whose surface is where B reaches a threshold. Two graphs linked to its
// inputs are baked into volumes each frame: where the "Seed Restrictor"
// graph is inside a shape the simulation may plant B, where the "Growth
// Restrictor" graph is inside a shape B dies faster. The simulation
// advances one step per simulated millisecond, at most 16 a frame.
class MeshingReactionDiffusionNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2251;
    static constexpr const char* kEffectKey = "MeshingReactionDiffusionNode/effect";
    static constexpr const char* kBakeTemplateKey = "MeshingReactionDiffusionNode/bakeTemplate";
    static constexpr const char* kBakeTemplateName = "BakeGeneratedShaderShader";
    static constexpr int32_t kMaxStepsPerFrame = 16;
    static constexpr float kSecondsPerStep = 0.001f;
    // Steps after a restart that seed; the first of them clears as well.
    static constexpr int32_t kSeedingSteps = 3;
    static constexpr uint32_t kGroupEdge = 4;
    static constexpr int32_t kLinkLimit = 1000;

    MeshingReactionDiffusionNode();
    ~MeshingReactionDiffusionNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // Gives back the three volumes and restarts the simulation, so a reset
    // that comes from the engine alone reseeds as one through the wrapper.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;

    // Bakes the restrictors and advances the simulation by the frame's time
    // step.
    void Simulate(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                  int32_t depth, int32_t outputPotentials, int32_t centredGrid);
    // The world-to-grid transform of the simulation volume and its scale.
    void GetGridTransform(const Core::Matrix& parent, Core::Matrix& worldToGrid, float& scale) const;
    // The next step clears and reseeds the state.
    void RestartSimulation() { m_stepCount = 0; }

    // The value "MODE" takes for these restrictor lists and volumes.
    static uint32_t ModeFor(bool growthLinked, bool growthBaked, bool seedLinked, bool seedBaked);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    BaseShader* GetBakeShader() const { return m_bakeShader.Get(); }
    int32_t GetStepCount() const { return m_stepCount; }

    Scenegraph::NodeInput m_growthRestrictorInput{"Growth Restrictor", kLinkLimit};
    Scenegraph::NodeInput m_seedRestrictorInput{"Seed Restrictor", kLinkLimit};
    // Declared for projects that link it; nothing reads the link.
    Scenegraph::NodeInput m_boundsOverrideInput{"Bounds Override", 1};
    Scenegraph::Envelope m_distanceOffset{"Distance Offset", 0.0f};
    Scenegraph::Envelope m_shellThickness{"Shell Thickness", 0.05f};
    Scenegraph::Envelope m_growthPattern{"Growth Pattern", 0.0f};
    uint32_t m_gridWidth = 64;
    uint32_t m_gridHeight = 64;
    uint32_t m_gridDepth = 64;
    int32_t m_fillMode = 0;
    int32_t m_initialisationSeed = 0;
    D3D11::VolumeTextureLease m_seedRestrictionVolume;
    D3D11::VolumeTextureLease m_growthRestrictionVolume;
    // Red A, green B.
    D3D11::VolumeTextureLease m_stateVolume;
    Core::Matrix m_boundsTransform;
    GeneratedProceduralShader m_growthRestrictionShader;
    GeneratedProceduralShader m_seedRestrictionShader;
    // The simulation effect in use (not owned): a replacement, else the
    // built-in one.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<BaseShader> m_bakeShader;
    int32_t m_stepCount = 0;
    int32_t m_smoothen = 0;
    bool m_preparing = false;

private:
    using NodeList = GeneratedProceduralShader::NodeList;

    // The input's active meshing nodes, each prepared for the frame.
    void CollectRestrictors(Scenegraph::NodeInput& input, NodeList& out, RenderContext& ctx,
                            const Core::Matrix& gridTransform, int32_t width, int32_t height, int32_t depth,
                            int32_t outputPotentials, int32_t centredGrid);
    // Bakes the list's distance into a new volume that replaces `volume`;
    // false when the list's shader could not be made.
    bool BakeRestrictors(GeneratedProceduralShader& shader, const NodeList& nodes,
                         D3D11::VolumeTextureLease& volume, const Core::Matrix& gridToWorld, RenderContext& ctx);
    void BindSimulation(BaseShader& shader, uint32_t mode);
    void RunSteps(BaseShader& shader, RenderContext& ctx);
    // One pass of the technique into a new state volume, which replaces
    // the current one whether or not the pass ran.
    void StatePass(BaseShader& shader, RenderContext& ctx, const char* technique);
};

} // namespace Halvenmark::Fwd
