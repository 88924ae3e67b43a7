/*
 * Creates textures and views through m_device, writes them with initial data or with clears on
 * m_context, then copies the result back with ReadSubresource and compares bytes on the CPU.
 * Nothing is drawn: shader-resource views are checked by the result of creating them, and one is
 * handed to GenerateMips. The tests share no state beyond what the fixture provides, so each
 * builds its own textures. Fatal assertions guard the creations and sizes that later lines depend
 * on. Expected words are written with red in the lowest byte and alpha in the highest, as
 * TexelRGBA8 returns them.
 */
#include <cmath>
#include <cstring>

#include "Platform/Gpu/GpuTestDevice.h"

// Formats end to end: every format the layer knows is created with initial
// data and read back through a staging texture bit for bit; typeless
// textures take typed views; mips, array slices and cube faces are the
// subresources Direct3D numbers them as.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// One row of the round-trip table. A wrong size here makes the test compute the wrong row length,
// so it fails on the size of the readback before any pixel is compared.
struct FormatCase
{
    Format format;
    uint32_t bytesPerBlock; // per texel, or per 4 x 4 block
    bool compressed;
};

// Only typed formats are listed, since the typeless ones are tested through their views further
// down. A format added here needs nothing else: the test derives its upload and its expected
// readback from these three values.
constexpr FormatCase kFormatCases[] = {
    {Format::R32G32B32A32_Float, 16, false}, {Format::R32G32B32A32_Uint, 16, false},
    {Format::R32G32B32A32_Sint, 16, false},  {Format::R32G32B32_Float, 12, false},
    {Format::R32G32B32_Uint, 12, false},     {Format::R16G16B16A16_Float, 8, false},
    {Format::R16G16B16A16_Unorm, 8, false},  {Format::R16G16B16A16_Uint, 8, false},
    {Format::R16G16B16A16_Snorm, 8, false},  {Format::R16G16B16A16_Sint, 8, false},
    {Format::R32G32_Float, 8, false},        {Format::R32G32_Uint, 8, false},
    {Format::R10G10B10A2_Unorm, 4, false},   {Format::R10G10B10A2_Uint, 4, false},
    {Format::R11G11B10_Float, 4, false},     {Format::R8G8B8A8_Unorm, 4, false},
    {Format::R8G8B8A8_Unorm_Srgb, 4, false}, {Format::R8G8B8A8_Uint, 4, false},
    {Format::R8G8B8A8_Snorm, 4, false},      {Format::R8G8B8A8_Sint, 4, false},
    {Format::R16G16_Float, 4, false},        {Format::R16G16_Unorm, 4, false},
    {Format::R16G16_Uint, 4, false},         {Format::R16G16_Snorm, 4, false},
    {Format::R32_Float, 4, false},           {Format::R32_Uint, 4, false},
    {Format::R32_Sint, 4, false},            {Format::D32_Float, 4, false},
    {Format::D24_Unorm_S8_Uint, 4, false},   {Format::R8G8_Unorm, 2, false},
    {Format::R8G8_Uint, 2, false},           {Format::R16_Float, 2, false},
    {Format::R16_Unorm, 2, false},           {Format::R16_Uint, 2, false},
    {Format::D16_Unorm, 2, false},           {Format::R8_Unorm, 1, false},
    {Format::R8_Uint, 1, false},             {Format::A8_Unorm, 1, false},
    {Format::B5G6R5_Unorm, 2, false},        {Format::B8G8R8A8_Unorm, 4, false},
    {Format::B8G8R8X8_Unorm, 4, false},      {Format::B8G8R8A8_Unorm_Srgb, 4, false},
    {Format::R9G9B9E5_SharedExp, 4, false},  {Format::BC1_Unorm, 8, true},
    {Format::BC1_Unorm_Srgb, 8, true},       {Format::BC2_Unorm, 16, true},
    {Format::BC3_Unorm, 16, true},           {Format::BC4_Unorm, 8, true},
    {Format::BC4_Snorm, 8, true},            {Format::BC5_Unorm, 16, true},
    {Format::BC5_Snorm, 16, true},           {Format::BC6H_UF16, 16, true},
    {Format::BC7_Unorm, 16, true},           {Format::BC7_Unorm_Srgb, 16, true},
};

