#include "FwdFX/FwdNodeHierarchy.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "FXBase/Document/RenderContext.h"

namespace Halvenmark::FwdFX {

FwdNodeHierarchy::FwdNodeHierarchy()
{
    constexpr const char* kAttributes = "Attributes";
    AddIntProperty(kAttributes, "Deferred Rendering", "0", &m_settings.deferredRendering);
    AddIntProperty(kAttributes, "High Dynamic Range", "0", &m_settings.highDynamicRange);
    AddIntProperty(kAttributes, "Dither High Dynamic Range", "0", &m_settings.ditherHighDynamicRange);
    AddIntProperty(kAttributes, "Antialiasing", "0", &m_settings.antialiasing);
    AddIntProperty(kAttributes, "Linear-Space Lighting", "0", &m_settings.linearSpaceLighting);
    AddIntProperty(kAttributes, "VR Optimisations", "0", &m_settings.vrOptimisations);
    AddIntProperty(kAttributes, "Composite Blend Mode", "0", &m_settings.compositeBlendMode);
    AddIntProperty(kAttributes, "Output Premultiplied Alpha", "0", &m_settings.outputPremultipliedAlpha);
    AddIntProperty(kAttributes, "View Layer Alpha", "0", &m_settings.viewLayerAlpha);
    FXBase::EffectClassInfo info;
    info.classId = kClassId;
    info.name = "3D Scene";
    info.nodeShape = 1;
    SetClassInfo(info);
}

FwdNodeHierarchy::~FwdNodeHierarchy()
{
    // The viewport rigs hang below the scene root; unhook them before the
    // members go.
    m_scene.m_root.ClearChildren();
    m_scene.ClearNodes();
}

float FwdNodeHierarchy::GetOutputAspect()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
        return kDefaultAspect;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    return width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : kDefaultAspect;
}

void FwdNodeHierarchy::Render(const FXBase::RenderContext& context)
{
    BaseRootNode::Render(context);
    m_sceneSettings = m_settings;
    m_scene.m_drawGrid = s_drawViewportGrid ? 1 : 0;
}

void FwdNodeHierarchy::PostRender(const FXBase::RenderContext& context)
{
    const float seconds = static_cast<float>(context.time * 0.01);
    m_renderContext.ResetBase();
    m_renderContext.m_prevTime = m_lastSampleTime;
    m_renderContext.m_time = seconds;
    m_renderContext.m_timeStep = seconds - m_lastSampleTime;
    m_renderContext.m_sceneTime = seconds;
    m_scene.RenderScene(m_renderContext, &m_renderManager,
                        m_scene.m_useFixedAspect ? m_scene.m_fixedAspect : GetOutputAspect());
    m_lastSampleTime = seconds;
    BaseRootNode::PostRender(context);
}

} // namespace Halvenmark::FwdFX
