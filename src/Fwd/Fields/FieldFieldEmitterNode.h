#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;

// "USECOLOURRAMP" and "COLOURRAMPTEXTURE" from the first colour ramp of the
// input that is live at the context's time (its textures brought up to
// date first); 0 and none when there is no such ramp.
void BindFirstLiveColourRamp(BaseShader& shader, Scenegraph::NodeInput& ramps, const RenderContext& ctx);

// Feeds another field into the one this node sits in: a linked field root's
// output copy blended into the colour field, and its velocities (or a flow
// field's), scaled, added to the velocity field. Only the first link
// counts; the copy runs cell for cell in texture coordinates.
class FieldFieldEmitterNode : public FieldEmitterNode
{
public:
    static constexpr const char* kShaderName = "FieldFieldEmitterShader";

    FieldFieldEmitterNode();
    ~FieldFieldEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity) override;
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity) override;
    // The parameters of one pass from the envelopes' current values, the
    // tint, the first live colour ramp and the blend mode's field-blend
    // state.
    void SetShaderParameters(RenderContext& ctx);

    Scenegraph::NodeInput m_fieldInput{"Field", Core::kManyLinkInput};
    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", Core::kManyLinkInput};
    float m_fieldColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 0.0f};
    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 0.0f};
    // "Solid" 0, "Linear" 1, "Additive" 2, "Subtractive" 3, up to 11.
    int32_t m_blendMode = 1;
    int32_t m_outputColours = 1;
    int32_t m_outputVelocities = 1;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    // The first linked source when it is live; null otherwise.
    Scenegraph::BaseNode* LiveSource(const RenderContext& ctx) const;
    // The effect with the world matrix and the parameters set; null when
    // the emission cannot run.
    BaseShader* BeginEmission(RenderContext& ctx, const char* colourTechnique, const char* velocityTechnique);
};

} // namespace Halvenmark::Fwd
