#pragma once

#include <cstdint>

#include "Fwd/Meshing/BakedSurfaceNetNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::HalvenmarkResource {
class BakedSurfaceNet;
}

namespace Halvenmark::FwdFX {

// "Baked Meshing": plays a baked meshing animation resource through the
// baked surface-net node, drawn with the node's own effect or with an
// assigned shader resource.
class FwdBakedSurfaceNetNode : public FwdEngineWrapper<FwdBaseNode, Fwd::BakedSurfaceNetNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x969696;

    FwdBakedSurfaceNetNode();
    ~FwdBakedSurfaceNetNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // Binds the two resources again every frame as well: an animation
    // resource may load, reload or be replaced at any time, and the engine
    // node must never keep data its resource has let go.
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Baked Meshing"; }

    // The loaded data of a baked meshing animation resource; null for an
    // empty property, a resource of another class and one not loaded.
    static const HalvenmarkResource::BakedSurfaceNet* AnimationOf(FXBase::Resource* resource);

private:
    void BindResources(Fwd::BakedSurfaceNetNode& target);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_meshingAnimation = nullptr;
};

} // namespace Halvenmark::FwdFX
