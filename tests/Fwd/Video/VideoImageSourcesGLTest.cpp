// The image file, layer precomp and render sources of video chains on the
// software rasteriser: when files load, which pass a render source runs
// in, and what image each chain starts from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/LiveNode.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Video/ImageFileLoaderNode.h"
#include "Fwd/Video/LayerPrecompSourceNode.h"
#include "Fwd/Video/VideoNodeGLTest.h"
#include "Fwd/Video/VideoRenderSourceNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Test::Live;

// The test frames and the RSS feed's own context share this time, so the feed and the loader that
// reads it are evaluated at the same moment.
constexpr float kSceneTime = 1.0f;

// A DDS file of one level in the given DXGI format, through the extended
// header.
std::string DdsFile(uint32_t width, uint32_t height, Format format, const void* texels, size_t bytes)
{
    // The 128 bytes are the 4-byte magic and the 124-byte header. They start as zeros, so each
    // header field that is not written below reads as zero.
    std::string file(128, '\0');
    // Offsets count from the start of the file, so they lie 4 above those within the header: the
    // height, at 8 in the header, goes to 12 here. memcpy writes the host's byte order, which has
    // to be little-endian for a valid file.
    auto put32 = [&file](size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1 | 0x2 | 0x4 | 0x1000); // caps, height, width, pixel format
    put32(12, height);
    put32(16, width);
    put32(76, 32);
    put32(80, 0x4);
    // This code in the pixel format tells a reader that the 20-byte extended header follows.
    // Without it the format number appended below would be taken for texels.
    std::memcpy(&file[84], "DX10", 4);
    put32(108, 0x1000);
    const uint32_t extended[5] = {uint32_t(format), 3, 0, 1, 0}; // 2D, one slice
    file.append(reinterpret_cast<const char*>(extended), sizeof(extended));
    // The caller must pass exactly the bytes of the one level, rows packed tightly; nothing here
    // checks that. A 2 x 2 file with 4-byte texels comes to 128 + 20 + 16 = 164 bytes.
    file.append(static_cast<const char*>(texels), bytes);
    return file;
}

// A 2 x 2 RGBA8 file, every texel the colour.
std::string Rgba8File(uint32_t colour)
{
    // Red is the lowest byte and alpha the highest: 0xFF0000FF is stored as FF 00 00 FF, which is
    // opaque red.
    const uint32_t texels[4] = {colour, colour, colour, colour};
    return DdsFile(2, 2, Format::R8G8B8A8_Unorm, texels, sizeof(texels));
}

// Warnings and errors among the captured reports, with their texts.
std::string Complaints(TestSupport::ReportCapture& reports)
{
    // The texts are joined rather than counted, so that a comparison with the empty string prints
    // what was reported when it fails.
    std::string out;
    for (const TestSupport::CapturedReport& report : reports.Take())
        if (report.severity >= Core::Warning)
            out += report.text + "\n";
    return out;
}

// Notes the image each run hands it and passes it on.
class InputRecordingVideoNode : public VideoProcessingBaseNode
{
public:
    // The output reference is left alone, which is how a node lets its input go on down the chain.
    // A null input is noted as Unknown, the same value as before the first run, so m_runs has to
    // tell the two apart.
    void Process(RenderContext&, D3D11::RenderTarget*&, D3D11::RenderTarget* inColour) override
    {
        ++m_runs;
        m_lastFormat = inColour ? inColour->m_desc.format : Format::Unknown;
    }
    int32_t m_runs = 0;
    Format m_lastFormat = Format::Unknown;
};

