/*
 * Drives the render device through its public calls and then inspects the state they leave behind:
 * the capture texture and buffer, the user interface, the listeners and the shared shader's
 * variants. A capture has to be created before it can be taken, and releasing it clears both
 * texture and buffer. Encoded blocks are compared with a CPU reference encoder. The shader cache
 * folder is static state, so the tests that set it to a temporary folder set it back to an empty
 * path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Renderer/Benchmark.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/PostProcess/BlockEncoderReference.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Cameras/VRUserInterface.h"
#include "Fwd/Device/RenderDevice.h"
#include "Fwd/Device/RenderReadbackHandler.h"
#include "Fwd/Shader.h"
#include "TestSupport/TempFolder.h"

// The engine's render device: its compressed capture, readback handlers,
// the variant lists of the material uber-shader and its release order.

namespace Halvenmark::Fwd {
namespace {

// Adds nothing to its base; it only gives the tests below a suite name of their own.
class RenderDeviceGLTest : public Test::FwdDeviceGLTest
{
};

TEST_F(RenderDeviceGLTest, CompressedCaptureIsRoundedToWholeBlocks)
{
    if (NoDevice())
        GTEST_SKIP();
    // Asked before CreateScreenCapture, the device has nothing to copy into and must answer false.
    EXPECT_FALSE(m_renderDevice->CaptureScreenCompressed(false)) << "no capture made";
    SetFrame(30, 18, std::vector<uint8_t>(30 * 18 * 4, 0x80));
    m_renderDevice->CreateScreenCapture(30, 18);
    ASSERT_NE(Engine().m_dxtCaptureTexture, nullptr);
    const Platform::Gpu::Texture2DDesc& desc = Engine().m_dxtCaptureTexture->m_desc;
    // BC1 stores blocks of 4 x 4 pixels, so 30 x 18 grows to 8 x 5 blocks, or 32 x 20 pixels. A
    // staging texture is for CPU access and cannot be bound to the pipeline, hence no bind flags.
    EXPECT_EQ(desc.width, 32u);
    EXPECT_EQ(desc.height, 20u);
    EXPECT_EQ(desc.format, Platform::Gpu::Format::BC1_Unorm);
    EXPECT_EQ(desc.usage, Platform::Gpu::Usage::Staging);
    EXPECT_EQ(desc.bindFlags, 0u);
    EXPECT_TRUE(m_renderDevice->CaptureScreenCompressed(true));
    m_renderDevice->ReleaseScreenCapture();
    EXPECT_EQ(Engine().m_dxtCaptureTexture, nullptr);
    EXPECT_EQ(m_renderDevice->m_captureBuffer, nullptr);
}

TEST_F(RenderDeviceGLTest, CompressedCaptureHoldsEveryBlockRowOfTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // 30 x 18 pixels of colours and alphas on both sides of 0.3: five block
    // rows, the last one completed with black, transparent pixels.
    Fwd::Test::ReferenceImage padded{32, 20, std::vector<uint8_t>(32 * 20 * 4, 0)};
    std::vector<uint8_t> frame(30 * 18 * 4);
    // The i / 11 term drifts against the four-byte pixel, so colours and alphas do not settle into
    // a short repeat.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 37 + i / 11);
    // Copied row by row because the strides differ: 120 bytes in the frame, 128 in the padded
    // image. The last 8 bytes of each row and the last two rows stay 0.
    for (uint32_t y = 0; y < 18; ++y)
        std::memcpy(&padded.rgba[size_t(y) * 32 * 4], &frame[size_t(y) * 30 * 4], 30 * 4);
    SetFrame(30, 18, frame);
    m_renderDevice->CreateScreenCapture(30, 18);
    ASSERT_TRUE(m_renderDevice->CaptureScreenCompressed(true));
    const auto* captured = static_cast<const uint8_t*>(m_renderDevice->m_captureBuffer);
    ASSERT_NE(captured, nullptr);
    size_t compared = 0;
    for (uint32_t by = 0; by < 5; ++by)
        for (uint32_t bx = 0; bx < 8; ++bx)
        {
            const Fwd::Test::ReferenceBlock expected = Fwd::Test::EncodeColourBlock(padded, bx, by, 0.3f);
            // Where the reference marks a block as nearly tied, a tiny rounding difference could
            // change its bits, so it is not compared.
            if (expected.nearTie)
                continue;
            uint64_t block = 0;
            // Blocks are 8 bytes each with no gaps between rows: block 3 of row 2 starts at (2 x 8
            // + 3) x 8 = 152.
            std::memcpy(&block, captured + (by * 8 + bx) * 8, 8);
            EXPECT_EQ(block, expected.bits) << "block " << bx << ", " << by;
            ++compared;
        }
    // Keeps the skipping honest: more than 30 of the 40 blocks must really have been compared.
    EXPECT_GT(compared, 30u);
    m_renderDevice->ReleaseScreenCapture();
    EXPECT_EQ(Engine().m_dxtCaptureTexture, nullptr);
    EXPECT_EQ(m_renderDevice->m_captureBuffer, nullptr);
}

TEST_F(RenderDeviceGLTest, HandlersAreTheEnginesAndOwnedByTheCaller)
{
    if (NoDevice())
        GTEST_SKIP();
    // The raw pointer returned belongs to the caller, so the unique_ptr has to take it over.
    std::unique_ptr<Core::BaseRenderReadbackHandler> handler(m_renderDevice->CreateRenderReadbackHandler());
    EXPECT_NE(dynamic_cast<RenderReadbackHandler*>(handler.get()), nullptr);
    EXPECT_EQ(m_renderDevice->GetVRUserInterface(), nullptr);
}

TEST_F(RenderDeviceGLTest, AHeadsetsUserInterfaceIsMadeOnceAndReleasedWithTheResources)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderDevice->CreateVRUserInterface();
    Core::BaseVRUserInterface* ui = m_renderDevice->GetVRUserInterface();
    ASSERT_NE(dynamic_cast<VRUserInterface*>(ui), nullptr);
    // A second call must keep the existing object, since callers may still hold its pointer.
    m_renderDevice->CreateVRUserInterface();
    EXPECT_EQ(m_renderDevice->GetVRUserInterface(), ui);
    // Unbinds whatever the context still references before the resources behind it are released.
    if (m_context)
        m_context->ClearState();
    m_renderDevice->ReleaseResources();
    EXPECT_EQ(m_renderDevice->GetVRUserInterface(), nullptr);
}

TEST_F(RenderDeviceGLTest, VariantListsRoundTripThroughPrecompilation)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    ShaderCache::SetDeviceFolder(folder.Path());
    // An empty list still carries its version word and trailing space. Precompiling takes the same
    // text that the getter returns, which is what lets a saved list be fed back in.
    EXPECT_EQ(m_renderDevice->GetShaderInstanceList(), "version_001 ");
    m_renderDevice->PrecompileShaderInstances("version_001 1f_3 ");
    EXPECT_EQ(m_renderDevice->GetShaderInstanceList(), "version_001 1f_3 ");
    m_renderDevice->ClearShaderInstances();
    EXPECT_EQ(m_renderDevice->GetShaderInstanceList(), "version_001 ");
    // Clearing drops the variants themselves, not just their names in the list.
    EXPECT_EQ(DefaultShaderInstance::GetShared()->GetNumVariants(), 0);
    ShaderCache::SetDeviceFolder("");
}

TEST_F(RenderDeviceGLTest, EngineObjectsGoBeforeTheDeviceAndTheUberShaderWithIt)
{
    if (NoDevice())
        GTEST_SKIP();
    // The test holds no reference of its own; the shared instance exists for as long as the device
    // does.
    EXPECT_NE(DefaultShaderInstance::GetShared(), nullptr) << "the device keeps the uber-shader alive";
    SetFrame(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0));
    m_renderDevice->CreateScreenCapture(8, 8);
    ASSERT_NE(Engine().m_dxtCaptureTexture, nullptr);
    // A variant made, as a played frame makes them: its GPU objects go with
    // the device's resources, before the device closes.
    TestSupport::TempFolder folder;
    ShaderCache::SetDeviceFolder(folder.Path());
    m_renderDevice->PrecompileShaderInstances("version_001 1f_3 ");
    ShaderCache::SetDeviceFolder("");
    ASSERT_EQ(DefaultShaderInstance::GetShared()->GetNumVariants(), 1);
    m_renderDevice->ReleaseResources();
    // ReleaseResources empties the shader of its variants but leaves the instance alive, which is
    // why it can still be queried here. Only destroying the device below makes GetShared return
    // null.
    EXPECT_EQ(DefaultShaderInstance::GetShared()->GetNumVariants(), 0);
    EXPECT_EQ(Engine().m_dxtCaptureTexture, nullptr);
    EXPECT_EQ(Engine().m_dxtCompressor, nullptr);
    EXPECT_TRUE(m_renderDevice->m_listeners.empty());
    m_renderDevice.reset();
    EXPECT_EQ(DefaultShaderInstance::GetShared(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
