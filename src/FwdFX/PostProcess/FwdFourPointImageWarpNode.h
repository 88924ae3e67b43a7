#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/FourPointImageWarpNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the four point warp: the blend and channel
// properties of image effects, alpha included by default, the overlay
// switch, the four points and the effect replacing the built-in one.
class FwdFourPointImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Four Point Warp";
    static constexpr int32_t kNodeShape = 7;
    static constexpr const char* kPointsGroup = "Control Points";

    FwdFourPointImageWarpNode();
    ~FwdFourPointImageWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FourPointImageWarpNode& GetNode() { return m_node; }

private:
    Fwd::FourPointImageWarpNode m_node;
    int32_t m_showControlPoints = 0;
    float m_points[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
