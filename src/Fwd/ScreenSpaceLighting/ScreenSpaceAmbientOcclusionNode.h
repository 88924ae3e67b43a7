#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Fwd/ScreenSpaceLighting/AmbientOcclusionKernel.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Darkens a deferred layer's lighting where nearby geometry hides the
// hemisphere above a surface. Right after the G-buffer pass, with the other
// passes that rewrite the lighting buffer before composition, it resolves a
// half-size linear depth and tests 36 kernel points per shading sample
// against it; the open share scales the sample's direct light, its ambient
// term or both.
class ScreenSpaceAmbientOcclusionNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ScreenSpaceAmbientOcclusionShader";
    static constexpr int32_t kMaxLinks = 1000;
    static constexpr int32_t kJobOrder = 25000;
    // Values of m_applyMode.
    static constexpr int32_t kLightingAndAmbient = 0;
    static constexpr int32_t kAmbientOnly = 1;
    static constexpr int32_t kLightingOnly = 2;
    // The shortest ray distance taken: 0 would make the range weight's
    // scale infinite and the weight of a point on the tangent plane 0 x inf.
    static constexpr float kMinRayDistance = 0.0001f;
    static constexpr uint32_t kSeedModulus = 151051;

    ScreenSpaceAmbientOcclusionNode();
    ~ScreenSpaceAmbientOcclusionNode() override;

    // Queues the node's job at order 25000 after the G-buffer pass, for the
    // context's current layer, while the node is active and the frame has
    // that pass.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount" (the base's), then the sample radius, the
    // normal bias, the maximum ray distance and the node's own "Blend
    // Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The size of the half-resolution depth target of a depth target: half
    // each side, rounded down, but never below one texel.
    static uint32_t HalfSize(uint32_t size) { return size > 1 ? size >> 1 : 1u; }
    // "RAYLENGTH" for a maximum ray distance.
    static float RayLengthScale(float maxRayDistance)
    {
        return 1.0f / (maxRayDistance > kMinRayDistance ? maxRayDistance : kMinRayDistance);
    }

    uint32_t GetSeed() const { return m_seed; }
    // The kernel of the last execution.
    const AmbientOcclusionKernel& GetKernel() const { return m_kernel; }
    const ActiveTileDispatch& GetDispatch() const { return m_dispatch; }

    Scenegraph::NodeInput m_objects{"Objects", kMaxLinks};
    Scenegraph::Envelope m_sampleRadius{"Blur Size", 0.2f};
    Scenegraph::Envelope m_normalBias{"", 0.05f};
    Scenegraph::Envelope m_maxRayDistance{"", 10.0f};
    Scenegraph::Envelope m_occlusionBlendAmount{"Blend Amount", 1.0f};
    int32_t m_applyMode = kLightingAndAmbient;
    // The context matrix of the last execution; kept, read by nothing.
    Core::Matrix m_lastMatrix;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
    ActiveTileDispatch m_dispatch;
    AmbientOcclusionKernel m_kernel{};
    uint32_t m_seed = 1;
};

} // namespace Halvenmark::Fwd
