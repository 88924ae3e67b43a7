#pragma once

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
    ParticleRendererWrappers::ScaleCoefficients m_scaleCoefficients;
};

} // namespace Halvenmark::FwdFX
