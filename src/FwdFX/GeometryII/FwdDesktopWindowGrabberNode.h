#pragma once

#include "Fwd/GeometryII/DesktopWindowGrabber.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Desktop Window Grabber": the desktop's windows as relief, snapshot once
// at initialisation, drawn by the "Shader" resource's "RenderExtruded".
class FwdDesktopWindowGrabberNode : public FwdBaseNode
{
public:
    FwdDesktopWindowGrabberNode();
    ~FwdDesktopWindowGrabberNode() override;

    bool Initialise() override;
    void Update(const FXBase::UpdateContext& context) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    const char* GetNodeTypeName() const override { return "Desktop Window Grabber"; }

    Fwd::DesktopWindowGrabber& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    Fwd::DesktopWindowGrabber m_node;
};

} // namespace Halvenmark::FwdFX
