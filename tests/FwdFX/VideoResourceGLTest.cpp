/*
 * Checks the path from a movie file to a drawn picture. Small movies are written into a temporary
 * folder, an importer made by CreateResourceType turns a path into a VideoResource, and the tests
 * look at which reader or prefetcher it holds, what it says about the movie, or which pixels it
 * draws. The drawing tests share one order: clear a target, push it, set the viewport, call
 * Prefetch with a frame number, pop, and only then read the pixels back. Two tests also change
 * process-wide state, the current document and in one case the mounted archive, and reset it at
 * their end. Expected pixels come from flat colours chosen when the movie is written.
 */
#include "FwdFX/Resources/MediaResources.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <lzf.h>

#include "Core/Image/PNGFile.h"
#include "Core/Video/MovTestFiles.h"
#include "D3D11/RenderTarget.h"
#include "FXBase/Resource/FileDialog.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionProcessingUtils.h"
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

// Row number handed to CreateResourceType. It has to stay in step with the registry: ImportMovie
// checks that this row really makes a LoadMovie. Rows 18 and 19, used further down, make the
// Quicktime and DXV importers.
constexpr int32_t kVideoImporterRow = 11;

// The movie files of every kind the resource opens, made in one folder.
struct MovieFolder
{
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a
    // constructor. A file that fails to write is therefore recorded as a failure, and the
    // remaining files are still made.
    MovieFolder()
    {
        MovieClipRecipe avi;
        avi.frames = 3;
        EXPECT_TRUE(TestSupport::WriteMovieClip(dir / "clip.avi", avi));
        Halvenmark::Test::DxvFileBuilder dxv;
        // The frame count is checked later: the offline test expects m_numFrames to be 4 for this
        // clip.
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
        // The buffer is made larger than needed, since the 4 x 4 picture is only 64 bytes raw.
        // size goes into Encode as the capacity and is the encoded length afterwards, so the
        // string is cut to it before being written.
        std::string bytes(4096, '\0');
        size_t size = bytes.size();
        EXPECT_TRUE(png.Encode(reinterpret_cast<uint8_t*>(bytes.data()), size));
        bytes.resize(size);
        // Three numbered files form one sequence, and opening seq_000.png stands for all of them.
        // The listing test expects exactly these three names in this order.
        for (int f = 0; f < 3; ++f)
            dir.Write("seq_00" + std::to_string(f) + ".png", bytes);
        // One row for each clip written by an encoder; name is also the file name the tests ask
        // for.
        struct MovClip
        {
            const char* name;
            const char* format;
            const char* encoder;
            AVPixelFormat pixels;
        };
        // The codecs are chosen to split the Quicktime path: hap is played by the prefetcher from
        // a parsed file, while mjpeg and libx264 go to the general reader. The same H.264 recipe
        // is written as .mov and .mp4, so that pair differs in its container alone.
        for (const MovClip& clip : {MovClip{"hap.mov", "mov", "hap", AV_PIX_FMT_RGBA},
                                    MovClip{"jpeg.mov", "mov", "mjpeg", AV_PIX_FMT_YUVJ420P},
                                    MovClip{"avc1.mov", "mov", "libx264", AV_PIX_FMT_YUV420P},
                                    MovClip{"avc1.mp4", "mp4", "libx264", AV_PIX_FMT_YUV420P}})
        {
            MovieClipRecipe recipe;
            recipe.format = clip.format;
            recipe.encoder = clip.encoder;
            recipe.pixelFormat = clip.pixels;
            // 16 x 16 suits every encoder in the list: hap compresses in 4 x 4 blocks, and the
            // 4:2:0 formats halve the chroma in both directions.
            recipe.width = 16;
            recipe.height = 16;
            recipe.frames = 3;
            EXPECT_TRUE(TestSupport::WriteMovieClip(dir / clip.name, recipe)) << clip.name;
        }
        // A file with an extension no movie reader takes, for the case where nothing opens and
        // even the codec text is empty.
        dir.Write("notes.txt", "words");
    }
    TempFolder dir;
};