class VideoImageSourcesGLTest : public VideoNodeGLTest
{
protected:
    void SetUp() override
    {
        VideoNodeGLTest::SetUp();
        // Set after the base's SetUp, so that nothing the base puts into the context can replace
        // it.
        m_ctx.m_sceneTime = kSceneTime;
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    bool IsLocked(const D3D11::RenderTarget* target)
    {
        // Entries are compared by address and the target itself is not read, so a pointer noted
        // before a node let go of it can still be asked about. A target that is no longer in the
        // cache counts as unlocked.
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            if (Cache().m_renderTargets[i]->resource == target)
                return Cache().m_renderTargets[i]->IsLocked();
        return false;
    }
    // One frame of the product's path: the per-frame Update, the render
    // submission, then the pre-render jobs. Answers how many jobs were
    // queued before the passes.
    int32_t Frame(VideoProcessingBaseNode& node)
    {
        m_manager->ResetFrame();
        // Each call is a frame of its own to the nodes, even where a test calls it several times
        // in a row.
        ++m_ctx.m_frameCounter;
        node.Update(m_ctx, m_manager.get());
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        // Counted between submission and execution, so the answer is what the node queued,
        // whatever running the jobs does to the list.
        const int32_t queued = m_manager->m_preRenderJobs.GetCount();
        m_manager->RenderPreRenderOperations(m_ctx);
        m_manager->EndFrame();
        return queued;
    }
    uint32_t TexelOf(D3D11::Texture* texture)
    {
        // Reads the top left texel alone, which is enough for the flat images used here. The four
        // bytes are taken as RGBA8, so a target in another format must not be passed.
        return Platform::Gpu::Test::TexelRGBA8(Read(*texture), texture->m_desc.width, 0, 0);
    }
    D3D11::RenderTargetLease ClearedTarget(uint32_t width, uint32_t height, Format format, float r, float g, float b)
    {
        D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(width, height, format, 1);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has one to return. The null check below then keeps the test from crashing after
        // the failure.
        EXPECT_NE(target, nullptr);
        if (target)
            target->Clear(r, g, b, 1.0f);
        return target;
    }

    // googletest builds a new fixture for each test, so files of the same name in two tests do not
    // meet.
    TestSupport::TempFolder m_folder;
};

// The lists the document wrappers bind by position, and the type ids and
// job orders the scene and the render manager go by.
TEST_F(VideoImageSourcesGLTest, TheSourcesListTheirInputsAndEnvelopesInTheWrappersOrder)
{
    // GTEST_SKIP returns from the function it stands in, so without a device the test ends here
    // before it touches any node.
    if (NoDevice())
        GTEST_SKIP();
    ImageFileLoaderNode loader;
    LayerPrecompSourceNode precomp;
    VideoRenderSourceNode render;
    struct Case
    {
        VideoProcessingBaseNode* node;
        // Type ids are products of primes, and a node is of a kind when that kind's prime divides
        // its id. The loader's id must therefore be a multiple of 577 * 1597 = 921469.
        uint32_t prime;
        int32_t jobOrder;
        std::vector<std::string> inputs;
        std::vector<std::string> envelopes;
    };
    const Case cases[] = {
        {&loader, 1597, loader.m_job->GetOrder(), {"Filename Source Node", "Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height", "Force Reload"}},
        {&precomp, 2267, precomp.m_job->GetOrder(), {"Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height", "Update Active", "Time Offset", "Playback Speed"}},
        {&render, 593, render.m_job->GetOrder(), {"Render Layer", "Effect Mask", "Alpha Image"},
         {"Image Width", "Image Height"}},
    };
    // In the order of the cases. The render source's job has a far higher order than the other
    // two, and a later test finds that job in a pass's own lists instead of the pre-render list.
    const int32_t jobOrders[] = {1, 1, 60000};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.prime);
        EXPECT_EQ(c.node->GetNodeTypeId() % (577u * c.prime), 0u);
        EXPECT_EQ(c.jobOrder, jobOrders[i]);
        Core::NodeInput* inputs[16] = {};
        const int32_t inputCount = c.node->GetInputs(inputs, 16);
        // The list may go on after the named inputs, so only its head is compared. The check also
        // keeps the loop below from reading a slot that was left null.
        ASSERT_GE(inputCount, int32_t(c.inputs.size()));
        for (size_t k = 0; k < c.inputs.size(); ++k)
            EXPECT_EQ(std::string(inputs[k]->GetName()), c.inputs[k]);
        Core::Envelope* envelopes[16] = {};
        const int32_t envelopeCount = c.node->GetEnvelopes(envelopes, 16);
        // Keeps the start index computed below from going negative when a node lists fewer
        // envelopes than the case names.
        ASSERT_GE(envelopeCount, int32_t(c.envelopes.size()));
        // The base's own envelopes lead; the sources' follow in order.
        const int32_t first = envelopeCount - int32_t(c.envelopes.size());
        for (size_t k = 0; k < c.envelopes.size(); ++k)
            EXPECT_EQ(std::string(envelopes[first + int32_t(k)]->m_name), c.envelopes[k]);
    }
    EXPECT_EQ(precomp.m_playbackSpeed.m_value, 1.0f);
    EXPECT_EQ(precomp.m_updateActive.m_value, 1.0f);
    EXPECT_EQ(precomp.m_timeOffset.m_value, 0.0f);
    // The factor 7 stands for a derived type: 1579 * 7 is not the listed id itself but is
    // divisible by it, so the input must test for divisibility and not for equality.
    EXPECT_TRUE(loader.m_filenameSourceNode.AllowsNodeType(1579u * 7u));
    EXPECT_TRUE(loader.m_filenameSourceNode.AllowsNodeType(1601u * 7u));
    EXPECT_FALSE(loader.m_filenameSourceNode.AllowsNodeType(433u * 7u));
    for (uint32_t prime : {433u, 1483u, 1489u})
        EXPECT_TRUE(render.m_renderLayer.AllowsNodeType(prime * 7u)) << prime;
    EXPECT_FALSE(render.m_renderLayer.AllowsNodeType(1597u * 7u));
    // Many nodes may be linked, yet the source draws the first alone, as the last test of these
    // shows.
    EXPECT_EQ(render.m_renderLayer.m_connectionLimit, 1000);
}

