/*
 * Checks the Direct3D 11 texture, render target and depth-stencil wrappers against a real device
 * by creating them, drawing or copying into them, and comparing the bytes read back. The first
 * group covers creation, views, locking, reference handling and copies between textures. The
 * file-loading group builds small images byte by byte or with the engine's encoders, writes them
 * to a per-test directory, and loads them from disk, from an archive or straight from memory. The
 * last group covers targets and depth buffers. Failure paths are checked through captured reports
 * as well as return values, so the report texts are part of what is tested. Most tests reach into
 * member fields directly, so renaming or retyping those fields breaks them.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Renderer/BaseHMD.h"
#include "Core/Renderer/BaseTexture.h"
#include "Core/Image/EXRLoader.h"
#include "Core/Image/JPEGFile.h"
#include "Core/Image/PNGFile.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "D3D11TestDevice.h"
#include "Core/File/FileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/ImageBytes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Platform::Gpu::Test::TexelRGBA8;
using Halvenmark::TestSupport::ReportCapture;

using TextureGLTest = D3D11GLTest;

// Looks at the per-level views one by one: view N must start at level N and span a single level,
// so a shader bound to it can't reach the rest of the chain.
TEST_F(TextureGLTest, MipChainGetsOneShaderViewPerLevel)
{
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(texture->Create(16, 8, 3, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    ASSERT_NE(texture->m_textureView, nullptr);
    ASSERT_EQ(texture->m_levelShaderViews.size(), 3u);
    for (uint32_t level = 0; level < 3; ++level)
    {
        ShaderResourceViewDesc desc;
        texture->m_levelShaderViews[level]->GetDesc(&desc);
        EXPECT_EQ(desc.texture2D.mostDetailedMip, level);
        EXPECT_EQ(desc.texture2D.mipLevels, 1u);
    }
    EXPECT_EQ(texture->m_viewFormat, Format::R8G8B8A8_Unorm);
    // One level: no per-level list.
    Core::Ref<Texture> single = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(single->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    EXPECT_TRUE(single->m_levelShaderViews.empty());

    ReportCapture reports;
    // The two refusals differ. Level 3 is one past the end of a three-level chain (0 to 2), while
    // level 1 is in range but got its view during Create.
    EXPECT_FALSE(texture->CreateLevelShaderView(3, Format::Unknown));
    EXPECT_TRUE(reports.Contains("Invalid mip level for shader view."));
    EXPECT_FALSE(texture->CreateLevelShaderView(1, Format::Unknown));
    EXPECT_TRUE(reports.Contains("texture view already created"));
}

TEST_F(TextureGLTest, SecondCreateIsRefusedAndKeepsTheFirst)
{
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(texture->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    // A raw pointer kept just for comparison; it takes no reference. If a refused call swapped the
    // resource, the identity check at the end would notice.
    Texture2D* first = texture->m_texture.Get();
    ReportCapture reports;
    EXPECT_FALSE(texture->Create(8, 8, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    EXPECT_TRUE(reports.Contains("texture allready created"));
    EXPECT_FALSE(texture->CreateStaging(8, 8, Format::R8G8B8A8_Unorm));
    EXPECT_EQ(texture->m_texture.Get(), first);
    // The description must survive as well as the resource. A width of 8 here would mean the
    // refused call had filled in m_desc before checking for an existing texture.
    EXPECT_EQ(texture->m_desc.width, 4u);
}

TEST_F(TextureGLTest, UnorderedAccessClearsAndOverridesDynamic)
{
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    // Asks for a dynamic texture and for unordered access at once. D3D11 does not allow that pair
    // on one resource, so the wrapper has to drop the dynamic request, which shows as default
    // usage and no CPU access.
    ASSERT_TRUE(texture->Create(4, 4, 1, Format::R8G8B8A8_Unorm, true, nullptr, 0, Format::Unknown, true));
    EXPECT_EQ(texture->m_desc.usage, Usage::Default);
    EXPECT_EQ(texture->m_desc.cpuAccessFlags, 0u);
    ASSERT_NE(texture->m_unorderedAccessView, nullptr);
    EXPECT_EQ(texture->m_uavFormat, Format::R8G8B8A8_Unorm);

    const float colour[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_TRUE(texture->ClearUAVFloat(colour));
    // The float colour 1, 0, 1, 1 becomes the bytes FF 00 FF FF in memory order, which read as one
    // little-endian word are 0xFFFF00FF. The last texel is sampled to show that the clear covered
    // the whole surface.
    EXPECT_EQ(TexelRGBA8(Read(*texture), 4, 3, 3), 0xFFFF00FFu);

    Core::Ref<Texture> counts = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(counts->Create(2, 2, 1, Format::R32_Uint, false, nullptr, 0, Format::Unknown, true));
    ASSERT_TRUE(counts->ClearUAVUint(0xDEADBEEFu));
    std::vector<uint8_t> pixels = Read(*counts);
    uint32_t value = 0;
    // Offset 12 is the last texel of the 2 x 2 image: (1 * 2 + 1) * 4 bytes. The integer clear
    // must store the bits unchanged, with no conversion to float on the way.
    std::memcpy(&value, &pixels[12], 4);
    EXPECT_EQ(value, 0xDEADBEEFu);

    // Without a view the clears do nothing.
    Core::Ref<Texture> plain = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(plain->Create(2, 2, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    EXPECT_FALSE(plain->ClearUAVUint(1));
    EXPECT_FALSE(plain->ClearUAVFloat(colour));
}

// Follows one set of texels through a CPU write, a GPU copy and a CPU read. Each texel encodes its
// own position, so a wrong pitch or offset gives a recognisably wrong value.
TEST_F(TextureGLTest, LockWritesAndLockReadReads)
{
    Core::Ref<Texture> dynamic = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(dynamic->Create(4, 2, 1, Format::R8G8B8A8_Unorm, true, nullptr, 0));
    TextureMapping mapping;
    ASSERT_TRUE(dynamic->Lock(0, mapping));
    ASSERT_NE(mapping.data, nullptr);
    // Four texels of four bytes need at least 16 bytes a row, but the driver may pad rows. For
    // that reason the loop steps by rowPitch and not by 16.
    ASSERT_GE(mapping.rowPitch, 16u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            // The row goes into the second byte and the column into the lowest, so texel (3, 1) is
            // 0xFF000103.
            const uint32_t texel = 0xFF000000u | (y << 8) | x;
            std::memcpy(static_cast<uint8_t*>(mapping.data) + y * mapping.rowPitch + x * 4, &texel, 4);
        }
    ASSERT_TRUE(dynamic->Unlock(0));
    EXPECT_EQ(TexelRGBA8(Read(*dynamic), 4, 3, 1), 0xFF000103u);

    // A staging copy reads back on the CPU.
    Core::Ref<Texture> staging = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(staging->CreateStaging(4, 2, Format::R8G8B8A8_Unorm));
    EXPECT_EQ(staging->m_textureView, nullptr);
    m_context->CopyResource(staging->m_texture.Get(), dynamic->m_texture.Get());
    TextureMapping read;
    // The last argument asks the call to wait for the copy queued just above. With it set, success
    // must come with a usable pointer.
    ASSERT_TRUE(staging->LockRead(0, read, true));
    ASSERT_NE(read.data, nullptr);
    uint32_t texel = 0;
    // One row down and 8 bytes along is texel (2, 1), which was written as 0xFF000102.
    std::memcpy(&texel, static_cast<uint8_t*>(read.data) + read.rowPitch + 8, 4);
    EXPECT_EQ(texel, 0xFF000102u);
    // The mapping has to end here because the next copy writes into this same resource, and D3D11
    // does not let a mapped resource take part in a copy.
    ASSERT_TRUE(staging->Unlock(0));

    // Without waiting: either the data or the "poll again" answer, never a failure.
    m_context->CopyResource(staging->m_texture.Get(), dynamic->m_texture.Get());
    TextureMapping polled;
    ASSERT_TRUE(staging->LockRead(0, polled, false));
    // A null pointer with a successful return means nothing was mapped yet, so there is no lock to
    // release. Calling Unlock is right only when data came back. Which branch runs depends on how
    // quickly the GPU finishes.
    if (polled.data)
        ASSERT_TRUE(staging->Unlock(0));
    else
        EXPECT_EQ(polled.rowPitch, 0u);

    Core::Ref<Texture> empty = Core::MakeRefAdopted(new Texture);
    ReportCapture reports;
    // A texture that was never created must refuse all three calls and report it, leaving the
    // device untouched.
    EXPECT_FALSE(empty->Lock(0, mapping));
    EXPECT_FALSE(empty->LockRead(0, mapping, true));
    EXPECT_FALSE(empty->Unlock(0));
    EXPECT_TRUE(reports.Contains("Texture.Lock: invalid texture"));
    EXPECT_TRUE(reports.Contains("Texture.Unlock: invalid texture"));
}

// All three textures carry an unordered access view, yet only the last one is reported. The first
// two differ from it in size or level count, and that must end the call before the view is
// considered.
TEST_F(TextureGLTest, MipGenerationRefusesUnorderedAccessQuietlySkipsTheRest)
{
    ReportCapture reports;
    Core::Ref<Texture> thin = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(thin->Create(4, 1024, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0, Format::Unknown, true));
    thin->GenerateMipMaps(0);
    Core::Ref<Texture> chained = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(chained->Create(64, 64, 3, Format::R8G8B8A8_Unorm, false, nullptr, 0, Format::Unknown, true));
    chained->GenerateMipMaps(0);
    // Has to be checked before the third texture is tried, since that one adds a report of its
    // own.
    EXPECT_EQ(reports.Count(), 0u);
    Core::Ref<Texture> uav = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(uav->Create(64, 64, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0, Format::Unknown, true));
    // Remembers the resource so that the end of the test can tell a refusal from a silent
    // replacement by a mipped copy.
    Texture2D* before = uav->m_texture.Get();
    uav->GenerateMipMaps(0);
    EXPECT_TRUE(reports.Contains("GenerateMipMaps: can't generate mips for textures with UAVs."));
    EXPECT_EQ(uav->m_texture.Get(), before);
}

// Follows the reference count of one resource through Wrap, a refused Wrap and Replace. Wrap takes
// over a reference that the caller already holds and does not add one.
TEST_F(TextureGLTest, ReplaceAndWrapAdoptReferences)
{
    Platform::Gpu::Test::TestTarget made = Platform::Gpu::Test::MakeTarget(m_device, 8, 8);
    // The baseline count before the wrapper is involved. The test is balanced if the count comes
    // back to it at the end.
    const uint32_t held = made.texture->GetRefCount();
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    // Gives Wrap a reference of its own to take over. Without this, both the wrapper and made
    // would release the same one.
    made.texture->AddRef();
    ASSERT_TRUE(texture->Wrap(made.texture.Get()));
    EXPECT_EQ(texture->m_desc.width, 8u);
    EXPECT_EQ(texture->m_textureView, nullptr);
    // The views can be made after wrapping.
    ASSERT_TRUE(texture->CreateViews(Format::Unknown));
    EXPECT_NE(texture->m_textureView, nullptr);
    ReportCapture reports;
    // A refused Wrap leaves this extra reference with the caller, so it is released by hand after
    // the call. Leaving out that release would leak the resource and upset the final count.
    made.texture->AddRef();
    EXPECT_FALSE(texture->Wrap(made.texture.Get()));
    made.texture->Release();
    EXPECT_TRUE(reports.Contains("texture allready created"));
    // Replacing with nulls empties the wrapper: the resource and its shader view are both dropped,
    // which hands back the reference taken over by the first Wrap.
    ASSERT_TRUE(texture->Replace(nullptr, nullptr));
    EXPECT_EQ(texture->m_texture, nullptr);
    EXPECT_EQ(texture->m_textureView, nullptr);
    EXPECT_EQ(made.texture->GetRefCount(), held);
}

// The estimate is width * height * samples * bytes per pixel, taken from the description. Mip
// levels do not enter into it.
TEST_F(TextureGLTest, MemoryFormulaCountsSamplesNotLevels)
{
    struct Case
    {
        Format format;
        uint64_t bytes;
    };
    const Case cases[] = {{Format::R32G32B32A32_Float, 16}, {Format::R16G16B16A16_Float, 8},
                          {Format::R32G32_Float, 8},        {Format::R16_Float, 2},
                          {Format::R8_Unorm, 1},            {Format::R8G8B8A8_Unorm, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(Texture::BytesPerPixel(c.format), c.bytes) << uint32_t(c.format);

    // The device's own drawing aids hold memory of their own.
    const uint64_t memoryBefore = m_renderDevice->GetListenerMemoryUsage();
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(texture->Create(64, 32, 4, Format::R16G16B16A16_Float, false, nullptr, 0));
    // The texture has four levels, but the expected 16384 bytes are those of the top level alone:
    // 64 * 32 * 8.
    EXPECT_EQ(texture->GetMemoryUsage(), 64u * 32u * 8u);
    // The 1920 x 1080 four-sample half-float case, on the description alone.
    texture->m_desc.width = 1920;
    // Editing the description avoids allocating a large multisampled surface. The result is 1920 *
    // 1080 * 4 samples * 8 bytes = 66355200, and the device total must grow by exactly that
    // amount.
    texture->m_desc.height = 1080;
    texture->m_desc.sampleDesc.count = 4;
    EXPECT_EQ(texture->GetMemoryUsage(), 66355200u);
    EXPECT_EQ(m_renderDevice->GetListenerMemoryUsage(), memoryBefore + 66355200u);
}

// Covers the views made for each level of a render target, then the copy between textures of equal
// size, different size and different format.
TEST_F(TextureGLTest, RenderTargetLevelsAndFilteredCopy)
{
    // Counted before creation so that the later check measures what this one texture adds to the
    // listener list.
    const size_t listenersBefore = m_renderDevice->m_listeners.size();
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(texture->CreateRenderTarget(8, 4, 3, Format::R8G8B8A8_Unorm));
    ASSERT_EQ(texture->m_levelRenderTargetViews.size(), 3u);
    // Each level halves both sides: 8 x 4, then 4 x 2, then 2 x 1.
    EXPECT_EQ(texture->m_levelRenderTargetViews[2]->m_desc.width, 2u);
    EXPECT_EQ(texture->m_levelRenderTargetViews[2]->m_desc.height, 1u);
    // Level targets are not separate listeners: only the texture is (beside
    // the device's own objects).
    EXPECT_EQ(m_renderDevice->m_listeners.size(), listenersBefore + 1);
    // Clears the middle level through its own target. The read-back asks for subresource 1, which
    // is 4 texels wide, and looks at its last texel.
    texture->m_levelRenderTargetViews[1]->Clear(0, 1, 0, 1);
    EXPECT_EQ(TexelRGBA8(Read(*texture, 1), 4, 3, 1), 0xFF00FF00u);

    Core::Ref<Texture> copy = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(copy->CreateRenderTarget(8, 4, 3, Format::R8G8B8A8_Unorm));
    ASSERT_TRUE(copy->LoadFromTexture(texture.Get()));
    // Green in level 1 of the copy shows that LoadFromTexture carries the lower levels across and
    // does not stop at the top one.
    EXPECT_EQ(TexelRGBA8(Read(*copy, 1), 4, 0, 0), 0xFF00FF00u);

    // Between sizes the copy resamples linearly: a 2 x 1 black-white source
    // gives a grey middle in a 4 x 1 target, and a halved level averages.
    const uint8_t ramp[] = {0, 0, 0, 255, 255, 255, 255, 255};
    Core::Ref<Texture> small = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(small->Create(2, 1, 1, Format::R8G8B8A8_Unorm, false, ramp, 8));
    Core::Ref<Texture> wide = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(wide->Create(4, 1, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    ASSERT_TRUE(wide->LoadFromTexture(small.Get()));
    const std::vector<uint8_t> pixels = Read(*wide);
    EXPECT_EQ(pixels[0], 0);
    // The centre of target texel 1 falls at 1.5 / 4 * 2 - 0.5 = 0.25 of the way from the black
    // source texel to the white one, so 0.25 * 255 rounds to 64. Texel 2 falls at 0.75 and gives
    // 191. The outer texels land beyond the source centres and are clamped to pure black and
    // white.
    EXPECT_EQ(pixels[4], 64);
    EXPECT_EQ(pixels[8], 191);
    EXPECT_EQ(pixels[12], 255);
    Core::Ref<Texture> narrow = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(narrow->Create(1, 1, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    ASSERT_TRUE(narrow->LoadFromTexture(small.Get()));
    // The single texel sits halfway between the two source centres: 127.5, rounded to 128.
    EXPECT_EQ(Read(*narrow)[0], 128);

    // Between formats too: 8-bit channels become 16-bit ones.
    Core::Ref<Texture> other = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(other->Create(4, 1, 1, Format::R16G16B16A16_Unorm, false, nullptr, 0));
    ASSERT_TRUE(other->LoadFromTexture(small.Get()));
    const std::vector<uint8_t> wide16 = Read(*other);
    uint16_t last;
    // Red of the fourth texel, at 3 texels * 8 bytes. Full white must map to the top of the wider
    // range, so 255 becomes 65535 and not 255 or 65280.
    std::memcpy(&last, &wide16[3 * 8], 2);
    EXPECT_EQ(last, 65535u);

    // A format nothing here can write (BC7's modes have no encoder).
    ReportCapture reports;
    Core::Ref<Texture> blocks = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(blocks->Create(4, 4, 1, Format::BC7_Unorm, false, nullptr, 0));
    EXPECT_FALSE(blocks->LoadFromTexture(small.Get()));
    EXPECT_TRUE(reports.Contains("Texture.LoadFromTexture failed"));
    EXPECT_FALSE(texture->CreateRenderTarget(8, 4, 1, Format::R8G8B8A8_Unorm));
    EXPECT_TRUE(reports.Contains("texture already created"));
}

// Creation is all or nothing. If a requested view can't be made, the resource, the views that did
// succeed and the description are all taken back, and the object is as empty as before the call.
TEST_F(TextureGLTest, ATextureWithoutItsViewsIsAFailedCreation)
{
    ReportCapture reports;
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    // A view format outside the texture's family gives no shader view.
    EXPECT_FALSE(texture->Create(4, 4, 2, Format::R8G8B8A8_Unorm, false, nullptr, 0, Format::R32_Float));
    // The report prints formats as their numeric values: 28 for the texture's R8G8B8A8_Unorm and
    // 41 for the view's R32_Float.
    EXPECT_TRUE(reports.Contains("unable to create texture view 4x4, fmt: 28, view fmt: 41"));
    EXPECT_EQ(texture->m_texture, nullptr);
    EXPECT_EQ(texture->m_textureView, nullptr);
    EXPECT_TRUE(texture->m_levelShaderViews.empty());
    // A width left at 4 would describe a texture that does not exist, and the memory estimate is
    // computed from this description.
    EXPECT_EQ(texture->m_desc.width, 0u);
    // Nothing is left behind: the texture can be made afterwards.
    EXPECT_TRUE(texture->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));

    // Asked for unordered access in a format the texture cannot be
    // written in.
    Core::Ref<Texture> writable = Core::MakeRefAdopted(new Texture);
    EXPECT_FALSE(writable->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0, Format::Unknown, true,
                                  Format::R8G8B8A8_Unorm_Srgb));
    EXPECT_TRUE(reports.Contains("unable to create unordered access view"));
    EXPECT_EQ(writable->m_texture, nullptr);
    // The shader view was possible for this format, but it must not outlive the failed unordered
    // access view.
    EXPECT_EQ(writable->m_textureView, nullptr);

    // A texture not bound for sampling has no views, and that is no failure.
    Texture2DDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = Format::R8G8B8A8_Unorm;
    // The shader resource flag is absent, so no view is expected and its absence must not be
    // treated like the failures above.
    desc.bindFlags = BindFlag::RenderTarget;
    Core::Ref<Texture> target = Core::MakeRefAdopted(new Texture);
    EXPECT_TRUE(target->CreateFromDesc(desc, nullptr, 0, Format::Unknown));
    EXPECT_EQ(target->m_textureView, nullptr);
}

// A headset that keeps what its overlay was asked to draw.
class OverlayRecorder : public Core::BaseHMD
{
public:
    bool Update() override { return true; }
    void GetEyeTransform(Core::Matrix&, int32_t) override {}
    void GetProjection(Core::Matrix&, int32_t, float, float) override {}
    void DrawOverlayTexture(Core::BaseTexture* texture, const Core::Vector3&, const Core::Vector2&,
                            const Core::Vector4&, float) override
    {
        // Keeps the pointer so that a test can check what reached the overlay. The placement
        // arguments are ignored.
        m_drawn.push_back(texture);
    }
    // Borrowed pointers that hold no reference, so the textures must outlive any use of this list.
    std::vector<Core::BaseTexture*> m_drawn;
};

// Handles a flat and a volume texture purely through the base pointer, for the type query, the
// name and the overlay call.
TEST_F(TextureGLTest, BothTextureKindsShowThroughTheBaseInterface)
{
    Core::Ref<Texture> flat = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(flat->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    Core::Ref<VolumeTexture> volume = Core::MakeRefAdopted(new VolumeTexture);
    ASSERT_TRUE(volume->Create(2, 2, 2, 1, Format::R8G8B8A8_Unorm, nullptr, 0, Format::Unknown, false));
    Core::BaseTexture* textures[] = {flat.Get(), volume.Get()};
    EXPECT_EQ(textures[0]->GetTextureType(), Core::BaseTexture::kTexture2D);
    EXPECT_EQ(textures[1]->GetTextureType(), Core::BaseTexture::kVolumeTexture);
    for (Core::BaseTexture* texture : textures)
    {
        EXPECT_TRUE(texture->GetName().empty());
        // A new texture has no identifier yet, which is represented by -1.
        EXPECT_EQ(texture->m_id, -1);
        texture->SetName("Textures/brick.png");
    }
    EXPECT_EQ(flat->GetName(), "Textures/brick.png");
    EXPECT_EQ(volume->GetName(), "Textures/brick.png");

    // The headset's overlay takes either kind.
    OverlayRecorder headset;
    for (Core::BaseTexture* texture : textures)
        headset.DrawOverlayTexture(texture, Core::Vector3(0, 0, 0), Core::Vector2(1, 1), Core::Vector4(1, 1, 1, 1), 0);
    ASSERT_EQ(headset.m_drawn.size(), 2u);
    // Compares with the bare number as well as the enumerator checked earlier, so renumbering the
    // texture types would be caught here.
    EXPECT_EQ(headset.m_drawn[1]->GetTextureType(), 2);
}

// ---- Loading from files -----------------------------------------------------

class TextureFileGLTest : public D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The test name is part of the path, which gives two tests of the same run separate
        // directories. The base SetUp has already run at this point.
        m_dir = std::filesystem::temp_directory_path() /
                ("hm_texture_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The overload taking an error code does not throw when a file can't be removed, so the
        // base TearDown still gets its turn.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        D3D11GLTest::TearDown();
    }
    // Stores the bytes under the test's directory and returns the full path, ready to be passed to
    // LoadFromFile. An existing file of that name is overwritten.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (m_dir / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller can open the path. Binary mode keeps Windows from expanding newline
        // bytes inside image data.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    std::filesystem::path m_dir;
};

std::vector<uint8_t> Bytes(const std::string& text)
{
    // Copies the string's length and no terminator, so headers built from literals can be followed
    // directly by pixel data.
    return std::vector<uint8_t>(text.begin(), text.end());
}

// 2 x 2: red, green / blue, white, as each format stores it.
std::vector<uint8_t> Tga()
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28}; // top-left origin
    // The pixels are stored blue first, so red is written as 0, 0, 255, 255. The loader has to
    // swap the outer channels to reach RGBA.
    const uint8_t bgra[] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    bytes.insert(bytes.end(), std::begin(bgra), std::end(bgra));
    return bytes;
}

std::vector<uint8_t> Bmp()
{
    // 24-bit, bottom-up rows padded to 4 bytes.
    std::vector<uint8_t> bytes(54, 0);
    // Copies the value in host byte order. The file fields are little-endian, so this helper
    // relies on a little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    bytes[26] = 1;
    bytes[28] = 24;
    const uint8_t rows[] = {255, 0, 0, 255, 255, 255, 0, 0, /* bottom: blue, white */
                            0, 0, 255, 0, 255, 0, 0, 0 /* top: red, green */};
    bytes.insert(bytes.end(), std::begin(rows), std::end(rows));
    return bytes;
}

