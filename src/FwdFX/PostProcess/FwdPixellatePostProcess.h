#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/PixellatePostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the pixellate effect: the blend and channel
// properties of image effects, the cell "Resolution", the colour
// quantisation and the CRT switch. It has no "Shader": the built-in effect
// is always used.
class FwdPixellatePostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Pixellate";
    static constexpr int32_t kNodeShape = 7;

    FwdPixellatePostProcess();
    ~FwdPixellatePostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::PixellatePostProcess& GetNode() { return m_node; }
    // The base's update, then on the given post-process node (or the
    // wrapper's own): the envelopes bound, the quantisation mode and CRT
    // switch copied (for a pixellate node), the effect pointer cleared.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::PixellatePostProcess m_node;
    float m_resolutionValue = 128.0f;
    int32_t m_quantisationValue = 1;
    float m_stepsValue = 32.0f;
    int32_t m_crtValue = 0;
};

} // namespace Halvenmark::FwdFX
