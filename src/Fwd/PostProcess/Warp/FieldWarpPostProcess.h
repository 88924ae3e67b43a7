#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Pushes the layer's image by a simulated field: the colour of a linked
// field root along the line from the image centre, or the velocity of a
// field root or flow field against the flow. Pixels pushed out of the
// 0.02..0.98 band fade to black. Stateless: the fields are read anew each
// frame.
class FieldWarpPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FieldWarpShader";
    static constexpr const char* kPlainTechnique = "ApplyDistort";
    static constexpr const char* kVelocityTechnique = "ApplyDistortAsVelocity";

    // The texture a field gives the warp and how the pass reads it.
    struct FieldSource
    {
        D3D11::Texture* texture = nullptr;
        bool velocity = false;
    };

    FieldWarpPostProcess();
    ~FieldWarpPostProcess() override;

    // The first linked field, enabled and inside its time window at the
    // context's time, that has a texture to give: a field root's velocity
    // (with "Use Velocities", when it has one) or colour, a flow field's
    // velocity. None when no link gives one.
    FieldSource FindFieldSource(const RenderContext& ctx) const;

    // Submits only while the node is enabled.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    bool IsImageProcessor() const override { return false; }
    // "Active", "Blend Amount", "Amount", "Inner Radius", "Outer Radius".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Source Field", then the envelopes' inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::NodeInput m_sourceFieldInput{"Source Field", 1000};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    // Reach the effect; the built-in passes do not read them.
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_outerRadius{"Outer Radius", 0.0f};
    int32_t m_useVelocities = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
