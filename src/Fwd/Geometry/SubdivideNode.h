#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/ObjectNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Envelope.h"
#include "Scenegraph/Node.h"
#include "Scenegraph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;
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
    // A new distance field of the linked geometry when animated or missing;
    // no generator builds one here, so the node keeps none.
    virtual void RebuildDistanceField(RenderContext& ctx);

    // The job's work: the linked geometry resolved with its deformation.
    void RunJob(RenderContext& ctx);
    // The shader in use, else the shared "SubdivideShader".
    BaseShader* GetShader() const;
    SubdivideRenderJob* GetJob() const { return m_renderJob.Get(); }
    bool HasDistanceField() const { return m_hasDistanceField; }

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

private:
    Core::Ref<BaseShader> m_sharedShader;
    Core::Ref<SubdivideRenderJob> m_renderJob;
    bool m_hasDistanceField = false;
};

} // namespace Halvenmark::Fwd
