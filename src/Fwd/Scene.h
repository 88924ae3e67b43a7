#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/SceneOptions.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Scene.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
}

namespace Halvenmark::Fwd {

class BaseShader;
class EffectRenderElement;
class RenderContext;
class RenderManager;

// The engine scene of one 3D layer as the render core renders it: the
// frame's motion-blur samples and accumulation passes, each a full run of
// node evaluation, camera set-up, the render traversal and the render
// manager's passes. Every scene shares the one process-wide render manager.
class Scene : public Scenegraph::Scene
{
public:
    // "Composite Blend Mode" values the frame itself acts on.
    static constexpr int32_t kCompositeComposition = 7;
    static constexpr int32_t kCompositeDoNotRender = 9;
    // The order key of the main layer among the frame's layers: first.
    static constexpr float kMainLayerCompositionKey = -1000.0f;

    Scene();
    ~Scene() override;

    // Renders one frame. With renderAll the traversal renders the children
    // of inactive nodes too.
    void RenderScene(RenderContext& ctx, bool renderAll);
    // One accumulated sub-frame into its own targets, handed to the
    // accumulation buffer.
    void RenderMotionBlurFrame(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget);
    // The render manager's pre-render jobs, passes and post-render jobs.
    void RenderFrame(RenderContext& ctx);
    // Releases every job the frame queued.
    void EndFrame(RenderContext& ctx);
    void RefreshExposedResources(RenderContext& ctx);

    void RebuildTransformPaths() override;
    // The node under `screenPosition` (-1..1 on both axes, y up) in the last
    // frame's picking target, or null. The target holds node addresses as
    // the GPU wrote them: only a node of this scene with that address is
    // answered, never an address taken on trust. m_pickResult keeps the
    // record's first word.
    Core::BaseNode* PickAt(const Core::Vector2& screenPosition) override;
    Scenegraph::EditorObjectRenderer* GetEditorObjectRenderer() override
    {
        return m_hostRenderer ? m_hostRenderer : &m_editorObjectRenderer;
    }
    // The authoring host (or a test) may pick and drag gizmos with a
    // renderer of its own; null goes back to the scene's.
    void SetEditorObjectRenderer(Scenegraph::EditorObjectRenderer* renderer) { m_hostRenderer = renderer; }

    // Per-draw callback of the editor-grid element: draws the viewport grid
    // with the scene's editor renderer; the element itself draws nothing.
    static bool DrawEditorGrid(void* scene, EffectRenderElement* element, RenderContext& ctx,
                               RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    // The distinct top-most ancestors of the nodes (first parents followed
    // up), appended to out in first-seen order; their number.
    static int32_t CollectDistinctOwners(Core::Array<Scenegraph::BaseNode*>& out, Scenegraph::BaseNode* const* nodes,
                                         int32_t count);
    // The sub-pixel offset of accumulated sub-frame hash k, within
    // [-range, range]; 0 when the range is not positive.
    static float SubPixelJitter(uint32_t k, float range);
    // The width and height the frame is rendered at, as the device reports
    // its output viewport; 0 without a device.
    static void OutputSize(uint32_t& width, uint32_t& height);
    // Width over height of the frame, or the scene's fixed aspect. An empty
    // output height gives 1: a camera cannot project for a NaN aspect.
    float GetFrameAspect(const RenderContext& ctx) const;

    RenderManager* GetRenderManager() const { return m_renderManager; }
    RenderLayer& GetMainRenderLayer() { return m_mainRenderLayer; }
    // The process-wide render manager, null while no scene exists.
    static RenderManager* GetSharedRenderManager();

    RenderManager* m_renderManager = nullptr;
    // The frame's switches, filled by the layer's root before each frame.
    SceneOptions m_options;
    Scenegraph::Envelope m_backdropEmissiveness{"Backdrop Emissiveness", 0.0f};
    Scenegraph::Envelope m_backdropGlow{"Backdrop Glow", 0.0f};
    Scenegraph::Envelope m_layerAlpha{"Layer Alpha", 1.0f};
    RenderLayer m_mainRenderLayer;
    BaseShader* m_shaderOverride = nullptr;
    BaseShader* m_shadowShaderOverride = nullptr;
    BaseShader* m_raytraceLightingShaderOverride = nullptr;
    D3D11::RenderTarget* m_offscreenRenderTarget = nullptr;
    // The previous frame's picking target, locked in the cache until the
    // next frame starts.
    D3D11::RenderTargetLease m_pickingTarget;

protected:
    // Hands the accumulated sub-frames to the deferred renderer's
    // composition.
    virtual void CompositeAccumulation(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget, int32_t frames);
    // Adds the sub-frame in colourTarget to the accumulation buffer.
    virtual void AccumulateSubFrame(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget,
                                    D3D11::RenderTarget* colourTarget, bool first);

private:
    // One accumulation pass of one sample: passes, evaluation, camera,
    // traversal, PrepareFrame and the draw.
    void RenderAccumulationPass(RenderContext& ctx, bool renderAll, float aspect, float passDelta,
                                D3D11::RenderTarget* accumulationTarget);
    void SetUpManager(RenderContext& ctx, bool renderAll, float passDelta);
    void CreateStandardPasses(RenderContext& ctx);
    void SetUpMainLayer(RenderContext& ctx, bool deferred);
    void EvaluateNodeList(RenderContext& ctx);
    void SetUpCameraAndViews(RenderContext& ctx, float aspect);
    void UpdateCompositionSource();
    void RenderToOffscreenTarget(RenderContext& ctx);
    void AfterPass(RenderContext& ctx);
    // The deferred renderer's current effects, switches and triangle octree
    // for this frame.
    void SetDeferredRendererState();

    EditorObjectRenderer m_editorObjectRenderer;
    Scenegraph::EditorObjectRenderer* m_hostRenderer = nullptr;
};

} // namespace Halvenmark::Fwd