// Bytes that are finite and in range in every format above: no byte
// reaches the exponent patterns of infinities and NaNs of 16-bit, 32-bit or
// packed floats, and no signed-normalised byte is the doubled minimum.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed)
{
    // The step 37 shares no factor with 60, so any 60 consecutive bytes all differ and a shifted
    // or repeated row shows up. The modulus keeps every byte at 0x3B or below. With seed 2, byte 0
    // is (0 + 22 + 5) % 60 = 27 and byte 1 is 64 % 60 = 4.
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>((i * 37 + seed * 11 + 5) % 0x3C);
    return data;
}

// Adds nothing of its own: it gives these tests their suite name, while m_device and m_context are
// inherited through GpuGLTest.
class FormatGLTest : public GpuGLTest
{
};

TEST_F(FormatGLTest, EveryFormatReadsBackWhatWasUploaded)
{
    // Both sides are multiples of 4, so block formats cover the texture with whole blocks, 2 by 2
    // of them, and the divisions by 4 below are exact.
    constexpr uint32_t kWidth = 8, kHeight = 8;
    for (const FormatCase& c : kFormatCases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        // BC1 at 8 bytes a block gives 8 / 4 * 8 = 16 bytes a row and 2 rows of blocks; R8G8B8A8
        // gives 8 * 4 = 32 bytes and 8 rows.
        const uint32_t rowBytes = c.compressed ? kWidth / 4 * c.bytesPerBlock : kWidth * c.bytesPerBlock;
        const uint32_t rows = c.compressed ? kHeight / 4 : kHeight;
        // An odd row pitch in the source: the layer repacks it.
        const uint32_t pitch = rowBytes + 3;
        // The three padding bytes at the end of each row carry pattern values too, so a copy that
        // took them for pixels would shift every later row. The format's number is the seed, which
        // varies the data from one format to the next.
        std::vector<uint8_t> source = Pattern(size_t(pitch) * rows, static_cast<uint32_t>(c.format));
        Texture2DDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = c.format;
        desc.bindFlags = BindFlag::ShaderResource;
        // A single entry is passed, so this relies on the defaults of Texture2DDesc describing one
        // mip and one slice. The last member, the slice pitch, has no use in a 2D texture and
        // stays 0.
        SubresourceData data{source.data(), pitch, 0};
        Core::Ref<Texture2D> texture;
        ASSERT_EQ(m_device->CreateTexture2D(desc, &data, &texture), kOk);
        const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, texture.Get(), 0);
        // The readback is expected tightly packed, without the source's padding. The size must
        // hold before the loop below indexes pixels by rowBytes.
        ASSERT_EQ(pixels.size(), size_t(rowBytes) * rows);
        // Source and readback are walked with different strides, pitch and rowBytes, so the rows
        // have to be compared one at a time; the padding is left out of the comparison.
        for (uint32_t y = 0; y < rows; ++y)
            ASSERT_EQ(std::memcmp(&pixels[y * rowBytes], &source[y * pitch], rowBytes), 0) << "row " << y;
    }
}