TEST_F(VideoImageSourcesGLTest, ANewNameLoadsOnceTheSameNameNeverAndARisingForceReloadOnceMore)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<ImageFileLoaderNode> loader;
    // Asks the node for an output copy, the texture whose colour each step reads back.
    loader.m_outputNeeded = 1;
    m_folder.Write("red.dds", Rgba8File(0xFF0000FFu));
    const std::string green = m_folder.Write("green.dds", Rgba8File(0xFF00FF00u));
    struct Step
    {
        const char* file;
        float forceReload;
        bool loads;
        uint32_t shown;
    };
    // Loads come from a changed name or from a rise of the envelope. Frame 4 goes from 0 to 1 and
    // loads, frame 5 stays at 1 and does not, frame 6 falls back without loading, and that fall
    // lets frame 7 load again.
    const Step steps[] = {
        {"red.dds", 0.0f, true, 0xFF0000FFu},   {"red.dds", 0.0f, false, 0xFF0000FFu},
        {"green.dds", 0.0f, true, 0xFF00FF00u}, {"green.dds", 0.0f, false, 0xFF00FF00u},
        {"green.dds", 1.0f, true, 0xFF00FF00u}, {"green.dds", 1.0f, false, 0xFF00FF00u},
        {"green.dds", 0.0f, false, 0xFF00FF00u}, {"green.dds", 1.0f, true, 0xFF00FF00u},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "frame " << i << " " << s.file << " force " << s.forceReload);
        loader.m_fileName = m_folder / s.file;
        loader.m_forceReload.m_currentValue = s.forceReload;
        // Null in the first frame, where the load must then leave the previous texture null as
        // well.
        D3D11::Texture* before = loader.m_currentTexture.Get();
        // Loaded or not, the chain runs every frame while an image is held.
        EXPECT_EQ(Frame(loader), 1);
        ASSERT_NE(loader.m_currentTexture, nullptr);
        // The texture's identity is compared, since a forced reload of green.dds shows the same
        // colour as before and only a new object reveals it.
        EXPECT_EQ(loader.m_currentTexture.Get() != before, s.loads);
        if (s.loads)
        {
            // A load moves the current texture to the previous slot. The old object is thus still
            // held, and the new one cannot turn up at its address and pass for no load.
            EXPECT_EQ(loader.m_previousTexture.Get(), before);
        }
        ASSERT_NE(loader.GetOutputTexture(), nullptr);
        EXPECT_EQ(TexelOf(loader.GetOutputTexture()), s.shown);
    }
    // Both names are green because a forced reload moves the name along like a new one does: after
    // frame 2 red was still the previous name, and the reload in frame 4 pushed it out.
    EXPECT_EQ(loader.m_currentFileName, green);
    EXPECT_EQ(loader.m_previousFileName, green);
    loader.ResetState();
}

