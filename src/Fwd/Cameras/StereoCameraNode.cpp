/*
 * Gives a camera two eyes and later composes their images into one output. SetUpViews fills the
 * context's view set with a transform per eye and the camera's one projection, laid out side by
 * side. After the scene has been rendered, ResolveOutput reads the view set kept by the layer,
 * asks CompositionFor for the technique and UV values of the output mode, and draws the layer's
 * composition buffer into a fresh target. Eye 0 is the left and eye 1 the right throughout, so
 * both halves of the work must keep that order.
 */
#include "Fwd/Cameras/StereoCameraNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Cameras/CameraGizmo.h"
#include "Fwd/Cameras/CameraResolve.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kStereoCameraShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectName = "StereoCameraShader";
// Linear colour is turned into display colour with this power.
constexpr float kLinearToGammaPower = 0.45454544f;

constexpr const char* kStereoObjectsKey = "StereoCameraNode/sharedStereoObjects";

void SetVector(BaseShader* shader, const char* semantic, float x, float y)
{
    // A semantic the effect does not have is skipped, so one set of calls serves all its
    // techniques.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
        param->Set(Core::Vector2(x, y));
}

void SetColour(BaseShader* shader, const char* semantic, const Core::Vector4& value)
{
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
        param->Set(value);
}

} // namespace

StereoCameraNode::StereoCameraNode()
    : m_drawObjects(kStereoObjectsKey, kEffectName, EmbeddedEffectText::kStereoCameraShaderSource,
                    CameraEyeResolve::Geometry::kQuad)
{
}

StereoCameraNode::~StereoCameraNode() = default;

void StereoCameraNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    RenderStereoCameraGizmo(*this, ctx);
}

int32_t StereoCameraNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::CameraNode::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_interoccularDistance);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_convergenceDistance);
    return count;
}

// Finds the angle by which each eye turns inwards so that both look at the point straight ahead at
// the convergence distance. For h = 0.03 and c = 3 it is about 0.01 radians; with c = 0 and a
// positive h it is a quarter turn. The distance enters only as a square, so its sign has no
// effect.
float StereoCameraNode::EyeTurn(float halfInterocular, float convergence)
{
    const double h = halfInterocular;
    const double c = convergence;
    const double length = std::sqrt(h * h + c * c);
    // Both zero: the eyes coincide with the camera and need no turn.
    if (!(length > 0.0))
        return 0.0f;
    // Rounding could push the quotient just past 1, where acos has no result.
    const double cosine = std::clamp(h / length, -1.0, 1.0);
    return static_cast<float>(std::numbers::pi / 2.0 - std::acos(cosine));
}

// Builds the step from camera space to eye space. With h = 1 and a convergence distance of 1 the
// turn is 45 degrees; for the left eye the point (0, 0, 1) moves to (1, 0, 1) and turns to about
// (0, 0, 1.414), straight ahead of that eye.
Core::Matrix StereoCameraNode::EyeTransform(int32_t eye, float halfInterocular, float turn)
{
    const float side = eye == 0 ? -1.0f : 1.0f;
    // The eyes turn by the same amount in opposite directions, so their lines of sight cross in
    // front of the camera.
    const float angle = eye == 0 ? turn : -turn;
    // Points are first moved so that the eye is the origin, then turned
    // back by the eye's own turn (the transpose of its rotation).
    Core::Matrix toEye;
    toEye.SetTranslation(-side * halfInterocular, 0.0f, 0.0f);
    const float c = std::cos(angle), s = std::sin(angle);
    Core::Matrix unturn;
    unturn.m[0][0] = c;
    unturn.m[0][2] = s;
    unturn.m[2][0] = -s;
    unturn.m[2][2] = c;
    return toEye * unturn;
}

void StereoCameraNode::FillViews(CameraViewSet& views, uint32_t width, uint32_t height,
                                 const Core::Vector3& cameraPosition)
{
    // The envelope holds the full distance between the eyes, and each sits half of it from the
    // camera: 0.06 puts them at -0.03 and 0.03.
    const float h = 0.5f * m_interoccularDistance.m_currentValue;
    const float turn = EyeTurn(h, m_convergenceDistance.m_currentValue);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        const Core::Matrix transform = EyeTransform(eye, h, turn);
        views.m_views[eye] = transform;
        views.m_inverseViews[eye].Invert(transform, true);
        // Both eyes use the camera's projection unchanged; their convergence comes from the turn
        // alone.
        views.m_projections[eye] = m_projection;
        views.m_previousProjections[eye] = m_previousProjection;
        views.m_viewProjections[eye] = transform * m_projection;
        CameraEyeResolve::SetSideBySideEye(views, eye, static_cast<float>(width), static_cast<float>(height),
                                           cameraPosition, GetNearClip(), GetFarClip());
    }
    // Needs both eyes filled in, so it stays after the loop.
    CameraEyeResolve::FinishSideBySideViews(views, width, height);
}

void StereoCameraNode::SetUpViews(Scenegraph::RenderContext& sceneCtx)
{
    // The render core passes its own context.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    uint32_t width = ctx.m_outputWidth, height = ctx.m_outputHeight;
    RenderServices* services = ctx.Services();
    // Only the missing side is taken from the viewport: a width of 1920 with a height of 0 keeps
    // 1920 and takes the viewport's height. Without services a zero is passed on.
    if ((width == 0 || height == 0) && services)
    {
        uint32_t x = 0, y = 0, viewportWidth = 0, viewportHeight = 0;
        services->Device().GetViewport(x, y, viewportWidth, viewportHeight);
        width = width ? width : viewportWidth;
        height = height ? height : viewportHeight;
    }
    FillViews(ctx.m_cameraViewSet, width, height, ctx.m_cameraPosition);
}