TEST_F(FormatGLTest, UnknownFormatsAndBadDescriptionsAreRefused)
{
    struct Case
    {
        const char* what;
        Texture2DDesc desc;
    };
    // Starts from a description meant to be valid and applies one change to it, so that a refusal
    // can be put down to that change. A new case should alter only what its name says.
    auto make = [](auto change) {
        Texture2DDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.format = Format::R8G8B8A8_Unorm;
        desc.bindFlags = BindFlag::ShaderResource;
        change(desc);
        return desc;
    };
    // Limits behind the less obvious cases: an 8 x 8 texture has four levels (8, 4, 2, 1), so five
    // are too many; a cube needs a multiple of six slices; the staging case breaks the rule by
    // keeping the ShaderResource flag that make sets.
    const Case cases[] = {
        {"unknown format", make([](Texture2DDesc& d) { d.format = static_cast<Format>(89); })},
        {"zero width", make([](Texture2DDesc& d) { d.width = 0; })},
        {"too many mips", make([](Texture2DDesc& d) { d.mipLevels = 5; })},
        {"cube of five", make([](Texture2DDesc& d) { d.arraySize = 5; d.miscFlags = ResourceMisc::TextureCube; })},
        {"multisampled mips", make([](Texture2DDesc& d) { d.sampleDesc.count = 4; d.mipLevels = 2; })},
        {"immutable without data", make([](Texture2DDesc& d) { d.usage = Usage::Immutable; })},
        {"staging with bindings", make([](Texture2DDesc& d) { d.usage = Usage::Staging; d.cpuAccessFlags = CpuAccess::Read; })},
        {"dynamic without CPU writes", make([](Texture2DDesc& d) { d.usage = Usage::Dynamic; })},
        {"colour format as depth", make([](Texture2DDesc& d) { d.bindFlags = BindFlag::DepthStencil; })},
        {"block format as target", make([](Texture2DDesc& d) { d.format = Format::BC1_Unorm; d.bindFlags = BindFlag::RenderTarget; })},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Core::Ref<Texture2D> texture;
        // Initial data is null for all cases, which is itself the fault in the immutable one. The
        // reference is new in each round, so the null check below shows that a refused creation
        // hands out no object.
        EXPECT_EQ(m_device->CreateTexture2D(c.desc, nullptr, &texture), kErrorInvalidArg);
        EXPECT_EQ(texture.Get(), nullptr);
    }
}

// A typeless texture is written through typed render-target views: an sRGB
// view encodes, a UNORM view does not, an integer view takes integers; a
// view outside the family is refused.
TEST_F(FormatGLTest, TypelessTexturesTakeTypedViews)
{
    // All views below share this one texture. Its storage has four 8-bit channels but no
    // interpretation, so the bytes written depend on the format of the view that writes them.
    Texture2DDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = Format::R8G8B8A8_Typeless;
    desc.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource | BindFlag::UnorderedAccess;
    Core::Ref<Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);

    struct Case
    {
        Format view;
        float colour[4];
        uint8_t expected[4];
    };
    // Worked values: 0.25 * 255 = 63.75 is stored as 64; for SNORM, -1 is -127, the byte 0x81, and
    // 0.5 * 127 = 63.5 gives 64. The integer view takes the float 200.0 as the number 200, with no
    // scaling.
    const Case cases[] = {
        {Format::R8G8B8A8_Unorm, {0.5f, 0.25f, 1.0f, 1.0f}, {128, 64, 255, 255}},
        // 0.5 linear is 188 in sRGB; alpha is never encoded.
        {Format::R8G8B8A8_Unorm_Srgb, {0.5f, 0.0f, 1.0f, 0.5f}, {188, 0, 255, 128}},
        {Format::R8G8B8A8_Uint, {7.0f, 200.0f, 3.0f, 1.0f}, {7, 200, 3, 1}},
        {Format::R8G8B8A8_Snorm, {-1.0f, 1.0f, 0.0f, 0.5f}, {0x81, 0x7F, 0, 64}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(c.view));
        RenderTargetViewDesc rtv;
        rtv.format = c.view;
        rtv.viewDimension = RtvDimension::Texture2D;
        Core::Ref<RenderTargetView> view;
        ASSERT_EQ(m_device->CreateRenderTargetView(texture.Get(), &rtv, &view), kOk);
        // The clear covers the whole texture, so nothing is left over from the case before and the
        // order of the cases does not matter.
        m_context->ClearRenderTargetView(view.Get(), c.colour);
        const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, texture.Get(), 0);
        ASSERT_EQ(pixels.size(), 64u);
        // Only the first texel is compared. The tolerance of 1 allows for rounding either way: 0.5
        // * 255 = 127.5 may be stored as 127 or 128.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(pixels[i], c.expected[i], 1) << "component " << i;
    }

    // Typed shader-resource views of the family are made; others, and views
    // of a typeless format itself, are refused.
    for (Format format : {Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm_Srgb, Format::R8G8B8A8_Sint})
    {
        ShaderResourceViewDesc srv;
        srv.format = format;
        srv.viewDimension = SrvDimension::Texture2D;
        Core::Ref<ShaderResourceView> view;
        EXPECT_EQ(m_device->CreateShaderResourceView(texture.Get(), &srv, &view), kOk);
    }
    // The last two formats also have 32-bit texels, so this shows that matching sizes are not
    // enough: a view has to come from the R8G8B8A8 family.
    for (Format format : {Format::R8G8B8A8_Typeless, Format::R16G16_Float, Format::B8G8R8A8_Unorm})
    {
        ShaderResourceViewDesc srv;
        srv.format = format;
        srv.viewDimension = SrvDimension::Texture2D;
        Core::Ref<ShaderResourceView> view;
        EXPECT_EQ(m_device->CreateShaderResourceView(texture.Get(), &srv, &view), kErrorInvalidArg);
    }
    // Without a description the view would take the texture's own format, which is typeless here,
    // so it is refused as well. GenerateMipsFillsTheLowerLevels passes null successfully because
    // its texture is typed.
    Core::Ref<ShaderResourceView> noFormat;
    EXPECT_EQ(m_device->CreateShaderResourceView(texture.Get(), nullptr, &noFormat), kErrorInvalidArg);

    // An integer unordered-access view of the same bits: a bitwise clear.
    UnorderedAccessViewDesc uav;
    uav.format = Format::R8G8B8A8_Uint;
    uav.viewDimension = UavDimension::Texture2D;
    Core::Ref<UnorderedAccessView> integers;
    ASSERT_EQ(m_device->CreateUnorderedAccessView(texture.Get(), &uav, &integers), kOk);
    // The four values go to red, green, blue and alpha as the bytes 01 02 03 04, which read as the
    // word 0x04030201. The last texel (3, 3) is checked, to see that the clear reached the far
    // corner.
    const uint32_t values[4] = {1, 2, 3, 4};
    m_context->ClearUnorderedAccessViewUint(integers.Get(), values);
    const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, texture.Get(), 0);
    EXPECT_EQ(TexelRGBA8(pixels, 4, 3, 3), 0x04030201u);
}

