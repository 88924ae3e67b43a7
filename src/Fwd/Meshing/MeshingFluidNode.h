#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Deforms the distance shapes below it as if a fluid carried them: a grid
// over the node's box holds, in every cell, the texture-space position the
// material now in the cell came from, and the generated code evaluates the
// children at that position instead of the evaluation point. Each frame the
// node's own 3D fluid solver moves the positions, by an animated curl-noise
// field or by its fluid step; the deformation accumulates while time runs
// and restarts during the first 0.05 s of the node's scaled time.
class MeshingFluidNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 691;
    static constexpr int32_t kLinkLimit = 1000;
    static constexpr float kRestartTime = 0.05f;
    static constexpr float kMinStep = 0.016666668f;
    static constexpr float kMaxStep = 0.1f;

    enum SolverMode : int32_t
    {
        kSolver = 0,
        kCurlNoise = 1,
    };

    MeshingFluidNode();
    ~MeshingFluidNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // This kind lists its own envelopes first.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The frame step; only the render context is used.
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;

    // The time step that reaches the solver for a scaled one above 0.
    static float ClampedStep(float scaledStep);

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", kLinkLimit};
    Fluid3DSolver m_solver;
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_curlNoiseAmount{"Curl Noise Amount", 10.0f};
    Scenegraph::Envelope m_noiseSize{"Noise Size", 1.0f};
    // Held between frames; the lease gives it back when the node goes.
    D3D11::VolumeTextureLease m_positionVolume;
    Core::Matrix m_gridToWorld;
    Core::Matrix m_worldToGrid;
    uint32_t m_gridWidth = 128;
    uint32_t m_gridHeight = 128;
    uint32_t m_gridDepth = 128;
    int32_t m_solverMode = kCurlNoise;

private:
    void Restart();
    void PlaceGrid();
    void Deform(RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
