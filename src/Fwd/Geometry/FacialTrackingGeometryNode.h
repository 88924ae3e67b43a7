#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Geometry/DeformedGeometryNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class FacialTrackingGeometryNode;
class ObjectDeformerCleanupJob;

// The face mesh's pre-render job: the connected tracker's landmarks of the
// frame into the mesh before the passes draw it.
class FacialTrackingGeometryRenderJob : public RenderJob
{
public:
    explicit FacialTrackingGeometryRenderJob(FacialTrackingGeometryNode* node) : m_node(node) {}

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not owned: the node owns the job and clears this when it goes.
    FacialTrackingGeometryNode* m_node = nullptr;
};

// A tracked face as a flat mesh: the 68 landmarks of a face tracker, in
// its normalised image coordinates, joined by a fixed triangulation and a
// fixed outline. It renders as an object (material, lines, child
// deformers), exports as a Wavefront OBJ file, and draws the tracker's mask
// of the face region from its video frame.
class FacialTrackingGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1999;
    static constexpr uint32_t kFaceTrackerPrime = 2141;
    static constexpr uint32_t kMaterialNodeType = 1667;
    static constexpr uint32_t kMultiMaterialSelectType = 1871;
    static constexpr const char* kShaderName = "FaceGeometryShader";
    static constexpr uint32_t kLandmarkCount = 68;
    static constexpr uint32_t kTriangleCount = 107;
    static constexpr uint32_t kOutlineCount = 64;
    static constexpr float kVisibleThreshold = 0.0001f;
    static constexpr float kLinesVisibleThreshold = 0.001f;

    using Landmarks = std::array<Core::Vector2, kLandmarkCount>;

    static const std::array<uint32_t, 3 * kTriangleCount>& Triangles();
    static const std::array<uint32_t, 2 * kOutlineCount>& Outline();

    FacialTrackingGeometryNode();
    ~FacialTrackingGeometryNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The outline geometry's bounds as a box; nothing before it exists.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The landmarks stay: a reset has nothing of the face to forget.
    void ResetState() override;
    void RunDeformerPass(RenderContext& ctx) override;

    // Takes the landmarks into the mesh, making its buffers on first use.
    // Nothing happens without a face effect (the chosen one, else the
    // built-in one); false then, or when the buffers cannot be made.
    bool UpdateLandmarks(const Landmarks& landmarks);
    // The tracker's mask: the face mesh in image coordinates showing the
    // texture blended from white, or white without one. Needs the face
    // effect with its "RenderMask" technique and the mesh; false without.
    bool RenderMask(RenderContext& ctx, D3D11::Texture* texture);
    // Writes the outline of the last landmarks received as a Wavefront OBJ
    // file; false, with nothing under the name, when it cannot be written.
    bool ExportOBJ(const std::string& path) const;
    // The OBJ text ExportOBJ writes.
    std::string BuildOBJ() const;
    // The outline geometry's bounds, else -1..1 on every axis.
    void GetGeneratedBounds(float (&bounds)[6]) const;

    BaseShader* GetFaceEffect();
    Shader* GetMaterialShader();
    const Landmarks& GetLandmarks() const { return m_landmarks; }
    FacialTrackingGeometryRenderJob* GetJob() const { return m_renderJob.Get(); }
    BaseGeometry* GetFaceGeometry() const { return m_faceGeometry.Get(); }
    BaseGeometry* GetOutlineGeometry() const { return m_outlineGeometry.Get(); }
    D3D11::StructuredBuffer* GetPositions() const { return m_positions.Get(); }
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }

    Scenegraph::NodeInput m_faceTrackerSource{"Face Tracker Source", 1000};
    Scenegraph::NodeInput m_material{"Material", 1000};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    HalvenmarkResource::LineParameters m_lineParameters;
    HalvenmarkResource::MaterialParameters m_materialBlock{false};
    int32_t m_showPolygons = 1;
    // The "Generator Shader" resource's effect (not owned); null takes the
    // built-in one.
    BaseShader* m_faceEffect = nullptr;

private:
    bool CreateBuffers();
    void WritePositions();
    void PublishGeometryBuffers();
    void FillDeformContext(RenderContext& ctx, RenderManager* manager);
    void AddPolygons(RenderContext& ctx, RenderManager& manager, Shader& shader);
    void AddLines(RenderContext& ctx, RenderManager& manager, Shader& shader);

    Landmarks m_landmarks{};
    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    SharedRef<BaseShader> m_sharedEffect;
    Core::Ref<FacialTrackingGeometryRenderJob> m_renderJob;
    Core::Ref<ObjectDeformerCleanupJob> m_cleanupJob;
    Core::Ref<BaseGeometry> m_faceGeometry;
    Core::Ref<BaseGeometry> m_outlineGeometry;
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_normals;
    Core::Ref<D3D11::StructuredBuffer> m_uvs;
    Core::Ref<D3D11::StructuredBuffer> m_colours;
    Core::Ref<D3D11::StructuredBuffer> m_wingedEdges;
    Core::Ref<D3D11::StructuredBuffer> m_counts[3];
    Core::Ref<D3D11::IndexBuffer> m_lineIndices;
    Core::Ref<D3D11::IndexBuffer> m_triangleIndices;
    // The triangles again, as the buffer geometry inputs read.
    Core::Ref<D3D11::StructuredBuffer> m_triangleList;
    BoundingBoxRenderer m_boundingBoxRenderer;
};

} // namespace Halvenmark::Fwd