// Depth families: a typeless texture bound as depth-stencil is cleared
// through its depth view and read as depth through its typed colour view.
TEST_F(FormatGLTest, TypelessDepthTakesDepthAndShaderViews)
{
    // One depth family: the typeless format that owns the storage, the two typed formats that view
    // it, and the size of a texel in the readback.
    struct Case
    {
        Format storage, depthView, shaderView;
        uint32_t bytes;
    };
    const Case cases[] = {
        {Format::R24G8_Typeless, Format::D24_Unorm_S8_Uint, Format::R24_Unorm_X8_Typeless, 4},
        {Format::R32_Typeless, Format::D32_Float, Format::R32_Float, 4},
        {Format::R16_Typeless, Format::D16_Unorm, Format::R16_Unorm, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(c.storage));
        Texture2DDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.format = c.storage;
        desc.bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource;
        Core::Ref<Texture2D> texture;
        ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
        DepthStencilViewDesc dsv;
        dsv.format = c.depthView;
        dsv.viewDimension = DsvDimension::Texture2D;
        Core::Ref<DepthStencilView> depth;
        ASSERT_EQ(m_device->CreateDepthStencilView(texture.Get(), &dsv, &depth), kOk);
        ShaderResourceViewDesc srv;
        srv.format = c.shaderView;
        srv.viewDimension = SrvDimension::Texture2D;
        Core::Ref<ShaderResourceView> shader;
        EXPECT_EQ(m_device->CreateShaderResourceView(texture.Get(), &srv, &shader), kOk);

        // Both flags are passed for all three families, though only the first has a stencil part;
        // the value 0x5A is checked only there.
        m_context->ClearDepthStencilView(depth.Get(), ClearFlag::Depth | ClearFlag::Stencil, 0.5f, 0x5A);
        const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, texture.Get(), 0);
        ASSERT_EQ(pixels.size(), 16u * c.bytes);
        // Texel 5 is (1, 1) of the 4 x 4 image. The word starts at zero because the 16-bit format
        // copies only two bytes into it, and on a little-endian machine those are the low half.
        uint32_t word = 0;
        std::memcpy(&word, &pixels[5 * c.bytes], c.bytes);
        if (c.depthView == Format::D24_Unorm_S8_Uint)
        {
            // Depth in the low 24 bits, stencil in the high 8, as Direct3D lays them out.
            EXPECT_NEAR(double(word & 0xFFFFFF), 0.5 * 0xFFFFFF, 1.0);
            EXPECT_EQ(word >> 24, 0x5Au);
        }
        else if (c.depthView == Format::D32_Float)
        {
            float value;
            std::memcpy(&value, &word, 4);
            EXPECT_EQ(value, 0.5f);
        }
        else
        {
            // 0.5 * 65535 = 32767.5 has no exact 16-bit value, so 32767 and 32768 both pass. The
            // 24-bit check allows the same, while a 32-bit float holds 0.5 exactly.
            EXPECT_NEAR(double(word), 0.5 * 0xFFFF, 1.0);
        }
    }
}