std::vector<uint8_t> Ppm()
{
    // The comment line inside the header is there on purpose: a reader that doesn't skip it would
    // take it for the image size.
    std::vector<uint8_t> bytes = Bytes("P6\n# made by the test\n2 2\n255\n");
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    bytes.insert(bytes.end(), std::begin(rgb), std::end(rgb));
    return bytes;
}

// A baseline TIFF, little-endian, uncompressed RGB in one strip.
std::vector<uint8_t> Tiff()
{
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Writes the low byte first by shifting, which matches the 'II' byte order mark whatever the
    // host's own order is.
    auto put16 = [&](uint16_t v) { bytes.push_back(uint8_t(v)); bytes.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v)); put16(uint16_t(v >> 16)); };
    // Must equal the number of entry calls below, because the offsets of the sample sizes and the
    // pixels are computed from it.
    const uint16_t entries = 9;
    // The directory follows the 8-byte file header: a 2-byte count, nine 12-byte entries and a
    // 4-byte link. That puts the sample sizes at 122 and, 6 bytes later, the pixels at 128.
    const uint32_t bitsAt = 8 + 2 + entries * 12 + 4;
    const uint32_t pixelsAt = bitsAt + 6;
    const uint16_t shortType = 3, longType = 4;
    // Writes one 12-byte directory entry. Short values also go through the 32-bit field, which
    // works because in little-endian order the low half comes first, where a reader looks for a
    // short.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    };
    put16(entries);
    // Entries are kept in ascending tag order, as TIFF requires, so a new one has to go in at its
    // sorted place.
    entry(256, shortType, 1, 2);        // width
    entry(257, shortType, 1, 2);        // height
    // Three shorts take 6 bytes and do not fit in the 4-byte value field, so the entry holds an
    // offset to them.
    entry(258, shortType, 3, bitsAt);   // 8 bits a sample, stored after the directory
    entry(259, shortType, 1, 1);        // no compression
    entry(262, shortType, 1, 2);        // RGB
    entry(273, longType, 1, pixelsAt);  // strip offset
    entry(277, shortType, 1, 3);        // samples a pixel
    entry(278, shortType, 1, 2);        // rows a strip
    entry(279, longType, 1, 12);        // strip bytes
    // A zero link marks the end of the directory list. The three sample sizes promised at bitsAt
    // must come straight after it.
    put32(0);
    put16(8);
    put16(8);
    put16(8);
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    bytes.insert(bytes.end(), std::begin(rgb), std::end(rgb));
    return bytes;
}

