#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// A camera's focus, as the depth-of-field shaders take it.
struct CameraFocusParameters
{
    float m_focalPlaneDistance = 0.0f;
    float m_focalRange = 0.0f;
    // Always a fixed share of the focal range.
    float m_inFocusRange = 0.0f;
    float m_bluriness = 0.0f;
};

// Base of every camera: its place in the camera search, its view and
// projection with last frame's copies for motion vectors, the objects it
// includes or excludes, and the hooks the render manager calls around each
// camera pass. Concrete cameras build the matrices.
class BaseCameraNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 5;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void ConsiderAsCamera(float time, BaseCameraNode*& best, const void* owner) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The time argument is for cameras whose focus depends on it.
    virtual CameraFocusParameters GetFocusParameters(float time);
    virtual void BuildProjection(float aspect);
    virtual int32_t GetViewCount() { return 1; }
    virtual bool UsesViewportAspect() { return true; }
    virtual void BeginView(RenderContext& ctx, int32_t viewIndex, int32_t flag);
    virtual void EndView(RenderContext& ctx, int32_t viewIndex, int32_t flag);
    virtual void EndViews(RenderContext& ctx, int32_t flag);
    virtual void ResolveOutput(RenderContext& ctx, int32_t flag);
    virtual float GetNearClip() { return 0.1f; }
    virtual float GetFarClip() { return 1000.0f; }
    virtual void SetUpViews(RenderContext& ctx);
    virtual float GetPriority() { return 0.0f; }
    virtual bool IsOrthographic() { return false; }
    virtual bool IsHeadMounted() { return false; }
    // Stores the offset and moves the projection by it; offsets add up until
    // the projection is rebuilt.
    virtual void SetProjectionOffset(const Core::Vector3& offset);
    // The camera's position offset under the name the jitter of temporal
    // antialiasing calls: stored, and the projection moved by it.
    void SetPosition(float x, float y, float z) { SetProjectionOffset(Core::Vector3(x, y, z)); }
    // With "Included Objects" connected, only those; otherwise all but the
    // "Excluded Objects".
    virtual bool IsNodeVisible(const Core::BaseNode* node);
    // The same for one view of a camera that renders several; the views of
    // one camera see the same nodes unless a camera says otherwise.
    virtual bool IsNodeVisible(const Core::BaseNode* node, int32_t /*viewIndex*/) { return IsNodeVisible(node); }

    NodeInput m_includedObjects{"Included Objects", Core::kManyLinkInput};
    NodeInput m_excludedObjects{"Excluded Objects", Core::kManyLinkInput};
    Core::Matrix m_view;
    Core::Matrix m_previousView;
    Core::Matrix m_projection;
    Core::Matrix m_previousProjection;
    Core::Vector3 m_projectionOffset;
    // Never wins the camera search.
    int32_t m_excludeFromSearch = 0;
    // Competes only in searches made for this owner.
    const void* m_owner = nullptr;
    // The display head the camera is meant for; the per-frame search looks
    // for head 0 only, so another head's camera is used only as the scene's
    // default camera.
    int32_t m_displayHeadIndex = 0;
    // Created by a concrete camera when it first draws its gizmo.
    Core::Ref<Core::RefCounter> m_gizmoGeometry;
    // What the camera gizmos draw with; made at the first gizmo drawn.
    std::unique_ptr<EditorObjectRenderer> m_editorRenderer;

protected:
    // Takes the view and projection when both are finite and the camera
    // found its lens usable; otherwise keeps the last good ones and reports
    // the first time. Answers whether they were taken.
    bool TakeFiniteMatrices(const Core::Matrix& view, const Core::Matrix& projection, bool lensUsable = true);

private:
    bool m_reportedNonFinite = false;
};

} // namespace Halvenmark::Scenegraph