// Subresources are numbered mip + slice * mips: initial data, per-slice
// and per-mip render targets and readbacks all agree on which is which.
TEST_F(FormatGLTest, MipsSlicesAndCubeFacesAreDirect3DSubresources)
{
    constexpr uint32_t kMips = 3, kSlices = 6;
    Texture2DDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.mipLevels = kMips;
    desc.arraySize = kSlices;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget;
    desc.miscFlags = ResourceMisc::TextureCube;
    // texels owns the pixels and data only points into it, so texels must stay alive and unchanged
    // until CreateTexture2D has been called.
    std::vector<std::vector<uint32_t>> texels;
    std::vector<SubresourceData> data;
    // Slices are the outer loop and mips the inner one, which puts mip m of slice s at index m + s
    // * 3. Each texel names its place: mip in red, slice in green, so slice 4, mip 1 is 0xFF000401
    // at index 13.
    for (uint32_t slice = 0; slice < kSlices; ++slice)
        for (uint32_t mip = 0; mip < kMips; ++mip)
        {
            const uint32_t size = 8 >> mip;
            texels.emplace_back(size * size, 0xFF000000u | slice << 8 | mip);
        }
    // The levels are square, so the root of the texel count is the width: 16 texels give 4, and a
    // row pitch of 16 bytes.
    for (auto& t : texels)
        data.push_back(SubresourceData{t.data(), static_cast<uint32_t>(std::sqrt(double(t.size()))) * 4, 0});
    Core::Ref<Texture2D> cube;
    ASSERT_EQ(m_device->CreateTexture2D(desc, data.data(), &cube), kOk);
    for (uint32_t slice = 0; slice < kSlices; ++slice)
        for (uint32_t mip = 0; mip < kMips; ++mip)
        {
            const uint32_t sub = CalcSubresource(mip, slice, kMips);
            const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, cube.Get(), sub);
            const uint32_t size = 8 >> mip;
            // The size tells the mips apart (256, 64 and 16 bytes), the colour tells the slices
            // apart. Reading the last texel also catches a wrong row pitch.
            ASSERT_EQ(pixels.size(), size * size * 4u);
            EXPECT_EQ(TexelRGBA8(pixels, size, size - 1, size - 1), 0xFF000000u | slice << 8 | mip)
                << "slice " << slice << " mip " << mip;
        }

    // A render target of face 4, mip 1 writes only that subresource.
    RenderTargetViewDesc rtv;
    rtv.format = Format::R8G8B8A8_Unorm;
    rtv.viewDimension = RtvDimension::Texture2DArray;
    // Mip 1, first slice 4, one slice: subresource 1 + 4 * 3 = 13.
    rtv.texture2DArray = {1, 4, 1};
    Core::Ref<RenderTargetView> face;
    ASSERT_EQ(m_device->CreateRenderTargetView(cube.Get(), &rtv, &face), kOk);
    const float red[4] = {1, 0, 0, 1};
    m_context->ClearRenderTargetView(face.Get(), red);
    // The target itself turns red, while the same mip of face 3 and the top mip of face 4 must
    // keep their uploaded values. A mix-up of mip and slice would change one of the neighbours or
    // miss the target.
    EXPECT_EQ(TexelRGBA8(ReadSubresource(m_device, m_context, cube.Get(), CalcSubresource(1, 4, kMips)), 4, 0, 0),
              0xFF0000FFu);
    EXPECT_EQ(TexelRGBA8(ReadSubresource(m_device, m_context, cube.Get(), CalcSubresource(1, 3, kMips)), 4, 0, 0),
              0xFF000301u);
    EXPECT_EQ(TexelRGBA8(ReadSubresource(m_device, m_context, cube.Get(), CalcSubresource(0, 4, kMips)), 8, 0, 0),
              0xFF000400u);

    // Views of every shape the layer offers over this texture.
    struct ViewCase
    {
        const char* what;
        ShaderResourceViewDesc desc;
        HResult expected;
    };
    auto srv = [](SrvDimension dimension, auto change) {
        ShaderResourceViewDesc d;
        d.format = Format::R8G8B8A8_Unorm;
        d.viewDimension = dimension;
        change(d);
        return d;
    };
    // The texture has mips 0 to 2 and slices 0 to 5, and ~0u asks for all remaining mips. Mip 2 is
    // thus the last one allowed and mip 3 is refused; slices 2 to 4 fit, but three from slice 4
    // would need slice 6. The last two cases ask for a dimension the texture does not have.
    const ViewCase views[] = {
        {"cube", srv(SrvDimension::TextureCube, [](auto&) {}), kOk},
        {"one mip", srv(SrvDimension::TextureCube, [](auto& d) { d.textureCube = {2, 1}; }), kOk},
        {"array of faces", srv(SrvDimension::Texture2DArray, [](auto& d) { d.texture2DArray = {0, ~0u, 2, 3}; }), kOk},
        {"cube array of one", srv(SrvDimension::TextureCubeArray, [](auto& d) { d.textureCubeArray = {0, ~0u, 0, 1}; }), kOk},
        {"mip past the end", srv(SrvDimension::TextureCube, [](auto& d) { d.textureCube = {3, 1}; }), kErrorInvalidArg},
        {"slices past the end", srv(SrvDimension::Texture2DArray, [](auto& d) { d.texture2DArray = {0, 1, 4, 3}; }), kErrorInvalidArg},
        {"volume of a 2D texture", srv(SrvDimension::Texture3D, [](auto&) {}), kErrorInvalidArg},
        {"multisampled of a plain one", srv(SrvDimension::Texture2DMS, [](auto&) {}), kErrorInvalidArg},
    };
    for (const ViewCase& v : views)
    {
        SCOPED_TRACE(v.what);
        Core::Ref<ShaderResourceView> view;
        EXPECT_EQ(m_device->CreateShaderResourceView(cube.Get(), &v.desc, &view), v.expected);
    }
}