// The Video importer's resource for a file, imported as a project does.
Core::Ref<FXBase::Resource> ImportMovie(const std::string& path, FXBase::ResourceImporter** importerOut = nullptr)
{
    // The Ref adopts the object CreateResourceType returns, so no extra reference is counted. The
    // local Ref ends with this function; a pointer stored through importerOut carries no reference
    // and may be used only while something else, such as the resource, keeps the importer alive.
    Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(kVideoImporterRow), Core::AdoptRef);
    EXPECT_NE(dynamic_cast<LoadMovie*>(importer.Get()), nullptr);
    importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(path);
    Core::Ref<FXBase::Resource> resource;
    // Import is expected to succeed even for a movie that cannot be opened. The result is then a
    // resource that is not loaded, so callers check IsLoaded or GetVideo and not this return
    // value.
    EXPECT_TRUE(importer->Import(resource));
    if (importerOut)
        *importerOut = importer.Get();
    return resource;
}

// Each case names the concrete reader class expected behind GetVideo, whether a prefetcher exists
// and the codec text. The prefetcher does not simply follow from the reader: clip.dxv has both,
// clip.avi has only a movie and hap.mov has only a prefetcher.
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
        // Photo-JPEG is named but played by the general reader.
        {"jpeg.mov", kQuicktime, false, "Quicktime PhotoJPEG"},
        {"avc1.mov", kQuicktime, false, "Quicktime"},
        {"avc1.mp4", kQuicktime, false, "Quicktime"},
        {"missing.avi", kNothing, false, "AVI"},
        {"notes.txt", kNothing, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Made anew for each case and before the import, so a failure report found under kNothing
        // belongs to this file and not to an earlier one.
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
        // A HAP movie has no Core::Video at all. Code that uses GetVideo alone would take it for a
        // movie that failed to open, so the parsed file is checked as well.
        case kPrefetchedMov:
            EXPECT_EQ(movie, nullptr);
            EXPECT_NE(video->GetMovFile(), nullptr);
            break;
        // A failed open leaves its trace in three places: the resource is not loaded, its name
        // gains a suffix for the user to see, and a report is written.
        case kNothing:
            EXPECT_EQ(movie, nullptr);
            EXPECT_FALSE(video->IsLoaded());
            EXPECT_NE(video->GetName().find(" <Failed to load>"), std::string::npos);
            EXPECT_TRUE(reports.Contains("unable to load video file: "));
            break;
        }
        EXPECT_EQ(video->GetPrefetcher() != nullptr, c.prefetcher);
        // The text does not depend on a successful open: missing.avi still says "AVI" although
        // there is no movie, whereas notes.txt gives an empty text.
        EXPECT_EQ(video->GetCodecText(), c.codecText);
        if (c.kind != kNothing)
        {
            EXPECT_TRUE(video->IsLoaded());
        }
    }
}

// The four files cover the possible sources of a preview: clip.dxv and the PNG sequence have a
// movie and a prefetcher, clip.avi has only the movie, and hap.mov has only the prefetcher. Frame
// 1 exists in each of them.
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

// The stored path names a folder that does not exist beside the project. With the offline flag
// set, the file is found by its bare name in the project's folder; without it, the same path finds
// nothing while the archive is mounted.
TEST_F(VideoResourceGLTest, OfflineMovieIsFoundOnDiskBesideTheProjectWhileAnArchiveIsMounted)
{
    MovieFolder movies;
    // The archive holds one unrelated entry, so clip.dxv cannot be found in it and a movie that
    // opens must have come from the disk.
    ASSERT_TRUE(TestSupport::WriteRawZip(movies.dir / "project.zip", {{"other.txt", "x"}}));
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(movies.dir / "project.zip", &archive));
    auto document = std::make_unique<FXBase::Document>();
    // Only the folder of this path matters here; no project file is written. It lies in the movie
    // folder, which puts clip.dxv beside the project.
    document->SetPath(movies.dir / "show.project");
    FXBase::Document::SetCurrent(document.get());
    // Kept so that the mount in force before the test can be put back at the end.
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
            // The resource stores the path where the file was found, not the "elsewhere/clip.dxv"
            // it was given.
            EXPECT_EQ(video->m_filename, movies.dir / "clip.dxv");
            EXPECT_EQ(video->GetVideo()->m_numFrames, 4);
        }
        // The archive is mounted again after the open.
        EXPECT_EQ(Core::GetActiveArchive(), archive.get());
    }
    // Both globals point at objects owned by this function's unique_ptrs. They are reset before
    // those go out of scope, so that later tests do not meet dangling pointers.
    Core::g_mountedArchive = previous;
    FXBase::Document::SetCurrent(nullptr);
}

