#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/SDFAmbientOcclusionNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "SDF Ambient Occlusion": the document side of the node that readies the
// linked object's distance field: the effect, the ray count and the
// field's size on each axis.
class FwdSDFAmbientOcclusionNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::SDFAmbientOcclusionNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "SDF Ambient Occlusion";

    FwdSDFAmbientOcclusionNode();
    ~FwdSDFAmbientOcclusionNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    int32_t m_numRays = 0;
    int32_t m_sdfWidth = Fwd::SDFAmbientOcclusionNode::kDefaultFieldSize;
    int32_t m_sdfHeight = Fwd::SDFAmbientOcclusionNode::kDefaultFieldSize;
    int32_t m_sdfDepth = Fwd::SDFAmbientOcclusionNode::kDefaultFieldSize;
};

} // namespace Halvenmark::FwdFX
