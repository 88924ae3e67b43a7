#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/CloneHelpers.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// "Convert Geometry To Boxes": a source's visible surface, seen from one
// side, rebuilt every frame on the GPU as one box per covered 8 x 8 tile of
// a 1024 x 1024 view; every box is a clone record the effectors move before
// the boxes are placed and drawn.
class BoxifyGeometryNode : public Scenegraph::Node
{
public:
    static constexpr const char* kEffectName = "BoxifyGeometryShader";
    static constexpr uint32_t kMaterialPrime = 1667;
    static constexpr uint32_t kEffectorPrime = 1753;
    static constexpr uint32_t kTargetSize = 1024;
    static constexpr uint32_t kTiles = 128;
    static constexpr uint32_t kBoxes = kTiles * kTiles;
    static constexpr uint32_t kVerticesPerBox = 8;
    static constexpr uint32_t kIndicesPerBox = 36;
    static constexpr float kFarPlane = 1000.0f;
    static constexpr float kVisibleThreshold = 0.0001f;

    BoxifyGeometryNode();
    ~BoxifyGeometryNode() override;
    BoxifyGeometryNode(const BoxifyGeometryNode&) = delete;
    BoxifyGeometryNode& operator=(const BoxifyGeometryNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Builds this frame's boxes; the previous ones go back first.
    void UpdateBoxes(RenderContext& ctx);
    // The size of one box (the viewing box over 128) and the camera the
    // source is seen from, for the bounds and the axis.
    static void ViewFor(const Core::BoundingBox& bounds, float blockSize, int32_t axis, Core::Vector3& cubeSize,
                        Core::Matrix& camera);

    BaseShader* GetBuiltInEffect() const { return m_builtInEffect.Get(); }
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }

    ObjectNodeInput m_sourceInput{"Source Object", 1};
    Scenegraph::NodeInput m_materialInput{"Material", 1000};
    Scenegraph::NodeInput m_effectorsInput{"Effectors", 1000};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_blockSize{"Block Size", 1.0f};
    int32_t m_axis = 4;
    // The wrapper's "Shader"; null takes the default material uber-shader.
    Shader* m_shader = nullptr;
    HalvenmarkResource::MaterialParameters m_material{false};
    // The wrapper's "Generator Shader"; null takes the built-in effect.
    BaseShader* m_effect = nullptr;

    D3D11::DepthStencilLease m_depthTarget;
    D3D11::StructuredBufferLease m_boxPositions;
    D3D11::StructuredBufferLease m_boxNormals;
    D3D11::StructuredBufferLease m_boxUvs;
    D3D11::StructuredBufferLease m_boxIndices;
    D3D11::StructuredBufferLease m_polygonOffsetCounts;
    D3D11::StructuredBufferLease m_cloneBuffer;

private:
    void ReleaseOutput();

    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    Core::Ref<BaseGeometry> m_geometry;
    Core::Ref<BaseGeometry> m_depthGeometry;
    D3D11::SharedRef<BaseShader> m_builtInEffect;
    CloneHelpers m_cloneHelpers;
};

} // namespace Halvenmark::Fwd
