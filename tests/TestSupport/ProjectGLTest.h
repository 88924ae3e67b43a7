#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawingTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/WrapperTestSupport.h"

// The set-up of the tests that read a project and render it on the software
// device: the node classes registered, a document of the test's own made
// current, and for the drawing tests a square target bound to draw into.

namespace Halvenmark::FwdFX::Testing {

// ProjectFixture on a device test: projects read in it can render. Without
// a device nothing is registered and the tests skip.
template <typename DeviceTest>
class ProjectOnDevice : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (this->IsSkipped() || this->NoDevice())
            return;
        OpenProject(m_factories, m_document);
    }
    void TearDown() override
    {
        CloseProject(m_factories, m_document);
        DeviceTest::TearDown();
    }

    // The scene of the project layer read from the text, through its root
    // node: null, with the test failed, when the text gives no layer or the
    // layer no root.
    Fwd::Scene* ReadScene(const std::string& layerText)
    {
        FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layerText);
        EXPECT_NE(read, nullptr);
        if (!read)
            return nullptr;
        auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
        EXPECT_NE(root, nullptr);
        return root ? &root->GetScene() : nullptr;
    }

    // The last node of the type among the scene root's children; null when
    // there is none.
    template <typename Node>
    static Node* FindInScene(Fwd::Scene& scene)
    {
        Node* node = nullptr;
        for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
        {
            if (auto* found = dynamic_cast<Node*>(scene.m_root.GetChild(i)))
                node = found;
        }
        return node;
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

using ProjectGLTest = ProjectOnDevice<D3D11::Test::D3D11GLTest>;

// The same, drawing into a cleared Size x Size target bound with its
// viewport.
template <uint32_t Size>
class ProjectDrawingGLTest : public ProjectOnDevice<D3D11::Test::DrawingGLTest>
{
protected:
    void SetUp() override
    {
        ProjectOnDevice::SetUp();
        if (m_document)
            BindTarget(Size, Size);
    }

    // Steps and draws that many frames of the scene into the bound target,
    // thirty a second from time 1.
    static void RenderFrames(Fwd::Scene& scene, int frames)
    {
        Fwd::RenderContext ctx;
        ctx.m_outputWidth = Size;
        ctx.m_outputHeight = Size;
        for (int frameIndex = 0; frameIndex < frames; ++frameIndex)
        {
            ctx.m_time = 1.0f + float(frameIndex) / 30.0f;
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
        }
    }
};

} // namespace Halvenmark::FwdFX::Testing