bool StereoCameraNode::CompositionFor(int32_t mode, float view0Width, float view0Height, float viewWidth,
                                      float viewHeight, Composition& out)
{
    // Reset first, so that an unknown mode leaves no values from an earlier call behind.
    out = Composition();
    switch (mode)
    {
    case kSideBySide:
        out.technique = "CopyTarget";
        // The image is two tiles wide, so a view that fills its 1920 pixel tile spans 1920 / 3840
        // = 0.5 of it, and the second eye starts at that same 0.5.
        out.uvScale[0] = view0Width / (2.0f * viewWidth);
        out.uvScale[1] = view0Height / viewHeight;
        out.uvOffset[1][0] = out.uvScale[0];
        out.draws = 2;
        return true;
    case kViewLeft:
    case kViewRight:
        out.technique = "CopyTarget";
        // The right eye's image begins halfway across the texture, the left eye's at its edge.
        out.uvOffset[0][0] = mode == kViewRight ? 0.5f : 0.0f;
        return true;
    case kAnaglyph:
    case kCheckerboard:
        out.technique = mode == kAnaglyph ? "OutputAnaglyphStereo" : "OutputCheckerboard";
        out.uvOffset[0][0] = 0.5f;
        return true;
    // The caller still puts out its cleared target and reports the mode number.
    default:
        return false;
    }
}

void StereoCameraNode::ResolveOutput(Scenegraph::RenderContext& sceneCtx, int32_t)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    const auto [shader, quad, layer] = m_drawObjects.GatherResolveInputs(ctx, m_shader);
    if (!shader || !quad || !layer)
        return;
    D3D11::RenderTarget* input = layer->m_compositionBuffer;
    // Taken from the layer because these are the sizes its image was rendered with.
    const CameraViewSet& views = layer->m_viewSet;
    const float viewWidth = static_cast<float>(views.m_tileWidth);
    const float viewHeight = static_cast<float>(views.m_tileHeight);
    // A multisampled image cannot be sampled as a plain texture, and a layer
    // that did not render these views has nothing to compose.
    if (!input || !input->m_texture || DeferredOutputSteps::SampleCount(input) != 1 || !(viewWidth > 0.0f) ||
        !(viewHeight > 0.0f))
        return;

    RenderManager* renderManager = ctx.m_renderManager;
    // The conversion is due only under linear lighting and while no earlier step has done it;
    // converting twice would make the picture too bright.
    const bool applyGamma =
        renderManager && renderManager->m_linearSpaceLighting && renderManager->m_gammaConversionPending;
    D3D11::RenderTarget* output = CameraEyeResolve::TakeClearedOutput(ctx, input);
    if (!output)
        return;

    Composition composition;
    bool drawn = false;
    // The cast to an integer drops any fraction, so 960.7 counts as 960.
    const float view0Width = static_cast<float>(static_cast<uint32_t>(views.m_viewports[0].m_width));
    const float view0Height = static_cast<float>(static_cast<uint32_t>(views.m_viewports[0].m_height));
    // The target is pushed only for a known mode, which keeps the push matched with the pop inside
    // this block.
    if (CompositionFor(m_outputMode, view0Width, view0Height, viewWidth, viewHeight, composition) &&
        DeferredOutputSteps::PushTarget(output))
    {
        SetTexture(*shader, "INPUTTARGET", input->m_texture.Get());
        // A power of 1 leaves colours as they are; otherwise a linear 0.5 becomes about 0.73.
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("GAMMAPOWER"))
            param->Set(applyGamma ? kLinearToGammaPower : 1.0f);
        // Red and cyan add up to white, so each colour channel belongs to one eye.
        SetColour(shader, "LEFTCOLOUR", Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f));
        SetColour(shader, "RIGHTCOLOUR", Core::Vector4(0.0f, 1.0f, 1.0f, 1.0f));
        SetVector(shader, "INUVSCALE", composition.uvScale[0], composition.uvScale[1]);
        for (int32_t e = 0; e < composition.draws; ++e)
        {
            SetVector(shader, "INUVOFFSET", composition.uvOffset[e][0], composition.uvOffset[e][1]);
            // In side-by-side output the second draw starts one tile to the right, at x = 1920 for
            // a tile 1920 wide. A mode with a single draw passes no rectangle.
            ViewRect half{static_cast<float>(e) * viewWidth, 0.0f, viewWidth, viewHeight, 0.0f, 1.0f};
            // One successful draw is enough for the image to count as drawn.
            drawn |= CameraEyeResolve::DrawInViewport(ctx, shader, quad, composition.technique,
                                                      composition.draws == 2 ? &half : nullptr);
        }
        // Unbinds the input, since Direct3D cannot draw into a texture that is still bound for
        // reading.
        SetTexture(*shader, "INPUTTARGET", nullptr);
        DeferredOutputSteps::PopTarget();
    }
    // The conversion stays pending when nothing was drawn, so that a later step can still do it.
    if (drawn && applyGamma)
        renderManager->m_gammaConversionPending = false;
    CameraResolveOutputs outputs;
    outputs.m_colour = output;
    // A mode with no composition names no technique: the report names the
    // mode instead.
    const std::string missing =
        composition.technique ? std::string(composition.technique) : "for output mode " + std::to_string(m_outputMode);
    // The output is handed on in both cases, with the outcome telling whether it holds an image or
    // only the clear colour.
    FinishCameraResolve(*layer, outputs, drawn ? CameraResolveOutcome::Drawn : CameraResolveOutcome::MissingTechnique,
                        m_reportedNothingDrawn, m_name.c_str(), missing.c_str());
}

} // namespace Halvenmark::Fwd