TEST_F(VideoImageSourcesGLTest, AMissingFileIsTriedEveryFrameSilentlyUntilItAppears)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<ImageFileLoaderNode> loader;
    Live<InputRecordingVideoNode> child;
    loader.AddChild(&child);
    loader.m_outputNeeded = 1;
    // Set once, before the file exists, and not touched again. The load further down therefore
    // shows that a failed name is not remembered as already dealt with.
    loader.m_fileName = m_folder / "later.dds";
    {
        TestSupport::ReportCapture reports;
        for (int frame = 0; frame < 3; ++frame)
        {
            // Without an image no job is queued, so the child below the loader does not run
            // either.
            EXPECT_EQ(Frame(loader), 0);
            EXPECT_EQ(loader.m_currentTexture, nullptr);
            EXPECT_EQ(loader.GetOutputTexture(), nullptr);
        }
        EXPECT_EQ(Complaints(reports), "");
    }
    EXPECT_EQ(child.m_runs, 0);
    m_folder.Write("later.dds", Rgba8File(0xFF804020u));
    EXPECT_EQ(Frame(loader), 1);
    ASSERT_NE(loader.m_currentTexture, nullptr);
    EXPECT_EQ(child.m_runs, 1);
    EXPECT_EQ(child.m_lastFormat, Format::R8G8B8A8_Unorm);
    // The child is declared later and so destroyed first; the link has to go before that, or the
    // loader would point at a dead node.
    loader.RemoveChild(&child);
    loader.ResetState();
}

TEST_F(VideoImageSourcesGLTest, AFileOnlyInsideTheMountedArchiveIsNotFound)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string bytes = Rgba8File(0xFFFFFFFFu);
    const std::string zipPath = m_folder / "project.zip";
    {
        // The scope ends the writer's life before the same file is opened for reading.
        std::unique_ptr<Core::ZipUtils::ZipFile> writer;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(zipPath, &writer, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), bytes.data(), bytes.size(), "archived.dds"));
    }
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(zipPath, &archive));
    // The mounted archive is a global raw pointer that owns nothing, so the old value is kept to
    // be put back at the end.
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    Core::g_mountedArchive = archive.get();
    {
        // The archive does serve the name to readers that go through it.
        auto direct = Core::MakeRefAdopted(new D3D11::Texture);
        // The control for what follows: the name can be read through the archive, so the loader's
        // finding nothing is its own doing and not the fault of a bad zip file.
        EXPECT_TRUE(direct->LoadFromFile("archived.dds"));
    }
    Live<ImageFileLoaderNode> loader;
    loader.m_fileName = "archived.dds";
    {
        TestSupport::ReportCapture reports;
        EXPECT_EQ(Frame(loader), 0);
        EXPECT_EQ(Frame(loader), 0);
        EXPECT_EQ(Complaints(reports), "");
    }
    EXPECT_EQ(loader.m_currentTexture, nullptr);
    EXPECT_EQ(Core::g_mountedArchive, archive.get());
    // Must happen before the test returns, since the archive is destroyed then and the global
    // would be left pointing at it.
    Core::g_mountedArchive = previous;
}

