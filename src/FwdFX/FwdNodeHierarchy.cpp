/*
 * Turns the root properties of a 3D layer and a frame request into one rendered scene frame.
 * Render copies the glow, layer alpha, shader overrides and offscreen target into the embedded
 * scene; PostRender then fills the context, builds the scene's switches and renders. Both work on
 * the same scene, so PostRender draws with the overrides of the latest Render. The current camera
 * index decides whether the frame is an axis-aligned editor view, which gets its own grid and view
 * settings.
 */
#include "FwdFX/FwdNodeHierarchy.h"

#include <algorithm>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

bool FwdNodeHierarchy::s_editorPickingEnabled = false;

namespace {

using WrapperQueries::kAttributes;

// The top bit of the request's view mode is a flag of its own and the lower 31 bits are the mode
// number: 0x80000002 means flag set, mode 2.
constexpr uint32_t kViewModeFlagBit = 0x80000000u;
// "Current Camera" values of the three axis-aligned editor views.
constexpr int32_t kEditorViewFirst = 1;
constexpr int32_t kEditorViewLast = 3;

} // namespace

FwdNodeHierarchy::FwdNodeHierarchy()
{
    AddIntProperty(kAttributes, "Deferred Rendering", "0", &m_deferredRendering);
    AddIntProperty(kAttributes, "High Dynamic Range", "0", &m_highDynamicRange);
    AddIntProperty(kAttributes, "Dither High Dynamic Range", "0", &m_ditherHighDynamicRange);
    AddIntProperty(kAttributes, "Antialiasing", "0", &m_antialiasing);
    AddIntProperty(kAttributes, "Linear-Space Lighting", "0", &m_linearSpaceLighting);
    AddIntProperty(kAttributes, "VR Optimisations", "0", &m_vrOptimisations);
    AddIntProperty(kAttributes, "Composite Blend Mode", "0", &m_compositeBlendMode);
    AddFloatProperty(kAttributes, "Layer Alpha", "1", &m_layerAlpha);
    AddIntProperty(kAttributes, "Output Premultiplied Alpha", "1", &m_outputPremultipliedAlpha);
    AddIntProperty(kAttributes, "View Layer Alpha", "0", &m_viewLayerAlpha);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Shadow Shader", "0", &m_shadowShader);
    AddResourceProperty(kAttributes, "Raytrace Lighting Shader", "0", &m_raytraceLightingShader);
    AddResourceProperty(kAttributes, "Offscreen Render Target", "0", &m_offscreenRenderTarget);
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

void FwdNodeHierarchy::Render(const FXBase::RenderContext& request)
{
    BaseRootNode::Render(request);
    // PostRender does not set these values again, so a change to one of the properties reaches the
    // picture through this method alone.
    m_scene.m_backdropGlow.SetValue(GetBackdropGlow());
    m_scene.m_layerAlpha.SetValue(m_layerAlpha);
    m_scene.m_shaderOverride = ShaderInstanceOf(m_shader);
    m_scene.m_shadowShaderOverride = ShaderInstanceOf(m_shadowShader);
    m_scene.m_raytraceLightingShaderOverride = ShaderInstanceOf(m_raytraceLightingShader);
    m_scene.m_offscreenRenderTarget = RenderTargetOf(m_offscreenRenderTarget);
}

void FwdNodeHierarchy::PostRender(const FXBase::RenderContext& request)
{
    Fwd::RenderContext& ctx = m_renderContext;
    Fwd::Scene& scene = m_scene;
    // 1, 2. Times in seconds.
    ctx.Reset();
    // The request counts both times in hundredths of a second, so 250 becomes 2.5. The step two
    // lines below is copied without scaling.
    ctx.m_secondTime = static_cast<float>(request.documentTime * 0.01);
    ctx.m_time = static_cast<float>(request.time * 0.01);
    ctx.m_timeStep = static_cast<float>(request.deltaTime);
    // The previous time lies a fixed thirtieth of a second back, whatever the frame's real step
    // was: 2.0 gives about 1.967, and time 0 gives a negative value.
    ctx.m_prevTime = ctx.m_time - 0.033333335f;
    // 3.
    ctx.m_accumulate = request.accumulate;
    ctx.m_shutter = static_cast<float>(request.shutter);
    // The counts are raised to at least 0 before the cast, since -1 would otherwise turn into
    // 4294967295 passes.
    ctx.m_accumulationPasses = static_cast<uint32_t>(std::max(request.accumulationPasses, 0));
    ctx.m_motionBlurSamples = static_cast<uint32_t>(std::max(request.motionBlurSamples, 0));
    ctx.m_requestValue = request.requestValue;
    ctx.m_requestFlag = request.requestFlag ? 1 : 0;
    // 4.
    Fwd::Scene::OutputSize(ctx.m_outputWidth, ctx.m_outputHeight);
    // Counts calls of PostRender, so warm-up frames advance it too.
    ++ctx.m_frameCounter;
    ctx.m_vrOptimisations = m_vrOptimisations;
    // 5 - 7.
    scene.m_options = BuildSceneOptions(request);
    // The grid switches are the scene graph's own scene's, beside the
    // options: the editor's grid drawing reads them there.
    const int32_t camera = GetCurrentCameraIndex();
    // Editor view 1 gets grid mode 0 and view 2 gets mode 2; view 3 shares mode 1 with all the
    // other cameras.
    scene.m_gridMode = camera == 1 ? 0 : camera == 2 ? 2 : 1;
    scene.m_drawGrid = s_drawViewportGrid ? 1 : 0;
    // 8.
    if (request.warmUp)
    {
        // A warm-up frame refreshes the exposed resources before it renders, and tells RenderScene
        // so through its second argument.
        scene.RefreshExposedResources(ctx);
        scene.RenderScene(ctx, true);
    }
    else
        scene.RenderScene(ctx, false);
    // 9.
    BaseRootNode::PostRender(request);
    // The scene's frame ends after the base's PostRender, so whatever the base does there still
    // falls inside it.
    scene.EndFrame(ctx);
    // 10.
    request.activeCamera = ctx.m_camera;
}

// Builds a copy and leaves the scene alone; PostRender assigns the result. That result is also the
// starting point of the next frame, so a switch that is not assigned here carries over from frame
// to frame.
Fwd::SceneOptions FwdNodeHierarchy::BuildSceneOptions(const FXBase::RenderContext& request) const
{
    // What no property drives (the ray-traced lighting switch, the view
    // mode in an editor view) keeps the value the scene has.
    Fwd::SceneOptions options = m_scene.m_options;
    // 5.
    options.m_clearEnabled = IsClearScreenEnabled();
    options.m_clearColour = GetBackgroundColour();
    options.m_deferredRendering = m_deferredRendering != 0;
    options.m_antialiasing = m_antialiasing != 0;
    options.m_linearSpaceLighting = m_linearSpaceLighting != 0;
    options.m_postClearAlpha = false;
    options.m_pickingEnabled = s_editorPickingEnabled;
    options.m_highDynamicRange = m_highDynamicRange != 0;
    options.m_ditherHighDynamicRange = m_ditherHighDynamicRange != 0;
    options.m_zPrePass = m_zPrePass != 0;
    options.m_orderIndependentTransparency = m_orderIndependentTransparency != 0;
    options.m_compositeBlendMode = m_compositeBlendMode;
    options.m_viewLayerAlpha = m_viewLayerAlpha != 0;
    options.m_vrOptimisations = m_vrOptimisations != 0;
    options.m_outputPremultipliedAlpha = m_outputPremultipliedAlpha != 0;
    const FXBase::Document* document = GetDocument();
    // Without a document the switch is off.
    options.m_selectLayersSeparately = document && document->GetSettings().m_selectLayersSeparately;
    // 6. The axis-aligned editor views show the scene's buffers as they
    // are: no post-processing, no view mode.
    const int32_t camera = GetCurrentCameraIndex();
    // The flag is taken over in the editor views as well; the mode number below is not.
    options.m_viewModeFlag = (request.viewMode & kViewModeFlagBit) != 0;
    if (camera >= kEditorViewFirst && camera <= kEditorViewLast)
    {
        options.m_postProcessingEnabled = false;
        options.m_standardView = false;
    }
    else
    {
        options.m_standardView = true;
        options.m_viewMode = static_cast<int32_t>(request.viewMode & ~kViewModeFlagBit);
        // Post-processing runs in mode 0 alone. A request of 0x80000000 sets the flag, leaves mode
        // 0 and keeps post-processing on, while a request of 3 turns it off.
        options.m_postProcessingEnabled = options.m_viewMode == 0;
    }
    return options;
}

float FwdNodeHierarchy::GetViewportScale() const
{
    const Core::BoundingBox& box = m_scene.m_root.m_storedBounds;
    // The 0 in the list catches a box whose maximum lies below its minimum on all axes: it counts
    // as having no size and gets the smallest scale.
    const float extent = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z, 0.0f});
    if (extent < 5.0f)
        return 0.5f;
    return std::min(extent, 20.0f) * 0.1f;
}

bool FwdNodeHierarchy::QueryProperty(FXBase::PropertyQuery& query)
{
    const FXBase::Property* property = query.m_property;
    if (property)
    {
        const std::string& name = property->GetName();
        switch (query.m_kind)
        {
        case FXBase::kQueryResourceClasses:
            if (name == "Shader" || name == "Shadow Shader" || name == "Raytrace Lighting Shader")
            {
                query.m_resourceClassIds.push_back(kShaderResourceClassId);
                return true;
            }
            if (name == "Offscreen Render Target")
            {
                query.m_resourceClassIds.push_back(kRenderTargetResourceClassId);
                return true;
            }
            break;
        case FXBase::kQueryExposable:
            if (name == "Layer Alpha")
            {
                // The answer is a firm no for this property; returning true keeps the base from
                // giving another one.
                query.m_kind15Flag = false;
                return true;
            }
            break;
        case FXBase::kQueryFlag12:
            if (name == "Dither High Dynamic Range")
            {
                // The answer follows the current "High Dynamic Range" value, so it changes when
                // that property is switched.
                query.m_kind12Flag = m_highDynamicRange != 0;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return BaseRootNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