// Follows a resource id through the document: the resource is registered under id 9, the node's
// Image property is set to the text "9", and OnPropertyChanged has to find the resource by that
// id.
TEST_F(VideoResourceGLTest, ImportedAviBecomesTheMovieOfAnImage2DNode)
{
    MovieFolder movies;
    auto document = std::make_unique<FXBase::Document>();
    FXBase::Document::SetCurrent(document.get());
    Core::Ref<FXBase::Resource> resource = ImportMovie(movies.dir / "clip.avi");
    // The id is set before the resource is added, and both steps come before the node looks it up.
    // The property text below must be the same number.
    resource->SetId(9);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(resource.Get()));
    auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
    ASSERT_NE(video, nullptr);
    {
        // The inner scope releases the node before the resource and the document, so it never
        // outlives the movie it points to.
        Core::Ref<FwdImage2DNode> wrapper = Core::MakeRefAdopted(new FwdImage2DNode());
        ASSERT_TRUE(wrapper->Initialise());
        FXBase::Property* image = wrapper->FindProperty("Attributes", "Image");
        ASSERT_NE(image, nullptr);
        image->SetValueText("9");
        wrapper->OnPropertyChanged(image);
        // The node shares the resource's own movie and does not open a second reader. That is why
        // the frame set through the resource below is also the node's frame.
        ASSERT_EQ(wrapper->GetNode().GetVideo(), video->GetVideo());
        ASSERT_TRUE(video->GetVideo()->SetFrame(2.0f, 25.0f, 0.04f, true));
        EXPECT_EQ(video->GetVideo()->m_currentFrame, 2);
    }
    // The test's own reference goes first, then the document with its resource manager. The
    // current document is cleared last so that no later test finds a pointer to the destroyed one.
    resource = nullptr;
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
}

// A node with just the two text properties that AssignToNode may write, and a class id chosen by
// the test. Both properties start as "0", so a value that is still "0" shows that the assignment
// left the node alone.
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
    // Does not check the result of FindProperty, so it may be called only with the two names added
    // in the constructor.
    std::string Value(const char* name) { return FindProperty("Attributes", name)->GetValueString(); }
};

// AssignToNode writes the resource's id and the movie's frame rate, but only to a node with the
// video loader's class id.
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
    // The rate is written with six decimals. A missing movie still assigns its id, with a rate of
    // 30. The last case uses the same good clip with another class id, so the class alone decides
    // that both values stay "0".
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


// PNG bytes of a w x h image of one colour.
std::string FlatPng(uint32_t width, uint32_t height, uint8_t red)
{
    // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits. Green
    // and blue keep the zero fill; only red and an opaque alpha are set below.
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = red;
        pixels[i + 3] = 255;
    }
    Core::PNGFile png;
    EXPECT_TRUE(png.SetImage(pixels.data(), width, height, 8, 4));
    // Leaves 4096 bytes above the raw size for the file's structure and for data that does not
    // shrink. An 8 x 8 picture has 256 raw bytes and so gets a buffer of 4352.
    std::string bytes(pixels.size() + 4096, '\0');
    size_t size = bytes.size();
    EXPECT_TRUE(png.Encode(reinterpret_cast<uint8_t*>(bytes.data()), size));
    bytes.resize(size);
    return bytes;
}

// A .mov of one track of the codec with two small samples; the samples are
// not read until a frame is fetched.
std::string WriteCodecMov(TempFolder& dir, const std::string& name, const char* codec)
{
    TestSupport::Mov::TrackSpec track;
    track.codec = codec;
    track.width = 8;
    track.height = 8;
    // The samples are 16 filler letters each and not coded frames, so this file suits tests that
    // open and describe a movie but do not draw it. Their number gives the movie its two frames.
    return dir.Write(name, TestSupport::Mov::MovieFile({track}, {{std::string(16, 'a'), std::string(16, 'b')}}));
}

