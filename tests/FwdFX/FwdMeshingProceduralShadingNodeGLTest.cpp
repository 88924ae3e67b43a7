/*
 * Follows a compiled graph shader from the engine into the project and out again. The root node
 * compiles it while submitting a frame, and the wrapper's next Update stores source text and
 * compiled bytes as a resource and puts its id in a property. A second wrapper that loads this id
 * must have the shader ready without compiling. The order matters: an Update before the first
 * submission has nothing to store.
 */
#include "FwdFX/Meshing/FwdMeshingProceduralShadingNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/TempFolder.h"

// The procedural shading wrapper on the device: the graph shader its root
// compiles in a frame is kept in the project, and another wrapper loading
// the property adopts it without compiling.
namespace Halvenmark::FwdFX::ProceduralShadingWrapperGLTests {

class ProceduralShadingWrapperGLTest : public Testing::ProjectOnDevice<Fwd::Test::FwdDeviceGLTest>
{
protected:
    void SetUp() override
    {
        // The base sets up the document and factories used below, so it has to run first.
        ProjectOnDevice::SetUp();
        // Without a document there is nothing to register or to give a folder, and the test
        // decides for itself whether to skip.
        if (!m_document)
            return;
        // The document layer's importers, the node-generated one among them.
        auto* own = new FXBase::Factory();
        FXBase::RegisterFXBaseClasses(own);
        m_factories->AddFactory(own);
        // The project folder is a temporary one, so the test does not touch a real project.
        m_document->SetProjectFolder(m_folder.Path());
    }

    std::string BakedValue(FXBase::PropertyManager& node)
    {
        FXBase::Property* property = node.FindProperty(BakedProceduralShader::kGroup, BakedProceduralShader::kPropertyName);
        // The marker keeps a property that does not exist apart from one that holds 0, which means
        // nothing is stored.
        return property ? property->GetValueString() : "<none>";
    }

    TestSupport::TempFolder m_folder;
    FXBase::UpdateContext m_frame;
};

TEST_F(ProceduralShadingWrapperGLTest, TheCompiledGraphShaderIsKeptInTheProject)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdMeshingProceduralShadingNode> wrapper = Core::MakeRefAdopted(new FwdMeshingProceduralShadingNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::MeshingProceduralShadingNode& root = wrapper->GetNode();

    // Nothing compiled yet: nothing stored.
    wrapper->Update(m_frame);
    EXPECT_EQ(BakedValue(*wrapper), "0");
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    EXPECT_EQ(manager.GetNumResources(), 0);

    // A frame's submission compiles the root's graph with its own template.
    root.SetActiveFlag(true);
    // The span from 0 to 100000 is set together with the active flag, so the root takes part in
    // the frame submitted below.
    root.SetStartTime(0);
    root.SetEndTime(100000);
    Fwd::RenderManager frame;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &frame;
    ctx.m_time = ctx.m_sceneTime = 1.0f;
    frame.ResetFrame();
    root.SubmitRenderJobs(ctx, &frame);
    Fwd::BaseShader* compiled = root.m_generatedShader.GetCompiledShader();
    ASSERT_NE(compiled, nullptr);
    ASSERT_NE(compiled->GetCompiledEffect(), nullptr);

    // Compiling alone stores nothing. The wrapper picks the shader up in this Update, and the
    // resource count goes from 0 to 1.
    wrapper->Update(m_frame);
    ASSERT_EQ(manager.GetNumResources(), 1);
    const std::string id = BakedValue(*wrapper);
    EXPECT_NE(id, "0");
    auto* resource = dynamic_cast<FXBase::NodeGeneratedResource*>(manager.GetResource(0));
    ASSERT_NE(resource, nullptr);
    const std::vector<uint8_t>& bytes = *compiled->GetCompiledEffect();
    // The stored data must equal a blob made afresh from the same source text and compiled bytes.
    EXPECT_EQ(std::vector<uint8_t>(resource->GetData(), resource->GetData() + resource->GetDataSize()),
              BakedProceduralShader::MakeBlob(compiled->GetSourceText(), bytes.data(), uint32_t(bytes.size())));
    // The same shader is not stored again.
    const uint8_t* held = resource->GetData();
    wrapper->Update(m_frame);
    EXPECT_EQ(resource->GetData(), held);

    // Another wrapper loading the property draws with the stored shader.
    Core::Ref<FwdMeshingProceduralShadingNode> other = Core::MakeRefAdopted(new FwdMeshingProceduralShadingNode);
    ASSERT_TRUE(other->Initialise());
    // Only the id passes between the wrappers, so the second one has to find the shader through
    // the project's resources.
    Testing::Load(*other, BakedProceduralShader::kGroup, BakedProceduralShader::kPropertyName, id.c_str());
    const Fwd::GeneratedProceduralShader& adopted = other->GetNode().m_generatedShader;
    ASSERT_NE(adopted.GetCompiledShader(), nullptr);
    // A count of zero shows that the shader came from the stored bytes and was not compiled a
    // second time.
    EXPECT_EQ(adopted.GetCompileCount(), 0);
    EXPECT_EQ(adopted.GetSourceText(), compiled->GetSourceText());
    // The frame is reset while the wrapper whose root submitted to it is still alive.
    frame.ResetFrame();
}

} // namespace Halvenmark::FwdFX::ProceduralShadingWrapperGLTests
