/*
 * Creates volume textures, texture arrays, cubes and depth arrays on the fixture's D3D11 device
 * and compares their stored descriptions, their views and the texels read back with expected
 * values. Texels arrive as initial data, through clears, or from compute shaders kept here as
 * effect source; the C++ expectations repeat the shader arithmetic, so the two must change
 * together. Readbacks address a texture by subresource: a volume level is one subresource with all
 * its depth slices, while an array has one per slice and level. Failure paths are watched through
 * a ReportCapture, which must exist before the call whose report is wanted. Several tests end by
 * comparing the device's listener count with the fixture's baseline while textures are still
 * alive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11 {
namespace {

using namespace Platform::Gpu;
using Platform::Gpu::Test::ReadBuffer;
using Platform::Gpu::Test::ReadSubresource;
using Platform::Gpu::Test::TexelRGBA8;
using TestSupport::ReportCapture;

// Reads a texel of a cube, of an array slice and of a volume, each set on
// its parameter through the class's own overload.
const char* kSampling = R"(
TextureCube Cube;
Texture2DArray Slices;
Texture3D Volume;
SamplerState Point { Filter = MIN_MAG_MIP_POINT; };
RWStructuredBuffer<float4> Out;
[numthreads(1, 1, 1)]
void CS()
{
    Out[0] = Cube.SampleLevel(Point, float3(0, 0, 1), 0);
    Out[1] = Slices.Load(int4(0, 0, 1, 0));
    Out[2] = Volume.Load(int4(0, 0, 1, 0));
}
technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// The helpers ask the view itself for its description instead of reading a stored copy, so a check
// covers what the device really created.
class VolumeArrayGLTest : public Test::D3D11GLTest
{
protected:
    // Reads the 3D part of the description, so the view passed in must be one of a volume.
    uint32_t ViewDepth(UnorderedAccessView* view)
    {
        UnorderedAccessViewDesc desc;
        view->GetDesc(&desc);
        return desc.texture3D.wSize;
    }
    ShaderResourceViewDesc Desc(ShaderResourceView* view)
    {
        ShaderResourceViewDesc desc;
        view->GetDesc(&desc);
        return desc;
    }
    // Copies the whole subresource back on each call and picks one 4-byte texel. The width must be
    // that of the level being read, because it sets the row length used to find the texel.
    uint32_t Texel(Resource* resource, uint32_t subresource, uint32_t width, uint32_t x = 0, uint32_t y = 0)
    {
        return TexelRGBA8(ReadSubresource(m_device, m_context, resource, subresource), width, x, y);
    }
};

// Covers the three ways a volume gets its usage (unordered access, mapping, initial data) and then
// the render-target variant. The objects stay alive to the end, so the listener check there would
// count any of them that had registered.
TEST_F(VolumeArrayGLTest, VolumeViewsUsageAndLevelTargets)
{
    Core::Ref<VolumeTexture> writable = Core::MakeRefAdopted(new VolumeTexture);
    ASSERT_TRUE(writable->Create(64, 64, 64, 4, Format::R32_Float, nullptr, 0, Format::Unknown, true));
    EXPECT_EQ(writable->GetTextureType(), 2);
    ASSERT_TRUE(writable->m_unorderedAccessView);
    EXPECT_EQ(ViewDepth(writable->m_unorderedAccessView.Get()), 64u);
    // The size is asserted first because the loop below indexes the vector without a check.
    ASSERT_EQ(writable->m_levelUnorderedAccessViews.size(), 4u);
    // Depth halves with each level, as width and height do: 64, 32, 16, then 64 >> 3 = 8.
    const uint32_t depths[4] = {64, 32, 16, 8};
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(ViewDepth(writable->m_levelUnorderedAccessViews[level].Get()), depths[level]) << level;
    ASSERT_EQ(writable->m_levelShaderViews.size(), 4u);
    EXPECT_EQ(Desc(writable->m_levelShaderViews[3].Get()).texture3D.mostDetailedMip, 3u);
    // Expects 4 bytes x 64 x 64 x 64 = 1,048,576, the top level alone; the three smaller levels
    // are not part of the figure.
    EXPECT_EQ(writable->GetMemoryUsage(), 4u * 64 * 64 * 64);
    EXPECT_EQ(writable->m_desc.usage, Usage::Default);

    // Without data nor unordered access the volume is filled by mapping.
    Core::Ref<VolumeTexture> mapped = Core::MakeRefAdopted(new VolumeTexture);
    ASSERT_TRUE(mapped->Create(2, 2, 2, 1, Format::R8G8B8A8_Unorm, nullptr, 0, Format::Unknown, false));
    // D3D11 allows a dynamic texture just one mip level and no unordered access, which is what the
    // arguments above ask for.
    EXPECT_EQ(mapped->m_desc.usage, Usage::Dynamic);
    EXPECT_EQ(mapped->m_desc.cpuAccessFlags, CpuAccess::Write);
    EXPECT_FALSE(mapped->m_unorderedAccessView);

    // With data and a row pitch: a default volume whose slices lie row
    // pitch x height apart.
    std::vector<uint32_t> texels(8);
    // The index goes into the red byte under a full alpha, so a texel read back tells which
    // position it came from.
    for (uint32_t i = 0; i < 8; ++i)
        texels[i] = 0xFF000000u | i;
    Core::Ref<VolumeTexture> filled = Core::MakeRefAdopted(new VolumeTexture);
    // The row pitch of 8 is two texels of 4 bytes. With two rows a slice takes 16 bytes, so slice
    // 1 starts at texels[4].
    ASSERT_TRUE(filled->Create(2, 2, 2, 1, Format::R8G8B8A8_Unorm, texels.data(), 8, Format::Unknown, false));
    EXPECT_EQ(filled->m_desc.usage, Usage::Default);
    const std::vector<uint8_t> read = ReadSubresource(m_device, m_context, filled->m_texture.Get(), 0);
    ASSERT_EQ(read.size(), 32u);
    // The readback is treated as one tall image with the slices below one another: row 3 is 1 x 2
    // + 1, and texel 3 x 2 + 1 = 7 holds 0xFF000007.
    EXPECT_EQ(TexelRGBA8(read, 2, 1, 3), 0xFF000007u); // slice 1, row 1, texel 1
    {
        ReportCapture reports;
        // The volume already holds a texture, so a second creation through the other method fails
        // and reports instead of replacing it.
        EXPECT_FALSE(filled->CreateRenderTargetVolume(2, 2, 2, 1, Format::R8G8B8A8_Unorm, Format::Unknown));
        EXPECT_TRUE(reports.Contains("texture allready created"));
    }

    // A render-target volume clears its target when asked for a UAV clear.
    Core::Ref<VolumeTexture> target = Core::MakeRefAdopted(new VolumeTexture);
    ASSERT_TRUE(target->CreateRenderTargetVolume(4, 4, 2, 2, Format::R8G8B8A8_Unorm, Format::Unknown));
    ASSERT_TRUE(target->m_renderTarget);
    EXPECT_EQ(target->m_viewDesc.viewDimension, RtvDimension::Texture3D);
    ASSERT_EQ(target->m_levelRenderTargets.size(), 2u);
    // Target 1 must write to mip level 1, so index and level agree.
    EXPECT_EQ(target->m_levelRenderTargets[1]->m_viewDesc.texture3D.mipSlice, 1u);
    target->ClearUAVUint(0xFF00FF00u);
    const std::vector<uint8_t> cleared = ReadSubresource(m_device, m_context, target->m_texture.Get(), 0);
    // With four rows to a slice, row 7 is row 3 of slice 1. Reading it shows that the clear
    // covered the depth and not just the first slice.
    EXPECT_EQ(TexelRGBA8(cleared, 4, 3, 7), 0xFF00FF00u); // the last texel of the second slice
    target->ClearUAVFloat(0.0f);
    // Zero in all four bytes, alpha included, also shows that this second clear replaced the green
    // one.
    EXPECT_EQ(Texel(target->m_texture.Get(), 0, 4), 0u);

    // Volumes and arrays and their own targets stay off the listener list.
    EXPECT_EQ(m_renderDevice->m_listeners.size(), m_deviceListeners); // the device's own
}

TEST_F(VolumeArrayGLTest, CubeArraysLevelViewsAndSliceTargets)
{
    struct Case
    {
        uint32_t slices;
        SrvDimension dimension;
        uint32_t cubes;
    };
    // Six slices make one cube and get the plain cube view; twelve make 12 / 6 = 2 cubes and need
    // the cube array view.
    for (const Case& c : {Case{6, SrvDimension::TextureCube, 1}, Case{12, SrvDimension::TextureCubeArray, 2}})
    {
        SCOPED_TRACE(c.slices);
        Core::Ref<TextureArray> cube = Core::MakeRefAdopted(new TextureArray);
        ASSERT_TRUE(cube->CreateRenderTargetArray(4, 4, c.slices, 2, Format::R8G8B8A8_Unorm, Format::Unknown, true,
                                                  false));
        EXPECT_TRUE(cube->IsCube());
        EXPECT_EQ(cube->m_shaderViewDesc.viewDimension, c.dimension);
        // The cube count exists only in the cube array description, so it is not looked at for a
        // single cube.
        if (c.dimension == SrvDimension::TextureCubeArray)
        {
            EXPECT_EQ(cube->m_shaderViewDesc.textureCubeArray.numCubes, c.cubes);
        }
        ASSERT_EQ(cube->m_levelShaderViews.size(), 2u);
        ASSERT_EQ(cube->m_levelArrayViews.size(), 2u);
        // The level array view shows the same faces as ordinary 2D slices. Its size therefore
        // counts faces, 12 for two cubes, where the cube view counts cubes.
        const ShaderResourceViewDesc plain = Desc(cube->m_levelArrayViews[1].Get());
        EXPECT_EQ(plain.viewDimension, SrvDimension::Texture2DArray);
        EXPECT_EQ(plain.texture2DArray.arraySize, c.slices);
        EXPECT_EQ(plain.texture2DArray.mostDetailedMip, 1u);
        EXPECT_EQ(Desc(cube->m_levelShaderViews[1].Get()).viewDimension, c.dimension);
        // There is one target per face, not one per cube.
        EXPECT_EQ(cube->m_sliceRenderTargets.size(), c.slices);
    }

    // Colour array with levels: a target per slice, a target per level.
    Core::Ref<TextureArray> colour = Core::MakeRefAdopted(new TextureArray);
    ASSERT_TRUE(colour->CreateRenderTargetArray(16, 8, 3, 4, Format::R8G8B8A8_Unorm, Format::Unknown, false, false));
    EXPECT_EQ(colour->m_shaderViewDesc.viewDimension, SrvDimension::Texture2DArray);
    ASSERT_EQ(colour->m_sliceRenderTargets.size(), 3u);
    ASSERT_EQ(colour->m_levelRenderTargets.size(), 4u);
    // The levels measure 16x8, 8x4, 4x2 and 2x1. Neither side shifts down to zero, so the expected
    // size needs no clamp to 1; a longer chain would.
    for (uint32_t level = 0; level < 4; ++level)
    {
        EXPECT_EQ(colour->m_levelRenderTargets[level]->m_desc.width, 16u >> level);
        EXPECT_EQ(colour->m_levelRenderTargets[level]->m_desc.height, 8u >> level);
    }
    // For a plain array the level array view repeats the level view.
    EXPECT_EQ(Desc(colour->m_levelArrayViews[2].Get()).texture2DArray.mostDetailedMip, 2u);
    colour->m_renderTarget->Clear(0, 0, 1, 1);
    // The order matters: the whole array turns blue first, then slice 1 alone turns red. The other
    // way round the blue clear would wipe out the red one.
    colour->m_sliceRenderTargets[1]->Clear(1, 0, 0, 1);
    // Subresources are numbered level + slice x levels. With four levels, the top level of slice 1
    // is subresource 4 and that of slice 2 is 8. Red is the low byte, so blue reads as 0xFFFF0000.
    EXPECT_EQ(Texel(colour->m_texture.Get(), 0 * 4, 16), 0xFFFF0000u); // slice 0, blue
    EXPECT_EQ(Texel(colour->m_texture.Get(), 1 * 4, 16), 0xFF0000FFu); // slice 1, red
    EXPECT_EQ(Texel(colour->m_texture.Get(), 2 * 4, 16), 0xFFFF0000u);
    // As for volumes, only the top level counts: 4 x 16 x 8 x 3 = 1536 bytes.
    EXPECT_EQ(colour->GetMemoryUsage(), 4u * 16 * 8 * 3);

    // With unordered access: no render targets at all, a typed view of a
    // typeless format.
    Core::Ref<TextureArray> writable = Core::MakeRefAdopted(new TextureArray);
    ASSERT_TRUE(writable->CreateRenderTargetArray(4, 4, 2, 1, Format::R32_Typeless, Format::R32_Float, false, true));
    ASSERT_TRUE(writable->m_unorderedAccessView);
    UnorderedAccessViewDesc uavDesc;
    writable->m_unorderedAccessView->GetDesc(&uavDesc);
    // The shader view reads floats, but the unordered-access view is an unsigned integer of the
    // same size, so words are stored without conversion.
    EXPECT_EQ(uavDesc.format, Format::R32_Uint);
    EXPECT_FALSE(writable->m_renderTarget);
    EXPECT_TRUE(writable->m_sliceRenderTargets.empty());
    EXPECT_TRUE(writable->m_levelRenderTargets.empty());
    EXPECT_TRUE(writable->ClearUAVUint(0xFF00FF00u));
    // With a single level, subresource 1 is slice 1, so this shows that the clear went past the
    // first slice. The raw 32-bit word is compared, whatever the format calls it.
    EXPECT_EQ(Texel(writable->m_texture.Get(), 1, 4), 0xFF00FF00u);
    EXPECT_FALSE(colour->ClearUAVUint(1)); // no unordered-access view

    EXPECT_EQ(m_renderDevice->m_listeners.size(), m_deviceListeners);
}

TEST_F(VolumeArrayGLTest, DepthArrays)
{
    Core::Ref<TextureArray> shadows = Core::MakeRefAdopted(new TextureArray);
    // The typeless storage format lets one texture carry both a D32_Float depth view and an
    // R32_Float shader view.
    ASSERT_TRUE(shadows->CreateDepthArray(8, 8, 3, Format::R32_Typeless, Format::D32_Float, Format::R32_Float, false,
                                          1));
    ASSERT_TRUE(shadows->m_depthStencil);
    ASSERT_TRUE(shadows->m_textureView);
    EXPECT_EQ(shadows->m_depthStencilViewDesc.viewDimension, DsvDimension::Texture2DArray);
    EXPECT_EQ(shadows->m_depthStencilViewDesc.texture2DArray.arraySize, 3u);
    ASSERT_EQ(shadows->m_sliceDepthStencils.size(), 3u);
    EXPECT_EQ(shadows->m_sliceDepthStencils[2]->m_viewDesc.texture2DArray.firstArraySlice, 2u);
    // Each slice clears on its own.
    shadows->m_depthStencil->Clear(1.0f);
    // Clearing one slice after the whole array leaves 0.25 in slice 1 and must leave 1.0 in its
    // neighbour. Both values are exact in a float, so plain equality is enough.
    shadows->m_sliceDepthStencils[1]->Clear(0.25f);
    float depth = 0;
    // Subresource 1 stands for slice 1 here, which holds while a slice has one level. The
    // temporary vector lives until the end of the statement, so its data pointer stays valid for
    // the copy.
    std::memcpy(&depth, ReadSubresource(m_device, m_context, shadows->m_texture.Get(), 1).data(), 4);
    EXPECT_EQ(depth, 0.25f);
    std::memcpy(&depth, ReadSubresource(m_device, m_context, shadows->m_texture.Get(), 2).data(), 4);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(shadows->GetMemoryUsage(), 4u * 8 * 8 * 3);

    // Without a shader view format the array cannot be bound to shaders.
    Core::Ref<TextureArray> depthOnly = Core::MakeRefAdopted(new TextureArray);
    ASSERT_TRUE(depthOnly->CreateDepthArray(8, 8, 6, Format::R32_Typeless, Format::D32_Float, Format::Unknown, true,
                                            1));
    // An unknown shader format drops the bind flag as well as the view, while the cube flag and
    // the six slice targets are unaffected.
    EXPECT_EQ(depthOnly->m_desc.bindFlags & BindFlag::ShaderResource, 0u);
    EXPECT_FALSE(depthOnly->m_textureView);
    EXPECT_TRUE(depthOnly->IsCube());
    EXPECT_EQ(depthOnly->m_sliceDepthStencils.size(), 6u);
    EXPECT_EQ(m_renderDevice->m_listeners.size(), m_deviceListeners);
}

TEST_F(VolumeArrayGLTest, DefaultCubeSharedInitialDataAndParameters)
{
    // The zeros act as a trap: if each face took its own entry, faces 1 to 5 would read back as 0
    // in the loop below.
    const uint32_t white[6] = {0xFFFFFFFFu, 0, 0, 0, 0, 0}; // only the first pixel counts
    Core::Ref<TextureArray> cube = Core::MakeRefAdopted(new TextureArray);
    ASSERT_TRUE(cube->CreateDefaultCube(white, Format::Unknown));
    EXPECT_EQ(cube->m_desc.width, 1u);
    EXPECT_EQ(cube->m_desc.arraySize, 6u);
    // Given data, the cube is immutable. D3D11 requires initial data for an immutable texture, so
    // the blank cube further down expects default usage instead.
    EXPECT_EQ(cube->m_desc.usage, Usage::Immutable);
    EXPECT_EQ(cube->m_shaderViewDesc.viewDimension, SrvDimension::TextureCube);
    for (uint32_t face = 0; face < 6; ++face)
        EXPECT_EQ(Texel(cube->m_texture.Get(), face, 1), 0xFFFFFFFFu) << face;
    {
        ReportCapture reports;
        EXPECT_FALSE(cube->CreateDefaultCube(white, Format::Unknown));
        EXPECT_TRUE(reports.Contains("texture allready created"));
    }
    Core::Ref<TextureArray> blank = Core::MakeRefAdopted(new TextureArray);
    ASSERT_TRUE(blank->CreateDefaultCube(nullptr, Format::Unknown));
    EXPECT_EQ(blank->m_desc.usage, Usage::Default);

    // Every slice of an array made from data starts from the same image.
    const uint32_t image[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    Texture2DDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.arraySize = 3;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::ShaderResource;
    Core::Ref<TextureArray> slices = Core::MakeRefAdopted(new TextureArray);
    ASSERT_TRUE(slices->CreateFromDesc(desc, image, 8, Format::Unknown));
    // The texel at column 0, row 1 is image[1 x 2 + 0], which is 0xFFFF0000. Its value is unique
    // in the image, so a wrong pitch would show.
    for (uint32_t slice = 0; slice < 3; ++slice)
        EXPECT_EQ(Texel(slices->m_texture.Get(), slice, 2, 0, 1), 0xFFFF0000u) << slice;

    // An empty array is reported; creation is still attempted.
    {
        ReportCapture reports;
        Texture2DDesc none = desc;
        none.arraySize = 0;
        Core::Ref<TextureArray> empty = Core::MakeRefAdopted(new TextureArray);
        EXPECT_FALSE(empty->CreateFromDesc(none, nullptr, 0, Format::Unknown));
        const auto taken = reports.Take();
        ASSERT_FALSE(taken.empty());
        // Only the first report is compared, because the creation attempt that follows the check
        // may add its own.
        EXPECT_EQ(taken[0].condition, "desc.ArraySize > 0");
    }

    // The cube, the array and a volume reach a shader through their own
    // parameter overloads.
    const uint32_t volumeTexels[2] = {0xFF000011u, 0xFF000022u};
    Core::Ref<VolumeTexture> volume = Core::MakeRefAdopted(new VolumeTexture);
    // One texel per slice: the row pitch is 4 bytes, and the second word becomes depth slice 1,
    // the one the shader loads.
    ASSERT_TRUE(volume->Create(1, 1, 2, 1, Format::R8G8B8A8_Unorm, volumeTexels, 4, Format::Unknown, false));
    Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
    ASSERT_TRUE(shader->CreateFromMemory("sampling.fx", kSampling, std::strlen(kSampling), nullptr, nullptr, 0))
        << shader->GetLastError();
    ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("T")));
    Core::Ref<StructuredBuffer> out = Core::MakeRefAdopted(new StructuredBuffer);
    // Three elements of 16 bytes, one float4 for each of the shader's writes to Out.
    ASSERT_TRUE(out->Create(3, 16, false, true, nullptr));
    shader->GetParamByName("Cube")->Set(cube.Get());
    shader->GetParamByName("Slices")->Set(slices.Get());
    shader->GetParamByName("Volume")->Set(volume.Get());
    shader->GetParamByName("Out")->Set(out->m_unorderedAccessView.Get());
    // The result is the number of passes, and technique T has one. The dispatch has to sit between
    // BeginPass and EndPass, while the pass's shader and resources are bound.
    ASSERT_EQ(shader->Begin(), 1u);
    ASSERT_TRUE(shader->BeginPass(0));
    m_context->Dispatch(1, 1, 1);
    shader->EndPass();
    shader->End();
    const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, out->m_buffer.Get());
    std::vector<float> got(bytes.size() / 4);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    // Row 0 is the white cube. Row 1 is texel (0, 0) of slice 1, 0xFF0000FF, so red and alpha are
    // 1. Row 2 is volume slice 1, 0xFF000022, whose red is 34 / 255, about 0.133.
    const float expected[3][4] = {{1, 1, 1, 1}, {1, 0, 0, 1}, {0x22 / 255.0f, 0, 0, 1}};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[row * 4 + c], expected[row][c], 1e-5f) << row << " " << c;
    // Null clears the bindings.
    shader->GetParamByName("Cube")->Set(static_cast<TextureArray*>(nullptr));
    // The cast picks the overload; a bare nullptr would fit several pointer overloads and be
    // ambiguous.
    shader->GetParamByName("Volume")->Set(static_cast<VolumeTexture*>(nullptr));
}

// Typed views over typeless volumes and arrays, written by compute shaders
// as whole words. Every 16-bit half of a word is a normal half-float, so
// texels stored as halves keep their bits through any readback.
const char* kTypedWrites = R"(
RWTexture3D<uint> Volume32;
RWTexture3D<uint2> Volume64;
RWTexture2DArray<uint> Array32;
RWTexture2DArray<uint> Array16 <string Format = "R16_UINT";>;
RWTexture2DArray<uint2> Array64;
uint Half(uint3 id, uint salt) { return 0x3C00 + id.x + 4 * id.y + 16 * id.z + 64 * salt; }
uint Word(uint3 id, uint salt) { return Half(id, salt) | (Half(id, salt + 1) << 16); }
[numthreads(4, 4, 1)] void V32(uint3 id : SV_DispatchThreadID) { Volume32[id] = Word(id, 0); }
[numthreads(4, 4, 1)] void V64(uint3 id : SV_DispatchThreadID) { Volume64[id] = uint2(Word(id, 0), Word(id, 2)); }
[numthreads(4, 4, 1)] void A32(uint3 id : SV_DispatchThreadID) { Array32[id] = Word(id, 0); }
[numthreads(4, 4, 1)] void A16(uint3 id : SV_DispatchThreadID) { Array16[id] = Half(id, 0); }
[numthreads(4, 4, 1)] void A64(uint3 id : SV_DispatchThreadID) { Array64[id] = uint2(Word(id, 0), Word(id, 2)); }
technique11 TV32 { pass { SetComputeShader(CompileShader(cs_5_0, V32())); } }
technique11 TV64 { pass { SetComputeShader(CompileShader(cs_5_0, V64())); } }
technique11 TA32 { pass { SetComputeShader(CompileShader(cs_5_0, A32())); } }
technique11 TA16 { pass { SetComputeShader(CompileShader(cs_5_0, A16())); } }
technique11 TA64 { pass { SetComputeShader(CompileShader(cs_5_0, A64())); } }
)";

// The C++ twin of Half() in the shader source. With x and y up to 3, z up to 2 and salt up to 3,
// each input has its own two bits, so a wrong value reveals which coordinate was mixed up. For x
// 1, y 2, z 1, salt 1: 0x3C00 + 1 + 8 + 16 + 64 = 0x3C59. The largest value is 0x3CEF, which
// leaves the exponent bits alone.
uint16_t ExpectedHalf(uint32_t x, uint32_t y, uint32_t z, uint32_t salt)
{
    return uint16_t(0x3C00 + x + 4 * y + 16 * z + 64 * salt);
}

// Each case creates a typeless texture, checks the format of its typed view, fills it from a
// compute shader, compares all the halves, and finally clears it through the same class.
TEST_F(VolumeArrayGLTest, TypelessVolumesAndArraysTakeTypedUnorderedAccessViews)
{
    // The side must equal the 4 x 4 thread group in the shader source, since one group fills one
    // slice. ExpectedHalf has room for sides and depths up to 4 before its fields overlap.
    constexpr uint32_t kSide = 4;
    constexpr uint32_t kDepth = 3;
    struct Case
    {
        bool volume;
        Format format;
        Format viewFormat; // of the shader view
        // The format the view is expected to get: an unsigned integer format with the texel size
        // of the typeless one.
        Format uavFormat;
        const char* technique;
        const char* param;
        // Texel size in bytes divided by 2: 1 for 16-bit, 2 for 32-bit and 4 for 64-bit formats.
        // It drives both the size check and the comparison loop.
        uint32_t halves; // 16-bit halves written per texel
    };
    const Case cases[] = {
        {true, Format::R10G10B10A2_Typeless, Format::R10G10B10A2_Unorm, Format::R32_Uint, "TV32", "Volume32", 2},
        {true, Format::R8G8B8A8_Typeless, Format::R8G8B8A8_Unorm, Format::R32_Uint, "TV32", "Volume32", 2},
        {true, Format::R16G16_Typeless, Format::R16G16_Float, Format::R32_Uint, "TV32", "Volume32", 2},
        {true, Format::R32_Typeless, Format::R32_Float, Format::R32_Uint, "TV32", "Volume32", 2},
        {true, Format::R16G16B16A16_Typeless, Format::R16G16B16A16_Float, Format::R32G32_Uint, "TV64", "Volume64", 4},
        {false, Format::R8G8B8A8_Typeless, Format::R8G8B8A8_Unorm, Format::R32_Uint, "TA32", "Array32", 2},
        {false, Format::R32_Typeless, Format::R32_Float, Format::R32_Uint, "TA32", "Array32", 2},
        {false, Format::R16_Typeless, Format::R16_Float, Format::R16_Uint, "TA16", "Array16", 1},
        {false, Format::R16G16B16A16_Typeless, Format::R16G16B16A16_Float, Format::R32G32_Uint, "TA64", "Array64", 4},
    };
    // Compiled once for all cases; each case selects its own technique. One technique can serve
    // several formats because it writes raw words.
    Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
    ASSERT_TRUE(shader->CreateFromMemory("typed.fx", kTypedWrites, std::strlen(kTypedWrites), nullptr, nullptr, 0))
        << shader->GetLastError();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.volume ? "volume of " : "array of ") + std::to_string(uint32_t(c.format)));
        Core::Ref<VolumeTexture> volume;
        Core::Ref<TextureArray> array;
        // Borrowed pointers into whichever of the two objects is created. Those references are
        // declared outside the branches so that they outlive the uses below.
        UnorderedAccessView* view = nullptr;
        Resource* resource = nullptr;
        // Opened before creation so that a view refused while the texture is being built is
        // caught.
        ReportCapture reports;
        if (c.volume)
        {
            volume = Core::MakeRefAdopted(new VolumeTexture);
            // Two levels, so that a typed view for a smaller level is tested too. Only the top
            // level is written and read.
            ASSERT_TRUE(volume->Create(kSide, kSide, kDepth, 2, c.format, nullptr, 0, c.viewFormat, true));
            ASSERT_EQ(volume->m_levelUnorderedAccessViews.size(), 2u);
            view = volume->m_unorderedAccessView.Get();
            resource = volume->m_texture.Get();
        }
        else
        {
            array = Core::MakeRefAdopted(new TextureArray);
            ASSERT_TRUE(array->CreateRenderTargetArray(kSide, kSide, kDepth, 1, c.format, c.viewFormat, false, true));
            view = array->m_unorderedAccessView.Get();
            resource = array->m_texture.Get();
        }
        ASSERT_NE(view, nullptr) << "the typed view was refused";
        EXPECT_FALSE(reports.Contains("cannot view")) << "a view of the pair was refused";
        UnorderedAccessViewDesc desc;
        view->GetDesc(&desc);
        EXPECT_EQ(desc.format, c.uavFormat);

        ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName(c.technique)));
        shader->GetParamByName(c.param)->Set(view);
        ASSERT_EQ(shader->Begin(), 1u);
        ASSERT_TRUE(shader->BeginPass(0));
        // Three groups along z, each one thread deep, give id.z the values 0 to 2, one group per
        // slice.
        m_context->Dispatch(1, 1, kDepth);
        shader->EndPass();
        shader->End();
        // The texture goes away at the end of this iteration, so the parameter is emptied while
        // the view still exists.
        shader->GetParamByName(c.param)->Set(static_cast<UnorderedAccessView*>(nullptr));

        // The words land in the texels bit for bit, in the memory order of
        // the typeless format (red, or the low half, first).
        std::vector<uint8_t> bytes;
        for (uint32_t z = 0; z < kDepth; ++z)
        {
            // A single read returns the volume's three slices together, whereas the array is read
            // slice by slice and appended. Both end up in the same layout, so one loop can compare
            // them.
            if (c.volume && z == 0)
                bytes = ReadSubresource(m_device, m_context, resource, 0);
            else if (!c.volume)
            {
                const std::vector<uint8_t> slice = ReadSubresource(m_device, m_context, resource, z);
                bytes.insert(bytes.end(), slice.begin(), slice.end());
            }
        }
        // A 32-bit case gives 4 x 4 x 3 x 2 x 2 = 192 bytes. This also proves that rows come back
        // without padding, which the index arithmetic below relies on.
        ASSERT_EQ(bytes.size(), size_t(kSide) * kSide * kDepth * c.halves * 2);
        uint32_t mismatches = 0;
        for (uint32_t z = 0; z < kDepth; ++z)
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x)
                    for (uint32_t h = 0; h < c.halves; ++h)
                    {
                        uint16_t got;
                        // For x 3, y 2, z 1 and half 1 of 2: texel (1 x 4 + 2) x 4 + 3 = 27, half
                        // 27 x 2 + 1 = 55, byte 110.
                        std::memcpy(&got, &bytes[(((size_t(z) * kSide + y) * kSide + x) * c.halves + h) * 2], 2);
                        // The half's position serves as the salt: Word() puts salt 0 in the low
                        // half and salt 1 in the high one, and the second word of a uint2 carries
                        // 2 and 3.
                        const uint16_t want = ExpectedHalf(x, y, z, h);
                        // All mismatches are counted but only the first four are printed, so a
                        // wholly wrong texture does not flood the log.
                        if (got != want && mismatches++ < 4)
                            ADD_FAILURE() << "texel " << x << ", " << y << ", " << z << " half " << h << ": "
                                          << std::hex << got << " where " << want << " was written";
                    }

        // Clears go through the typed view too: every word takes the value.
        const uint32_t word = 0x3C013C02u;
        if (c.volume)
            volume->ClearUAVUint(word);
        else
            EXPECT_TRUE(array->ClearUAVUint(word));
        const std::vector<uint8_t> cleared = ReadSubresource(m_device, m_context, resource, 0);
        uint16_t first;
        std::memcpy(&first, cleared.data(), 2);
        // The low half comes first in memory. A 16-bit view keeps just the low 16 bits of the
        // clear value, so the same check holds for it.
        EXPECT_EQ(first, 0x3C02u);
        // With 16-bit texels the next two bytes belong to the neighbouring texel, which holds
        // 0x3C02 as well, so there is no high half to look for.
        if (c.halves > 1)
        {
            uint16_t second;
            std::memcpy(&second, cleared.data() + 2, 2);
            EXPECT_EQ(second, 0x3C01u);
        }
    }
}

TEST_F(VolumeArrayGLTest, TextureStillReferencedIsReportedAndDestroyed)
{
    // Declared outside the block so that it still holds the texture when the volume is destroyed.
    Core::Ref<Texture3D> kept;
    {
        Core::Ref<VolumeTexture> volume = Core::MakeRefAdopted(new VolumeTexture);
        ASSERT_TRUE(volume->Create(2, 2, 2, 1, Format::R8G8B8A8_Unorm, nullptr, 0, Format::Unknown, true));
        kept = volume->m_texture;
        ReportCapture reports;
        // Drops the last reference to the volume while the capture is active. The capture was
        // opened after creation, so the single report expected below stems from the destruction,
        // which finds the reference held by kept.
        volume = nullptr;
        const auto taken = reports.Take();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].condition, "numRefs == 0");
        EXPECT_EQ(taken[0].text, "Texture.MemoryLeak");
    }
    EXPECT_NE(kept, nullptr);
}

} // namespace
} // namespace Halvenmark::D3D11
