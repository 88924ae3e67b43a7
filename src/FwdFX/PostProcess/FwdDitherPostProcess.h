#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/DitherPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the dither effect: the blend and channel
// properties of image effects, the dither "Mode" and a "Shader" that
// replaces the built-in effect.
class FwdDitherPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Dither";
    static constexpr int32_t kNodeShape = 7;

    FwdDitherPostProcess();
    ~FwdDitherPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DitherPostProcessNode& GetNode() { return m_node; }
    // The base's update, then on the given post-process node (or the
    // wrapper's own): the chosen "Shader" (none: the built-in effect) and,
    // for a dither node, "Mode".
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::DitherPostProcessNode m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    int32_t m_modeValue = 0;
};

} // namespace Halvenmark::FwdFX
