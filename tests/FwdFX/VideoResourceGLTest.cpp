#include "FwdFX/Resources/MediaResources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Image/PNGFile.h"
#include "Core/Video/DxvFileBuilder.h"
#include "Core/Video/Qrv16File.h"
#include "Core/File/BaseFileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Movie/AviVfw.h"
#include "D3D11/Movie/DXVFile.h"
#include "D3D11/Movie/ImageSequence.h"
#include "D3D11/Movie/QRV16File.h"
#include "D3D11/Movie/Quicktime.h"
#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "FXBase/Document/Document.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/Geometry/FwdImage2DNode.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "TestSupport/MovieClipWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::FwdFX {
namespace {

using TestSupport::MovieClipRecipe;
using TestSupport::TempFolder;

using VideoResourceGLTest = D3D11::Test::D3D11GLTest;

constexpr int32_t kVideoImporterRow = 11;

// The movie files of every kind the resource opens, made in one folder.
struct MovieFolder
{
    MovieFolder()
    {
        MovieClipRecipe avi;
        avi.frames = 3;
        EXPECT_TRUE(TestSupport::WriteMovieClip(dir / "clip.avi", avi));
        Halvenmark::Test::DxvFileBuilder dxv;
        dxv.AddPatternFrames(4);
        dir.Write("clip.dxv", dxv.Bytes());
        Core::Qrv16File qrv;
        EXPECT_TRUE(qrv.Create(dir / "clip.qrv", 8, 8, 1, 1, 1, 64, 30, 0));
        std::vector<uint8_t> planeA(4), planeB(64, 0x88);
        EXPECT_TRUE(qrv.AddFrame(planeA.data(), planeB.data()));
        EXPECT_TRUE(qrv.Finish());
        std::vector<uint8_t> pixels(4 * 4 * 4, 90);
        Core::PNGFile png;
        EXPECT_TRUE(png.SetImage(pixels.data(), 4, 4, 8, 4));
        std::string bytes(4096, '\0');
        size_t size = bytes.size();
        EXPECT_TRUE(png.Encode(reinterpret_cast<uint8_t*>(bytes.data()), size));
        bytes.resize(size);
        for (int f = 0; f < 3; ++f)
            dir.Write("seq_00" + std::to_string(f) + ".png", bytes);
        struct MovClip
        {
            const char* name;
            const char* format;
            const char* encoder;
            AVPixelFormat pixels;
        };
        for (const MovClip& clip : {MovClip{"hap.mov", "mov", "hap", AV_PIX_FMT_RGBA},
                                    MovClip{"jpeg.mov", "mov", "mjpeg", AV_PIX_FMT_YUVJ420P},
                                    MovClip{"avc1.mov", "mov", "libx264", AV_PIX_FMT_YUV420P},
                                    MovClip{"avc1.mp4", "mp4", "libx264", AV_PIX_FMT_YUV420P}})
        {
            MovieClipRecipe recipe;
            recipe.format = clip.format;
            recipe.encoder = clip.encoder;
            recipe.pixelFormat = clip.pixels;
            recipe.width = 16;
            recipe.height = 16;
            recipe.frames = 3;
            EXPECT_TRUE(TestSupport::WriteMovieClip(dir / clip.name, recipe)) << clip.name;
        }
        dir.Write("notes.txt", "words");
    }
    TempFolder dir;
};

// The Video importer's resource for a file, imported as a project does.
Core::Ref<FXBase::Resource> ImportMovie(const std::string& path, FXBase::ResourceImporter** importerOut = nullptr)
{
    Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(kVideoImporterRow), Core::AdoptRef);
    EXPECT_NE(dynamic_cast<LoadMovie*>(importer.Get()), nullptr);
    importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(path);
    Core::Ref<FXBase::Resource> resource;
    EXPECT_TRUE(importer->Import(resource));
    if (importerOut)
        *importerOut = importer.Get();
    return resource;
}