// Calls Open directly, without an importer, so its return value can be checked. A file that opens
// takes exactly one of two ways: parsed with a prefetcher and no Core::Video, or played by the
// Quicktime reader with neither a parsed file nor a prefetcher.
TEST_F(VideoResourceGLTest, CaseAndStoredCodecPickTheQuicktimePath)
{
    TempFolder dir;
    MovieClipRecipe jpeg;
    jpeg.format = "mov";
    jpeg.encoder = "mjpeg";
    jpeg.pixelFormat = AV_PIX_FMT_YUVJ420P;
    jpeg.width = 16;
    jpeg.height = 16;
    jpeg.frames = 2;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "upper.MOV", jpeg));
    WriteCodecMov(dir, "bc4.mov", "vzq4");
    WriteCodecMov(dir, "own.mov", "vkrt");
    dir.Write("shot_000.jpeg", FlatPng(4, 4, 10));
    struct Case
    {
        const char* file;
        bool opens;
        bool parsed;
        bool quicktime;
        const char* codecText;
    };
    // The upper-case extension must be recognised like ".mov". The codec "vzq4" takes the parsed
    // way although its text is the plain "Quicktime", the same text H.264 gets on the other way,
    // so the text does not tell which way was taken.
    const Case cases[] = {
        {"upper.MOV", true, false, true, "Quicktime PhotoJPEG"},
        {"bc4.mov", true, true, false, "Quicktime"},
        {"own.mov", true, true, false, "Quicktime QuilmLC"},
        // The dialog lists ".jpeg" sequences, but no reader takes them.
        {"shot_000.jpeg", false, false, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Core::Ref<VideoResource> video = Core::MakeRefAdopted(new VideoResource(nullptr));
        EXPECT_EQ(video->Open(dir / c.file, false, true, nullptr), c.opens);
        EXPECT_EQ(video->GetMovFile() != nullptr, c.parsed);
        EXPECT_EQ(video->GetPrefetcher() != nullptr, c.parsed);
        EXPECT_EQ(video->GetQuicktime() != nullptr, c.quicktime);
        EXPECT_EQ(video->GetVideo() != nullptr, c.quicktime);
        EXPECT_EQ(video->GetCodecText(), c.codecText);
        EXPECT_EQ(video->IsLoaded(), c.opens);
    }
}

// Compares the line shown to the user with the numeric record of the same movie. The line rounds
// the rate to two decimals, while the record keeps it as 30000 / 1001.
TEST_F(VideoResourceGLTest, InfoTextAndMediaRecordDescribeTheMovie)
{
    TempFolder dir;
    MovieClipRecipe avi;
    avi.width = 64;
    avi.height = 48;
    avi.frames = 10;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "clip.avi", avi));
    WriteCodecMov(dir, "bc4.mov", "vzq4");
    struct Case
    {
        const char* file;
        const char* info;
        FXBase::VideoInfo media;
        bool hasMedia;
    };
    // Durations are in hundredths of a second: ten frames at 25 per second last 0.4 s, which gives
    // 40.
    const Case cases[] = {
        {"clip.avi", "AVI 64 x 48 @ 25.00, 10 Frames", {64, 48, 25.0, 40.0, 10}, true},
        // Two frames of 1001 / 30000 s: 6.67 hundredths rounded up.
        {"bc4.mov", "Quicktime 8 x 8 @ 29.97, 2 Frames", {8, 8, 30000.0 / 1001.0, 7.0, 2}, true},
        {"missing.avi", "", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::Resource> resource = ImportMovie(dir / c.file);
        EXPECT_EQ(resource->GetInfoText(), c.info);
        FXBase::VideoInfo media;
        // A movie that did not open returns false and has no record to compare, so the case ends
        // there.
        ASSERT_EQ(resource->GetMediaInfo(media), c.hasMedia);
        if (!c.hasMedia)
            continue;
        EXPECT_EQ(media.width, c.media.width);
        EXPECT_EQ(media.height, c.media.height);
        // The rate may be a fraction such as 30000 / 1001 and is compared with a tolerance. The
        // duration is a whole number of hundredths and can be compared exactly.
        EXPECT_NEAR(media.frameRate, c.media.frameRate, 1e-3);
        EXPECT_EQ(media.duration, c.media.duration);
        EXPECT_EQ(media.frameCount, c.media.frameCount);
    }
}

