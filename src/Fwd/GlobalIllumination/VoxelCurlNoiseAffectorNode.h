#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/FlowNoise.h"
#include "Fwd/Meshing/MeshingVoxelData.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// A step of the voxel root's children: it moves the root's position volume
// one pass through the effect's "VoxelCurlNoise" flow, into a new volume of
// the same size that then replaces the old. The flow is a field of 256
// spinning gradients, rewritten on the CPU every step for the node-local
// time, so the same time always gives the same field; the simulation state
// is the root's position volume alone. The node's transform, relative to
// the root, places the flow.
class VoxelCurlNoiseAffectorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 677;
    static constexpr const char* kTechnique = "VoxelCurlNoise";
    static constexpr uint32_t kFlowNoiseSeed = 171717;
    static constexpr float kFlowNoiseSpinVariation = 0.2f;
    // The gradients turn at this fraction of the scaled time.
    static constexpr float kFlowTimeScale = 0.15f;
    static constexpr float kNoiseScalePerSize = 7.142857f;
    static constexpr float kCurlAmountScale = 0.0078125f;
    static constexpr int32_t kBrickSize = 4;

    VoxelCurlNoiseAffectorNode();
    ~VoxelCurlNoiseAffectorNode() override;
    VoxelCurlNoiseAffectorNode(const VoxelCurlNoiseAffectorNode&) = delete;
    VoxelCurlNoiseAffectorNode& operator=(const VoxelCurlNoiseAffectorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One pass on m_voxelData; nothing unless the node is active and has an
    // effect and a record with a position volume.
    void VoxelCurlNoise(RenderContext& ctx);
    // The record's volumes, matrices and grid size on m_shader.
    void BindVoxelParameters();
    // Turns the gradients to the scaled time and rewrites the flow texture.
    void UpdateFlowNoiseTexture(float scaledTime);

    // The scaled step and node-local time of a frame.
    float ScaledTimeStep(float timeStep) const { return timeStep * m_simulationSpeed.m_currentValue; }
    float ScaledTime(float time) const;

    // The effect of the wrapper's "Shader" resource; not owned.
    BaseShader* m_shader = nullptr;
    // Covers the viewport; kept for effects that want it, never drawn here.
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    // One triangle a slice, placed by the effect from the vertex number.
    Core::Ref<BaseGeometry> m_sliceGeometry;
    // The parent root's record, assigned by the root before each step.
    MeshingVoxelData* m_voxelData = nullptr;
    Core::Ref<D3D11::Texture> m_flowNoiseTexture;
    Core::FlowNoise m_flowNoise{kFlowNoiseSeed, kFlowNoiseSpinVariation};

    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_curlNoiseAmount{"Curl Noise Amount", 10.0f};
    Scenegraph::Envelope m_noiseSize{"Noise Size", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};

private:
    void BindVolumeSize(uint32_t width, uint32_t height, uint32_t depth);
    void BindFlowParameters(float scaledTimeStep);
    // Draws the slices into a new volume; it becomes the record's only when
    // the effect has the technique, else the old one stays.
    void AdvancePositions(RenderContext& ctx, uint32_t width, uint32_t height, uint32_t depth);
};

} // namespace Halvenmark::Fwd
