#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// What the shading nodes that blend a colour into the particles within a
// spherical falloff share (distance, noise and attribute shading): one
// input of their own listed first, the amount and falloff envelopes, the
// five blend modes, the displacement read with the standard views, and a
// class-wide default effect.
class ParticleGPUFalloffShadingNode : public ParticleGPUShadingNode
{
public:
    enum ColourBlendMode : uint32_t
    {
        kMultiply = 0,
        kAdd = 1,
        kSubtract = 2,
        kBlend = 3,
        kScaleAlpha = 4,
    };

    ~ParticleGPUFalloffShadingNode() override;

    // The node's own input, "Affected Emitters", then the transform node's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Blend Amount", "Radius", "Inner
    // Radius", "Falloff Power", then the node's own.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 1.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 1.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 2.0f};

protected:
    // `input` is the subclass's own input (the subclass says what it
    // accepts); the class's effect is shared under `key`, made from `text`
    // by the first instance.
    ParticleGPUFalloffShadingNode(Scenegraph::NodeInput& input, const char* key, const char* name,
                                  const char* text);

    // The envelopes after the falloff's; none here.
    virtual int32_t GetOwnEnvelopes(Core::Envelope** /*out*/, int32_t /*capacity*/) { return 0; }

    // The user's effect, else the shared one, with the standard views and
    // "DISPLACEMENTBUFFER" bound and the amount, inner radius and power
    // set; null without either effect.
    BaseShader* BeginShading(ParticleBufferSet& buffers);
    // The mask and particle buffers, the dispatch and the views let go.
    void FinishShading(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);

private:
    Scenegraph::NodeInput& m_ownInput;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
