/*
 * Covers the behaviour of image resources that needs no texture: how the registry makes the
 * importer, what an image without a file answers, how browsing fills in the filename, and how an
 * image is written into a node's attributes. The fixture swaps the base fixture's factories for
 * the player's, followed by the test importers. Images come from an empty filename, which imports
 * successfully without reading a file, so the node tests only need to give them ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Resource/ImageResourceDevice.h"
#include "FXBase/Resource/ImageResourceTestSupport.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

class ImageResourceTest : public Testing::ResourceFixture
{
protected:
    void SetUp() override
    {
        Testing::ResourceFixture::SetUp();
        // The plug-in's classes ahead of the test importers.
        m_factories = nullptr;
        // MakePlayerFactories resets the process's instance before it builds a new one, so the
        // base fixture's manager is let go first.
        m_factories = Testing::MakePlayerFactories();
        auto* tests = new Factory();
        tests->SetImporterQuery(&Testing::TestImporterQuery);
        m_factories->AddFactory(tests);
    }

    // The returned reference is taken from the raw pointer while the local result still holds the
    // image, so the image outlives this function. If the result were not an image, the reference
    // would be empty, which callers assert against.
    Core::Ref<Image> ImportEmpty()
    {
        Core::Ref<LoadImage> importer = Testing::MakeImageImporter("");
        EXPECT_TRUE(importer);
        Core::Ref<Resource> out;
        EXPECT_TRUE(importer->Import(out));
        return Core::Ref<Image>(ResourceCast<Image>(out.Get()));
    }
};

TEST_F(ImageResourceTest, TheRegistryRowMakesTheImageImporterAndItsExtensions)
{
    Core::Ref<LoadImage> importer = Testing::MakeImageImporter("");
    ASSERT_TRUE(importer);
    // The class info alone would not show which class was made; the cast proves that the registry
    // built the plug-in's own importer.
    EXPECT_NE(dynamic_cast<FwdFX::LoadImage*>(importer.Get()), nullptr);
    EXPECT_EQ(importer->GetClassInfo().name, "Image");
    // Case is ignored, but the leading dot is required: "png" is refused. The set is narrower than
    // the filter of the file dialog, which lists *.tif and *.gif as well.
    for (const auto& [extension, accepted] : std::vector<std::pair<const char*, bool>>{
             {".jpg", true}, {".JPEG", true}, {".Png", true}, {".tga", true}, {".BMP", true}, {".dds", true},
             {".hdr", true}, {".pfm", true}, {".ppm", true}, {".EXR", true}, {".tif", false}, {".gif", false},
             {".tiff", false}, {"png", false}, {"", false}})
        EXPECT_EQ(importer->AcceptsExtension(extension), accepted) << extension;
}

TEST_F(ImageResourceTest, EmptyFilenameGivesAnImageWithoutTexture)
{
    Core::Ref<Image> image = ImportEmpty();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetTexture(), nullptr);
    EXPECT_EQ(image->GetName(), "");
    EXPECT_EQ(image->GetTypeName(), "Image");
    EXPECT_EQ(image->GetCategory(), Resource::kCategoryImage);
    EXPECT_EQ(image->GetDefaultNodeClassId(), Image::kVideoLoaderClassId);
    // A thumbnail object exists even without a texture; only its pixels are null, so code that
    // draws it has to test those.
    ASSERT_NE(image->GetThumbnail(), nullptr);
    EXPECT_EQ(image->GetThumbnail()->GetPixels(), nullptr);
    EXPECT_EQ(image->GetInfoText(), "");
    std::vector<std::string> files;
    image->GetImporter()->GetFiles(files);
    EXPECT_TRUE(files.empty());

    TestSupport::ReportCapture reports;
    // Null is refused with a report and is not a way to clear the texture.
    EXPECT_FALSE(image->SetTexture(nullptr));
    EXPECT_TRUE(reports.Contains("invalid texture"));
}

TEST_F(ImageResourceTest, BrowseSetsTheFileAndRemembersItsFolder)
{
    Core::Ref<LoadImage> importer = Testing::MakeImageImporter("");
    // Answers are used up in order: the first Browse is cancelled and must leave the filename
    // alone, the second picks a file. The third finds no answer left and returns false, yet its
    // request is still recorded.
    ScriptedFileDialog dialog;
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer(std::string("D:\\pictures\\sky.png"));
    EXPECT_FALSE(importer->Browse(&dialog, nullptr, 0));
    EXPECT_EQ(importer->GetFilename(), "");
    EXPECT_TRUE(importer->Browse(&dialog, nullptr, 0));
    EXPECT_EQ(importer->GetFilename(), "D:\\pictures\\sky.png");
    // The folder is remembered under the importer's class id and keeps its trailing backslash.
    EXPECT_EQ(m_document->GetLastFolder(Image::kImporterClassId), "D:\\pictures\\");
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    const FileDialogRequest& request = dialog.GetRequests()[1];
    EXPECT_EQ(request.title, "Load Image");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description,
              "Image Files (*.jpg;*.png;*.tga;*.tif;*.bmp;*.dds;*.gif;*.hdr;*.pfm;*.ppm;*.exr;*.jpeg)");
    EXPECT_EQ(request.filters[1].patterns, "*.*");
    // The next dialog starts there.
    EXPECT_FALSE(importer->Browse(&dialog, nullptr, 0));
    EXPECT_EQ(dialog.GetRequests()[2].startFolder, "D:\\pictures\\");
}

// A placed node of the given type with the image attributes, or an
// instance of one.
class Target : public Testing::TestEffect
{
public:
    // All attributes start at "0", so any value written by AssignToNode stands out. The instance
    // flag only changes the reported node kind; the attributes are there either way, which shows
    // that an instance is skipped for its kind and not for lack of them.
    Target(const char* classId, bool instance) : m_instance(instance)
    {
        EffectClassInfo info;
        info.classId = classId;
        SetClassInfo(info);
        AddStringProperty("Attributes", "Image", "0", nullptr);
        AddStringProperty("Attributes", "Video", "0", nullptr);
        AddStringProperty("Attributes", "Static Image (Process Only Once)", "0", nullptr);
    }
    int32_t GetNodeKind() const override { return m_instance ? kKindInstance : kKindEffect; }
    std::string Value(const char* name) { return FindProperty("Attributes", name)->GetValueString(); }

    bool m_instance;
};

TEST_F(ImageResourceTest, AssignToNodeWritesTheReferenceIntoImagePlanesAndVideoLoaders)
{
    // Image 3 is a sub-resource of resource 5: 3 << 16 | 5. Image 6
    // stands alone.
    Core::Ref<Resource> parent = AddPicture(5, "scene.lwo");
    // The id and the parent together make the reference: 3 * 65536 + 5 = 196613, the value
    // expected in the table below.
    Core::Ref<Image> sub = ImportEmpty();
    sub->SetId(3);
    parent->AddSubResource(sub.Get());
    Core::Ref<Image> single = ImportEmpty();
    single->SetId(6);
    Manager().AddResource(single.Get());

    struct Case
    {
        Image* image;
        const char* classId;
        bool instance;
        const char* imageValue;
        const char* video;
        const char* isStatic;
        size_t changes;
    };
    // An image plane takes the reference in "Image", one change. A video loader takes it in
    // "Video" and also has its static flag set to "1", two changes. Instances and nodes of another
    // class stay untouched.
    const Case cases[] = {
        {sub.Get(), Image::kImagePlaneClassId, false, "196613", "0", "0", 1},
        {single.Get(), Image::kImagePlaneClassId, false, "6", "0", "0", 1},
        {sub.Get(), Image::kVideoLoaderClassId, false, "0", "196613", "1", 2},
        {single.Get(), Image::kVideoLoaderClassId, false, "0", "6", "1", 2},
        {single.Get(), Image::kVideoLoaderClassId, true, "0", "0", "0", 0},
        {single.Get(), Image::kImagePlaneClassId, true, "0", "0", "0", 0},
        {single.Get(), "00000000-0000-4000-8000-000000000001", false, "0", "0", "0", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.classId << " instance " << c.instance);
        // A new node for each case starts with no recorded changes, so the counts do not add up
        // across cases.
        Core::Ref<Target> node(new Target(c.classId, c.instance), Core::AdoptRef);
        c.image->AssignToNode(node.Get());
        EXPECT_EQ(node->Value("Image"), c.imageValue);
        EXPECT_EQ(node->Value("Video"), c.video);
        EXPECT_EQ(node->Value("Static Image (Process Only Once)"), c.isStatic);
        EXPECT_EQ(node->m_changed.size(), c.changes);
    }
    // A node without the attribute is skipped.
    Core::Ref<Testing::TestEffect> bare(new Testing::TestEffect(), Core::AdoptRef);
    EffectClassInfo info;
    info.classId = Image::kImagePlaneClassId;
    bare->SetClassInfo(info);
    single->AssignToNode(bare.Get());
    EXPECT_TRUE(bare->m_changed.empty());
}

} // namespace
} // namespace Halvenmark::FXBase