std::vector<uint8_t> Hdr()
{
    // The size line gives the rows top first. Rows narrower than eight pixels are stored as plain
    // four-byte pixels in this format, even though the header names the run-length variant.
    std::vector<uint8_t> bytes = Bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n");
    // RGBE with exponent 129: mantissa 128 means 1.0.
    const uint8_t rgbe[] = {128, 0, 0, 129, 0, 128, 0, 129, 0, 0, 128, 129, 128, 128, 128, 129};
    bytes.insert(bytes.end(), std::begin(rgbe), std::end(rgbe));
    return bytes;
}

// The same four-colour picture goes through each 8-bit reader and must come out identical,
// whatever the file's channel order, row order or padding.
TEST_F(TextureFileGLTest, EveryEightBitFormatLoadsTheSameImage)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The upper-case name checks that the extension is matched without regard to case. On a file
    // system that ignores case it overwrites the first file with the same bytes, which does no
    // harm.
    const Case cases[] = {{"image.tga", Tga()}, {"IMAGE.TGA", Tga()}, {"image.bmp", Bmp()}, {"image.ppm", Ppm()},
                          {"image.tif", Tiff()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(texture->LoadFromFile(path));
        EXPECT_EQ(texture->GetName(), path);
        EXPECT_EQ(texture->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(texture->m_desc.mipLevels, 1u);
        EXPECT_NE(texture->m_textureView, nullptr);
        const std::vector<uint8_t> pixels = Read(*texture);
        // Alpha is expected to be 0xFF throughout. The BMP, PPM and TIFF store no alpha, so their
        // loaders must fill it in as opaque.
        EXPECT_EQ(TexelRGBA8(pixels, 2, 0, 0), 0xFF0000FFu);
        EXPECT_EQ(TexelRGBA8(pixels, 2, 1, 0), 0xFF00FF00u);
        EXPECT_EQ(TexelRGBA8(pixels, 2, 0, 1), 0xFFFF0000u);
        EXPECT_EQ(TexelRGBA8(pixels, 2, 1, 1), 0xFFFFFFFFu);
    }
}

// Loads a texture by name from the mounted archive when no such file was written to disk.
TEST_F(TextureFileGLTest, LoadsFromTheMountedProjectArchive)
{
    const std::vector<uint8_t> tga = Tga();
    const std::string archive = (m_dir / "project.zip").string();
    ASSERT_TRUE(TestSupport::WriteRawZip(archive, {{"textures/brick.tga", std::string(tga.begin(), tga.end())}}));
    std::unique_ptr<Core::ZipUtils::ZipFile> record;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(archive, &record));
    // The mounted archive is a global raw pointer, while the record stays owned by this test. The
    // old value is saved so that later tests find what they expect.
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    Core::g_mountedArchive = record.get();
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    // Differs from the archive entry in both case and slash direction, so the lookup has to fold
    // both. The result is kept in a variable because a failing ASSERT here would return before the
    // global is restored, leaving it pointing at a destroyed record.
    const bool loaded = texture->LoadFromFile("Textures\\Brick.tga");
    Core::g_mountedArchive = previous;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(texture->m_desc.width, 2u);
    EXPECT_EQ(texture->m_desc.height, 2u);
}

