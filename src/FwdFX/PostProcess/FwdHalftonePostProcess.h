#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/HalftonePostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the halftone screen: the blend and channel
// properties of the base, then the screen's colours, sizes and switches,
// its dot texture and the effect that replaces the built-in one.
class FwdHalftonePostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Halftone";
    static constexpr int32_t kNodeShape = 7;

    FwdHalftonePostProcess();
    ~FwdHalftonePostProcess() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::HalftonePostProcess& GetNode() { return m_node; }
    const char* GetNodeTypeName() const override { return kTypeName; }

    // The base's update, then on the given halftone node (or the wrapper's
    // own): the three sizes drive their envelopes, the switches, colours,
    // dot texture and "Shader" are copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::HalftonePostProcess m_node;
    float m_tintColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_backgroundColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_maxPointSize = 8.0f;
    float m_pointScale = 1.0f;
    float m_rotationRandomness = 0.0f;
    int32_t m_invertColour = 0;
    int32_t m_greyscale = 0;
    FXBase::Resource* m_halftoneTexture = nullptr;
    PostProcessWrappers::ShaderProperty m_shader;
};

} // namespace Halvenmark::FwdFX