// Each frame has its own red, so the colour read back proves which frame was drawn, both for a
// movie without a prefetcher and for one with it.
TEST_F(VideoResourceGLTest, PrefetchDrawsTheFrameOfTheContextsNumber)
{
    TempFolder dir;
    MovieClipRecipe avi;
    avi.frames = 4;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "clip.avi", avi));
    // Reds are 30, 90 and 150 for frames 0, 1 and 2. A neighbouring frame drawn by mistake would
    // be off by 60.
    for (int f = 0; f < 3; ++f)
        dir.Write("seq_00" + std::to_string(f) + ".png", FlatPng(8, 8, uint8_t(30 + 60 * f)));
    struct Case
    {
        const char* file;
        int32_t frame;
        bool prefetched;
        uint8_t red;
    };
    const Case cases[] = {
        // The default painting gives frame f the red 40 + 50 (f mod 4).
        {"clip.avi", 2, false, 140},
        {"clip.avi", 1, false, 90},
        {"seq_000.png", 1, true, 90},
        {"seq_000.png", 2, true, 150},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.file << " frame " << c.frame);
        Core::Ref<FXBase::Resource> resource = ImportMovie(dir / c.file);
        auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->GetPrefetcher() != nullptr, c.prefetched);
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        ASSERT_TRUE(target->Create(8, 8, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
        // Cleared to alpha 0, so a pixel the draw did not reach fails the alpha check of 255
        // below.
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* targets[] = {target.Get()};
        ASSERT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
        // The viewport covers the whole 8 x 8 target, because every pixel is checked and not just
        // a sample.
        m_renderDevice->SetViewport(0, 0, 8, 8);
        FXBase::PrefetchContext context;
        context.frameNumber = c.frame;
        resource->Prefetch(context, 0);
        (void)m_renderDevice->PopRenderTargets();
        // Read after the pop, when the target is no longer bound for drawing. The size check, 8 x
        // 8 x 4 = 256 bytes, also makes sure that the loop does not pass by having no pixels to
        // look at.
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        ASSERT_EQ(pixels.size(), 8u * 8 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            ASSERT_EQ(pixels[i], c.red) << "pixel " << i / 4;
            ASSERT_EQ(pixels[i + 3], 255) << "pixel " << i / 4;
        }
    }
}

// Runs one importer object through its whole use: which extensions it takes, which files it lists
// offline and online, a good import, and then an import of a missing file into the same Ref.
TEST_F(VideoResourceGLTest, QuicktimeAndDxvImportersTakeTheirOwnFiles)
{
    MovieFolder movies;
    struct Case
    {
        int32_t row;
        const char* file;
        const char* source;
        std::vector<const char*> accepted;
        std::vector<const char*> refused;
        const char* codecText;
    };
    // The mixed case of ".MP4" and ".DXV" shows that extensions are compared without regard to
    // case. Each importer also refuses the other's extension.
    const Case cases[] = {
        {18, "hap.mov", "LoadQuicktime", {".mov", ".MP4"}, {".avi", ".dxv"}, "Quicktime HAP"},
        {19, "clip.dxv", "LoadDXVFile", {".DXV"}, {".mov", ".avi"}, "DXV"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(c.row), Core::AdoptRef);
        for (const char* extension : c.accepted)
            EXPECT_TRUE(importer->AcceptsExtension(extension)) << extension;
        for (const char* extension : c.refused)
            EXPECT_FALSE(importer->AcceptsExtension(extension)) << extension;
        FXBase::Property* filename = importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName);
        FXBase::Property* offline = importer->FindProperty("", FXBase::ResourceImporter::kOfflinePropertyName);
        ASSERT_NE(filename, nullptr);
        ASSERT_NE(offline, nullptr);
        EXPECT_EQ(offline->GetValueString(), "1");
        filename->SetValueString(movies.dir / c.file);
        // Reused for both GetFiles calls. The first must leave it empty, so the second list holds
        // the online result alone.
        std::vector<std::string> files;
        importer->GetFiles(files);
        EXPECT_TRUE(files.empty());
        // Stays "0" for the two imports that follow, so they too run with the offline flag off.
        offline->SetValueString("0");
        importer->GetFiles(files);
        EXPECT_EQ(files, std::vector<std::string>{movies.dir / c.file});
        Core::Ref<FXBase::Resource> resource;
        ASSERT_TRUE(importer->Import(resource));
        auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->GetCodecText(), c.codecText);
        EXPECT_TRUE(video->IsLoaded());
        // A missing file keeps the empty resource and warns under the
        // importer's own name.
        TestSupport::ReportCapture reports;
        filename->SetValueString(movies.dir / "missing.mov");
        ASSERT_TRUE(importer->Import(resource));
        ASSERT_NE(resource, nullptr);
        EXPECT_FALSE(resource->IsLoaded());
        // Other reports may be captured as well; one warning whose file field holds the importer's
        // name, and not a path, is enough.
        bool warned = false;
        for (const TestSupport::CapturedReport& report : reports.Take())
            warned = warned || (report.severity == Core::Warning && report.file == c.source);
        EXPECT_TRUE(warned);
    }
}

