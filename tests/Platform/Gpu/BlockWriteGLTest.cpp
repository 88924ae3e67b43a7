/*
 * Checks that integer data and block-compressed textures share the same bytes, by two routes: a
 * compute shader writing blocks through an integer view, and whole copies from an integer texture.
 * The first test reads the blocks back and then samples them in a draw, so both the stored bytes
 * and their decoding are seen. The second compares bytes after a copy, then tries a copy whose
 * sizes do not match and expects the target unchanged.
 */
#include <cstring>
#include <tuple>

#include "Platform/Gpu/PipelineTestSupport.h"

// Shaders write block-compressed textures one block at a time: the view
// sees each 4 x 4 block as one integer element, and what they write is what
// the blocks hold and what sampling then shows.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// One group of 2 x 2 threads writes the four blocks of an 8 x 8 texture in a checkerboard. The low
// 16 bits of the first word are colour 0, the high 16 bits are colour 1, and the second word holds
// the sixteen 2-bit indices. With all indices 0, every texel of a block shows colour 0.
const char* const kWriteBlocks = R"(
RWTexture2D<uint2> blocks : register(u0);
[numthreads(2, 2, 1)] void CS(uint3 id : SV_DispatchThreadID)
{
    // A solid block: colour 0 pure red or pure blue (RGB 565), every index 0.
    uint colour = (id.x + id.y) % 2 == 0 ? 0xF800u : 0x001Fu;
    blocks[id.xy] = uint2(colour, 0u);
}
)";

// The position comes from the constant buffer and not from the pixel, so a draw fills the target
// with one looked-up colour.
const char* const kReadTexel = R"(
cbuffer Lookup : register(b0) { float4 uv; };
Texture2D image : register(t0);
SamplerState pointSampler : register(s0);
float4 PS() : SV_Target { return image.SampleLevel(pointSampler, uv.xy, 0); }
)";

class BlockWriteGLTest : public PipelineGLTest
{
};

TEST_F(BlockWriteGLTest, UnorderedWritesOfBlockCompressedTexturesLandInTheBlocks)
{
    Texture2DDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.format = Format::BC1_Unorm;
    desc.bindFlags = BindFlag::ShaderResource | BindFlag::UnorderedAccess;
    // Initial blocks of white, to see that every block is written.
    std::vector<uint8_t> white(4 * 8);
    // Four blocks of 8 bytes. Both end colours are 0xFFFF, which is white in RGB 565 and differs
    // from the red and blue written later.
    for (size_t i = 0; i < white.size(); i += 8)
    {
        const uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
        std::memcpy(&white[i], block, 8);
    }
    // The row pitch counts rows of blocks: two blocks of 8 bytes make 16.
    const SubresourceData data{white.data(), 16, 0};
    Core::Ref<Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(desc, &data, &texture), kOk);

    // Only an 8-byte integer element per block is a valid view.
    UnorderedAccessViewDesc uavDesc;
    uavDesc.viewDimension = UavDimension::Texture2D;
    uavDesc.format = Format::R32G32B32A32_Uint;
    Core::Ref<UnorderedAccessView> uav;
    EXPECT_EQ(m_device->CreateUnorderedAccessView(texture.Get(), &uavDesc, &uav), kErrorInvalidArg);
    uavDesc.format = Format::R32G32_Uint;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(texture.Get(), &uavDesc, &uav), kOk);

    Core::Ref<ComputeShader> shader;
    ASSERT_EQ(m_device->CreateComputeShader(Compile(kWriteBlocks, "CS", ShaderStage::Compute), &shader), kOk);
    m_context->CSSetShader(shader.Get());
    UnorderedAccessView* views[] = {uav.Get()};
    m_context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    m_context->Dispatch(1, 1, 1);
    // Takes the texture off the output slot, as it is sampled further down and Direct3D does not
    // let a resource be bound for writing and reading at once.
    UnorderedAccessView* none[] = {nullptr};
    m_context->CSSetUnorderedAccessViews(0, 1, none, nullptr);

    const std::vector<uint8_t> blocks = ReadSubresource(m_device, m_context, texture.Get(), 0);
    ASSERT_EQ(blocks.size(), 32u);
    for (uint32_t b = 0; b < 4; ++b)
    {
        const uint32_t bx = b % 2, by = b / 2;
        const uint16_t expected = (bx + by) % 2 == 0 ? 0xF800 : 0x001F;
        uint16_t colour0;
        // Blocks lie row by row, two to a row. Block (1, 0) starts at byte 8 and must begin with
        // blue, block (1, 1) starts at byte 24 and must begin with red.
        std::memcpy(&colour0, &blocks[(by * 2 + bx) * 8], 2);
        EXPECT_EQ(colour0, expected) << "block " << bx << ", " << by;
    }

    // Sampling decodes what the shader wrote.
    TestTarget target = MakeTarget(m_device, 4, 4);
    UseSolidColourShaders();
    Core::Ref<PixelShader> lookup;
    ASSERT_EQ(m_device->CreatePixelShader(Compile(kReadTexel, "PS", ShaderStage::Pixel), &lookup), kOk);
    // Takes the place of the solid colour pixel shader; the other state set by the call above
    // stays for the draw.
    m_context->PSSetShader(lookup.Get());
    Core::Ref<ShaderResourceView> srv;
    ASSERT_EQ(m_device->CreateShaderResourceView(texture.Get(), nullptr, &srv), kOk);
    ShaderResourceView* srvs[] = {srv.Get()};
    m_context->PSSetShaderResources(0, 1, srvs);
    Core::Ref<Buffer> quad = MakeVertices(FullQuad());
    SetVertices(quad.Get());
    BindTarget(target, 4);
    // On a width of 8, u = 0.25 falls at 2, inside the first block, and u = 0.75 at 6, inside the
    // second. The expected words have red in the lowest byte and alpha in the highest, so red is
    // 0xFF0000FF and blue 0xFFFF0000.
    for (auto [u, v, expected] : {std::tuple{0.25f, 0.25f, 0xFF0000FFu}, std::tuple{0.75f, 0.25f, 0xFFFF0000u}})
    {
        const float uv[4] = {u, v, 0, 0};
        // An immutable buffer cannot be updated, so each lookup makes its own.
        Core::Ref<Buffer> constants = MakeBuffer(BindFlag::ConstantBuffer, uv, sizeof uv, Usage::Immutable);
        Buffer* cb[] = {constants.Get()};
        m_context->PSSetConstantBuffers(0, 1, cb);
        m_context->Draw(6, 0);
        EXPECT_EQ(ReadTexel(target.texture.Get(), 4, 1, 1), expected) << u << ", " << v;
    }
}