// GenerateMips fills every level below the view's first from it; textures
// not made for it are left alone.
TEST_F(FormatGLTest, GenerateMipsFillsTheLowerLevels)
{
    Texture2DDesc desc;
    desc.width = 8;
    desc.height = 8;
    // Zero asks for the full chain, 8, 4, 2 and 1, so the description read back by GetDesc must
    // say 4.
    desc.mipLevels = 0;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
    desc.miscFlags = ResourceMisc::GenerateMips;
    Core::Ref<Texture2D> texture;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &texture), kOk);
    texture->GetDesc(&desc);
    ASSERT_EQ(desc.mipLevels, 4u);
    // Null descriptions give the default views: the target covers mip 0 only, the shader view
    // covers all levels. GenerateMips needs the second, as it fills the levels that its view
    // contains.
    Core::Ref<RenderTargetView> top;
    ASSERT_EQ(m_device->CreateRenderTargetView(texture.Get(), nullptr, &top), kOk);
    Core::Ref<ShaderResourceView> all;
    ASSERT_EQ(m_device->CreateShaderResourceView(texture.Get(), nullptr, &all), kOk);
    // With one colour throughout, any averaging filter gives the same result, so the check does
    // not depend on how the levels are filtered. The clear must come before GenerateMips, which
    // reads mip 0.
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    m_context->ClearRenderTargetView(top.Get(), colour);
    m_context->GenerateMips(all.Get());
    for (uint32_t mip = 1; mip < 4; ++mip)
    {
        const uint32_t size = 8 >> mip;
        EXPECT_EQ(TexelRGBA8(ReadSubresource(m_device, m_context, texture.Get(), mip), size, size - 1, 0), 0xFFFF0000u)
            << "mip " << mip;
    }

    // desc now holds what GetDesc wrote, including the four levels, so this texture differs from
    // the first only in lacking the GenerateMips flag.
    desc.miscFlags = 0;
    Core::Ref<Texture2D> plain;
    ASSERT_EQ(m_device->CreateTexture2D(desc, nullptr, &plain), kOk);
    Core::Ref<ShaderResourceView> plainView;
    ASSERT_EQ(m_device->CreateShaderResourceView(plain.Get(), nullptr, &plainView), kOk);
    m_context->GenerateMips(plainView.Get()); // reported and ignored
}

