#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/ProceduralFieldEmission.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;
class RenderManager;

// Writes a signed-distance graph into a field: the graph's generated code
// is evaluated at every cell of a colour field (the graph's colour, with an
// alpha from the depth inside the surface) or of a level set (the distance,
// keeping the minimum with what the level set holds, so several emitters
// make the union of their shapes).
//
// It is a meshing root rather than a field emitter, so the field roots find
// it by its own prime and call its four emit operations directly. The graph
// is its own (or its meshing-root parent's), or the graph of the meshing
// root linked to "Procedural Root". Submission keeps the generated effect
// current; an emission only evaluates what submission compiled. Without
// any distance node the template is used on its own and the shape is a
// sphere of radius 0.5 around the world origin.
//
// 2D cells are evaluated at the world positions -1..1 themselves, the first
// row at y = -1; 3D cells at the field cube -1..1 carried by the node's
// world matrix.
class FieldMeshingEmitterNode : public MeshingBaseRootNode, public ProceduralFieldEmission
{
public:
    static constexpr uint32_t m_nodeTypeId = 1867;
    static constexpr const char* kTemplateName = "FieldMeshingShader";
    // The ray length without a bounding box, and the least fog start.
    static constexpr float kUnboundedRayDistance = 13.0f;
    static constexpr float kMinFogStartDistance = 12.0f;
    // The voxel bounds without a bounding box.
    static constexpr float kUnboundedExtent = 10000.0f;
    static constexpr int32_t kLastBlendMode = 11;

    FieldMeshingEmitterNode();
    ~FieldMeshingEmitterNode() override;
    FieldMeshingEmitterNode(const FieldMeshingEmitterNode&) = delete;
    FieldMeshingEmitterNode& operator=(const FieldMeshingEmitterNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Records the local time and brings the effect up to date with the
    // graph and the template; queues nothing.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    // Called by the field roots. The velocity slots are not read.
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity);
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity);
    void EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet, D3D11::RenderTargetLease& velocity);
    void EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet,
                        D3D11::VolumeTextureLease& velocity);
    // The level-set forms as a level-set root reaches them.
    void EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet) override;
    void EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet) override;

    // The graph's children prepare and the graph's, noise and grid values
    // are bound to the effect; false when there is nothing to evaluate
    // with (no template, no effect yet, no render layer).
    bool PrepareProceduralPass(RenderContext& ctx, RenderManager* renderManager);
    void SetGridParameters(RenderContext& ctx, BaseShader& shader);
    // Grid coordinates 0..1 onto the local box -1..1 of the bounding node
    // (or of this node) and on into the world.
    Core::Matrix GetGridToWorld() const;
    // The farthest view-space depth of the bounding box, or
    // kUnboundedRayDistance without one.
    float GetMaxRayDistance(const RenderContext& ctx) const;
    // The node whose children form the graph: the linked meshing root when
    // it is enabled, else the base's choice.
    Scenegraph::BaseNode* GetProceduralGraphRoot() const;
    // The effect the last submission chose: the generated one for a graph,
    // the template alone without one; null before the first submission.
    BaseShader* GetEmitShader() const;

    Scenegraph::NodeInput m_proceduralRootInput{"Procedural Root", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", Core::kSingleLinkInput};
    int32_t m_gridWidth = 256;
    int32_t m_gridHeight = 256;
    int32_t m_gridDepth = 256;
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 0.0f};
    Scenegraph::Envelope m_distanceToAlpha{"Distance To Alpha", 0.0f};
    // Entry of the field-blend table: "Solid" 0, "Linear" 1, "Additive" 2,
    // "Subtractive" 3, up to 11.
    int32_t m_blendMode = 0;
    NoiseLookupTextures m_noiseTextures;
    float m_recordedTime = 0.0f;

private:
    // Whether the graph root has any distance node below it.
    static bool HasGraph(const Scenegraph::BaseNode& graphRoot);
    // The node bounding the grid, or null.
    const Scenegraph::BaseNode* BoundingNode() const;
    // The effect with the technique selected and every value bound; null
    // when the emission cannot run.
    BaseShader* BeginEmission(RenderContext& ctx, const char* technique);

    // The template compiled as it stands, for a graph without distance
    // nodes, and the same text kept for composing with generated code.
    SharedRef<BaseShader> m_plainTemplate;
    SharedRef<BaseShader> m_graphTemplate;
    // What the last submission chose to evaluate with; the effect itself is
    // looked up at each use, as the generated one may be replaced.
    enum class EmitSource : uint8_t
    {
        None,
        Template,
        Generated,
    };
    EmitSource m_emitSource = EmitSource::None;
};

} // namespace Halvenmark::Fwd
