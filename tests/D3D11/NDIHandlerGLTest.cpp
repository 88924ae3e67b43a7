#include "D3D11/NDIHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/NDITexture.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "D3D11TestDevice.h"
#include "TestSupport/GeneratedNDIRuntime.h"
#include "TestSupport/ReportCapture.h"

// The GPU side of network video on the software rasteriser: the pooled
// textures' uploads and one-frame-behind read-backs, the receivers' use of
// the pool, and the sender the device hands its frames to.
namespace Halvenmark::D3D11::Test {
namespace {

using Platform::Gpu::Format;
using TestSupport::GeneratedNDIRuntime;
using TestSupport::ReportCapture;

class NDIHandlerGLTest : public D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = std::make_unique<NDIHandler>();
        auto runtime = std::make_unique<GeneratedNDIRuntime>();
        m_runtime = runtime.get();
        ASSERT_TRUE(m_handler->Initialise());
        m_handler->BindRuntime(std::move(runtime));
    }
    void TearDown() override
    {
        m_handler.reset();
        D3D11GLTest::TearDown();
    }

    Core::NDIReceiver& Receiver(const std::string& name)
    {
        m_handler->AddDiscoveredSource(name, "10.0.0.1");
        Core::NDIReceiver* receiver = m_handler->FindOrCreateReceiver(name, "10.0.0.1");
        EXPECT_NE(receiver, nullptr);
        return *receiver;
    }
    // An RGBA texture whose pixel i holds bytes (i, 2i, 3i + seed, 255).
    Core::Ref<Texture> Frame(uint32_t width, uint32_t height, uint8_t seed)
    {
        std::vector<uint8_t> bytes = Pattern(width, height, seed);
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, bytes.data(), width * 4));
        return texture;
    }
    static std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, uint8_t seed)
    {
        std::vector<uint8_t> bytes(size_t(width) * height * 4);
        for (size_t i = 0; i < size_t(width) * height; ++i)
        {
            bytes[i * 4 + 0] = uint8_t(i);
            bytes[i * 4 + 1] = uint8_t(2 * i);
            bytes[i * 4 + 2] = uint8_t(3 * i + seed);
            bytes[i * 4 + 3] = 255;
        }
        return bytes;
    }
    static std::vector<uint8_t> SwapRedBlue(std::vector<uint8_t> bytes)
    {
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            std::swap(bytes[i], bytes[i + 2]);
        return bytes;
    }

    std::unique_ptr<NDIHandler> m_handler;
    GeneratedNDIRuntime* m_runtime = nullptr;
};

TEST_F(NDIHandlerGLTest, ReadBackRunsOneFrameBehindAndSwapsRedAndBlue)
{
    if (NoDevice())
        GTEST_SKIP();
    NDITexture texture;
    ASSERT_TRUE(texture.Create(4, 2, Format::R8G8B8A8_Unorm));
    EXPECT_EQ(texture.m_width, 4u);
    EXPECT_EQ(texture.m_height, 2u);
    EXPECT_EQ(texture.m_inUse, 0);
    Core::Ref<Texture> first = Frame(4, 2, 10);
    Core::Ref<Texture> second = Frame(4, 2, 50);
    std::vector<uint8_t> out(4 * 2 * 4, 0xCD);
    // The first call delivers the staging texture's initial content: black.
    ASSERT_TRUE(texture.ReadBack(first.Get(), out.data(), uint32_t(out.size())));
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
    ASSERT_TRUE(texture.ReadBack(second.Get(), out.data(), uint32_t(out.size())));
    EXPECT_EQ(out, SwapRedBlue(Pattern(4, 2, 10)));
    ASSERT_TRUE(texture.ReadBack(first.Get(), out.data(), uint32_t(out.size())));
    EXPECT_EQ(out, SwapRedBlue(Pattern(4, 2, 50)));

    // A short destination takes whole pixels up to its length, no more.
    std::vector<uint8_t> shortOut(4 * 4 + 6, 0xCD);
    ASSERT_TRUE(texture.ReadBack(first.Get(), shortOut.data(), 4 * 4 + 6));
    const std::vector<uint8_t> expected = SwapRedBlue(Pattern(4, 2, 10));
    EXPECT_TRUE(std::equal(shortOut.begin(), shortOut.begin() + 20, expected.begin()));
    EXPECT_EQ(shortOut[20], 0xCD);
    EXPECT_EQ(shortOut[21], 0xCD);
}