// Volumes: slices of a 3D texture are depth, not array slices; a render
// target of one depth slice of mip 1 writes that slice only.
TEST_F(FormatGLTest, VolumeSlicesAndMips)
{
    Texture3DDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.depth = 4;
    desc.mipLevels = 2;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::ShaderResource | BindFlag::RenderTarget | BindFlag::UnorderedAccess;
    // Level 0 has 4 * 4 * 4 = 64 texels. Mip 1 halves the depth as well, unlike an array, and has
    // 2 * 2 * 2 = 8.
    std::vector<uint32_t> level0(64), level1(8);
    // Red holds the texel's index and blue its depth slice: texel 37 is in slice 2 and becomes
    // 0xFF020025. In level 1 green is the slice plus one, so slice 0 is 0xFF000100 and slice 1 is
    // 0xFF000200.
    for (uint32_t i = 0; i < 64; ++i)
        level0[i] = 0xFF000000u | (i / 16) << 16 | i;
    for (uint32_t i = 0; i < 8; ++i)
        level1[i] = 0xFF000000u | 0x100 * (i / 4 + 1);
    // One entry per mip, not per slice: row pitch, then slice pitch. Level 0 has 4 * 4 = 16 bytes
    // a row and 16 * 4 = 64 a slice.
    const SubresourceData data[2] = {{level0.data(), 16, 64}, {level1.data(), 8, 16}};
    Core::Ref<Texture3D> volume;
    ASSERT_EQ(m_device->CreateTexture3D(desc, data, &volume), kOk);
    std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, volume.Get(), 0);
    ASSERT_EQ(pixels.size(), 256u);
    EXPECT_EQ(std::memcmp(pixels.data(), level0.data(), 256), 0);

    RenderTargetViewDesc rtv;
    rtv.format = Format::R8G8B8A8_Unorm;
    rtv.viewDimension = RtvDimension::Texture3D;
    // Mip 1, first depth slice 1, one slice.
    rtv.texture3D = {1, 1, 1};
    Core::Ref<RenderTargetView> slice;
    ASSERT_EQ(m_device->CreateRenderTargetView(volume.Get(), &rtv, &slice), kOk);
    const float green[4] = {0, 1, 0, 1};
    m_context->ClearRenderTargetView(slice.Get(), green);
    // Subresource 1 is the whole of mip 1, both slices one after the other. Read as an image 2
    // texels wide, slice z begins at row 2 * z, so y = 3 is row 1 of slice 1.
    pixels = ReadSubresource(m_device, m_context, volume.Get(), 1);
    ASSERT_EQ(pixels.size(), 32u);
    EXPECT_EQ(TexelRGBA8(pixels, 2, 0, 0), 0xFF000100u); // slice 0 untouched
    EXPECT_EQ(TexelRGBA8(pixels, 2, 1, 3), 0xFF00FF00u); // slice 1, row 1

    UnorderedAccessViewDesc uav;
    uav.format = Format::R8G8B8A8_Unorm;
    uav.viewDimension = UavDimension::Texture3D;
    // Mip 1 from depth slice 0, with ~0u for all slices that remain. The second attempt asks for
    // mip 2, one past the last of a two-level volume, and must be refused.
    uav.texture3D = {1, 0, ~0u};
    Core::Ref<UnorderedAccessView> whole;
    EXPECT_EQ(m_device->CreateUnorderedAccessView(volume.Get(), &uav, &whole), kOk);
    uav.texture3D = {2, 0, ~0u};
    EXPECT_EQ(m_device->CreateUnorderedAccessView(volume.Get(), &uav, &whole), kErrorInvalidArg);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
