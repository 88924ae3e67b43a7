#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class Gradient3DPostProcessNode;

// The job that applies a Gradient 3D node after the G-buffer pass.
class Gradient3DPostOperation : public RenderJob
{
public:
    explicit Gradient3DPostOperation(Gradient3DPostProcessNode* node) : m_postProcess(node) {}

    // Runs the node's ApplyGradient; an assertion without a node.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    int32_t GetOrder() override { return m_order; }

    Gradient3DPostProcessNode* m_postProcess = nullptr;
    int32_t m_order = kDefaultOrder;
};

// Colours the surfaces of a 3D layer by their distance along the node's z
// axis ("Linear") or from its origin ("Radial"), from colour 0 at the inner
// range to colour 1 at the outer range, blended into the G-buffer colour
// before lighting (apply mode 0) or into the lit image (apply mode 1).
class Gradient3DPostProcessNode : public Scenegraph::Node
{
public:
    static constexpr const char* kEffectName = "Gradient3DShader";
    static constexpr int32_t kMaxLinks = 1000;
    static constexpr int32_t kSurfaceColourOrder = 1000;
    static constexpr int32_t kLitImageOrder = 35000;
    // The narrowest ramp and the smallest exponent the effect receives.
    static constexpr float kMinimumRamp = 0.001f;
    static constexpr float kMinimumFalloff = 0.000001f;

    enum ApplyMode : int32_t
    {
        kApplySurfaceColour = 0,
        kApplyLitImage = 1,
    };
    enum BlendMode : int32_t
    {
        kBlendMultiply = 0,
        kBlendAdd = 1,
        kBlendSubtract = 2,
        kBlendMax = 3,
        kBlendMin = 4,
    };

    Gradient3DPostProcessNode();
    ~Gradient3DPostProcessNode() override;
    Gradient3DPostProcessNode(const Gradient3DPostProcessNode&) = delete;
    Gradient3DPostProcessNode& operator=(const Gradient3DPostProcessNode&) = delete;

    // Queues the job after the G-buffer pass while the node is active, has
    // an effect and the frame has that pass: order 1000 for the surface
    // colour, 35000 for the lit image, unchanged for another apply mode.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Rewrites the target of the apply mode with the gradient.
    virtual void ApplyGradient(RenderContext& ctx, RenderManager* renderManager);

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The node's effect, else the built-in one (taken on first use).
    BaseShader* GetEffect();
    // The values the effect receives for the ranges and the exponent.
    float InnerRangeParameter() const;
    float OuterRangeParameter() const;
    float FalloffParameter() const;
    // "GRIDTRANSFORM": view space into the node's space (world space into
    // it when the placement is read in camera space).
    Core::Matrix GradientTransform(const RenderContext& ctx) const;

    Scenegraph::NodeInput m_affectedObjects{"Affected Objects", kMaxLinks};
    Core::Vector4 m_colour0{0.0f, 0.0f, 0.0f, 1.0f};
    Core::Vector4 m_colour1{1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_innerRange{"Inner Range", 0.0f};
    Scenegraph::Envelope m_outerRange{"Outer Range", 0.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 0.0f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    bool m_cameraRelative = false;
    int32_t m_mode = 0;
    int32_t m_applyMode = kApplySurfaceColour;
    int32_t m_blendMode = kBlendMultiply;
    // The "Shader" resource's effect (borrowed), else null.
    BaseShader* m_shader = nullptr;
    Core::Ref<Gradient3DPostOperation> m_job;

private:
    D3D11::SharedRef<BaseGeometry> m_fullScreenTriangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