TEST_F(NDIHandlerGLTest, UploadsReachTheTextureAtCommitAndStopAtTheCount)
{
    if (NoDevice())
        GTEST_SKIP();
    NDITexture texture;
    ASSERT_TRUE(texture.Create(4, 2, Format::B8G8R8A8_Unorm));
    const std::vector<uint8_t> frame = GeneratedNDIRuntime::Frame(3, 4, 2);
    // Nothing to write: nothing happens, still true.
    EXPECT_TRUE(texture.UpdateTexture(nullptr, 32));
    EXPECT_TRUE(texture.UpdateTexture(frame.data(), 0));
    EXPECT_EQ(texture.GetFramesWritten(), 0u);

    ReportCapture reports;
    ASSERT_TRUE(texture.UpdateTexture(frame.data(), uint32_t(frame.size())));
    EXPECT_EQ(texture.GetFramesWritten(), 1u);
    EXPECT_EQ(Read(*texture.GetTexture()), std::vector<uint8_t>(frame.size(), 0)) << "not before the commit";
    texture.CommitTexture();
    EXPECT_EQ(Read(*texture.GetTexture()), frame);
    EXPECT_EQ(texture.GetFramesCopied(), 1u);
    EXPECT_EQ(texture.GetCommits(), 1u);
    EXPECT_EQ(texture.GetCurrentStaging(), 1u);
    EXPECT_TRUE(reports.Contains("Requesting first NDI receiver frame."));
    EXPECT_TRUE(reports.Contains("Done requesting first NDI receiver frame."));

    // A commit with nothing written copies nothing but moves the ring on.
    reports.Take();
    texture.CommitTexture();
    EXPECT_EQ(texture.GetFramesCopied(), 1u);
    EXPECT_EQ(texture.GetCommits(), 2u);
    EXPECT_EQ(texture.GetCurrentStaging(), 0u);
    EXPECT_FALSE(reports.Contains("first NDI receiver frame"));

    // Ten bytes of another frame: two whole pixels and half of the third
    // reach the first row; the rest of the staging texture (the ring is back
    // at the one the first frame went through) stays as it was.
    const std::vector<uint8_t> next = GeneratedNDIRuntime::Frame(9, 4, 2);
    ASSERT_TRUE(texture.UpdateTexture(next.data(), 10));
    texture.CommitTexture();
    const std::vector<uint8_t> read = Read(*texture.GetTexture());
    ASSERT_EQ(read.size(), frame.size());
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 10, next.begin()));
    EXPECT_TRUE(std::equal(read.begin() + 10, read.end(), frame.begin() + 10));
}

