#pragma once

#include <cstdint>
#include <string>

#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
struct PropertyQuery;
}

namespace Halvenmark::FwdFX {

// "Environment Map": lights the deferred scene with a prefiltered cube
// made from an image, placed and turned by the node's transform.
class FwdEnvmapPostProcessNode : public FwdEngineWrapper<FwdBaseNode, Fwd::EnvironmentMapNode>
{
public:
    static constexpr uint32_t kNodeColour = 0xAAEEEE;

    FwdEnvmapPostProcessNode();
    ~FwdEnvmapPostProcessNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    bool RequestThumbnail() override { return m_node.HasActiveFlag(); }
    void DrawThumbnail(const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Environment Map"; }

    // The lists of "Image Source Mapping" and "Apply Mode", which the
    // deferred decal's wrapper shares; false for any other name.
    static bool AnswerMappingAndModeOptions(FXBase::PropertyQuery& query, const std::string& name);

private:
    FXBase::Resource* m_envmapImage = nullptr;
    float m_brightness = 1.0f;
    float m_specularAmount = 1.0f;
    float m_diffuseAmount = 0.0f;
    int32_t m_imageSourceMapping = 1;
    int32_t m_applyMode = 0;
    float m_sampleQuality = 1.0f;
    FXBase::Resource* m_shader = nullptr;
    int32_t m_resolution = Fwd::EnvironmentMapNode::kDefaultResolution;
    float m_refractiveSurfaceThickness = 1.0f;
};

} // namespace Halvenmark::FwdFX
