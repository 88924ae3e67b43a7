#pragma once

#include <cstdint>

#include "FXBase/Document/BaseRootNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Scenegraph/BaseRenderManager.h"

namespace Halvenmark::FwdFX {

// The render settings of a 3D layer as the render core reads them from the
// engine scene's owner each frame.
struct SceneRenderSettings
{
    int32_t deferredRendering = 0;
    int32_t highDynamicRange = 0;
    int32_t ditherHighDynamicRange = 0;
    int32_t antialiasing = 0;
    int32_t linearSpaceLighting = 0;
    int32_t vrOptimisations = 0;
    int32_t compositeBlendMode = 0;
    int32_t outputPremultipliedAlpha = 0;
    int32_t viewLayerAlpha = 0;
};

// The concrete root of a 3D layer: it embeds the engine scene and the render
// context it renders with and runs the scene's frame sample after the
// layer's nodes rendered. Drawing itself is the render core's; here the
// sample runs the traversals on the CPU.
class FwdNodeHierarchy : public FXBase::BaseRootNode
{
public:
    static constexpr const char* kClassId = "D8716FA9-188C-4B31-BF77-BD48D6BF39B0";
    // The aspect of a frame sampled without a render device to size it.
    static constexpr float kDefaultAspect = 1.7777778f;

    FwdNodeHierarchy();
    ~FwdNodeHierarchy() override;

    Scenegraph::Scene* GetRenderScene() override { return &m_scene; }
    Scenegraph::RenderContext* GetRenderContext() override { return &m_renderContext; }
    void Render(const FXBase::RenderContext& context) override;
    void PostRender(const FXBase::RenderContext& context) override;

    // Width over height of the render device's output viewport, which the
    // scene's cameras project for; kDefaultAspect without a device or with
    // an empty viewport.
    static float GetOutputAspect();

    const SceneRenderSettings& GetSettings() const { return m_settings; }
    const SceneRenderSettings& GetSceneSettings() const { return m_sceneSettings; }
    Fwd::Scene& GetScene() { return m_scene; }
    Fwd::RenderContext& GetFwdRenderContext() { return m_renderContext; }

private:
    // Declared before the scene: the scene's root lists the viewport rigs of
    // the root part, which outlive it either way.
    Fwd::Scene m_scene;
    Fwd::RenderContext m_renderContext;
    Scenegraph::BaseRenderManager m_renderManager;
    SceneRenderSettings m_settings;
    // What the scene was last handed.
    SceneRenderSettings m_sceneSettings;
    float m_lastSampleTime = 0.0f;
};

} // namespace Halvenmark::FwdFX
