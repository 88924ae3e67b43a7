#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Meshing/DistanceProbeSupport.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Meshing/FwdMeshingHeightmapNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/TransformState.h"
#include "TestSupport/ProjectGLTest.h"

// An image resource of the document, made as the image importer makes one,
// chosen as a heightmap's "Texture": its texture shapes the distance on the
// software device, and the node keeps it when the resource is deleted.

namespace Halvenmark::FwdFX {
namespace {

using Testing::kAttributes;

class MeshingImageProjectGLTest : public Testing::ProjectGLTest
{
protected:
    void SetUp() override
    {
        Testing::ProjectGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_TRUE(m_probe.Create());
    }
    void TearDown() override
    {
        m_probe.Release();
        Testing::ProjectGLTest::TearDown();
    }

    Fwd::RenderContext m_ctx;
    Fwd::Test::DistanceProbe m_probe;
};

TEST_F(MeshingImageProjectGLTest, AnImageResourceShapesTheHeightmapAndOutlivesItsDeletion)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<FXBase::Image> image;
    {
        // The image resource holds the only reference to its texture.
        const std::vector<uint32_t> texels(16, 0xFFFFFFFFu);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        ASSERT_TRUE(texture->Create(4, 4, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texels.data(), 16));
        image = FXBase::Image::CreateFromTexture("white.png", texture.Get());
        ASSERT_TRUE(image);
    }
    Core::Ref<FwdMeshingHeightmapNode> wrapper = Core::MakeRefAdopted(new FwdMeshingHeightmapNode);
    ASSERT_TRUE(wrapper->Initialise());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper->FindProperty(kAttributes, "Texture"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(uint32_t(image->GetId()));
    wrapper->OnPropertyChanged(property);
    Testing::Edit(*wrapper, kAttributes, "Height Scale", 0.5f);
    Testing::Edit(*wrapper, kAttributes, "Distance Offset", 0.0f);
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    Fwd::MeshingHeightMapNode& engine = wrapper->GetNode();
    // The engine envelopes evaluate as in the scene's frame.
    Scenegraph::TransformState state;
    engine.UpdateEnvelopes(state, 0.0f, 0);
    ASSERT_EQ(engine.m_heightTexture.Get(), image->GetTexture());

    Scenegraph::Node root;
    root.AddChild(&engine);
    Fwd::GeneratedProceduralShader generated;
    std::string error;
    ASSERT_TRUE(m_probe.Prepare(generated, root, m_ctx, &error)) << error;
    EXPECT_NEAR(m_probe.At(generated, m_ctx, Core::Vector3(0.0f, 0.0f, 1.0f)).distance, 0.50005f, 1e-3f);

    // The resource goes while the node lives: the node still holds the
    // texture and binds it.
    ASSERT_TRUE(m_document->GetResourceManager()->RemoveAndReleaseResource(image.Get()));
    image = nullptr;
    ASSERT_NE(engine.m_heightTexture, nullptr);
    // The node's is the only reference left: a pointer not counted would
    // point at a freed texture here.
    EXPECT_EQ(engine.m_heightTexture->GetRefCount(), 1);
    ASSERT_TRUE(m_probe.Prepare(generated, root, m_ctx, &error)) << error;
    EXPECT_NEAR(m_probe.At(generated, m_ctx, Core::Vector3(0.0f, 0.0f, 1.0f)).distance, 0.50005f, 1e-3f);

    // The next engine update finds no resource and lets the texture go.
    wrapper->OnPropertyChanged(property);
    EXPECT_EQ(engine.m_heightTexture, nullptr);
    root.RemoveChild(&engine);
}

} // namespace
} // namespace Halvenmark::FwdFX
