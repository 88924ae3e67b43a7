#pragma once

#include <cstdint>

#include "FXBase/Nodes/BuiltInNode.h"
#include "Scenegraph/Control/SplineFollowerNode.h"

namespace Halvenmark::FXBase {

// "Spline Follower": places its engine node, and so its children, on the
// connected spline.
class SplineFollowerNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "682BB39F-4400-471D-BE5B-99CEE5FE19E6";

    SplineFollowerNode();
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Spline Follower"; }

    Scenegraph::SplineFollowerNode& GetEngine() { return m_engine; }

private:
    // Whether the editor offers the property now.
    bool IsPropertyEnabled(const std::string& name) const;

    Scenegraph::SplineFollowerNode m_engine;
    float m_splineTime = 0.0f;
    int32_t m_rotationFollowsDirection = 0;
    float m_lookAheadTime = 0.0f;
    int32_t m_heading = 1;
    int32_t m_pitch = 1;
    int32_t m_bank = 0;
    int32_t m_useMatrixRotations = 0;
    int32_t m_fixHeadingFlips = 0;
};

} // namespace Halvenmark::FXBase
