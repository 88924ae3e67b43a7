#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingCellsNode.h"
#include "Fwd/Meshing/MeshingFractalNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the fractal noise solid: octave count, noise mode,
// offset, lacunarity, gain and the speed of the time-evolving mode.
class FwdMeshingFractalNode : public MeshingWrapper<FwdBaseNode, Fwd::MeshingFractalNode>
{
public:
    FwdMeshingFractalNode();

    void Update(const FXBase::UpdateContext& context) override;
    // A reset-state event sets the animation time back to 0.
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Procedural Fractal Noise"; }

    // The mode the engine receives for a stored one: a value outside the
    // offered modes would write no noise and break the whole graph's code,
    // so it falls back to the default ("3D Fast Noise").
    static int32_t EngineFractalMode(int32_t stored);

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_numIterations = 3;
    int32_t m_fractalMode = 0;
    float m_distanceOffset = 0.1f;
    float m_lacunarity = 2.0f;
    float m_gain = 0.5f;
    float m_animationRate = 0.0f;
};

// The document side of the cellular noise solid: offset, cell size and
// jitter. New nodes are named "Procedural Cells Noise"; the type name is
// "Procedural Cellular Noise".
class FwdMeshingCellsNode : public MeshingWrapper<FwdBaseNode, Fwd::MeshingCellsNode>
{
public:
    static constexpr const char* kNewNodeName = "Procedural Cells Noise";

    FwdMeshingCellsNode();

    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Procedural Cellular Noise"; }

private:
    float m_distanceOffset = 0.1f;
    float m_cellSize = 5.0f;
    float m_jitter = 0.5f;
};

} // namespace Halvenmark::FwdFX
