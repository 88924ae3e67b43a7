#pragma once

#include <cstdint>

#include "FXBase/Document/BaseRootNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Fwd/SceneOptions.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The concrete root of a 3D layer ("Root Node"): it embeds the engine scene
// and the render context the scene renders with. Render copies the animated
// values into the scene; PostRender fills the context and the scene's
// switches from the properties and the frame's request and renders the
// scene's frame.
class FwdNodeHierarchy : public FXBase::BaseRootNode
{
public:
    static constexpr const char* kClassId = "D8716FA9-188C-4B31-BF77-BD48D6BF39B0";
    // The class ids of the resources the shader and target properties take.
    static constexpr const char* kShaderResourceClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kRenderTargetResourceClassId = "E83908A9-ADF4-4A13-A479-927113109A26";

    FwdNodeHierarchy();
    ~FwdNodeHierarchy() override;

    void Render(const FXBase::RenderContext& request) override;
    void PostRender(const FXBase::RenderContext& request) override;
    Scenegraph::Scene* GetRenderScene() override { return &m_scene; }
    // 0.5 for a scene smaller than 5 units, else a tenth of its largest
    // extent, at most 2.
    float GetViewportScale() const override;
    Scenegraph::RenderContext* GetRenderContext() override { return &m_renderContext; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::Scene& GetScene() { return m_scene; }
    Fwd::RenderContext& GetFwdRenderContext() { return m_renderContext; }

    // The editor's picking switch, copied into every scene each frame; off
    // at start, and the player never sets it.
    static bool s_editorPickingEnabled;

    // Driven by no property.
    int32_t m_zPrePass = 0;
    int32_t m_orderIndependentTransparency = 0;

private:
    // The scene's switches for the frame of `request`, from the properties,
    // the document and the editor.
    Fwd::SceneOptions BuildSceneOptions(const FXBase::RenderContext& request) const;

    Fwd::RenderContext m_renderContext;
    Fwd::Scene m_scene;

    int32_t m_deferredRendering = 0;
    int32_t m_highDynamicRange = 0;
    int32_t m_ditherHighDynamicRange = 0;
    int32_t m_antialiasing = 0;
    int32_t m_linearSpaceLighting = 0;
    int32_t m_vrOptimisations = 0;
    int32_t m_compositeBlendMode = 0;
    float m_layerAlpha = 1.0f;
    int32_t m_outputPremultipliedAlpha = 1;
    int32_t m_viewLayerAlpha = 0;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_shadowShader = nullptr;
    FXBase::Resource* m_raytraceLightingShader = nullptr;
    FXBase::Resource* m_offscreenRenderTarget = nullptr;
};

} // namespace Halvenmark::FwdFX
