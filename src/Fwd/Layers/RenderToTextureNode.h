#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class RenderToTextureNode;

// The layer a render-to-texture node's children draw into, and the target
// that keeps the node's texture between frames.
class RenderToTextureRenderLayer : public RenderLayer
{
public:
    explicit RenderToTextureRenderLayer(RenderToTextureNode* node) : m_node(node) {}

    RenderToTextureNode* m_node;
    // From the render-target cache; null until the first copy.
    D3D11::RenderTarget* m_outputTarget = nullptr;
};

// Copies the node's layer into its texture: before the frame's passes in
// early mode, after pass 1 in layer mode.
class RenderToTextureJob : public RenderJob
{
public:
    static constexpr int32_t kEarlyOrder = 2000;
    static constexpr int32_t kLayerOrder = 6001;

    explicit RenderToTextureJob(RenderToTextureNode* node) : m_node(node) {}
    int32_t GetOrder() override { return m_order; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    RenderToTextureNode* m_node;
    int32_t m_order = kEarlyOrder;
};

// Draws the texture over the frame's output after the passes.
class RenderToTexturePreviewJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000;

    explicit RenderToTexturePreviewJob(RenderToTextureNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    RenderToTextureNode* m_node;
};

// Renders the nodes below it, through a camera found among them, into a
// texture of its own size that image inputs read (GetOutputTexture).
// Early mode (the default: early evaluation on, deferred lighting off)
// renders the layer alone before the frame's passes, so nodes drawn later
// in the same frame see this frame's texture; layer mode registers the
// layer like any other and copies it after pass 1. The node can freeze its
// last texture, draw a preview over the output, or step aside entirely
// (pass-through).
class RenderToTextureNode : public Scenegraph::BaseNode, public TextureSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 1483;
    static constexpr uint32_t kMinSize = 4;
    static constexpr uint32_t kMaxSize = 8192;
    // A composition key below every other layer's.
    static constexpr float kCompositionKey = -100000000.0f;
    // Output gamma of the linear-colour copy.
    static constexpr float kOutputGamma = 2.2f;
    static constexpr const char* kShaderName = "RenderToTextureShader";

    RenderToTextureNode();
    ~RenderToTextureNode() override;

    uint32_t GetNodeTypeId() const override { return Core::BaseNode::m_nodeTypeId * m_nodeTypeId; }
    // The output texture, for the surfaces that read the node.
    D3D11::Texture* GetSourceTexture(RenderContext&, bool) override { return GetOutputTexture(); }
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    // Offers only itself: cameras below the node never become the scene's
    // camera, except in pass-through mode.
    void FindActiveCamera(float time, Scenegraph::BaseCameraNode*& best, const void* owner) override;
    // Gives the texture back to the cache.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The texture of the output target, else the fallback texture.
    D3D11::Texture* GetOutputTexture() const;
    D3D11::Texture* GetSecondaryTexture() const { return m_secondaryTexture; }

    // The resolve job's work: copies the layer into the output texture and
    // hands it to the image consumers below.
    void ResolveToTexture(RenderContext& ctx, RenderManager* renderManager);
    // Early mode: passes 0 and 1 for this layer alone. False, with one
    // report, when neither the layer nor the scene has a camera.
    bool RenderForwardPasses(RenderContext& ctx, RenderManager* renderManager);
    void ApplyToSubtree(Scenegraph::BaseNode* node, RenderContext& ctx, RenderManager* renderManager);
    // The preview job's work.
    void DrawPreview(RenderContext& ctx);

    bool IsEarlyMode() const { return m_earlyEvaluation != 0 && m_deferredLightingEnabled == 0; }
    RenderToTextureRenderLayer& GetRenderLayer() { return m_renderLayer; }
    RenderToTextureJob& GetResolveJob() { return *m_resolveJob; }
    RenderToTexturePreviewJob& GetPreviewJob() { return *m_previewJob; }
    BaseShader* GetShader() const { return m_shader.Get(); }

    // The preview's scale: keeps the texture's aspect on the output and
    // fits the quad's unit area.
    static void ComputePreviewScale(uint32_t outputWidth, uint32_t outputHeight, uint32_t textureWidth,
                                    uint32_t textureHeight, float scale[2]);
    static uint32_t ClampSize(uint32_t size);

    LayerLightInputs m_lights;
    RenderToTextureRenderLayer m_renderLayer{this};
    Scenegraph::Envelope m_renderingEnabled{"Rendering Enabled", 1.0f};
    uint32_t m_width = 1024;
    uint32_t m_height = 1024;
    int32_t m_passThrough = 0;
    int32_t m_showTexture = 0;
    int32_t m_showTextureAlpha = 0;
    int32_t m_useMainOutputAspectRatio = 0;
    int32_t m_deferredLightingEnabled = 0;
    int32_t m_useMainOutputEyePosition = 0;
    int32_t m_earlyEvaluation = 1;
    float m_backgroundColour[4] = {};
    // Null while no device exists.
    D3D11::Texture* m_fallbackTexture = nullptr;
    // View times projection of the camera the node last rendered through;
    // perspective mapping nodes project with it.
    Core::Matrix m_lastViewProjection;
    // Not owned: a second image some consumers read.
    D3D11::Texture* m_secondaryTexture = nullptr;

private:
    void RenderPassThrough(Scenegraph::BaseNode* parent, RenderContext& ctx, RenderManager* renderManager);
    void RenderIntoLayer(Scenegraph::BaseNode* parent, RenderContext& ctx, RenderManager* renderManager);
    void WriteLayerSettings(const RenderContext& ctx);
    void QueueResolve(RenderManager& renderManager);
    void UseOwnCamera(Scenegraph::BaseCameraNode& camera, RenderContext& ctx);
    void RenderForwardPass(RenderContext& ctx, RenderManager* renderManager, int32_t passId);
    void DrawLayerViews(RenderContext& ctx, RenderManager* renderManager, int32_t passId,
                        Scenegraph::BaseCameraNode* camera, int32_t viewCount);
    bool PrepareOutputTarget(const D3D11::RenderTarget& source);
    void CopyToOutput(RenderContext& ctx, RenderManager& renderManager, D3D11::RenderTarget& source);
    bool DrawGammaCopy(RenderContext& ctx, D3D11::Texture* source);

    Core::Ref<RenderToTextureJob> m_resolveJob;
    Core::Ref<RenderToTexturePreviewJob> m_previewJob;
    SharedRef<BaseShader> m_shader;
    SharedRef<BaseGeometry> m_quad;
    SharedRef<D3D11::Texture> m_sharedFallback;
    // Set once the missing camera was reported, until one is back.
    bool m_reportedNoCamera = false;
};

} // namespace Halvenmark::Fwd
