#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/ColourClampPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the colour limiter: the blend and channel
// properties of image effects and the two limit colours. It has no
// "Shader" property: the built-in effect is always used.
class FwdColourClampPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Colour Limiter";
    static constexpr const char* kMinColour = "Min Colour";
    static constexpr const char* kMaxColour = "Max Colour";

    FwdColourClampPostProcess();
    ~FwdColourClampPostProcess() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the eight limit channels.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ColourClampPostProcess& GetNode() { return m_node; }

private:
    Fwd::ColourClampPostProcess m_node;
    float m_minColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_maxColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Halvenmark::FwdFX