// The chosen extension decides what the user is asked: an AVI asks about alpha, a picture of a
// sequence opens the frame rate editor, and a .mov asks nothing and keeps the defaults of alpha
// "1" and 30 frames per second.
TEST_F(VideoResourceGLTest, BrowsingAMovieAsksForAlphaOrTheSequenceRate)
{
    struct Case
    {
        const char* chosen;
        // An answer is scripted only where the importer is expected to ask; an empty optional adds
        // none to the dialog.
        std::optional<bool> alphaAnswer;
        std::optional<float> rate;
        // Result of the rate editor: 1 accepts and 2 cancels. After a cancel Browse returns false,
        // yet the rate of 50 has already been stored.
        int32_t rateCode;
        bool browsed;
        const char* alpha;
        float frameRate;
        // Counts yes/no questions only. The rate editor is not among them, so the sequence cases
        // expect 0.
        size_t questions;
    };
    const Case cases[] = {
        {"/media/clip.avi", true, std::nullopt, 1, true, "1", 30.0f, 1},
        {"/media/clip.AVI", false, std::nullopt, 1, true, "0", 30.0f, 1},
        {"/media/shot_000.png", std::nullopt, 12.0f, 1, true, "1", 12.0f, 0},
        // Cancelling the rate editor cancels the browse; the name stays set.
        {"/media/shot_000.jpeg", std::nullopt, 50.0f, 2, false, "1", 50.0f, 0},
        {"/media/clip.mov", std::nullopt, std::nullopt, 1, true, "1", 30.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(kVideoImporterRow), Core::AdoptRef);
        auto* movie = dynamic_cast<LoadMovie*>(importer.Get());
        ASSERT_NE(movie, nullptr);
        FXBase::ScriptedFileDialog dialog;
        dialog.AddAnswer(std::string(c.chosen));
        if (c.alphaAnswer)
            dialog.AddYesNoAnswer(*c.alphaAnswer);
        if (c.rate)
            dialog.AddFrameRateAnswer(c.rate, c.rateCode);
        EXPECT_EQ(importer->Browse(&dialog, nullptr, 0), c.browsed);
        EXPECT_EQ(importer->GetFilename(), c.chosen);
        EXPECT_EQ(importer->FindProperty("", LoadMovie::kAlphaPropertyName)->GetValueString(), c.alpha);
        EXPECT_EQ(movie->m_frameRate, c.frameRate);
        ASSERT_EQ(dialog.GetQuestions().size(), c.questions);
        if (c.questions)
        {
            EXPECT_EQ(dialog.GetQuestions()[0], "Use Alpha Channel?|Use Alpha Channel?");
        }
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        EXPECT_EQ(dialog.GetRequests()[0].title, "Load Video");
    }
}

// Naming one picture of a sequence lists all its files, so that none is left out when a project's
// files are gathered.
TEST_F(VideoResourceGLTest, MovieImporterListsItsFilesAndExtensions)
{
    MovieFolder movies;
    Core::Ref<FXBase::Resource> sequence = ImportMovie(movies.dir / "seq_000.png");
    // ImportMovie has already dropped its own reference, so this pointer is good only as long as
    // sequence holds the resource.
    FXBase::ResourceImporter* importer = sequence->GetImporter();
    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_TRUE(files.empty()) << "offline by default";
    importer->FindProperty("", FXBase::ResourceImporter::kOfflinePropertyName)->SetValueString("0");
    importer->GetFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{movies.dir / "seq_000.png", movies.dir / "seq_001.png",
                                                movies.dir / "seq_002.png"}));
    EXPECT_EQ(importer->GetSourceFolder(), movies.dir.Path() + "/");
    for (const char* extension : {".avi", ".MOV", ".dxv", ".qrv"})
        EXPECT_TRUE(importer->AcceptsExtension(extension)) << extension;
    // AcceptsExtension is narrower than what the importer can open: avc1.mp4 and seq_000.png load
    // through this same row when their path is set directly.
    for (const char* extension : {".mp4", ".png", ".txt"})
        EXPECT_FALSE(importer->AcceptsExtension(extension)) << extension;
}

