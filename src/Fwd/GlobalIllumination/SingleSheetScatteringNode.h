#pragma once

#include "Fwd/GlobalIllumination/GlassShadingNode.h"

namespace Halvenmark::Fwd {

// The parameters of a light-scattering pass on the glass machinery: the
// glass node's inputs, envelopes, octree and job, with "Absorbtion" and
// "Photon Brightness" in place of the refraction settings. Its job is queued
// like the glass node's but draws nothing, so the image stays as it was.
class SingleSheetScatteringNode : public GlassLayoutNode
{
public:
    SingleSheetScatteringNode();
    ~SingleSheetScatteringNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    Scenegraph::Envelope& m_absorbtion = m_secondEnvelope;
    Scenegraph::Envelope& m_photonBrightness = m_thirdEnvelope;
};

} // namespace Halvenmark::Fwd
