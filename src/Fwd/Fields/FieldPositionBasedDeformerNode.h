#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;
class FieldNode;

// Warps images and volumes through a map of texture coordinates that the
// velocities of linked field roots carry along frame by frame and that
// dampening pulls back to rest: a smear that follows the fluid and slowly
// heals. The map (or, for volumes, the position volume) is the node's whole
// state; it is rebuilt at rest by ResetState, during the first 0.05 s of
// local time, when the grid changes size and when the node switches
// between images and volumes.
class FieldPositionBasedDeformerNode : public BaseObjectDeformerNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1847;
    static constexpr const char* kShaderName = "FieldPositionBasedDeformerShader";
    // Below this local time the map starts again at rest.
    static constexpr float kRestartTime = 0.05f;

    FieldPositionBasedDeformerNode();
    ~FieldPositionBasedDeformerNode() override;
    FieldPositionBasedDeformerNode(const FieldPositionBasedDeformerNode&) = delete;
    FieldPositionBasedDeformerNode& operator=(const FieldPositionBasedDeformerNode&) = delete;

    uint32_t GetNodeTypeId() const override { return BaseObjectDeformerNode::GetNodeTypeId() * m_nodeTypeId; }
    // Gives the position map and volume back to the cache.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Meshes are not deformed.
    DeformBufferSet DeformObject(RenderContext&, const DeformBufferSet& buffers) override { return buffers; }
    void DeformVertices(RenderContext&, const DeformVertexRecord&, D3D11::DrawIndirectArgumentBuffer&) override {}
    void DeformImage2D(RenderContext& ctx, D3D11::RenderTargetLease& image, int32_t reserved) override;
    void DeformVolume3D(RenderContext& ctx, D3D11::VolumeTextureLease& volume, int32_t reserved) override;

    Scenegraph::NodeInput m_sourceFieldInput{"Source Field", 1000};
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    // Listed for the document; the passes do not read it.
    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 0.0f};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    Scenegraph::Envelope m_displacementScale{"Displacement Scale", 0.0f};
    // Listed for the document; the passes do not read it.
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};

    D3D11::RenderTargetLease m_positionMap;
    D3D11::VolumeTextureLease m_positionVolume;
    // 0 takes the deformed image's or volume's size.
    int32_t m_gridWidth = 0;
    int32_t m_gridHeight = 0;
    int32_t m_gridDepth = 0;
    // Not owned: a substitute the document sets, else the shared effect.
    BaseShader* m_currentShader = nullptr;

private:
    // The effect with every technique of `techniques`, or null.
    template <size_t N>
    BaseShader* ShaderWith(const char* const (&techniques)[N]);
    // The linked field roots that take part at the context's time and have
    // the grids the pass reads.
    template <typename Visit>
    void ForEachSourceField(RenderContext& ctx, Visit&& visit);
    void BindStepParameters(RenderContext& ctx, BaseShader& shader, float step, float invWidth, float invHeight,
                            float invDepth);

    SharedRef<BaseShader> m_sharedShader;
    SharedRef<BaseGeometry> m_quadGeometry;
};

} // namespace Halvenmark::Fwd