TEST_F(NDIHandlerGLTest, ReceiversTakeTheirOwnTexturesAndFreedOnesAreReused)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::NDIReceiver& a = Receiver("A");
    Core::NDIReceiver& b = Receiver("B");
    m_runtime->Deliver(a, 4, 2, 1);
    m_runtime->Deliver(b, 4, 2, 2);
    m_handler->UpdateReceivers();
    ASSERT_EQ(a.m_hasTexture, 1);
    ASSERT_EQ(b.m_hasTexture, 1);
    EXPECT_NE(a.m_texture, b.m_texture);
    EXPECT_EQ(a.m_texture->m_inUse, 1);
    EXPECT_EQ(b.m_texture->m_inUse, 1);
    EXPECT_EQ(a.m_width, 4u);
    EXPECT_EQ(a.m_height, 2u);
    EXPECT_EQ(m_handler->GetPoolSize(), 2u);
    EXPECT_EQ(Read(*NDIHandler::ReceiverTexture(a)), GeneratedNDIRuntime::Frame(1, 4, 2));
    EXPECT_EQ(Read(*NDIHandler::ReceiverTexture(b)), GeneratedNDIRuntime::Frame(2, 4, 2));
    EXPECT_EQ(static_cast<NDITexture*>(a.m_texture)->GetFormat(), Format::B8G8R8A8_Unorm);

    // B moves to another size and frees its texture; a new receiver of the
    // first size gets it instead of a new one.
    Core::NDITexture* freed = b.m_texture;
    m_runtime->Deliver(b, 2, 2, 3);
    m_handler->UpdateReceivers();
    EXPECT_EQ(freed->m_inUse, 0);
    EXPECT_EQ(m_handler->GetPoolSize(), 3u);
    Core::NDIReceiver& c = Receiver("C");
    m_runtime->Deliver(c, 4, 2, 4);
    m_handler->UpdateReceivers();
    EXPECT_EQ(c.m_texture, freed);
    EXPECT_EQ(m_handler->GetPoolSize(), 3u);
    EXPECT_EQ(Read(*NDIHandler::ReceiverTexture(c)), GeneratedNDIRuntime::Frame(4, 4, 2));

    // Frame after frame the pool stays as it is.
    for (uint32_t frame = 0; frame < 6; ++frame)
    {
        m_runtime->Deliver(a, 4, 2, 10 + frame);
        m_runtime->Deliver(b, 2, 2, 20 + frame);
        m_runtime->Deliver(c, 4, 2, 30 + frame);
        m_handler->UpdateReceivers();
    }
    EXPECT_EQ(m_handler->GetPoolSize(), 3u);
    EXPECT_NE(a.m_texture, c.m_texture);
    EXPECT_EQ(Read(*NDIHandler::ReceiverTexture(c)), GeneratedNDIRuntime::Frame(35, 4, 2));
}

