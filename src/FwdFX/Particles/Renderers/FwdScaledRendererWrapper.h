#pragma once

#include <span>

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The wrapper base of the sprite renderers that scale their particles by
// "Particle Scale Coeffs": the curve's storage, its copy into the engine
// node every frame and its preview. The wrapper declares the curve where
// its property table lists it.
template <typename Engine>
class FwdScaledRendererWrapper : public FwdEngineWrapper<FwdBaseModifier, Engine>
{
public:
    void Update(const FXBase::UpdateContext& context) override
    {
        FwdBaseModifier::Update(context);
        // Keyframed coefficients follow the timeline every frame.
        m_scaleCoefficients.CopyTo(this->m_node.m_scaleCoefficients);
    }

    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override
    {
        m_scaleCoefficients.DrawPreview(property, list, rect);
    }

protected:
    // Binds the sprite's size, scales and alpha, then the renderer's own
    // envelopes.
    void BindSpriteEnvelopes(Engine& node, std::span<const EnvelopeBinding> own)
    {
        static constexpr EnvelopeBinding kSpriteBindings[] = {
            {WrapperQueries::kAttributes, "Particle Size", 0, "Particle Size"},
            {WrapperQueries::kAttributes, "Particle X Scale", 0, "Particle X Scale"},
            {WrapperQueries::kAttributes, "Particle Y Scale", 0, "Particle Y Scale"},
            {WrapperQueries::kAttributes, "Particle Alpha", 0, "Particle Alpha"},
        };
        BindNamedEnvelopes(*this, node, kSpriteBindings);
        BindNamedEnvelopes(*this, node, own);
    }

    ParticleRendererWrappers::ScaleCoefficients m_scaleCoefficients;
};

} // namespace Halvenmark::FwdFX