TEST_F(VideoImageSourcesGLTest, EachFileFormatIsCopiedIntoItsChainFormat)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        Format file;
        uint32_t texelBytes;
        Format chain;
    };
    // The first two turn 16-bit integers into half floats with the same number of channels. The
    // last shows that even a file of 32-bit floats ends up as RGBA8 in the chain.
    const Case cases[] = {{Format::R16G16_Unorm, 4, Format::R16G16_Float},
                          {Format::R16G16B16A16_Unorm, 8, Format::R16G16B16A16_Float},
                          {Format::R8G8B8A8_Unorm, 4, Format::R8G8B8A8_Unorm},
                          {Format::R32G32B32A32_Float, 16, Format::R8G8B8A8_Unorm}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "file format " << uint32_t(c.file));
        // Half of the full scale in every 16-bit channel.
        std::vector<uint8_t> texels(4 * c.texelBytes, 0);
        // Sets the odd bytes, the high ones of little-endian 16-bit channels, so each channel
        // reads 0x8000. The other two formats keep zero texels, as only their formats are
        // compared.
        if (c.file == Format::R16G16_Unorm || c.file == Format::R16G16B16A16_Unorm)
            for (size_t i = 1; i < texels.size(); i += 2)
                texels[i] = 0x80;
        const std::string name = "format" + std::to_string(uint32_t(c.file)) + ".dds";
        m_folder.Write(name, DdsFile(2, 2, c.file, texels.data(), texels.size()));
        Live<ImageFileLoaderNode> loader;
        Live<InputRecordingVideoNode> child;
        loader.AddChild(&child);
        loader.m_outputNeeded = 1;
        loader.m_fileName = m_folder / name;
        EXPECT_EQ(Frame(loader), 1);
        ASSERT_NE(loader.m_currentTexture, nullptr);
        // The loaded texture keeps the format of the file; the conversion happens in the copy that
        // starts the chain.
        EXPECT_EQ(loader.m_currentTexture->m_desc.format, c.file);
        EXPECT_EQ(child.m_lastFormat, c.chain);
        ASSERT_NE(loader.GetOutputTexture(), nullptr);
        EXPECT_EQ(loader.GetOutputTexture()->m_desc.format, c.chain);
        if (c.chain == Format::R16G16_Float)
        {
            // 0x8000 / 65535 as a half float.
            const std::vector<uint8_t> copy = Read(*loader.GetOutputTexture());
            uint16_t red = 0;
            std::memcpy(&red, copy.data(), 2);
            // 32768 / 65535 is about 0.500008, and half floats near there lie about 0.0005 apart,
            // so it rounds to 0.5, which is 0x3800.
            EXPECT_EQ(red, 0x3800u);
        }
        loader.RemoveChild(&child);
        loader.ResetState();
    }
}

TEST_F(VideoImageSourcesGLTest, TheCurrentItemOfAnRSSFeedLoadsFromThePathItsImageCacheGives)
{
    if (NoDevice())
        GTEST_SKIP();
    // The cached copy is already there, so nothing is downloaded.
    const std::string cache = m_folder / "cache";
    // The name is the last part of the image's address in the feed below, which is how the feed's
    // item finds this copy.
    m_folder.Write("cache/photo.dds", Rgba8File(0xFF123456u));
    Scenegraph::RSSFeedNode feed;
    feed.m_endTime = Scenegraph::Testing::kLongTime;
    feed.m_cacheDirectory = cache;
    feed.SetBackupData(m_folder.Write(
        "backup.xml", "<rss><channel><item><title>A</title><image><img src=\"http://h/a/photo.dds\"/></image>"
                      "</item></channel></rss>"));
    Scenegraph::RenderContext feedFrame;
    feedFrame.m_time = feedFrame.m_sceneTime = feedFrame.m_baseTime = kSceneTime;
    // The feed goes through a frame of its own first, so that an item is selected by the time its
    // image's file name is asked for.
    feed.Evaluate(nullptr, feedFrame);
    feed.SubmitRenderJobs(feedFrame, nullptr);
    const std::string path = feed.GetSelectedImageFilename();
    ASSERT_FALSE(path.empty());

    Live<ImageFileLoaderNode> loader;
    loader.m_outputNeeded = 1;
    // This file does not exist, so a successful load proves that the linked feed goes before the
    // node's own name.
    loader.m_fileName = m_folder / "not-this.dds";
    loader.m_filenameSourceNode.AddNode(&feed);
    EXPECT_EQ(Frame(loader), 1);
    EXPECT_EQ(loader.m_currentFileName, path);
    ASSERT_NE(loader.GetOutputTexture(), nullptr);
    EXPECT_EQ(TexelOf(loader.GetOutputTexture()), 0xFF123456u);
    loader.m_filenameSourceNode.ClearNodes();
    loader.ResetState();
}