// Draws with a second Prefetch argument of 1 and compares the result byte for byte with the same
// frame put through CompressUVAnimation by hand.
TEST_F(VideoResourceGLTest, PrefetchFlagOneDrawsTheFramePackedAsAUVAnimation)
{
    TempFolder dir;
    MovieClipRecipe avi;
    avi.frames = 3;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "uv.avi", avi));
    Core::Ref<FXBase::Resource> resource = ImportMovie(dir / "uv.avi");
    auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
    ASSERT_NE(video, nullptr);
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    ASSERT_TRUE(target->Create(8, 8, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* targets[] = {target.Get()};
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
    m_renderDevice->SetViewport(0, 0, 8, 8);
    FXBase::PrefetchContext context;
    context.frameNumber = 1;
    resource->Prefetch(context, 1);
    (void)m_renderDevice->PopRenderTargets();
    const std::vector<uint8_t> drawn = Read(*target->m_texture);

    // The same frame packed directly.
    D3D11::Texture* frame = video->GetVideo()->GetTexture();
    ASSERT_NE(frame, nullptr);
    Fwd::VisionProcessingUtils processing;
    Fwd::RenderContext ctx;
    // The lease keeps the packed target reserved until its pixels have been read; the read must
    // come before it goes out of scope.
    D3D11::RenderTargetLease packed = processing.CompressUVAnimation(frame, ctx, 0.0f, 0, 0);
    ASSERT_TRUE(packed);
    const std::vector<uint8_t> expected = Read(*packed->m_texture);
    EXPECT_EQ(drawn, expected);
    // Packing changed the picture: the plain frame has red 90 everywhere.
    EXPECT_NE(drawn[0], 90);
}

// Makes a real frame with the GPU encoder, wraps it in a .mov and draws it again. It also checks
// that decoding does not keep a cached render target locked.
TEST_F(VideoResourceGLTest, AFrameOfTheOwnCodecIsDecodedBeforeItIsDrawn)
{
    // A flat 16 x 16 frame coded on the GPU, stored LZF-packed as the
    // sample of a "vkrt" track.
    constexpr uint32_t kSide = 16;
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        rgba[i] = 150;
        rgba[i + 1] = 80;
        rgba[i + 2] = 40;
        rgba[i + 3] = 255;
    }
    auto source = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(source->Create(kSide, kSide, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, rgba.data(), kSide * 4));
    // Filled in the scope below, so that the encoder, its leased buffer and the staging copy are
    // gone before the movie is opened and decoded.
    std::vector<uint8_t> frameBytes;
    {
        Fwd::VideoCompressionPostProcess codec;
        Fwd::RenderContext ctx;
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        // The lease takes charge of the buffer EncodeFrame returns and gives it back to the
        // cache's structured buffers when the scope ends.
        D3D11::StructuredBufferLease frame(cache, cache.m_structuredBuffers, codec.EncodeFrame(ctx, source.Get()));
        ASSERT_TRUE(frame);
        // The CPU cannot read the encoder's buffer directly, so it is copied into a staging buffer
        // of the same element count and size.
        auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(staging->CreateStaging(frame->m_elementCount, frame->m_elementSize));
        m_context->CopyResource(staging->m_buffer.Get(), frame->m_buffer.Get());
        const auto* words = static_cast<const uint32_t*>(staging->LockRead(true));
        ASSERT_NE(words, nullptr);
        ASSERT_EQ(words[0], kSide);
        // words[7] is used as the frame's length in bytes. It is checked against the buffer before
        // the copy, which would otherwise read past the mapped memory.
        ASSERT_LE(words[7], frame->m_elementCount * 4);
        // Must come before Unlock, since the mapped pointer is not valid afterwards.
        frameBytes.assign(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + words[7]);
        staging->Unlock();
    }
    // Room for twice the input plus 64 bytes, so a 1000-byte frame gets 2064. lzf_compress returns
    // 0 when the output does not fit; the string then becomes empty and the check below stops the
    // test.
    std::string packed(frameBytes.size() * 2 + 64, '\0');
    packed.resize(lzf_compress(frameBytes.data(), unsigned(frameBytes.size()), packed.data(), unsigned(packed.size())));
    ASSERT_FALSE(packed.empty());
    TempFolder dir;
    TestSupport::Mov::TrackSpec track;
    track.codec = "vkrt";
    track.width = kSide;
    track.height = kSide;
    // The same packed frame is stored twice, so that frame 1, the one drawn below, exists and has
    // the known colour.
    dir.Write("own.mov", TestSupport::Mov::MovieFile({track}, {{packed, packed}}));

    Core::Ref<FXBase::Resource> resource = ImportMovie(dir / "own.mov");
    auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->GetCodecText(), "Quicktime QuilmLC");
    ASSERT_NE(video->GetPrefetcher(), nullptr);
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    ASSERT_TRUE(target->Create(kSide, kSide, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* targets[] = {target.Get()};
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
    m_renderDevice->SetViewport(0, 0, kSide, kSide);
    FXBase::PrefetchContext context;
    context.frameNumber = 1;
    // Counts the locked entries of the render target cache. Comparing the count before and after
    // Prefetch, rather than expecting zero, allows for targets that are locked for other reasons.
    const auto lockedTargets = [this] {
        const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_renderTargets;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    };
    const int32_t lockedBefore = lockedTargets();
    resource->Prefetch(context, 0);
    EXPECT_EQ(lockedTargets(), lockedBefore) << "the decoded target goes back";
    (void)m_renderDevice->PopRenderTargets();
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    ASSERT_EQ(pixels.size(), rgba.size());
    // The codec is lossy, so each colour may be off by 3. Alpha is not compared.
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        ASSERT_NEAR(pixels[i], 150, 3) << "pixel " << i / 4;
        ASSERT_NEAR(pixels[i + 1], 80, 3) << "pixel " << i / 4;
        ASSERT_NEAR(pixels[i + 2], 40, 3) << "pixel " << i / 4;
    }
}