TEST_F(VideoResourceGLTest, ExtensionAndCodecChooseTheMovieReader)
{
    MovieFolder movies;
    enum Kind
    {
        kAvi,
        kDxv,
        kQrv,
        kSequence,
        kQuicktime,
        kPrefetchedMov,
        kNothing,
    };
    struct Case
    {
        const char* file;
        Kind kind;
        bool prefetcher;
        const char* codecText;
    };
    const Case cases[] = {
        {"clip.avi", kAvi, false, "AVI"},
        {"clip.dxv", kDxv, true, "DXV"},
        {"clip.qrv", kQrv, true, "QRV16"},
        {"seq_000.png", kSequence, true, "Image Sequence"},
        {"hap.mov", kPrefetchedMov, true, "Quicktime HAP"},
        {"jpeg.mov", kPrefetchedMov, true, "Quicktime PhotoJPEG"},
        {"avc1.mov", kQuicktime, false, "Quicktime"},
        {"avc1.mp4", kQuicktime, false, "Quicktime"},
        {"missing.avi", kNothing, false, "AVI"},
        {"notes.txt", kNothing, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::Resource> resource = ImportMovie(movies.dir / c.file);
        auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
        ASSERT_NE(video, nullptr);
        Core::Video* movie = video->GetVideo();
        switch (c.kind)
        {
        case kAvi: EXPECT_NE(dynamic_cast<D3D11::AviVfw*>(movie), nullptr); break;
        case kDxv: EXPECT_NE(dynamic_cast<D3D11::DXVFile*>(movie), nullptr); break;
        case kQrv: EXPECT_NE(dynamic_cast<D3D11::QRV16File*>(movie), nullptr); break;
        case kSequence: EXPECT_NE(dynamic_cast<D3D11::ImageSequence*>(movie), nullptr); break;
        case kQuicktime: EXPECT_NE(dynamic_cast<D3D11::Quicktime*>(movie), nullptr); break;
        case kPrefetchedMov:
            EXPECT_EQ(movie, nullptr);
            EXPECT_NE(video->GetMovFile(), nullptr);
            break;
        case kNothing:
            EXPECT_EQ(movie, nullptr);
            EXPECT_FALSE(video->IsLoaded());
            EXPECT_NE(video->GetName().find(" <Failed to load>"), std::string::npos);
            EXPECT_TRUE(reports.Contains("unable to load video file: "));
            break;
        }
        EXPECT_EQ(video->GetPrefetcher() != nullptr, c.prefetcher);
        EXPECT_EQ(video->GetCodecText(), c.codecText);
        if (c.kind != kNothing)
        {
            EXPECT_TRUE(video->IsLoaded());
        }
    }
}

TEST_F(VideoResourceGLTest, PreviewShowsTheFrameThroughThePrefetcherOrTheMovie)
{
    MovieFolder movies;
    for (const char* file : {"clip.dxv", "clip.avi", "hap.mov", "seq_000.png"})
    {
        SCOPED_TRACE(file);
        Core::Ref<FXBase::Resource> resource = ImportMovie(movies.dir / file);
        auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
        ASSERT_NE(video, nullptr);
        D3D11::Texture* texture = video->PreviewFrame(1);
        ASSERT_NE(texture, nullptr);
        EXPECT_GT(texture->m_desc.width, 0u);
    }
}

TEST_F(VideoResourceGLTest, OfflineMovieIsFoundOnDiskBesideTheProjectWhileAnArchiveIsMounted)
{
    MovieFolder movies;
    ASSERT_TRUE(TestSupport::WriteRawZip(movies.dir / "project.zip", {{"other.txt", "x"}}));
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(movies.dir / "project.zip", &archive));
    auto document = std::make_unique<FXBase::Document>();
    document->SetPath(movies.dir / "show.project");
    FXBase::Document::SetCurrent(document.get());
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    Core::g_mountedArchive = archive.get();
    for (const bool offline : {true, false})
    {
        SCOPED_TRACE(offline);
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(kVideoImporterRow), Core::AdoptRef);
        importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString("elsewhere/clip.dxv");
        importer->FindProperty("", FXBase::ResourceImporter::kOfflinePropertyName)->SetValueString(offline ? "1" : "0");
        Core::Ref<FXBase::Resource> resource;
        ASSERT_TRUE(importer->Import(resource));
        auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->GetVideo() != nullptr, offline);
        if (offline)
        {
            EXPECT_EQ(video->m_filename, movies.dir / "clip.dxv");
            EXPECT_EQ(video->GetVideo()->m_numFrames, 4);
        }
        // The archive is mounted again after the open.
        EXPECT_EQ(Core::GetActiveArchive(), archive.get());
    }
    Core::g_mountedArchive = previous;
    FXBase::Document::SetCurrent(nullptr);
}

TEST_F(VideoResourceGLTest, ImportedAviBecomesTheMovieOfAnImage2DNode)
{
    MovieFolder movies;
    auto document = std::make_unique<FXBase::Document>();
    FXBase::Document::SetCurrent(document.get());
    Core::Ref<FXBase::Resource> resource = ImportMovie(movies.dir / "clip.avi");
    resource->SetId(9);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(resource.Get()));
    auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
    ASSERT_NE(video, nullptr);
    {
        Core::Ref<FwdImage2DNode> wrapper = Core::MakeRefAdopted(new FwdImage2DNode());
        ASSERT_TRUE(wrapper->Initialise());
        FXBase::Property* image = wrapper->FindProperty("Attributes", "Image");
        ASSERT_NE(image, nullptr);
        image->SetValueText("9");
        wrapper->OnPropertyChanged(image);
        ASSERT_EQ(wrapper->GetNode().GetVideo(), video->GetVideo());
        ASSERT_TRUE(video->GetVideo()->SetFrame(2.0f, 25.0f, 0.04f, true));
        EXPECT_EQ(video->GetVideo()->m_currentFrame, 2);
    }
    resource = nullptr;
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
}

class VideoLoaderTarget : public FXBase::Testing::TestEffect
{
public:
    explicit VideoLoaderTarget(const char* classId)
    {
        FXBase::EffectClassInfo info;
        info.classId = classId;
        SetClassInfo(info);
        AddStringProperty("Attributes", "Video", "0", nullptr);
        AddStringProperty("Attributes", "Frame Rate", "0", nullptr);
    }
    std::string Value(const char* name) { return FindProperty("Attributes", name)->GetValueString(); }
};

TEST_F(VideoResourceGLTest, AssigningToAVideoLoaderSetsItsVideoAndFrameRate)
{
    MovieFolder movies;
    struct Case
    {
        const char* file;
        const char* classId;
        const char* video;
        const char* rate;
    };
    const Case cases[] = {
        {"clip.avi", VideoResource::kVideoLoaderClassId, "12", "25.000000"},
        {"clip.qrv", VideoResource::kVideoLoaderClassId, "12", "30.000000"},
        {"missing.avi", VideoResource::kVideoLoaderClassId, "12", "30.000000"},
        {"clip.avi", "240B6939-D204-40EF-83EF-DAC9AAFE79C5", "0", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.classId);
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::Resource> resource = ImportMovie(movies.dir / c.file);
        resource->SetId(12);
        Core::Ref<VideoLoaderTarget> node(new VideoLoaderTarget(c.classId), Core::AdoptRef);
        resource->AssignToNode(node.Get());
        EXPECT_EQ(node->Value("Video"), c.video);
        EXPECT_EQ(node->Value("Frame Rate"), c.rate);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
