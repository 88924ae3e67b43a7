#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Water/WaterGPUHeightfieldSolver.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// A simulated water surface over the layer's image: the heightfield solver
// propagates waves across its grid, connected images, fields and scene
// nodes push the surface, a collision image holds cells still, and the
// image is refracted through the surface normals with the crests
// brightened. The solver keeps its state from frame to frame until the
// node is reset.
class WaterRippleImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr int32_t kForceConnectionLimit = 1000;
    static constexpr int32_t kCollisionConnectionLimit = 1000;
    static constexpr int32_t kMaximumSimulationSide = 8192;
    // "Trigger Source Channel": which of a field root's targets pushes.
    static constexpr int32_t kVelocities = 0;
    static constexpr int32_t kColours = 1;
    // Point forces draw their strength from this range.
    static constexpr float kMinimumPointStrength = 0.1f;
    static constexpr float kMaximumPointStrength = 1.0f;

    WaterRippleImageWarpNode();
    ~WaterRippleImageWarpNode() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Still water next frame: the solver's textures go back to the cache.
    void ResetState() override;
    // "Active", "Blend Amount", "Simulation Speed", "Speed", "Length",
    // "Displacement Scale", "Velocity Dampening", "Brightness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Force Input Field", "Collision Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The solver's velocity factor: 1 keeps every wave, 0 stops them all.
    static float DampingFactor(float dampening, float timeStep);
    // The grid the solver runs for a requested side (0 takes the input's).
    static uint32_t GridSide(int32_t requested, uint32_t inputSide);
    // Whether a wave step can run: a time step to take and a wave length to
    // divide by.
    static bool StepRuns(float timeStep, float length);
    // A point force's strength for connection `index` at the context time:
    // a new one every 1/100 s, and a different one for each connection.
    static float PointStrength(float time, int32_t index);

    ImageNodeInput m_forceInput{"Force Input Field", kForceConnectionLimit};
    ImageNodeInput m_collisionInput{"Collision Image", kCollisionConnectionLimit};
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_speed{"Speed", 0.0f};
    Scenegraph::Envelope m_length{"Length", 0.0f};
    Scenegraph::Envelope m_displacementScale{"Displacement Scale", 0.0f};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    int32_t m_triggerSourceChannel = kColours;
    // 0: the input's size.
    int32_t m_simulationWidth = 0;
    int32_t m_simulationHeight = 0;
    WaterGPUHeightfieldSolver m_solver;

private:
    void ApplyForces(RenderContext& ctx, uint32_t inputWidth, uint32_t inputHeight);
    void PushAtNode(RenderContext& ctx, const Core::BaseNode& node, int32_t index, uint32_t inputWidth,
                    uint32_t inputHeight);
    // The texture that holds cells still, and the transform into its frame.
    D3D11::Texture* FindCollision(RenderContext& ctx, Core::Matrix& transform) const;
};

} // namespace Halvenmark::Fwd
