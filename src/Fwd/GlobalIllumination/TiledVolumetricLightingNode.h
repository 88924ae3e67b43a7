#pragma once

#include "Fwd/GlobalIllumination/TiledVolumetricLighting.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the tiled volumetric lighting node: submitting it hands its
// accumulator to the current render layer, and its light filter skips no
// light. The family's own node replaces it.
class TiledVolumetricLightingNode : public Scenegraph::Node
{
public:
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // True when the light is not to scatter.
    bool SkipsLight(Scenegraph::BaseNode* /*lightNode*/) const { return false; }

    TiledVolumetricLighting m_volumetricLighting{this};
};

} // namespace Halvenmark::Fwd
