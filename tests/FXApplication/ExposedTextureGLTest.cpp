// Host textures handed to a player as image resources of its document, on
// the software device: one image per texture, ids above the document's,
// release taking them out of the document and giving the textures back.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "D3D11/D3D11TestDevice.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResourceTestSupport.h"
#include "FXBase/Resource/ResourceManager.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXApplication {
namespace {

using Platform::Gpu::Format;

class ExposedTextureGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_factories = FXBase::Testing::MakePlayerFactories();
        auto document = std::make_unique<FXBase::Document>();
        document->Initialise();
        m_document = document.get();
        m_player = std::make_unique<DocumentPlayer>(1, nullptr);
        m_player->SetDocument(std::move(document));
    }
    void TearDown() override
    {
        // Images and the textures they hold go before the device checks for
        // leftovers; the host's textures last.
        m_player.reset();
        m_hostTextures.clear();
        FXBase::Document::SetCurrent(nullptr);
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
        D3D11GLTest::TearDown();
    }

    // A host's 4 x 4 texture of one colour (bytes R, G, B, A in memory).
    D3D11::Texture& MakeHostTexture(uint32_t rgba)
    {
        std::vector<uint32_t> texels(16, rgba);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, texels.data(), 16));
        m_hostTextures.push_back(texture);
        return *texture;
    }
    FXBase::Image* Expose(D3D11::Texture& host)
    {
        return m_player->GetExposedTexture(host.m_texture.Get(), host.m_textureView.Get());
    }
    int32_t ResourceCount() const { return m_document->GetResourceManager()->GetNumResources(); }

    Core::Ref<FXBase::FactoryManager> m_factories;
    FXBase::Document* m_document = nullptr;
    std::unique_ptr<DocumentPlayer> m_player;
    std::vector<Core::Ref<D3D11::Texture>> m_hostTextures;
};

TEST_F(ExposedTextureGLTest, OneTextureIsOneImageUntilReleasedAndItsRecordIsUsedAgain)
{
    // A node whose exposed image property will point at the host's texture.
    auto* scene = new FXBase::Scene();
    m_document->AddScene(scene);
    scene->Release();
    FXBase::Layer* layer = FXBase::Testing::AddLayer(*scene, "L", 0, 1000);
    auto* user = new FXBase::Testing::ResourceUser(0);
    layer->AddNode(user);
    user->Release();
    user->m_property->SetUniqueId("host-image");
    user->m_property->SetExposedName("Host Image");
    user->m_property->SetExported(true);
    m_document->RebuildExposedProperties();
    ASSERT_GE(m_player->FindExposedProperty("host-image"), 0);

    D3D11::Texture& red = MakeHostTexture(0xFF0000FF);
    D3D11::Texture& green = MakeHostTexture(0xFF00FF00);
    const uint32_t hostReferences = red.m_texture->GetRefCount();
    FXBase::Image* first = Expose(red);
    ASSERT_NE(first, nullptr);
    // The thumbnail's scaling copy leaves a view of the texture bound on
    // the device until the next copy: counted here, not the player's.
    const uint32_t exposedReferences = red.m_texture->GetRefCount();
    EXPECT_GE(exposedReferences, hostReferences + 1);
    EXPECT_LE(exposedReferences, hostReferences + 2);
    EXPECT_EQ(Expose(red), first);
    EXPECT_EQ(ResourceCount(), 1);
    EXPECT_EQ(first->GetId(), 1);
    EXPECT_EQ(FXBase::Document::GetCurrent(), m_document);
    // The player holds one reference of its own however often it is asked.
    EXPECT_EQ(red.m_texture->GetRefCount(), exposedReferences);
    // The image samples the host's texture: its thumbnail is drawn from it.
    const FXBase::Thumbnail* thumbnail = first->GetThumbnail();
    ASSERT_NE(thumbnail->GetPixels(), nullptr);
    EXPECT_EQ(thumbnail->GetPixels()[32 * 64 + 32], 0xFFFF0000u);

    FXBase::Image* second = Expose(green);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetId(), 2);
    EXPECT_EQ(m_player->GetExposedTextureCount(), 2);

    user->m_property->SetValueString(std::to_string(first->GetId()));
    m_player->ReleaseExposedTextures();
    EXPECT_EQ(ResourceCount(), 0);
    EXPECT_EQ(m_player->GetExposedTextureCount(), 0);
    EXPECT_EQ(static_cast<FXBase::PropertyResource*>(user->m_property)->GetResourceId(), 0u);
    EXPECT_EQ(red.m_texture->GetRefCount(), hostReferences);
    EXPECT_EQ(first->GetTexture()->m_texture.Get(), nullptr);

    // The next texture takes the last released image object, under a new id,
    // and the same texture again is a new exposure.
    D3D11::Texture& blue = MakeHostTexture(0xFFFF0000);
    EXPECT_EQ(Expose(blue), second);
    EXPECT_EQ(second->GetTexture()->m_texture.Get(), blue.m_texture.Get());
    EXPECT_EQ(Expose(red), first);
    EXPECT_EQ(ResourceCount(), 2);
    m_player->ReleaseExposedTextures();
}

TEST_F(ExposedTextureGLTest, IdsGoAboveTheDocumentsAndWrapOnlyAtTheTop)
{
    struct Case
    {
        int32_t existingId;
        int32_t expectedId;
    };
    const Case cases[] = {{7, 8}, {1, 2}, {FXBase::kMaxResourceId, 1}};
    D3D11::Texture& host = MakeHostTexture(0xFFFFFFFF);
    FXBase::ResourceManager* resources = m_document->GetResourceManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.existingId);
        auto existing = Core::MakeRefAdopted(new FXBase::Testing::NamedResource(c.existingId, "existing"));
        ASSERT_TRUE(resources->AddResource(existing.Get()));
        FXBase::Image* image = Expose(host);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetId(), c.expectedId);
        m_player->ReleaseExposedTextures();
        (void)resources->RemoveResource(existing.Get());
    }
}

TEST_F(ExposedTextureGLTest, NothingIsExposedWithoutDocumentTextureOrImageImporter)
{
    D3D11::Texture& host = MakeHostTexture(0xFFFFFFFF);
    DocumentPlayer empty(2, nullptr);
    EXPECT_EQ(empty.GetExposedTexture(host.m_texture.Get(), host.m_textureView.Get()), nullptr);
    EXPECT_EQ(m_player->GetExposedTexture(nullptr, host.m_textureView.Get()), nullptr);

    const uint32_t hostReferences = host.m_texture->GetRefCount();
    m_factories = nullptr;
    FXBase::FactoryManager::ResetInstance();
    TestSupport::ReportCapture reports;
    EXPECT_EQ(Expose(host), nullptr);
    EXPECT_EQ(ResourceCount(), 0);
    EXPECT_EQ(host.m_texture->GetRefCount(), hostReferences);
    EXPECT_FALSE(reports.Take().empty());
}

} // namespace
} // namespace Halvenmark::FXApplication
