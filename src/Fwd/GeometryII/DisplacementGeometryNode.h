#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderJob.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class DisplacementGeometryNode;

// Gives a slice node's frame buffers back to the cache after the frame.
class DisplacementGeometryPostRenderJob : public RenderJob
{
public:
    explicit DisplacementGeometryPostRenderJob(DisplacementGeometryNode& node) : m_node(node) {}
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

private:
    DisplacementGeometryNode& m_node;
};

// "Slice Geometry": another node's mesh redrawn as a stack of slices, each
// band just below a slicing plane pushed out from the slicing axis, built
// every frame on the GPU and drawn from GPU counters in one indirect draw.
class DisplacementGeometryNode : public Scenegraph::Node
{
public:
    static constexpr const char* kEffectName = "DisplacementGeometryShader";
    static constexpr uint32_t kMaterialPrime = 1667;
    static constexpr uint32_t kMappingPrime = 1669;
    static constexpr float kVisibleThreshold = 0.01f;
    static constexpr uint32_t kGroupSize = 64;
    static constexpr uint32_t kMaxGroupsPerAxis = 65535;
    static constexpr uint32_t kPlaceholderCount = 1048576;
    static constexpr uint32_t kMaxDrawTriangles = 16777216;

    DisplacementGeometryNode();
    ~DisplacementGeometryNode() override;
    DisplacementGeometryNode(const DisplacementGeometryNode&) = delete;
    DisplacementGeometryNode& operator=(const DisplacementGeometryNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Builds this frame's slices; false when there is no effect or no
    // source with edges and polygons.
    bool UpdateSlices(RenderContext& ctx);

    // Output vertices for E source edges: the next power of two of E plus
    // 4096, times 16.
    static uint32_t CapacityFor(uint32_t edges);
    // The groups of a list pass over `count`, folded into x <= 65,535 and y.
    static void FoldGroups(uint32_t count, uint32_t& x, uint32_t& y);

    BaseShader* GetBuiltInEffect() const { return m_builtInEffect.Get(); }
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }
    DisplacementGeometryPostRenderJob* GetPostRenderJob() const { return m_postRenderJob.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDrawArguments() const { return m_drawArguments.Get(); }

    ObjectNodeInput m_objectNodeInput{"Object Node", 1};
    Scenegraph::NodeInput m_materialInput{"Material", 1000};
    Scenegraph::NodeInput m_sliceTransformInput{"Slice Transform", 1000};
    Scenegraph::NodeInput m_displacementImageInput{"Displacement Image", 1000};
    Scenegraph::NodeInput m_mappingInput{"Mapping", 1000};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};
    Scenegraph::Envelope m_extrudeAmount{"Extrude Amount", 0.0f};
    Scenegraph::Envelope m_sliceScale{"Slice Scale", 0.0f};
    Scenegraph::Envelope m_sliceThickness{"Slice Thickness", 0.0f};
    Scenegraph::Envelope m_cutsVisible{"Cuts Visible", 0.0f};
    HalvenmarkResource::MaterialParameters m_material{false};

    // The compute effect in use: a user's, else (when unset) the built-in
    // one from the next frame on.
    BaseShader* m_effect = nullptr;
    // The uber-shader the wrapper's "Shader" names; the draw takes the
    // material's.
    Shader* m_shader = nullptr;

    D3D11::StructuredBufferLease m_sliceVertices;
    D3D11::IndexBufferLease m_sliceIndices;
    D3D11::StructuredBufferLease m_indexCount;

private:
    D3D11::SharedRef<BaseShader> m_builtInEffect;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<BaseGeometry> m_geometry;
    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    Core::Ref<DisplacementGeometryPostRenderJob> m_postRenderJob;
};

} // namespace Halvenmark::Fwd