// Floating-point files must keep their range. The PFM sample of 2.0 would come back as 1.0 if it
// passed through a normalised format.
TEST_F(TextureFileGLTest, FloatFormatsLoad)
{
    Core::Ref<Texture> hdr = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(hdr->LoadFromFile(Write("sky.hdr", Hdr())));
    EXPECT_EQ(hdr->m_desc.format, Format::R16G16B16A16_Float);
    EXPECT_EQ(hdr->m_desc.width, 2u);

    // Colour PFM, little-endian, rows bottom first: the bottom row is blue.
    std::vector<uint8_t> pfm = Bytes("PF\n2 2\n-1.0\n");
    // The first six floats are the bottom row, two blue pixels. The last six are the top row, red
    // and then a grey of 2.0.
    const float samples[] = {0, 0, 1, 0, 0, 1, 1, 0, 0, 2, 2, 2};
    pfm.insert(pfm.end(), reinterpret_cast<const uint8_t*>(samples),
               reinterpret_cast<const uint8_t*>(samples) + sizeof(samples));
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(texture->LoadFromFile(Write("depth.pfm", pfm)));
    EXPECT_EQ(texture->m_desc.format, Format::R32G32B32A32_Float);
    const std::vector<uint8_t> pixels = Read(*texture);
    float topRight[4];
    // Texels are 16 bytes here, so offset 16 is the second texel of the top row and offset 32
    // further down is the first texel of the bottom row. Getting 2.0 at the top shows that the
    // rows were flipped.
    std::memcpy(topRight, &pixels[16], 16);
    EXPECT_EQ(topRight[0], 2.0f);
    // The file has three channels, and the fourth is filled with 1.0.
    EXPECT_EQ(topRight[3], 1.0f);
    float bottomLeft[4];
    std::memcpy(bottomLeft, &pixels[32], 16);
    EXPECT_EQ(bottomLeft[2], 1.0f);
}

