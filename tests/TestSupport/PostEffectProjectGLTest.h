#pragma once

#include <cstdint>
#include <string>

#include "D3D11/RenderDevice.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"

// The set-up of the tests that read a post effect from a project's text and
// draw it as the player does: the text of a 3D layer whose root, with a
// background of (0.8, 0.6, 0.4), holds the one effect, and the layer's frame
// drawn into a small target.

namespace Halvenmark::FwdFX::Testing {

// One stored float property of that many channels.
inline std::string StoredProperty(const char* name, const char* channels, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + channels + "\" value=\"" +
           value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

inline std::string StoredGroup(const char* group, const std::string& properties)
{
    return std::string("<GRP name=\"") + group + "\" expand=\"1\">\n" + properties + "</GRP>\n";
}

// A 3D layer whose root, with the background colour and any further root
// attributes, holds one node of the class with the groups given.
inline std::string PostEffectLayer(const char* classId, const std::string& groups,
                                   const std::string& rootAttributes = std::string())
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time + "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/></CLS>\n<PropertyManager>" +
           StoredGroup("Attributes", StoredProperty("Background Colour", "4", "0.8,0.6,0.4,1") + rootAttributes) +
           "</PropertyManager>\n</Effect>\n<Effect classId=\"" + classId +
           "\" name=\"Effect\" guid=\"C-1\" rect=\"0 30 130 52\">\n" + time + "<PropertyManager>" + groups +
           "</PropertyManager>\n</Effect>\n</Layer>\n";
}

template <uint32_t Size>
class PostEffectProjectGLTest : public ProjectDrawingGLTest<Size>
{
protected:
    // The frame of the layer as the player plays it: the root wrapper's
    // render and post-render, three frames at 0.1, 0.2 and 0.3 s. False
    // when the layer, its root or its post effect did not come from the
    // text.
    bool DrawLayer(const std::string& layerText)
    {
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(this->m_document.get(), layerText);
        auto* root = layer ? dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode()) : nullptr;
        if (!root || !this->template FindInScene<Fwd::BasePostProcessNode>(root->GetScene()))
            return false;
        static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        this->BindTarget(Size, Size, kClear);
        D3D11::RenderTarget* frame = this->m_target.Get();
        if (!this->m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false))
            return false;
        Fwd::Test::StraightCamera camera;
        Fwd::Scene& scene = root->GetScene();
        scene.m_root.AddChild(&camera);
        scene.RebuildTransformPaths();
        for (float seconds : {0.1f, 0.2f, 0.3f})
        {
            FXBase::RenderContext request;
            request.SetTimes(double(seconds) * 100.0);
            request.deltaTime = 0.1;
            root->Render(request);
            root->PostRender(request);
        }
        this->ReadTarget();
        scene.m_root.RemoveChild(&camera);
        return this->m_renderDevice->m_renderTargetStack.Pop();
    }
};

} // namespace Halvenmark::FwdFX::Testing