// HAP Q stores colour in another form than plain HAP, so showing its texture unconverted would
// give wrong colours. Comparing with the painted RGB proves that the conversion took place.
TEST_F(VideoResourceGLTest, HapQFramesAreDrawnThroughTheirColourConversion)
{
    TempFolder dir;
    MovieClipRecipe recipe;
    recipe.format = "mov";
    recipe.encoder = "hap";
    recipe.pixelFormat = AV_PIX_FMT_RGBA;
    recipe.width = 16;
    recipe.height = 16;
    recipe.frames = 2;
    // These go to the hap encoder: "hap_q" picks the format, and "none" leaves out the second
    // compression stage over the texture data.
    recipe.options = {{"format", "hap_q"}, {"compressor", "none"}};
    // Ignores the frame number, so both frames look alike. The loop count must match the recipe's
    // 16 x 16 size, because the lambda is given no size of its own.
    recipe.paint = [](int, uint8_t* rgba) {
        for (int i = 0; i < 16 * 16; ++i)
        {
            rgba[4 * i] = 200;
            rgba[4 * i + 1] = 100;
            rgba[4 * i + 2] = 50;
            rgba[4 * i + 3] = 255;
        }
    };
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "scaled.mov", recipe));
    Core::Ref<FXBase::Resource> resource = ImportMovie(dir / "scaled.mov");
    auto* video = FXBase::ResourceCast<VideoResource>(resource.Get());
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->GetCodecText(), "Quicktime HAPQ");
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    ASSERT_TRUE(target->Create(16, 16, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* targets[] = {target.Get()};
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
    m_renderDevice->SetViewport(0, 0, 16, 16);
    FXBase::PrefetchContext context;
    context.frameNumber = 1;
    resource->Prefetch(context, 0);
    (void)m_renderDevice->PopRenderTargets();
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    ASSERT_EQ(pixels.size(), 16u * 16 * 4);
    // The stored frame is scaled YCoCg; drawn, it is the RGB it came from.
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // The tolerance is wider than for the other movies because both the block compression and
        // the trip through YCoCg lose some precision.
        ASSERT_NEAR(pixels[i], 200, 12) << "pixel " << i / 4;
        ASSERT_NEAR(pixels[i + 1], 100, 12) << "pixel " << i / 4;
        ASSERT_NEAR(pixels[i + 2], 50, 12) << "pixel " << i / 4;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