TEST_F(VideoImageSourcesGLTest, ALayerPrecompRunsOnlyWithALayerImageAndKeepsItsChainsResult)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<LayerPrecompSourceNode> precomp;
    Live<InputRecordingVideoNode> child;
    precomp.AddChild(&child);
    // Raised by hand so that the frame has something to clear: without a layer image the node must
    // take back its own mark and its child's.
    precomp.m_outputUpdated = 1;
    child.m_outputUpdated = 1;
    EXPECT_EQ(Frame(precomp), 0);
    EXPECT_EQ(precomp.m_outputUpdated, 0);
    EXPECT_EQ(child.m_outputUpdated, 0);
    EXPECT_EQ(child.m_runs, 0);

    D3D11::RenderTargetLease first = ClearedTarget(8, 4, Format::R16G16B16A16_Float, 1, 0, 0);
    // Noted before the lease is moved into the node, so that its lock can still be looked up
    // afterwards.
    D3D11::RenderTarget* firstImage = first.Get();
    precomp.SetLayerImage(std::move(first));
    EXPECT_EQ(Frame(precomp), 1);
    EXPECT_EQ(child.m_runs, 1);
    EXPECT_EQ(child.m_lastFormat, Format::R8G8B8A8_Unorm);
    ASSERT_NE(precomp.m_heldChainOutput, nullptr);
    EXPECT_EQ(precomp.m_heldChainOutput->m_desc.width, 8u);
    EXPECT_EQ(precomp.m_heldChainOutput->m_desc.format, Format::R8G8B8A8_Unorm);
    EXPECT_EQ(TexelOf(precomp.m_heldChainOutput->m_texture.Get()), 0xFF0000FFu);

    // A new image hands the previous one back.
    precomp.SetLayerImage(ClearedTarget(8, 4, Format::R8G8B8A8_Unorm, 0, 0, 1));
    // Already free before the next frame runs, so the hand-back happens in SetLayerImage itself
    // and not in the chain.
    EXPECT_FALSE(IsLocked(firstImage));
    EXPECT_EQ(Frame(precomp), 1);
    EXPECT_EQ(TexelOf(precomp.m_heldChainOutput->m_texture.Get()), 0xFFFF0000u);
    EXPECT_EQ(child.m_runs, 2);
    // Both addresses are read before ResetState, which empties the members they come from.
    D3D11::RenderTarget* image = precomp.m_layerImage.Get();
    D3D11::RenderTarget* held = precomp.m_heldChainOutput.Get();
    precomp.ResetState();
    EXPECT_FALSE(IsLocked(image));
    EXPECT_FALSE(IsLocked(held));
    EXPECT_EQ(precomp.m_layerImage, nullptr);
    precomp.RemoveChild(&child);
}

TEST_F(VideoImageSourcesGLTest, ARenderSourceQueuesInThePassItsModeAndTheFramesPassesChoose)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        bool solidGeometry;
        std::vector<int32_t> passes;
        int32_t queuedIn;
        bool postJob;
    };
    // With solid geometry the job goes after pass -5, or after pass 0 where there is no -5.
    // Otherwise it goes before pass 1. The 99 names no pass: solid geometry with pass 1 alone
    // queues nothing.
    const Case cases[] = {{true, {-5, 0, 1}, -5, true},
                          {true, {0, 1}, 0, true},
                          {false, {-5, 0, 1}, 1, false},
                          {true, {1}, 99, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "solid " << c.solidGeometry << " passes " << c.passes.size());
        Live<VideoRenderSourceNode> source;
        source.m_solidGeometry = c.solidGeometry ? 1 : 0;
        // Requested, so that the per-frame update reaches the step too.
        source.m_flags |= uint32_t(VideoProcessingBaseNode::kOutputRequestedFlag);
        // The passes of the case before must be gone: were -5 still there in the second case, the
        // job would go to it and not to pass 0.
        m_manager->ResetFrame();
        for (int32_t id : c.passes)
            ASSERT_NE(m_manager->GetOrCreateRenderPass(id), nullptr);
        source.Update(m_ctx, m_manager.get());
        source.SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
        int32_t found = 0;
        for (int32_t id : c.passes)
        {
            RenderPass* pass = m_manager->FindRenderPass(id);
            const Core::Array<RenderJob*>& jobs = c.postJob ? pass->m_postJobs : pass->m_preJobs;
            // The list of the other mode has to stay empty in each pass, so a job put on the wrong
            // side of the right pass is caught as well.
            const Core::Array<RenderJob*>& others = c.postJob ? pass->m_preJobs : pass->m_postJobs;
            EXPECT_EQ(others.GetCount(), 0) << "pass " << id;
            EXPECT_EQ(jobs.GetCount(), id == c.queuedIn ? 1 : 0) << "pass " << id;
            found += jobs.GetCount();
            if (id == c.queuedIn && jobs.GetCount() == 1)
            {
                EXPECT_EQ(jobs[0], source.m_job.Get());
                EXPECT_EQ(jobs[0]->GetOrder(), 60000);
            }
        }
        EXPECT_EQ(found, c.queuedIn == 99 ? 0 : 1);
        m_manager->EndFrame();
    }
}

