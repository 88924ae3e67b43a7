#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/Image/PNGFile.h"
#include "Core/System/StringUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/GenerateMipMaps.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "TestSupport/LwoWriter.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ProjectGLTest.h"

namespace Halvenmark::FwdFX {
namespace {

// A PNG file of a single colour.
std::string PngBytes(uint32_t width, uint32_t height, uint32_t rgba)
{
    std::vector<uint32_t> pixels(size_t(width) * height, rgba);
    Core::PNGFile png;
    EXPECT_TRUE(png.SetImage(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, 8, 4));
    std::vector<uint8_t> buffer(4096 + pixels.size() * 4);
    size_t size = buffer.size();
    EXPECT_TRUE(png.Encode(buffer.data(), size));
    return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

// A LightWave object of one triangle whose surface "Wood" is coloured by
// the still image "wood.png", named as the modeller wrote it: no folder.
std::string WoodenTriangle()
{
    TestSupport::LwoWriter w;
    w.Tags({"Wood"}).StillClip(1, "wood.png").Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    w.Polygons("FACE", {{0, 1, 2}});
    w.Begin("SURF").S0("Wood").S0("");
    w.BeginSub("COLR").F4(0.2f).F4(0.4f).F4(0.6f).VX(0).End();
    w.BeginSub("BLOK").BeginSub("IMAP").S0("\x80").BeginSub("CHAN").Id("COLR").End().End();
    w.BeginSub("IMAG").VX(1).End().End();
    w.End();
    const std::vector<uint8_t> bytes = w.Finish();
    return std::string(bytes.begin(), bytes.end());
}

// A document with the plug-in's classes registered, on a render device, so
// that its object resources load their textures. The document's resources
// hold the textures: the fixture closes it before the device goes.
class ObjectResourceGLTest : public Testing::ProjectGLTest
{
protected:
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_temp.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The block element of a 3D object resource of the file.
    static std::string ObjectElement(int32_t id, const std::string& filename)
    {
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(0), Core::AdoptRef);
        importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        const std::string options = FXBase::Testing::SaveToString(
            [&](FXBase::SaveContext* c) { return importer->FXBase::PropertyManager::Save(c); });
        return "\t\t<Resource id=\"" + std::to_string(id) + "\" classId=\"" + importer->GetClassId() + "\">\r\n" +
               options + "\t\t</Resource>\r\n";
    }

    TestSupport::TempFolder m_temp;
};

// The road of a project's LightWave object, with no object file beside it:
// the document's two resources naming it share one import through the one
// handler; the surface's image, named without a folder, is found beside the
// object, replaces the surface colour and gets its mip chain from the pass
// that follows the load.
TEST_F(ObjectResourceGLTest, ALightWaveObjectLoadsWithItsTextureFromBesideIt)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string object = WriteFile("chair.lwo", WoodenTriangle());
    WriteFile("wood.png", PngBytes(16, 16, 0xFF336699u));
    const std::string block = "\t<ResourceManager numResources=\"2\">\r\n" + ObjectElement(1, object) +
                              ObjectElement(2, object) + "\t</ResourceManager>\r\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(context.LoadText(block));
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    ASSERT_TRUE(manager.Load(&context));
    ASSERT_EQ(manager.GetNumResources(), 2);
    auto* first = FXBase::ResourceCast<FXBase::BaseObjectResource>(manager.GetResource(0));
    auto* second = FXBase::ResourceCast<FXBase::BaseObjectResource>(manager.GetResource(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->GetObject(), nullptr);
    EXPECT_EQ(second->GetObjectHandle(), first->GetObjectHandle());
    ASSERT_NE(Fwd::ObjectLoaderHandler::s_instance, nullptr);
    EXPECT_EQ(Fwd::ObjectLoaderHandler::s_instance->GetNumLoadedObjects(), 1);

    const HalvenmarkResource::Object& loaded = *first->GetObject();
    EXPECT_EQ(loaded.GetNumLayers(), 1);
    ASSERT_EQ(loaded.GetNumSubMaterials(), 1);
    const HalvenmarkResource::SurfaceProperties& surface = loaded.GetSubMaterial(0)->m_importedSurface;
    const D3D11::Texture* wood = surface.ColourTexture();
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(Core::GetFilenameFromPath(wood->GetName()), "wood.png");
    EXPECT_EQ(surface.m_colour.x, 1.0f);
    EXPECT_EQ(surface.m_colour.z, 1.0f);
    EXPECT_EQ(wood->m_desc.width, 16u);
    // The device's generator ends its chain at 4 x 4.
    EXPECT_EQ(wood->m_desc.mipLevels, D3D11::GenerateMipMaps::CountLevels(16, 16, 32));
    EXPECT_GT(wood->m_desc.mipLevels, 1u);
    EXPECT_TRUE(Fwd::ObjectLoaderHandler::s_instance->GetMissingFiles().empty());
}

} // namespace
} // namespace Halvenmark::FwdFX
