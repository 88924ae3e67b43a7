#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Grows a Gray-Scott reaction-diffusion pattern in a 2D field: the
// concentrations of the two chemicals are kept in a state grid from step to
// step, several iterations a step, and the field's colour becomes a grey
// pattern of the second one. The brightness of the parameter image sets
// the feed rate and seeds the pattern; without one nothing seeds it. 3D
// fields are left alone.
class FieldReactionDiffusionAffectorNode : public FieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "FieldReactionDiffusionShader";
    static constexpr int32_t kMaxIterations = 64;

    FieldReactionDiffusionAffectorNode();
    ~FieldReactionDiffusionAffectorNode() override;

    // Gives the state back to the cache: the next step starts from (0, 0).
    void ResetState() override;
    // "Parameter Image", then the inputs of the transform node.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool isLevelSet) override;
    void Affect3D(RenderContext&, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease&, bool) override {}

    ImageNodeInput m_parameterImageInput{"Parameter Image", Core::kSingleLinkInput};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    // Iterations a step, brought into 1..kMaxIterations (taken as unsigned)
    // and stored back by each step.
    int32_t m_iterations = 1;
    // The concentrations (a, b), two floats a cell, the field's size.
    D3D11::RenderTargetLease m_stateTarget;
    // Iterations run since the last reset.
    int32_t m_counter = 0;
    // The document's shader resource, else the built-in effect once used.
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
};

// Iterations a step as both affectors of the family run them: 0 runs once,
// more than `most` (or a negative count, taken as unsigned) runs `most`.
int32_t ClampFieldIterations(int32_t iterations, int32_t most);

} // namespace Halvenmark::Fwd