std::vector<uint8_t> Dds(uint32_t width, uint32_t height, const char* fourCC, uint32_t redMask,
                         const std::vector<uint8_t>& data)
{
    // The 4-byte signature plus the 124-byte header. Fields not set below stay zero.
    std::vector<uint8_t> bytes(128, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    std::memcpy(bytes.data(), "DDS ", 4);
    put32(4, 124);
    put32(12, height);
    put32(16, width);
    put32(76, 32);
    // The pixel layout is described either by a four-character code or by a bit count with masks.
    // Passing a null code selects the second form, and redMask then tells the reader where red
    // lies.
    if (fourCC)
    {
        put32(80, 0x4);
        std::memcpy(&bytes[84], fourCC, 4);
    }
    else
    {
        put32(80, 0x41);
        put32(88, 32);
        put32(92, redMask);
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Files the engine's own readers do not take: one mip level at the file's
// size and format.
TEST_F(TextureFileGLTest, OtherFormatsLoadOneLevel)
{
    // DDS, 32-bit blue first: turned into RGBA.
    Core::Ref<Texture> dds = Core::MakeRefAdopted(new Texture);
    // The red mask covers the third byte, so blue comes first in the file: 255, 0, 0, 255 is a
    // blue pixel and must read back as 0xFFFF0000 in RGBA order.
    ASSERT_TRUE(dds->LoadFromFile(Write("a.dds", Dds(2, 1, nullptr, 0x00FF0000, {255, 0, 0, 255, 0, 0, 255, 255}))));
    EXPECT_EQ(dds->m_desc.format, Format::R8G8B8A8_Unorm);
    EXPECT_EQ(TexelRGBA8(Read(*dds), 2, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(TexelRGBA8(Read(*dds), 2, 1, 0), 0xFF0000FFu);

    // DDS, one BC1 block of a solid colour (both end points red).
    Core::Ref<Texture> bc1 = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(bc1->LoadFromFile(Write("b.DDS", Dds(4, 4, "DXT1", 0, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}))));
    // Compressed blocks are kept as they are and not expanded to RGBA. One 8-byte block covers the
    // whole 4 x 4 image.
    EXPECT_EQ(bc1->m_desc.format, Format::BC1_Unorm);
    EXPECT_EQ(bc1->m_desc.mipLevels, 1u);

    // JPEG made by the engine's own encoder.
    std::vector<uint8_t> grey(16 * 16 * 3, 200);
    Core::JPEGFile encoder;
    ASSERT_TRUE(encoder.SetImage(grey.data(), 16, 16, 8, 3));
    std::vector<uint8_t> jpeg(64 * 1024);
    size_t size = jpeg.size();
    // size goes in as the buffer's capacity and comes back as the encoded length, which the resize
    // then applies. Skipping the resize would leave a tail of zeros in the file.
    ASSERT_TRUE(encoder.Encode(jpeg.data(), size, 95, 0, false));
    jpeg.resize(size);
    Core::Ref<Texture> jpg = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(jpg->LoadFromFile(Write("c.jpeg", jpeg)));
    EXPECT_EQ(jpg->m_desc.width, 16u);
    EXPECT_EQ(jpg->m_desc.mipLevels, 1u);
    const uint32_t texel = TexelRGBA8(Read(*jpg), 16, 8, 8);
    // JPEG is lossy, so the grey of 200 may move by a few steps. Alpha is not stored in the file
    // and must be exactly opaque.
    EXPECT_NEAR(int(texel & 0xFF), 200, 3);
    EXPECT_EQ(texel >> 24, 0xFFu);

    // The smallest GIF: one red pixel.
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                           0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    Core::Ref<Texture> gifTexture = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(gifTexture->LoadFromFile(Write("d.gif", std::vector<uint8_t>(std::begin(gif), std::end(gif)))));
    EXPECT_EQ(TexelRGBA8(Read(*gifTexture), 1, 0, 0), 0xFF0000FFu);

    // OpenEXR through the engine's reader: half samples.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Core::EXRLoader writer;
    ASSERT_TRUE(writer.SetImage(rgba, 2, 2, 4, 8));
    std::vector<uint8_t> exr(64 * 1024);
    // size still holds the JPEG's length, so it must be reset to the new buffer's capacity before
    // the encoder reads it.
    size = exr.size();
    ASSERT_TRUE(writer.SaveToMemory(exr.data(), size));
    exr.resize(size);
    Core::Ref<Texture> exrTexture = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(exrTexture->LoadFromFile(Write("e.exr", exr)));
    EXPECT_EQ(exrTexture->m_desc.format, Format::R16G16B16A16_Float);
    EXPECT_EQ(exrTexture->m_desc.width, 2u);
}

// Encodes raw pixels with the engine's PNG writer. It uses EXPECT because the ASSERT macros need a
// function that returns void. The encoded image has to fit into the 64 KiB buffer.
std::vector<uint8_t> Png(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint32_t bitDepth,
                         uint32_t channels)
{
    Core::PNGFile png;
    EXPECT_TRUE(png.SetImage(pixels.data(), width, height, bitDepth, channels));
    std::vector<uint8_t> bytes(64 * 1024);
    size_t size = bytes.size();
    EXPECT_TRUE(png.Encode(bytes.data(), size));
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> Exr()
{
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Core::EXRLoader writer;
    EXPECT_TRUE(writer.SetImage(rgba, 2, 2, 4, 8));
    std::vector<uint8_t> bytes(64 * 1024);
    size_t size = bytes.size();
    // As with the other encoders, size enters as capacity and returns as the number of bytes
    // written.
    EXPECT_TRUE(writer.SaveToMemory(bytes.data(), size));
    bytes.resize(size);
    return bytes;
}

// One colour per face, +X, -X, +Y, -Y, +Z, -Z, as RGBA bytes.
constexpr uint32_t kFaceColours[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};

// A 2 x 2 cube map of RGBA8 faces, each with a second level of a grey
// texel stored after it, under the classic header (cube caps) or the
// extended one (the cube flag); `faces` cube-face bits of the classic
// header.
std::vector<uint8_t> DdsCube(bool extended, uint32_t faces = 0xFC00)
{
    std::vector<uint8_t> bytes(128, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    std::memcpy(bytes.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000); // caps, height, width, pixel format, mip count
    put32(12, 2);
    put32(16, 2);
    put32(28, 2);
    put32(76, 32);
    if (extended)
    {
        put32(80, 0x4);
        std::memcpy(&bytes[84], "DX10", 4);
        const uint32_t header[5] = {28, 3, 0x4, 1, 0}; // RGBA8, 2D, cube, one cube
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(header),
                     reinterpret_cast<const uint8_t*>(header) + sizeof(header));
    }
    else
    {
        put32(80, 0x41);
        put32(88, 32);
        put32(92, 0x000000FF);
        put32(96, 0x0000FF00);
        put32(100, 0x00FF0000);
        put32(104, 0xFF000000);
        // The face bits come from the caller, so a test can declare an incomplete cube. All six
        // faces are written below either way; the header alone changes.
        put32(112, 0x200 | faces);
    }
    put32(108, 0x1000 | 0x8 | 0x400000);
    for (uint32_t face = 0; face < 6; ++face)
    {
        // Each face stores its whole chain before the next face begins: 16 bytes of top level and
        // 4 of the second level, 20 in all. A reader that ignores the second level would drift by
        // 4 bytes per face.
        for (int texel = 0; texel < 4 + 1; ++texel)
        {
            const uint32_t colour = texel < 4 ? kFaceColours[face] : 0xFF808080u;
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&colour),
                         reinterpret_cast<const uint8_t*>(&colour) + 4);
        }
    }
    return bytes;
}

// Bytes in memory load as the same bytes in a file do: the same reader by
// the content's signature instead of the name's extension.
TEST_F(TextureFileGLTest, MemoryBytesLoadLikeTheirFiles)
{
    const std::vector<uint8_t> rgba = TestSupport::Gradient(3, 2);
    // Low byte first, so the second sample is 0x7FFF and the third 0x1234. PNG stores 16-bit
    // samples high byte first, and a swap lost on one side would show in these values.
    const std::vector<uint8_t> grey16 = {0x01, 0x00, 0xFF, 0x7F, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0x10, 0x00};
    const std::vector<uint8_t> grey8 = {0, 40, 80, 120, 160, 200};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        Format format;
        uint32_t slices;
    };
    const Case cases[] = {
        {"image.png", Png(rgba, 3, 2, 8, 4), Format::R8G8B8A8_Unorm, 1},
        {"grey16.png", Png(grey16, 3, 2, 16, 1), Format::R16_Unorm, 1},
        {"grey8.png", Png(grey8, 3, 2, 8, 1), Format::R8_Unorm, 1},
        {"image.bmp", Bmp(), Format::R8G8B8A8_Unorm, 1},
        {"image.tga", Tga(), Format::R8G8B8A8_Unorm, 1},
        {"sky.hdr", Hdr(), Format::R16G16B16A16_Float, 1},
        {"light.exr", Exr(), Format::R16G16B16A16_Float, 1},
        {"cube.dds", DdsCube(false), Format::R8G8B8A8_Unorm, 6},
        {"cube10.dds", DdsCube(true), Format::R8G8B8A8_Unorm, 6},
        {"image.ppm", Ppm(), Format::R8G8B8A8_Unorm, 1},
        {"image.tif", Tiff(), Format::R8G8B8A8_Unorm, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<Texture> fromFile = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(fromFile->LoadFromFile(Write(c.name, c.bytes)));
        Core::Ref<Texture> fromMemory = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(fromMemory->LoadFromMemory(c.bytes.data(), c.bytes.size()));
        // Memory has no path to take a name from, whereas loading from a file names the texture
        // after it.
        EXPECT_TRUE(fromMemory->GetName().empty());
        EXPECT_EQ(fromMemory->m_desc.format, c.format);
        EXPECT_EQ(fromMemory->m_desc.arraySize, c.slices);
        // One level is expected for the cube files too, although they store two.
        EXPECT_EQ(fromMemory->m_desc.mipLevels, 1u);
        EXPECT_EQ(fromMemory->m_desc.width, fromFile->m_desc.width);
        EXPECT_EQ(fromMemory->m_desc.height, fromFile->m_desc.height);
        EXPECT_EQ(fromMemory->m_desc.format, fromFile->m_desc.format);
        EXPECT_EQ(fromMemory->m_desc.miscFlags, fromFile->m_desc.miscFlags);
        EXPECT_NE(fromMemory->m_textureView, nullptr);
        for (uint32_t slice = 0; slice < c.slices; ++slice)
        {
            // The slice number serves directly as the subresource index. That holds because each
            // slice has a single level.
            const std::vector<uint8_t> pixels = Read(*fromMemory, slice);
            // Without this, two failed reads that both came back empty would pass the comparison
            // below.
            EXPECT_FALSE(pixels.empty());
            EXPECT_EQ(pixels, Read(*fromFile, slice)) << "slice " << slice;
        }
    }

    // And as the image's own pixels say.
    auto load = [](const std::vector<uint8_t>& bytes) {
        // Returns an owning reference, so the texture lives until the end of the expression that
        // reads it.
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
        EXPECT_TRUE(texture->LoadFromMemory(bytes.data(), bytes.size()));
        return texture;
    };
    // The loop above compares two load paths with each other and would miss a mistake they share.
    // These checks compare with the source pixels instead.
    EXPECT_EQ(Read(*load(Png(rgba, 3, 2, 8, 4))), rgba);
    EXPECT_EQ(Read(*load(Png(grey16, 3, 2, 16, 1))), grey16);
    EXPECT_EQ(Read(*load(Png(grey8, 3, 2, 8, 1))), grey8);
    const std::vector<uint8_t> bmp = Read(*load(Bmp()));
    EXPECT_EQ(TexelRGBA8(bmp, 2, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(TexelRGBA8(bmp, 2, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(TexelRGBA8(bmp, 2, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(TexelRGBA8(bmp, 2, 1, 1), 0xFFFFFFFFu);
}

// A cube map from a DDS file is a cube: six slices, one per face in file
// order, sampled through a cube view.
const char* kCubeSampling = R"(
TextureCube Cube;
SamplerState Point { Filter = MIN_MAG_MIP_POINT; };
RWStructuredBuffer<float4> Out;
[numthreads(1, 1, 1)]
void CS()
{
    Out[0] = Cube.SampleLevel(Point, float3(1, 0, 0), 0);
    Out[1] = Cube.SampleLevel(Point, float3(-1, 0, 0), 0);
    Out[2] = Cube.SampleLevel(Point, float3(0, 1, 0), 0);
    Out[3] = Cube.SampleLevel(Point, float3(0, -1, 0), 0);
    Out[4] = Cube.SampleLevel(Point, float3(0, 0, 1), 0);
    Out[5] = Cube.SampleLevel(Point, float3(0, 0, -1), 0);
}
technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Checks each cube twice, first by reading its slices directly and then by sampling along the six
// axis directions in a compute shader, for both header kinds.
TEST_F(TextureFileGLTest, DdsCubeMapsLoadAsCubes)
{
    for (bool extended : {false, true})
    {
        SCOPED_TRACE(extended ? "extended header" : "classic header");
        const std::vector<uint8_t> bytes = DdsCube(extended);
        Core::Ref<Texture> cube = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(cube->LoadFromMemory(bytes.data(), bytes.size()));
        EXPECT_EQ(cube->m_desc.arraySize, 6u);
        EXPECT_EQ(cube->m_desc.mipLevels, 1u);
        EXPECT_TRUE(cube->m_desc.miscFlags & ResourceMisc::TextureCube);
        // Subresource index and face number agree because one level is kept per face. A face
        // colour in the last texel also shows that the grey second-level texels were skipped and
        // did not shift the later faces.
        for (uint32_t face = 0; face < 6; ++face)
            EXPECT_EQ(TexelRGBA8(Read(*cube, face), 2, 1, 1), kFaceColours[face]) << "face " << face;
        ASSERT_NE(cube->m_textureView, nullptr);
        ShaderResourceViewDesc viewDesc;
        cube->m_textureView->GetDesc(&viewDesc);
        EXPECT_EQ(viewDesc.viewDimension, SrvDimension::TextureCube);

        Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
        ASSERT_TRUE(shader->CreateFromMemory("cube.fx", kCubeSampling, std::strlen(kCubeSampling), nullptr, nullptr, 0))
            << shader->GetLastError();
        ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("T")));
        Core::Ref<StructuredBuffer> out = Core::MakeRefAdopted(new StructuredBuffer);
        // Six elements of 16 bytes, one float4 for each direction the shader samples.
        ASSERT_TRUE(out->Create(6, 16, false, true, nullptr));
        shader->GetParamByName("Cube")->Set(cube.Get());
        shader->GetParamByName("Out")->Set(out->m_unorderedAccessView.Get());
        // Begin returns the number of passes; the technique has one, and BeginPass takes its
        // index.
        ASSERT_EQ(shader->Begin(), 1u);
        ASSERT_TRUE(shader->BeginPass(0));
        m_context->Dispatch(1, 1, 1);
        shader->EndPass();
        shader->End();
        // Clears the shader's cube parameter once the passes are over. The cast picks the texture
        // overload, since Set also accepts a view pointer and a bare null would not say which is
        // meant.
        shader->GetParamByName("Cube")->Set(static_cast<Texture*>(nullptr));
        const std::vector<uint8_t> sampled = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        ASSERT_EQ(sampled.size(), 6u * 16);
        for (uint32_t face = 0; face < 6; ++face)
        {
            float rgba[4];
            std::memcpy(rgba, &sampled[face * 16], 16);
            // Channel c is the byte at bit 8 * c. For face 3, 0xFF00FFFF gives 1, 1, 0, 1. The
            // colours use only 0x00 and 0xFF, so the sampled values are exactly 0 or 1 and can be
            // compared without a tolerance.
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(rgba[c], float((kFaceColours[face] >> (8 * c)) & 0xFF) / 255.0f)
                    << "face " << face << " channel " << c;
        }
    }
}

// Separates the two stages of loading, each with its own report: reading the image's properties,
// then decoding it into a texture. Damage to the header stops the first, damage to the pixels the
// second.
TEST_F(TextureFileGLTest, UnreadableMemoryFailsWithItsReports)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* report;
    };
    std::vector<uint8_t> cutPng = Png(TestSupport::Gradient(3, 2), 3, 2, 8, 4);
    cutPng.resize(cutPng.size() / 2);
    std::vector<uint8_t> cutCube = DdsCube(false);
    // The header stays whole and still promises six faces, so the properties can be read and the
    // failure comes when the pixel data runs out.
    cutCube.resize(cutCube.size() - 24);
    std::vector<uint8_t> bmpHeader = Bmp();
    // Keeps exactly the 54 header bytes, so the size is known but not one pixel follows.
    bmpHeader.resize(54);
    const Case cases[] = {
        {"no known kind", Bytes("not an image at all"), "unable to get texture info from file in memory"},
        {"a PNG cut short", cutPng, "unable to create texture from file in memory"},
        {"a BMP header alone", bmpHeader, "unable to create texture from file in memory"},
        {"a cube map with faces left out", DdsCube(false, 0x400 | 0x800), "unable to get texture info from file in memory"},
        {"a cube map cut inside its last face", cutCube, "unable to create texture from file in memory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so that a report from an earlier case can't satisfy this
        // one.
        ReportCapture reports;
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
        EXPECT_FALSE(texture->LoadFromMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(reports.Contains(c.report));
        EXPECT_EQ(texture->m_texture, nullptr);
    }
}

// Reuses one texture for all the failures. That works only because each failed load leaves it
// empty, as a texture that already holds a resource would refuse the next load for a different
// reason.
TEST_F(TextureFileGLTest, UnreadableFilesFailWithTheirReports)
{
    ReportCapture reports;
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    EXPECT_FALSE(texture->LoadFromFile((m_dir / "missing.tga").string()));
    EXPECT_TRUE(reports.Contains("unable to open texure: "));
    EXPECT_FALSE(texture->LoadFromFile(Write("noise.jpg", Bytes("not an image at all"))));
    EXPECT_TRUE(reports.Contains("unable to get texture info from file in memory"));
    // A PPM whose samples stop short.
    EXPECT_FALSE(texture->LoadFromFile(Write("short.ppm", Bytes("P6 4 4 255\nabc"))));
    EXPECT_TRUE(reports.Contains("unable to create texture from file in memory"));
    // A huge size in the header is refused before anything is allocated.
    EXPECT_FALSE(texture->LoadFromFile(Write("huge.ppm", Bytes("P6 100000 100000 255\n"))));
    EXPECT_EQ(texture->m_texture, nullptr);
    // A TIFF cut inside its pixels: the header reads, the image does not.
    std::vector<uint8_t> cut = Tiff();
    // The pixels are the last 12 bytes of the file, so removing 6 leaves one full row of the two.
    cut.resize(cut.size() - 6);
    EXPECT_FALSE(texture->LoadFromFile(Write("cut.tif", cut)));
    EXPECT_EQ(texture->m_texture, nullptr);
}

// ---- Render targets and depth-stencils ------------------------------------

using RenderTargetGLTest = D3D11GLTest;

// A size of zero is raised to one and creation goes on, but a sample count of zero is a plain
// failure with no report.
TEST_F(RenderTargetGLTest, ZeroSizeBecomesOneAndZeroSamplesFailSilently)
{
    ReportCapture reports;
    Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(target->Create(0, 0, Format::R8G8B8A8_Unorm, 1));
    EXPECT_EQ(target->m_desc.width, 1u);
    EXPECT_EQ(target->m_desc.height, 1u);
    // The report shows the size after it was raised to 1x1, not the 0x0 that was asked for.
    EXPECT_TRUE(reports.Contains("RenderTarget.Create 1x1, fmt: 28, multisample: 1"));
    EXPECT_FALSE(target->Create(4, 4, Format::R8G8B8A8_Unorm, 1));
    EXPECT_TRUE(reports.Contains("RenderTarget.Create: already created"));

    // Empties the capture, so the count of zero below speaks for the second target alone.
    reports.Take();
    Core::Ref<RenderTarget> none = Core::MakeRefAdopted(new RenderTarget);
    EXPECT_FALSE(none->Create(4, 4, Format::R8G8B8A8_Unorm, 0));
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(none->m_texture, nullptr);
    EXPECT_EQ(none->m_renderTargetView, nullptr);
}

TEST_F(RenderTargetGLTest, ClearARGBWithHalfAlpha)
{
    Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(target->Create(4, 4, Format::R32G32B32A32_Float, 1));
    // The bytes are alpha, red, green, blue from the top: 0x80, 0xFF, 0x00, 0x00. A float target
    // is used so that the converted values can be seen without 8-bit rounding.
    target->ClearARGB(0x80FF0000u);
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    float texel[4];
    std::memcpy(texel, pixels.data(), 16);
    EXPECT_EQ(texel[0], 1.0f);
    EXPECT_EQ(texel[1], 0.0f);
    EXPECT_EQ(texel[2], 0.0f);
    // Alpha 0x80 is 128 / 255, about 0.502, and not exactly one half.
    EXPECT_EQ(texel[3], 128.0f * 0.003921569f);
}

// A multisampled surface can't be read through an ordinary 2D shader view, so the plain view stays
// null and a separate multisample view takes its place.
TEST_F(RenderTargetGLTest, MultisampledTargetHasOnlyAMultisampleShaderView)
{
    Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(target->Create(8, 8, Format::R8G8B8A8_Unorm, 4));
    EXPECT_EQ(target->m_viewDesc.viewDimension, RtvDimension::Texture2DMS);
    EXPECT_EQ(target->m_texture->m_textureView, nullptr);
    EXPECT_NE(target->m_texture->m_multisampleView, nullptr);
}

// Covers three ways to build a target on something that exists already: a texture, a 2D view with
// its description, and a view into a volume.
TEST_F(RenderTargetGLTest, WrappingATextureOrAView)
{
    Platform::Gpu::Test::TestTarget made = Platform::Gpu::Test::MakeTarget(m_device, 8, 4);
    // Wrapping a texture adopts the caller's reference.
    made.texture->AddRef();
    Core::Ref<RenderTarget> wrapped = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(wrapped->Create(made.texture.Get()));
    EXPECT_EQ(wrapped->m_desc.width, 8u);
    EXPECT_EQ(wrapped->m_viewDesc.viewDimension, RtvDimension::Texture2D);
    wrapped->ClearARGB(0xFF00FF00u);
    // Reads the original texture and not the wrapper, which shows that the clear went to shared
    // memory and not to a copy.
    EXPECT_EQ(TexelRGBA8(Platform::Gpu::Test::ReadSubresource(m_device, m_context, made.texture.Get(), 0), 8, 7, 3),
              0xFF00FF00u);

    Texture2DDesc desc;
    made.texture->GetDesc(&desc);
    Core::Ref<RenderTarget> view = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(view->Create(made.view.Get(), desc));
    EXPECT_EQ(view->m_renderTargetView.Get(), made.view.Get());
    ASSERT_NE(view->m_texture, nullptr);
    // The texture was not passed in, so it has to be found through the view.
    EXPECT_EQ(view->m_texture->m_texture.Get(), made.texture.Get());

    // A view into a volume reports the volume's size and no texture.
    Texture3DDesc volumeDesc;
    volumeDesc.width = 4;
    volumeDesc.height = 4;
    volumeDesc.depth = 2;
    volumeDesc.format = Format::R8G8B8A8_Unorm;
    volumeDesc.bindFlags = BindFlag::RenderTarget;
    Core::Ref<Texture3D> volume;
    ASSERT_EQ(m_device->CreateTexture3D(volumeDesc, nullptr, &volume), kOk);
    Core::Ref<RenderTargetView> slice;
    ASSERT_EQ(m_device->CreateRenderTargetView(volume.Get(), nullptr, &slice), kOk);
    Core::Ref<RenderTarget> volumeTarget = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(volumeTarget->Create(slice.Get(), volumeDesc));
    EXPECT_EQ(volumeTarget->m_desc.width, 4u);
    // A volume has no sample count to copy, so the field stays zero. Code that reads this
    // description must not assume a count of at least one.
    EXPECT_EQ(volumeTarget->m_desc.sampleDesc.count, 0u);
    EXPECT_EQ(volumeTarget->m_texture, nullptr);
}

// Each depth format is stored as a typeless texture so that a depth view and a shader view can
// both be made over the same memory. The table lists the request, the storage and the shader's
// view of it.
TEST_F(RenderTargetGLTest, DepthFormatsAndReadOnlyViews)
{
    struct Case
    {
        Format depth, texture, shaderView;
    };
    const Case cases[] = {{Format::D32_Float, Format::R32_Typeless, Format::R32_Float},
                          {Format::D24_Unorm_S8_Uint, Format::R24G8_Typeless, Format::R24_Unorm_X8_Typeless},
                          {Format::D16_Unorm, Format::R32_Typeless, Format::R32_Float}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(uint32_t(c.depth));
        ReportCapture reports;
        Core::Ref<DepthStencil> depth = Core::MakeRefAdopted(new DepthStencil);
        ASSERT_TRUE(depth->Create(8, 8, c.depth, 1));
        EXPECT_EQ(depth->m_desc.format, c.texture);
        EXPECT_EQ(depth->m_texture->m_viewFormat, c.shaderView);
        // A 16-bit request gets a view matching the 32-bit texture.
        EXPECT_EQ(depth->m_viewDesc.format, c.depth == Format::D24_Unorm_S8_Uint ? c.depth : Format::D32_Float);
        DepthStencilViewDesc readOnly;
        depth->m_readOnlyView->GetDesc(&readOnly);
        // Equality, not a bit test: the view is read-only for depth alone, and the stencil flag
        // stays clear even for the format that has stencil.
        EXPECT_EQ(readOnly.flags, DsvFlag::ReadOnlyDepth);
        // A depth-stencil that made its own texture reports zero for itself; the attached one
        // further down is the contrast.
        EXPECT_EQ(depth->GetMemoryUsage(), 0u);
        EXPECT_TRUE(reports.Contains("DepthStencil.Create 8x8"));
        EXPECT_FALSE(depth->Create(8, 8, c.depth, 1));
        EXPECT_TRUE(reports.Contains("DepthStencil.Create: already created"));
    }

    // The clear reaches the texture: depth 0.25 read through the float view.
    Core::Ref<DepthStencil> depth = Core::MakeRefAdopted(new DepthStencil);
    ASSERT_TRUE(depth->Create(4, 4, Format::D32_Float, 1));
    depth->Clear(0.25f);
    const std::vector<uint8_t> pixels = Read(*depth->m_texture);
    float value = 0;
    std::memcpy(&value, pixels.data(), 4);
    // 0.25 has an exact binary form and the texture stores 32-bit floats, so the comparison can be
    // exact.
    EXPECT_EQ(value, 0.25f);

    // An attached view counts its own memory.
    Core::Ref<DepthStencil> attached = Core::MakeRefAdopted(new DepthStencil);
    Texture2DDesc desc = depth->m_desc;
    // Only the description is enlarged, while the view behind it stays 4 x 4. The expected usage
    // of 1024 * 1024 * 4 = 4194304 bytes shows that the figure comes from the description passed
    // to Attach.
    desc.width = 1024;
    desc.height = 1024;
    ASSERT_TRUE(attached->Attach(depth->m_depthStencilView.Get(), desc));
    EXPECT_EQ(attached->GetMemoryUsage(), 4194304u);
    // Attach takes the view it is given and does not derive a read-only one, so code using an
    // attached depth-stencil must expect null here.
    EXPECT_EQ(attached->m_readOnlyView, nullptr);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
