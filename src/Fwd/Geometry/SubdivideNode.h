#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class SubdivideNode;

// The subdivide node's pre-render job: it resolves the linked object's
// geometry; the subdivision it would carry on stays off (its run switch is
// never set).
class SubdivideRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1;

    explicit SubdivideRenderJob(SubdivideNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not owned: the node owns the job.
    SubdivideNode* m_node = nullptr;
};

// A node that takes the geometry of a linked object for a GPU subdivision
// and an optional signed distance field of it. Only its shell is active: it
// queues its job once a frame, the job resolves the object's geometry, and
// the node keeps its settings; it generates no geometry and draws nothing.
class SubdivideNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2351;
    static constexpr uint32_t kMaterialNodeType = 1667;

    SubdivideNode();
    ~SubdivideNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // A new distance field of the linked geometry when animated or missing,
    // inside the "Bounds Override" node's world matrix when one is linked.
    virtual void RebuildDistanceField(RenderContext& ctx);

    // The job's work: the linked geometry resolved with its deformation.
    void RunJob(RenderContext& ctx);
    // The shader in use, else the shared "SubdivideShader".
    BaseShader* GetShader() const;
    SubdivideRenderJob* GetJob() const { return m_renderJob.Get(); }
    bool HasDistanceField() const { return !m_distanceField.IsEmpty(); }
    const ObjectDistanceField& GetDistanceField() const { return m_distanceField; }
    // The material block the generated geometry draws with: the first
    // "Material" link that is a material node active now, a multi-material
    // select node's active material (its blend set up in the context), else
    // the node's own block; its linked textures resolved and its surface
    // filled into the context.
    HalvenmarkResource::MaterialParameters& ChooseMaterial(RenderContext& ctx);

    ObjectNodeInput m_objectNode{"Object Node", 1};
    Scenegraph::NodeInput m_material{"Material", 1000};
    Scenegraph::NodeInput m_boundsOverride{"Bounds Override", 1};
    Scenegraph::Envelope m_distanceOffset{"Distance Offset", 0.0f};
    Scenegraph::Envelope m_shellThickness{"Shell Thickness", 0.05f};
    // Read as the visibility of the generated geometry.
    Scenegraph::Envelope m_visibility{"", 0.0f};

    int32_t m_fieldWidth = 64;
    int32_t m_fieldHeight = 64;
    int32_t m_fieldDepth = 64;
    int32_t m_fillMode = 0;
    int32_t m_animateField = 0;
    int32_t m_generateUvs = 0;
    int32_t m_generateColours = 0;
    // Nothing sets it: the subdivision passes never run.
    int32_t m_runSubdivision = 0;
    // The shader the document chose; null takes "SubdivideShader".
    BaseShader* m_shader = nullptr;
    int32_t m_resolvedCount = 0;

    // The material and line settings of the generated geometry.
    HalvenmarkResource::MaterialParameters m_materialParameters{false};
    HalvenmarkResource::LineParameters m_lineParameters;

    // The buffers the subdivision would fill; nothing fills them while its
    // run switch stays off, so the node draws nothing.
    struct GeneratedBuffers
    {
        Core::Ref<D3D11::StructuredBuffer> m_positions;
        Core::Ref<D3D11::StructuredBuffer> m_previousPositions;
        Core::Ref<D3D11::StructuredBuffer> m_streams[2];
        Core::Ref<D3D11::StructuredBuffer> m_colours;
        Core::Ref<D3D11::StructuredBuffer> m_triangleIndices;
        Core::Ref<D3D11::StructuredBuffer> m_vertexTriangleCounts;
        Core::Ref<D3D11::StructuredBuffer> m_vertexTriangleLists;
        Core::Ref<D3D11::StructuredBuffer> m_connectedVertices;
        Core::Ref<D3D11::StructuredBuffer> m_counts[2];
        Core::Ref<D3D11::StructuredBuffer> m_indirectArguments[3];
    };
    GeneratedBuffers m_generated;
    // The drawable over the generated buffers; none is made yet.
    Core::Ref<BaseGeometry> m_geometry;
    // The deform context of the last draw.
    ObjectDeformContext m_savedDeformContext;
    BoundingBoxRenderer m_boundingBoxRenderer;
    ObjectDistanceFieldGenerator m_fieldGenerator;

private:
    // The generated geometry as one material render element.
    void DrawGeneratedGeometry(RenderContext& ctx, RenderManager* manager);

    SharedRef<BaseShader> m_sharedShader;
    Core::Ref<SubdivideRenderJob> m_renderJob;
    ObjectDistanceField m_distanceField;
    // Taken by the first draw.
    std::unique_ptr<DefaultShaderInstance> m_materialShader;
};

} // namespace Halvenmark::Fwd
