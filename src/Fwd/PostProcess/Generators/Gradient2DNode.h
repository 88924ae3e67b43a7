#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;
class Gradient2DNode;

// The job that shades a layer's objects with a Gradient 2D node before the
// transparent objects are drawn.
class Gradient2DPostOperation : public RenderJob
{
public:
    explicit Gradient2DPostOperation(Gradient2DNode* node) : m_postProcess(node) {}

    // Runs the node's ApplyGradient; an assertion without a node.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    int32_t GetOrder() override { return m_order; }

    Gradient2DNode* m_postProcess = nullptr;
    int32_t m_order = kDefaultOrder;
};

// A screen-space gradient from colour 0 to colour 1, along the screen's y
// ("Linear") or out from its centre ("Radial"), optionally replaced by the
// textures of linked colour ramps that can cycle over time. It draws as a
// background behind a 3D layer, as a quad placed in the scene, or shades
// the layer's objects flat; its parameters also drive other effects that
// take a "Gradient Node".
class Gradient2DNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 607;
    static constexpr const char* kEffectName = "Gradient2DShader";
    static constexpr int32_t kMaxLinks = 1000;
    // Where the object shading runs among the transparent pass's pre-jobs.
    static constexpr int32_t kObjectShadingOrder = 25000;
    // Backgrounds sort behind every other transparent element and sit just
    // in front of the far plane, so anything drawn shows in front of them.
    static constexpr float kBackgroundSortLayer = 1000000.0f;
    static constexpr float kBackgroundDepth = 0.999999f;
    // The narrowest ramp, the smallest exponent and the shortest ramp
    // period the effects receive.
    static constexpr float kMinimumRamp = 0.001f;
    static constexpr float kMinimumFalloff = 0.000001f;
    static constexpr float kMinimumTransitionTime = 0.01f;

    enum ApplyMode : int32_t
    {
        kApplyBackground = 0,
        kApplyQuad = 1,
        kApplyObjectShading = 2,
        kApplyNone = 3,
        kApplyNothing = 4,
        kApplyBackgroundTransformed = 5,
    };
    enum TransitionMode : int32_t
    {
        kTimelineSwitch = 0,
        kTimedFade = 1,
    };

    // The ramp textures of a frame and the cross-fade between them.
    struct RampChoice
    {
        D3D11::Texture* m_current = nullptr;
        D3D11::Texture* m_next = nullptr;
        float m_interpolate = 0.0f;
    };

    Gradient2DNode();
    ~Gradient2DNode() override;
    Gradient2DNode(const Gradient2DNode&) = delete;
    Gradient2DNode& operator=(const Gradient2DNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // Object shading queues the job before the transparent pass; the
    // drawing modes add the quad as an effect element of the frame.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Replaces the layer's lit image by its G-buffer colour times the
    // gradient, on the affected objects.
    virtual void ApplyGradient(RenderContext& ctx, RenderManager* renderManager);
    // Draws the quad of the background and 3D-quad modes.
    void RenderQuad(RenderContext& ctx, RenderManager* renderManager);
    // The per-draw callback of the quad element: draws it in the
    // transparent pass and answers false, so the element draws nothing more.
    static bool RenderElementCallback(void* node, EffectRenderElement* element, RenderContext& ctx,
                                      RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    // The gradient's parameters on any effect, and on the node's own.
    void BindGradientParameters(BaseShader* effect, RenderContext* ctx);
    // What an effect whose "Gradient Node" input is empty receives.
    static void BindDefaultGradientParameters(BaseShader* effect);

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The node's effect, else the built-in one (taken on first use).
    BaseShader* GetEffect();
    // The values the effects receive for the ranges and the exponent.
    float InnerRangeParameter() const;
    float OuterRangeParameter() const;
    float FalloffParameter() const;
    // The ramps of the context's time; the timed fade brings the textures
    // of its ramps up to date.
    RampChoice ChooseRamps(const RenderContext& ctx);

    Scenegraph::NodeInput m_colourRamps{"Colour Ramp", kMaxLinks};
    Scenegraph::NodeInput m_affectedObjects{"Affected Objects", kMaxLinks};
    Core::Vector4 m_colour0{0.0f, 0.0f, 0.0f, 1.0f};
    Core::Vector4 m_colour1{1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_innerRange{"Inner Range", 0.0f};
    Scenegraph::Envelope m_outerRange{"Outer Range", 0.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 0.0f};
    Scenegraph::Envelope m_alpha{"Alpha", 0.0f};
    Scenegraph::Envelope m_transitionTime{"Transition Time", 0.0f};
    Scenegraph::Envelope m_transitionBlendDuration{"Transition Blend Duration", 0.0f};
    int32_t m_mode = 0;
    int32_t m_visible = 1;
    int32_t m_applyMode = kApplyObjectShading;
    int32_t m_transitionMode = kTimelineSwitch;
    Scenegraph::Envelope m_distortionAmount{"Distortion Amount", 0.0f};
    Scenegraph::Envelope m_distortionScale{"Distortion Scale", 0.0f};
    // The "Shader" resource's effect (borrowed), else null.
    BaseShader* m_shader = nullptr;
    Core::Ref<Gradient2DPostOperation> m_job;

private:
    // The shared quad, triangle and white texel need a device: taken at the
    // first draw with one.
    void TakeSharedObjects(RenderContext& ctx);
    // "Timed Fade": the active ramps in turn, one period each, cross-faded
    // around the middle of each period.
    RampChoice ChooseFadingRamps(const RenderContext& ctx);
    // "Timeline - Switch": the first ramp in its time window, unfaded.
    RampChoice ChooseSwitchedRamp(const RenderContext& ctx);
    void BindRamps(BaseShader& effect, const RampChoice& ramps);

    D3D11::SharedRef<BaseGeometry> m_fullScreenTriangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<BaseGeometry> m_quad;
    D3D11::SharedRef<D3D11::Texture> m_whiteTexel;
};

} // namespace Halvenmark::Fwd
