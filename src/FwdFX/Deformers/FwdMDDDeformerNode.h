#pragma once

#include <cstdint>

#include "Fwd/AnimationCaches/MDDNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

class FwdMDDResource;

// "MDD Deformer": plays the point cache of an "MDD File" resource on the
// object it is a child of. The engine node takes the resource's handle
// (the chunked form when the resource holds one), the playback envelopes
// share the properties' keys, and a "Playback Speed" becomes the playback
// curve unless "Playback Time" is keyed itself.
class FwdMDDDeformerNode : public FwdEngineWrapper<FwdBaseNode, Fwd::MDDNode>
{
public:
    static constexpr const char* kMDDFileProperty = "MDD File";

    FwdMDDDeformerNode();
    ~FwdMDDDeformerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "MDD Deformer"; }

    // The "MDD File" resource when it is a point-cache resource, else null.
    FwdMDDResource* GetMDDResource() const;

private:
    void BindPlayback(Fwd::MDDNode& node);

    FXBase::Resource* m_mddFile = nullptr;
    float m_playbackTime = 0.0f;
    float m_playbackSpeed = 1.0f;
    float m_playbackOffset = 0.0f;
    float m_loopStart = 0.0f;
    int32_t m_loopMode = Fwd::MDDNode::kLoopOneShot;
    int32_t m_blendMode = Fwd::MDDNode::kBlendNone;
    float m_falloff = 100000000.0f;
    int32_t m_falloffMode = 0;
};

} // namespace Halvenmark::FwdFX
