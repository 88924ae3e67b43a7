#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Layers/LayerOutputEffect.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class RenderToSurfacesNode;

// The layer the views of a render-to-surfaces node render into.
class RenderToSurfacesRenderLayer : public RenderLayer
{
public:
    RenderToSurfacesNode* m_node = nullptr;
};

// Applies the rendered views to the main layer once the main image exists.
class RenderToSurfacesJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1001;

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    RenderToSurfacesNode* m_node = nullptr;
};

// Projects what its child cameras see onto the surfaces of the scene. The
// children render into a layer of the node's own, one view per camera child
// (up to twelve, four to a row) or six cube faces around the origin; after
// the main pass the main layer's samples take the colours the views project
// onto their world positions. Needs the deferred renderer: the projection
// reads the main layer's G-buffer.
class RenderToSurfacesNode : public Scenegraph::BaseNode
{
public:
    // Shared with render-to-texture nodes, so that image inputs and type
    // queries for it accept both.
    static constexpr uint32_t m_nodeTypeId = 1483;
    static constexpr const char* kShaderName = "RenderToSurfacesShader";
    static constexpr uint32_t kMinSize = 4;
    static constexpr uint32_t kMaxSize = 8192;
    static constexpr int32_t kCubeFaces = 6;

    RenderToSurfacesNode();
    ~RenderToSurfacesNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The job's work after the main pass.
    void ApplyRenderedViews(RenderContext& ctx, RenderManager* renderManager);
    // Re-colours the target layer from the rendered views in `views`.
    void ApplyToLayerSurfaces(RenderContext& ctx, RenderLayer* target, D3D11::RenderTarget* views);
    // The view matrix of cube face 0..5: looking along +x, -x, +y, -y, +z,
    // -z from the origin.
    static Core::Matrix CubeFaceView(int32_t face);

    Scenegraph::NodeInput m_targetSurfaces{"Target Surfaces", Core::kManyLinkInput};
    Scenegraph::NodeInput m_renderedNodes{"Rendered Nodes", Core::kManyLinkInput};
    Scenegraph::NodeInput m_affectingLights{"Affecting Lights", Core::kManyLinkInput};
    Scenegraph::NodeInput m_excludedLights{"Excluded Lights", Core::kManyLinkInput};
    RenderToSurfacesRenderLayer m_renderLayer;
    uint32_t m_width = 1024;
    uint32_t m_height = 1024;
    int32_t m_passThrough = 0;
    int32_t m_use360Camera = 0;
    float m_backgroundColour[4] = {};
    float m_cameraPosition[3] = {};
    Core::Matrix m_view;
    Core::Matrix m_projection;
    float m_nearClip = 0.1f;
    float m_farClip = 1000.0f;
    CameraViewSet m_viewSet;
    // The layer's camera: not part of the scene, never evaluated.
    Scenegraph::CameraNode m_camera;
    Core::Ref<RenderToSurfacesJob> m_surfacesJob;
    BaseShader* m_shaderOverride = nullptr;
    LayerOutputEffect m_effect;

private:
    BaseShader* CurrentShader();
    void RenderPassThrough(Scenegraph::BaseNode* parent, RenderContext& ctx, RenderManager* renderManager);
    void SetUpLayer();
    void RegisterLayer(RenderManager* renderManager);
    void FillCubeViews();
    void FillCameraViews(const RenderContext& ctx);
    void FillLightLists();
    void ApplyCube(RenderContext& ctx, RenderLayer* target, D3D11::RenderTarget* views);
    void ApplyViews(RenderContext& ctx, RenderLayer* target, D3D11::RenderTarget* views);
    // Lets the direct post-process, generator and video-processing children
    // work on the copy of the views; a post effect may put another locked
    // target into the slot.
    void ProcessViews(RenderContext& ctx, D3D11::RenderTarget*& views);
    // Draws the current technique over a new target like the layer's
    // composition buffer, which then replaces it.
    void ReplaceComposition(RenderContext& ctx, RenderLayer* target, const char* technique);

    bool m_reportedTooManyCameras = false;
};

} // namespace Halvenmark::Fwd
