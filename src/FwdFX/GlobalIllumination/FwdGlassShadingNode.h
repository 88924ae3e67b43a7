#pragma once

#include "Fwd/GlobalIllumination/GlassShadingNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/GlobalIllumination/FwdGlassLayoutWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of glass shading: the effects, the environment image,
// the index of refraction and its spread over the colour channels, and
// whether the scene moves.
class FwdGlassShadingNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::GlassShadingNode>
{
public:
    static constexpr const char* kTypeName = "Glass Shading";

    FwdGlassShadingNode();
    ~FwdGlassShadingNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The modifier base's update, then on the given post-process node (or
    // the wrapper's own) the resources, the flag and the three envelopes.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    GlassLayoutProperties m_properties;
};

} // namespace Halvenmark::FwdFX
