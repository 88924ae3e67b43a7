#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Lens/TiltShiftPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of tilt shift: the mode, the blur or sprite size, the
// sprite bound and merge threshold, the sprite image and the effect
// replacing the built-in one. The gradient comes through the node's
// "Gradient Node" link.
class FwdTiltShift : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Tilt Shift";
    static constexpr int32_t kNodeShape = 8;

    FwdTiltShift();
    ~FwdTiltShift() override;

    // The video-processing base's update, then on the given tilt shift (or
    // the wrapper's own): the three envelopes, the shader, the sprite
    // image and the mode.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::TiltShiftPostProcess& GetNode() { return m_node; }

private:
    Fwd::TiltShiftPostProcess m_node;
    int32_t m_mode = Fwd::TiltShiftPostProcess::kSprites;
    float m_blurSize = 0.05f;
    float m_maxSpriteSize = 0.1f;
    float m_colourDifferenceThreshold = 0.05f;
    FXBase::Resource* m_spriteTexture = nullptr;
    // Declared for the document, read by nothing: the effect runs after
    // the transparent objects in every case.
    int32_t m_opaqueOnly = 0;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
