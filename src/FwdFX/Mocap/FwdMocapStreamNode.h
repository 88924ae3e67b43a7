#pragma once

#include <cstdint>

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Mocap/MocapStreamNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Mocap Stream Source": plays the suit recording or BVH motion of its
// "Mocap Stream" resource for the skeletons linked to it. It has no place
// in the scene hierarchy, so it cannot be parented.
class FwdMocapStreamNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::MocapStreamNode>
{
public:
    FwdMocapStreamNode();
    ~FwdMocapStreamNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    bool IsValid() const override;
    bool CanBeParented() const override { return false; }
    const char* GetNodeTypeName() const override { return "Mocap Stream Source"; }

private:
    FXBase::Resource* m_stream = nullptr;
    float m_active = 1.0f;
    int32_t m_timeMode = Scenegraph::MocapStreamNode::kLockedToTimecode;
    float m_timeOffset = 0.0f;
    float m_playbackRate = 1.0f;
    int32_t m_interpolation = Scenegraph::MocapStreamNode::kCubic;
};

} // namespace Halvenmark::FwdFX