TEST_F(BlockWriteGLTest, WholeCopiesMoveIntegerTexelsIntoBlocksOfTheSameSize)
{
    struct Case
    {
        Format texels;
        Format blocks;
        uint32_t blockBytes;
        Usage usage;
    };
    // The texel format and the block format of a case have the same size in bytes, which is what
    // makes the copy valid: 8 for BC1 and BC4, 16 for BC3.
    const Case cases[] = {
        {Format::R32G32_Uint, Format::BC1_Unorm, 8, Usage::Default},
        {Format::R32G32_Uint, Format::BC4_Unorm, 8, Usage::Staging},
        {Format::R32G32B32A32_Uint, Format::BC3_Unorm, 16, Usage::Default},
        {Format::R32G32B32A32_Uint, Format::BC3_Unorm, 16, Usage::Staging},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << uint32_t(c.blocks) << (c.usage == Usage::Staging ? " staging" : ""));
        // 3 x 2 texels, one per block of a 12 x 8 texture.
        std::vector<uint8_t> texels(6 * c.blockBytes);
        // 29 is odd, so the values repeat only after 256 bytes. With at most 96 bytes all differ,
        // and a block put in the wrong place shows.
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(i * 29 + 7);
        Texture2DDesc desc;
        desc.width = 3;
        desc.height = 2;
        desc.format = c.texels;
        desc.bindFlags = BindFlag::ShaderResource | BindFlag::UnorderedAccess;
        const SubresourceData data{texels.data(), 3 * c.blockBytes, 0};
        Core::Ref<Texture2D> source;
        ASSERT_EQ(m_device->CreateTexture2D(desc, &data, &source), kOk);

        Texture2DDesc blockDesc;
        blockDesc.width = 12;
        blockDesc.height = 8;
        blockDesc.format = c.blocks;
        blockDesc.usage = c.usage;
        // A staging texture takes no bind flags and needs CPU access instead; a default one is the
        // other way round.
        blockDesc.bindFlags = c.usage == Usage::Staging ? 0u : uint32_t(BindFlag::ShaderResource);
        blockDesc.cpuAccessFlags = c.usage == Usage::Staging ? uint32_t(CpuAccess::Read) : 0u;
        Core::Ref<Texture2D> blocks;
        ASSERT_EQ(m_device->CreateTexture2D(blockDesc, nullptr, &blocks), kOk);
        m_context->CopyResource(blocks.Get(), source.Get());
        EXPECT_EQ(ReadSubresource(m_device, m_context, blocks.Get(), 0), texels);

        // A texture one block wider is not a quarter of the integer one.
        blockDesc.width = 16;
        Core::Ref<Texture2D> wider;
        ASSERT_EQ(m_device->CreateTexture2D(blockDesc, nullptr, &wider), kOk);
        // The texture was made without initial data, so its bytes are noted first and the check is
        // for no change, not for zeros.
        const std::vector<uint8_t> before = ReadSubresource(m_device, m_context, wider.Get(), 0);
        m_context->CopyResource(wider.Get(), source.Get());
        EXPECT_EQ(ReadSubresource(m_device, m_context, wider.Get(), 0), before);
    }
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