TEST_F(NDIHandlerGLTest, ASlotWithoutAUsableSizeDropsTheReceiversTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::NDIReceiver& a = Receiver("A");
    m_runtime->Deliver(a, 4, 2, 1);
    m_handler->UpdateReceivers();
    Core::NDITexture* held = a.m_texture;
    ASSERT_NE(held, nullptr);
    struct Case
    {
        uint32_t width, height;
    };
    for (const Case c : {Case{0, 2}, Case{4, 0}, Case{NDIHandler::kMaxFrameSide + 1, 2}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        m_runtime->Deliver(a, 4, 2, 1);
        m_handler->UpdateReceivers();
        ASSERT_EQ(a.m_texture, held);
        m_runtime->Deliver(a, c.width, c.height, 2);
        m_handler->UpdateReceivers();
        // Back in the pool, and no longer drawn by the receiver that let it
        // go, so another receiver may write it freely.
        EXPECT_EQ(held->m_inUse, 0);
        EXPECT_EQ(a.m_hasTexture, 0);
        EXPECT_EQ(a.m_texture, nullptr);
        EXPECT_EQ(NDIHandler::ReceiverTexture(a), nullptr);
    }
}

TEST_F(NDIHandlerGLTest, UploadedSlotsAreSkippedAndTheFirstUploadLogsOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    ReportCapture reports;
    Core::NDIReceiver& a = Receiver("A");
    Core::NDIReceiver& b = Receiver("B");
    m_runtime->Deliver(a, 4, 2, 1);
    m_runtime->Deliver(b, 2, 2, 2);
    m_handler->UpdateReceivers();
    auto* texture = static_cast<NDITexture*>(a.m_texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFramesWritten(), 1u);
    EXPECT_EQ(texture->GetCommits(), 1u);
    // Nothing new arrived: the uploaded slot is left alone.
    m_handler->UpdateReceivers();
    m_handler->UpdateReceivers();
    EXPECT_EQ(texture->GetFramesWritten(), 1u);
    EXPECT_EQ(texture->GetCommits(), 1u);
    EXPECT_EQ(a.m_texture, texture);
    EXPECT_EQ(texture->m_inUse, 1);
    m_runtime->Deliver(a, 4, 2, 3);
    m_handler->UpdateReceivers();
    EXPECT_EQ(texture->GetFramesWritten(), 2u);

    // Two receivers, two textures, three uploads: the handler's first
    // upload alone logs its two lines.
    int32_t upload = 0, done = 0;
    for (const TestSupport::CapturedReport& report : reports.Take())
    {
        upload += report.text.rfind("NDI: UpdateTexture ", 0) == 0 && report.text != "NDI: UpdateTexture done";
        done += report.text == "NDI: UpdateTexture done";
    }
    EXPECT_EQ(upload, 1);
    EXPECT_EQ(done, 1);
}

TEST_F(NDIHandlerGLTest, SendingReadsTheFrameBackUnderTheDefaultName)
{
    if (NoDevice())
        GTEST_SKIP();
    m_handler->m_senderName.clear();
    Core::Ref<Texture> first = Frame(4, 2, 10);
    Core::Ref<Texture> second = Frame(4, 2, 60);
    m_handler->SendTexture(first.Get());
    EXPECT_EQ(m_handler->m_senderName, "Quilm NDI Sender");
    m_handler->SendTexture(second.Get());
    m_handler->SendTexture(first.Get());
    EXPECT_EQ(m_runtime->m_createdSenders, (std::vector<std::string>{"Quilm NDI Sender"}));
    ASSERT_EQ(m_runtime->m_sent.size(), 3u);
    for (const GeneratedNDIRuntime::SentFrame& sent : m_runtime->m_sent)
    {
        EXPECT_EQ(sent.sender, "Quilm NDI Sender");
        EXPECT_EQ(sent.width, 4u);
        EXPECT_EQ(sent.height, 2u);
    }
    EXPECT_EQ(m_runtime->m_sent[0].pixels, std::vector<uint8_t>(32, 0));
    EXPECT_EQ(m_runtime->m_sent[1].pixels, SwapRedBlue(Pattern(4, 2, 10)));
    EXPECT_EQ(m_runtime->m_sent[2].pixels, SwapRedBlue(Pattern(4, 2, 60)));
    // One read-back texture, held by the sender so that no receiver of its
    // size writes into it.
    ASSERT_EQ(m_handler->GetPoolSize(), 1u);
    EXPECT_EQ(m_handler->GetPooled(0)->m_inUse, 1);

    // A named sender keeps its name; without a runtime nothing is sent.
    m_handler->m_senderName = "Front";
    m_handler->SendTexture(first.Get());
    EXPECT_EQ(m_runtime->m_createdSenders.back(), "Front");
    NDIHandler unbound;
    ASSERT_TRUE(unbound.Initialise());
    unbound.SendTexture(first.Get());
    EXPECT_EQ(unbound.GetPoolSize(), 0u);
}

// The path the player takes: the device's frame start uploads the
// receivers and its frame end sends the finished frame while sending is
// enabled.
TEST_F(NDIHandlerGLTest, TheDeviceFrameCycleReceivesAndSends)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderDevice& device = *m_renderDevice;
    device.AcquireFrameTargets(8, 8);
    device.m_ndiHandler = std::move(m_handler);
    auto* handler = static_cast<NDIHandler*>(device.m_ndiHandler.get());
    Core::NDIReceiver* receiver = nullptr;
    handler->AddDiscoveredSource("Stage", "10.0.0.7");
    receiver = handler->FindOrCreateReceiver("Stage", "10.0.0.7");
    ASSERT_NE(receiver, nullptr);
    m_runtime->Deliver(*receiver, 4, 2, 5);

    ASSERT_TRUE(device.BeginFrame());
    EXPECT_EQ(receiver->m_hasTexture, 1);
    ASSERT_TRUE(device.EndFrame());
    EXPECT_TRUE(m_runtime->m_sent.empty()) << "sending is off";

    handler->ApplySettings(true, "Front of House");
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_TRUE(device.BeginFrame());
        ASSERT_TRUE(device.EndFrame());
    }
    ASSERT_EQ(m_runtime->m_sent.size(), 3u);
    EXPECT_EQ(m_runtime->m_sent[0].sender, "Front of House");
    EXPECT_EQ(m_runtime->m_sent[0].width, 8u);
    EXPECT_EQ(m_runtime->m_sent[0].height, 8u);
    EXPECT_EQ(handler->GetPoolSize(), 2u);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