TEST_F(VideoImageSourcesGLTest, ARenderSourceCopiesTheImageOfItsFirstConnectedNode)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode field;
    field.m_outputTarget2D = ClearedTarget(4, 2, Format::R16G16B16A16_Float, 0, 1, 0);
    RenderToTextureNode toTexture;
    // The node keeps its output locked and hands it back itself.
    toTexture.GetRenderLayer().m_outputTarget = ClearedTarget(2, 2, Format::R8G8B8A8_Unorm, 0, 0, 1).Detach();
    RenderLayerNode layerNode;
    // The two images of one layer differ in colour, red against yellow, so that the texel read
    // back tells which of them the mode picked.
    layerNode.GetRenderLayer().m_compositionBuffer = ClearedTarget(2, 4, Format::R8G8B8A8_Unorm, 1, 0, 0);
    layerNode.GetRenderLayer().m_colourTarget = ClearedTarget(2, 4, Format::R8G8B8A8_Unorm, 1, 1, 0);
    struct Case
    {
        const char* name;
        Scenegraph::BaseNode* first;
        bool solidGeometry;
        uint32_t width, height;
        Format format;
        // Zero leaves the texel unchecked, as for the field, whose half floats TexelOf cannot
        // read.
        uint32_t texel;
    };
    const Case cases[] = {
        {"field", &field, false, 4, 2, Format::R16G16B16A16_Float, 0},
        {"render to texture", &toTexture, false, 2, 2, Format::R8G8B8A8_Unorm, 0xFFFF0000u},
        {"render layer, all rendered", &layerNode, false, 2, 4, Format::R8G8B8A8_Unorm, 0xFF0000FFu},
        {"render layer, solid geometry", &layerNode, true, 2, 4, Format::R8G8B8A8_Unorm, 0xFF00FFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Live<VideoRenderSourceNode> source;
        source.m_solidGeometry = c.solidGeometry ? 1 : 0;
        source.m_renderLayer.AddNode(c.first);
        // A second link follows in each case. For the field and the layer it has another size or
        // colour, so drawing it would show.
        source.m_renderLayer.AddNode(&toTexture);
        source.RunChain(m_ctx);
        ASSERT_NE(source.m_heldChainOutput, nullptr);
        EXPECT_EQ(source.m_heldChainOutput->m_desc.width, c.width);
        EXPECT_EQ(source.m_heldChainOutput->m_desc.height, c.height);
        EXPECT_EQ(source.m_heldChainOutput->m_desc.format, c.format);
        if (c.texel)
        {
            EXPECT_EQ(TexelOf(source.m_heldChainOutput->m_texture.Get()), c.texel);
        }
        // The cache may lease the very target that was just handed back, so afterwards either the
        // address is the same or the old target is unlocked.
        D3D11::RenderTarget* held = source.m_heldChainOutput.Get();
        // The next run hands the previous result back first.
        source.RunChain(m_ctx);
        EXPECT_NE(source.m_heldChainOutput, nullptr);
        EXPECT_TRUE(source.m_heldChainOutput.Get() == held || !IsLocked(held));
        source.ResetState();
        EXPECT_EQ(source.m_heldChainOutput, nullptr);
    }
    // Nothing connected, or a node without an image: no output.
    Live<VideoRenderSourceNode> empty;
    empty.RunChain(m_ctx);
    EXPECT_EQ(empty.m_heldChainOutput, nullptr);
    // Takes the image away but leaves the node usable, so the next run meets a connected node that
    // has nothing to copy.
    toTexture.ResetState();
    ASSERT_EQ(toTexture.GetRenderLayer().m_outputTarget, nullptr);
    empty.m_renderLayer.AddNode(&toTexture);
    empty.RunChain(m_ctx);
    EXPECT_EQ(empty.m_heldChainOutput, nullptr);
    // The leases were put into these nodes by hand, so they are given back by hand while the cache
    // is still there.
    layerNode.GetRenderLayer().m_compositionBuffer.Reset();
    layerNode.GetRenderLayer().m_colourTarget.Reset();
    field.m_outputTarget2D.Reset();
}

} // namespace
} // namespace Halvenmark::Fwd
