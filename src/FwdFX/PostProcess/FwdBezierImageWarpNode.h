#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/BezierImageWarpNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the Bezier warp: the blend and channel properties of
// image effects, alpha included by default, the overlay switch, the four
// centre and four corner points and the effect replacing the built-in one.
// Projects that stored the points under their older names ("Point 0 X" in
// each group) load into the same properties.
class FwdBezierImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Bezier Warp";
    static constexpr int32_t kNodeShape = 7;
    static constexpr const char* kCentreGroup = "Centre Control Points";
    static constexpr const char* kCornerGroup = "Corner Control Points";

    FwdBezierImageWarpNode();
    ~FwdBezierImageWarpNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::BezierImageWarpNode& GetNode() { return m_node; }

private:
    Fwd::BezierImageWarpNode m_node;
    int32_t m_showControlPoints = 0;
    float m_centrePoints[8] = {0.33f, 0.33f, 0.66f, 0.33f, 0.33f, 0.66f, 0.66f, 0.66f};
    float m_cornerPoints[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
