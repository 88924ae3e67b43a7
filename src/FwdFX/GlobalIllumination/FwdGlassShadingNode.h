#pragma once

#include "Fwd/GlobalIllumination/GlassShadingNode.h"
#include "FwdFX/GlobalIllumination/FwdGlassLayoutWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of glass shading: the effects, the environment image,
// the index of refraction and its spread over the colour channels, and
// whether the scene moves.
class FwdGlassShadingNode : public FwdGlassLayoutWrapper<Fwd::GlassShadingNode>
{
public:
    static constexpr const char* kTypeName = "Glass Shading";

    FwdGlassShadingNode();
    ~FwdGlassShadingNode() override;
};

} // namespace Halvenmark::FwdFX
