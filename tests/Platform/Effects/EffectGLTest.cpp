/*
 * Runs compiled effect text through the GPU layer and checks the resulting buffer and texture
 * contents. A test holds HLSL as a string, compiles it and creates a runtime from it, then sets
 * resources, values or states on the effect's variables. Only after that is a pass applied to the
 * shared context, followed by a dispatch or a draw, and the output is read back to the CPU and
 * compared with values worked out from the inputs. The atomic test goes one step further: it
 * generates its shader text from a table of cases, and the same table supplies the starting
 * contents and the expected results.
 */
#include "Platform/Effects/EffectCompiler.h"
#include "Platform/Effects/EffectRuntime.h"

#include "Platform/Effects/EffectTestSupport.h"
#include "Platform/Gpu/PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// Effects compiled by the layer and run on the software rasteriser: every
// resource kind read or written by one compute shader, Direct3D's
// structured layout as the GPU sees it, and state blocks applied by a pass.
namespace Halvenmark::Platform::Effects {
namespace {

using namespace Gpu;
using namespace Gpu::Test;

// Adds effect loading and resource helpers to the pipeline fixture, whose m_device and m_context
// they share. The helpers report trouble through EXPECT or ADD_FAILURE, which do not leave the
// calling test, so a test that can't go on must assert on what it gets back.
class EffectGLTest : public PipelineGLTest
{
protected:
    // Compiles the effect and makes it live; fails the test on any error.
    bool Load(const char* text, EffectRuntime& runtime)
    {
        // This local ends with the call. Tests look variables and techniques up later through
        // runtime.GetEffect().
        CompiledEffect effect;
        std::string errors;
        if (!Testing::CompileText(text, effect, errors))
        {
            // ADD_FAILURE marks the test failed but doesn't stop it. The false return does that,
            // through the ASSERT_TRUE around the call, and the compiler's messages are already in
            // the log by then.
            ADD_FAILURE() << errors;
            return false;
        }
        // Runs only for text that compiled, so errors holds messages from one step at a time.
        if (!runtime.Create(m_device, effect, errors))
        {
            ADD_FAILURE() << errors;
            return false;
        }
        return true;
    }

    // Looks a variable up by name. A missing name fails the test with that name in the message,
    // but the negative index is still returned.
    int Variable(const EffectRuntime& runtime, const char* name)
    {
        const int index = runtime.GetEffect().FindVariable(name);
        EXPECT_GE(index, 0) << name;
        return index;
    }

    // Reads a resource back as floats. The subresource number matters for textures only, since a
    // buffer is read whole.
    std::vector<float> ReadFloats(Resource* resource, uint32_t subresource = 0)
    {
        const std::vector<uint8_t> bytes = resource->GetType() == ResourceDimension::Buffer
                                               ? ReadBuffer(m_device, m_context, static_cast<Buffer*>(resource))
                                               : ReadSubresource(m_device, m_context, resource, subresource);
        // A whole number of floats is taken, so a 16 byte buffer gives 4. The bytes are copied
        // with memcpy rather than read through a cast pointer, which keeps clear of aliasing and
        // alignment rules.
        std::vector<float> floats(bytes.size() / 4);
        std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
        return floats;
    }

    // Creates a texture of four floats a texel. The texels must be tightly packed, one slice after
    // another, and number at least width * height * arraySize * 4 floats, because nothing here
    // checks the vector's length.
    Core::Ref<Texture2D> MakeTexture2D(uint32_t width, uint32_t height, uint32_t arraySize, const std::vector<float>& texels,
                                       uint32_t bindFlags = BindFlag::ShaderResource, uint32_t misc = 0)
    {
        Texture2DDesc desc;
        desc.width = width;
        desc.height = height;
        desc.arraySize = arraySize;
        desc.format = Format::R32G32B32A32_Float;
        desc.bindFlags = bindFlags;
        desc.miscFlags = misc;
        // One entry per slice, in slice order.
        std::vector<SubresourceData> data(arraySize);
        for (uint32_t i = 0; i < arraySize; ++i)
        {
            // In a 2 by 2 texture slice 1 starts at float 1 * 2 * 2 * 4 = 16. The size_t cast
            // makes the whole product pointer sized.
            data[i].sysMem = texels.data() + size_t(i) * width * height * 4;
            // Four floats of 4 bytes make 16 bytes a texel, with no padding between rows.
            data[i].sysMemPitch = width * 16;
        }
        Core::Ref<Texture2D> texture;
        EXPECT_EQ(m_device->CreateTexture2D(desc, data.data(), &texture), kOk);
        return texture;
    }

    // Without a description the device picks the view from the resource. Tests pass one where the
    // view's kind or range has to be spelled out, as for cubes and buffers.
    Core::Ref<ShaderResourceView> MakeView(Resource* resource, const ShaderResourceViewDesc* desc = nullptr)
    {
        Core::Ref<ShaderResourceView> view;
        EXPECT_EQ(m_device->CreateShaderResourceView(resource, desc, &view), kOk);
        return view;
    }

    Core::Ref<UnorderedAccessView> MakeUav(Resource* resource, const UnorderedAccessViewDesc* desc = nullptr)
    {
        Core::Ref<UnorderedAccessView> view;
        EXPECT_EQ(m_device->CreateUnorderedAccessView(resource, desc, &view), kOk);
        return view;
    }

    // Makes a write view that starts at element 0. Structured buffers keep the Unknown format, as
    // their element size comes from the buffer's stride. Raw views pass R32_Typeless and count
    // elements in 4 byte words.
    Core::Ref<UnorderedAccessView> BufferUav(Buffer* buffer, uint32_t elements, uint32_t flags, Format format = Format::Unknown)
    {
        UnorderedAccessViewDesc desc;
        desc.format = format;
        desc.viewDimension = UavDimension::Buffer;
        // First element, number of elements, then the flags that choose a raw or an append view.
        desc.buffer = {0, elements, flags};
        return MakeUav(buffer, &desc);
    }
};

// Swaps and scales the fields of two records, so a field read or written at a wrong offset ends up
// as a wrong number in the output.
TEST_F(EffectGLTest, StructuredRecordsHaveDirect3DLayoutOnTheGpu)
{
    // Packed as Direct3D packs it: a at 0, b at 12, c at 24, 32 bytes a
    // record. With the compiler's own layout b would sit at 16 and a record
    // take 48 bytes.
    const char* text = R"(
struct Record { float3 a; float3 b; float2 c; };
StructuredBuffer<Record> Input;
RWStructuredBuffer<Record> Output;
[numthreads(2, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    Record r = Input[id.x];
    Record o;
    o.a = r.b * 2;
    o.b = float3(id.x + 1, r.c);
    o.c = r.a.yz;
    Output[id.x] = o;
}
technique11 Copy { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";
    EffectRuntime runtime;
    ASSERT_TRUE(Load(text, runtime));
    // Two records of 8 floats, 64 bytes in all, which matches the stride of 32 given to both
    // buffers.
    std::vector<float> records(16);
    // Record 0 holds 1 to 8 and record 1 holds 11 to 18. No value occurs twice, so a shifted field
    // can't pass by chance.
    for (int i = 0; i < 2; ++i)
        for (int f = 0; f < 8; ++f)
            records[size_t(i) * 8 + size_t(f)] = float(i * 10 + f + 1);
    Core::Ref<Buffer> input = MakeBuffer(BindFlag::ShaderResource, records.data(), 64, Usage::Immutable,
                                         ResourceMisc::BufferStructured, 32);
    const std::vector<float> zeros(16, 0);
    Core::Ref<Buffer> output = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 64, Usage::Default,
                                          ResourceMisc::BufferStructured, 32);
    ShaderResourceViewDesc srv;
    srv.viewDimension = SrvDimension::Buffer;
    // First element 0, two elements, counted in records and not in bytes.
    srv.buffer = {0, 2};
    Core::Ref<ShaderResourceView> inputView = MakeView(input.Get(), &srv);
    Core::Ref<UnorderedAccessView> outputView = BufferUav(output.Get(), 2, 0);
    ASSERT_TRUE(runtime.SetResource(Variable(runtime, "Input"), inputView.Get()));
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Output"), outputView.Get()));
    ASSERT_TRUE(runtime.ApplyPass(m_context, 0, 0));
    // One group is enough: numthreads(2, 1, 1) runs two threads in it, with id.x 0 and 1, one for
    // each record.
    m_context->Dispatch(1, 1, 1);

    const std::vector<float> got = ReadFloats(output.Get());
    ASSERT_EQ(got.size(), 16u);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const float* in = &records[size_t(i) * 8];
        // The shader's output written out in buffer order: o.a from b, then o.b from the thread
        // number and c, then o.c from a.yz. Record 0 holds 1 to 8 and so gives 8, 10, 12, 1, 7, 8,
        // 2, 3.
        const float expected[8] = {in[3] * 2, in[4] * 2, in[5] * 2, float(i + 1), in[6], in[7], in[1], in[2]};
        for (int f = 0; f < 8; ++f)
            EXPECT_EQ(got[size_t(i) * 8 + size_t(f)], expected[f]) << "field float " << f;
    }
}

// A write view named to a register may share it with the effect's other
// write views (each serves shaders of its own): every shader gets the view
// set on the variable it declares, whichever of them was set last.
TEST_F(EffectGLTest, WriteViewsSharingARegisterEachReachTheirOwnShaders)
{
    // Named asks for u0 and Implicit leaves its register open. No shader uses both, which is what
    // lets them share one.
    const char* text = R"(
RWStructuredBuffer<float> Named : register(u0);
RWStructuredBuffer<float> Implicit;
[numthreads(1, 1, 1)] void WriteImplicit() { Implicit[0] = 1.0; }
[numthreads(1, 1, 1)] void WriteNamed() { Named[0] = 2.0; }
technique11 ToImplicit { pass { SetComputeShader(CompileShader(cs_5_0, WriteImplicit())); } }
technique11 ToNamed { pass { SetComputeShader(CompileShader(cs_5_0, WriteNamed())); } }
)";
    EffectRuntime runtime;
    ASSERT_TRUE(Load(text, runtime));
    // The rest of the test means something only if the two variables do share a register, so this
    // is asserted first.
    ASSERT_EQ(runtime.GetEffect().description.variables[size_t(Variable(runtime, "Named"))].slot,
              runtime.GetEffect().description.variables[size_t(Variable(runtime, "Implicit"))].slot);
    const float zero = 0.0f;
    // One float, starting at zero. The shaders write 1 and 2, so the contents tell which shader
    // reached the buffer.
    Core::Ref<Buffer> implicitBuffer = MakeBuffer(BindFlag::UnorderedAccess, &zero, 4, Usage::Default,
                                                  ResourceMisc::BufferStructured, 4);
    Core::Ref<Buffer> namedBuffer = MakeBuffer(BindFlag::UnorderedAccess, &zero, 4, Usage::Default,
                                               ResourceMisc::BufferStructured, 4);
    Core::Ref<UnorderedAccessView> implicitView = BufferUav(implicitBuffer.Get(), 1, 0);
    Core::Ref<UnorderedAccessView> namedView = BufferUav(namedBuffer.Get(), 1, 0);

    // The other variable of the register cleared after this one was set.
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Implicit"), implicitView.Get()));
    // This null goes to the register that Implicit uses too. If views were kept by register, the
    // dispatch below would run with nothing bound and the buffer would stay 0.
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Named"), nullptr));
    ASSERT_TRUE(runtime.ApplyPass(m_context, runtime.GetEffect().FindTechnique("ToImplicit"), 0));
    m_context->Dispatch(1, 1, 1);
    EXPECT_EQ(ReadFloats(implicitBuffer.Get()), std::vector<float>{1.0f});

    // Now Named holds a view again while Implicit still holds its own, so applying ToNamed has to
    // choose between two live views of the same register.
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Named"), namedView.Get()));
    ASSERT_TRUE(runtime.ApplyPass(m_context, runtime.GetEffect().FindTechnique("ToNamed"), 0));
    m_context->Dispatch(1, 1, 1);
    EXPECT_EQ(ReadFloats(namedBuffer.Get()), std::vector<float>{2.0f});
    // Still 1 from the first dispatch. A 2 here would mean WriteNamed had been given the other
    // variable's view.
    EXPECT_EQ(ReadFloats(implicitBuffer.Get()), std::vector<float>{1.0f});
}

// Every resource kind, read and written by one compute shader.
const char* const kEveryResourceCompute = R"(
Texture2D T2D;
Texture2DMS<float4, 4> TMS;
Texture3D T3D;
Texture2DArray TArray;
TextureCube TCube;
TextureCubeArray TCubeArray;
StructuredBuffer<float4> Structured;
ByteAddressBuffer Raw;
SamplerState Point { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
RWStructuredBuffer<float4> Results;
AppendStructuredBuffer<uint> Appended;
ConsumeStructuredBuffer<uint> Consumed;
RWByteAddressBuffer RWRaw;
RWTexture2D<float4> RW2D;
RWTexture3D<uint> RW3D;
RWTexture2DArray<float4> RWArray;

[numthreads(1, 1, 1)]
void CS()
{
    Results[0] = T2D.Load(int3(1, 0, 0));
    Results[1] = TMS.Load(int2(0, 0), 2);
    Results[2] = T3D.SampleLevel(Point, float3(0.75, 0.25, 0.75), 0);
    Results[3] = TArray.SampleLevel(Point, float3(0.25, 0.25, 1), 0);
    Results[4] = TCube.SampleLevel(Point, float3(1, 0, 0), 0);
    Results[5] = TCubeArray.SampleLevel(Point, float4(0, 0, -1, 1), 0);
    Results[6] = Structured[1];
    Results[7] = asfloat(Raw.Load4(16));
    Appended.Append(Consumed.Consume() + 1);
    RWRaw.Store(4, 77);
    RW2D[uint2(1, 1)] = float4(1, 2, 3, 4);
    RW3D[uint3(1, 0, 1)] = 99;
    RWArray[uint3(0, 1, 1)] = float4(5, 6, 7, 8);
}
technique11 All { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Fills a source of each kind, binds it by variable name, runs the shader once and checks the
// copies in Results and then the writes to the other destinations. Markers run from 5 up to 47
// without repeats in the colour channels, so a swapped binding shows which kind went wrong.
TEST_F(EffectGLTest, EveryResourceKindReadsAndWritesTheExpectedValues)
{
    EffectRuntime runtime;
    ASSERT_TRUE(Load(kEveryResourceCompute, runtime));

    // Sources: each holds its marker value where the shader looks.
    std::vector<float> texels2D = {1, 2, 3, 4, 5, 6, 7, 8};
    // The shader loads texel (1, 0), the second one, and so expects 5, 6, 7, 8.
    Core::Ref<Texture2D> t2D = MakeTexture2D(2, 1, 1, texels2D);

    // Direct3D takes no initial data for a multisampled texture, so this one is also a render
    // target and gets its contents from a clear.
    Texture2DDesc msDesc;
    msDesc.width = msDesc.height = 2;
    msDesc.format = Format::R32G32B32A32_Float;
    msDesc.sampleDesc.count = 4;
    msDesc.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
    Core::Ref<Texture2D> tMS;
    ASSERT_EQ(m_device->CreateTexture2D(msDesc, nullptr, &tMS), kOk);
    Core::Ref<RenderTargetView> msTarget;
    ASSERT_EQ(m_device->CreateRenderTargetView(tMS.Get(), nullptr, &msTarget), kOk);
    const float msColour[4] = {9, 10, 11, 12};
    // A clear writes all four samples alike, so sample 2, which the shader loads, holds 9, 10, 11,
    // 12.
    m_context->ClearRenderTargetView(msTarget.Get(), msColour);

    std::vector<float> voxels(2 * 2 * 2 * 4, 0);
    const float marker3D[4] = {13, 14, 15, 16};
    // Texel index is (z * height + y) * width + x, here (1 * 2 + 0) * 2 + 1 = 5, so the marker
    // starts at float 20. The shader samples at (0.75, 0.25, 0.75), the centre of that texel in a
    // 2 by 2 by 2 volume.
    std::memcpy(&voxels[((1 * 2 + 0) * 2 + 1) * 4], marker3D, 16); // z = 1, y = 0, x = 1
    Texture3DDesc desc3D;
    desc3D.width = desc3D.height = desc3D.depth = 2;
    desc3D.format = Format::R32G32B32A32_Float;
    desc3D.bindFlags = BindFlag::ShaderResource;
    // A row is 2 texels of 16 bytes, 32 bytes, and a depth slice is 2 rows, 64 bytes.
    const SubresourceData data3D{voxels.data(), 32, 64};
    Core::Ref<Texture3D> t3D;
    ASSERT_EQ(m_device->CreateTexture3D(desc3D, &data3D, &t3D), kOk);

    std::vector<float> arrayTexels(2 * 2 * 2 * 4, 0);
    // Floats 16 to 31 are the four texels of slice 1. Slice 0 stays zero, so a read that ignores
    // the slice coordinate gives zeros.
    for (size_t i = 16; i < 32; i += 4)
        std::memcpy(&arrayTexels[i], (const float[4]){17, 18, 19, 20}, 16);
    Core::Ref<Texture2D> tArray = MakeTexture2D(2, 2, 2, arrayTexels);

    std::vector<float> faces(12 * 4, 0);
    for (size_t face = 0; face < 12; ++face)
    {
        // Red numbers the faces from 21 to 32. Direct3D orders faces +X, -X, +Y, -Y, +Z, -Z, so
        // direction (1, 0, 0) reads face 0 and gives 21. In the array, direction (0, 0, -1) of
        // cube 1 reads face 6 + 5 = 11 and gives 32.
        faces[face * 4] = float(21 + face);
        faces[face * 4 + 3] = 1;
    }
    // Takes only the first 6 faces of the vector. The cube array below uses all 12 as two cubes.
    Core::Ref<Texture2D> tCube = MakeTexture2D(1, 1, 6, faces, BindFlag::ShaderResource, ResourceMisc::TextureCube);
    Core::Ref<Texture2D> tCubeArray = MakeTexture2D(1, 1, 12, faces, BindFlag::ShaderResource, ResourceMisc::TextureCube);

    // Element 1, the one the shader reads, is floats 4 to 7.
    const float structured[8] = {0, 0, 0, 0, 40, 41, 42, 43};
    Core::Ref<Buffer> structuredBuffer = MakeBuffer(BindFlag::ShaderResource, structured, 32, Usage::Immutable,
                                                    ResourceMisc::BufferStructured, 16);
    // Load4(16) takes a byte address, so it starts at float 4. The shader's asfloat turns the
    // loaded words back into these floats without changing a bit.
    const float raw[8] = {0, 0, 0, 0, 44, 45, 46, 47};
    Core::Ref<Buffer> rawBuffer = MakeBuffer(BindFlag::ShaderResource, raw, 32, Usage::Immutable,
                                             ResourceMisc::BufferAllowRawViews);

    ShaderResourceViewDesc ms;
    ms.viewDimension = SrvDimension::Texture2DMS;
    ShaderResourceViewDesc cube;
    cube.viewDimension = SrvDimension::TextureCube;
    // Most detailed mip 0, one mip level.
    cube.textureCube = {0, 1};
    ShaderResourceViewDesc cubeArray;
    cubeArray.viewDimension = SrvDimension::TextureCubeArray;
    // Mip 0, one level, first face 0, then 2 as the number of cubes and not of faces.
    cubeArray.textureCubeArray = {0, 1, 0, 2};
    ShaderResourceViewDesc array;
    array.viewDimension = SrvDimension::Texture2DArray;
    // Mip 0, one level, first slice 0, two slices.
    array.texture2DArray = {0, 1, 0, 2};
    ShaderResourceViewDesc structuredView;
    structuredView.viewDimension = SrvDimension::Buffer;
    structuredView.buffer = {0, 2};
    ShaderResourceViewDesc rawView;
    rawView.format = Format::R32_Typeless;
    rawView.viewDimension = SrvDimension::BufferEx;
    // A raw view counts 4 byte words, so 8 elements cover the 32 byte buffer.
    rawView.bufferEx = {0, 8, BufferExSrvFlag::Raw};

    // The array holds a reference to each view to the end of the test, past the dispatch that uses
    // them.
    const std::pair<const char*, Core::Ref<ShaderResourceView>> views[] = {
        {"T2D", MakeView(t2D.Get())},
        {"TMS", MakeView(tMS.Get(), &ms)},
        {"T3D", MakeView(t3D.Get())},
        {"TArray", MakeView(tArray.Get(), &array)},
        {"TCube", MakeView(tCube.Get(), &cube)},
        {"TCubeArray", MakeView(tCubeArray.Get(), &cubeArray)},
        {"Structured", MakeView(structuredBuffer.Get(), &structuredView)},
        {"Raw", MakeView(rawBuffer.Get(), &rawView)},
    };
    for (const auto& view : views)
        ASSERT_TRUE(runtime.SetResource(Variable(runtime, view.first), view.second.Get())) << view.first;

    // Destinations.
    const std::vector<float> zeros(64, 0);
    // Eight float4 results of 16 bytes, one for each source kind. The 64 zeros above are more than
    // any destination here takes.
    Core::Ref<Buffer> results = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 8 * 16, Usage::Default,
                                           ResourceMisc::BufferStructured, 16);
    Core::Ref<Buffer> appended = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 16, Usage::Default,
                                            ResourceMisc::BufferStructured, 4);
    const uint32_t consumable[4] = {50, 60, 70, 80};
    Core::Ref<Buffer> consumed = MakeBuffer(BindFlag::UnorderedAccess, consumable, 16, Usage::Default,
                                            ResourceMisc::BufferStructured, 4);
    Core::Ref<Buffer> rwRaw = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 16, Usage::Default,
                                         ResourceMisc::BufferAllowRawViews);
    Core::Ref<Texture2D> rw2D = MakeTexture2D(2, 2, 1, zeros, BindFlag::UnorderedAccess);
    Core::Ref<Texture2D> rwArray = MakeTexture2D(2, 2, 2, zeros, BindFlag::UnorderedAccess);
    // Copies the size of the source volume and changes only the format and the bind flags.
    Texture3DDesc rw3DDesc = desc3D;
    rw3DDesc.format = Format::R32_Uint;
    rw3DDesc.bindFlags = BindFlag::UnorderedAccess;
    const uint32_t zeroWords[8] = {};
    // Eight words for 2 by 2 by 2 voxels: 8 bytes a row, 16 bytes a slice.
    const SubresourceData rw3DData{zeroWords, 8, 16};
    Core::Ref<Texture3D> rw3D;
    ASSERT_EQ(m_device->CreateTexture3D(rw3DDesc, &rw3DData, &rw3D), kOk);

    UnorderedAccessViewDesc arrayUav;
    arrayUav.viewDimension = UavDimension::Texture2DArray;
    arrayUav.texture2DArray = {0, 0, 2};
    UnorderedAccessViewDesc volumeUav;
    volumeUav.viewDimension = UavDimension::Texture3D;
    // Mip 0, first depth slice 0, two depth slices, so the write to z = 1 falls inside the view.
    volumeUav.texture3D = {0, 0, 2};
    Core::Ref<UnorderedAccessView> resultsView = BufferUav(results.Get(), 8, 0);
    // Append and consume buffers both need the Append flag, which gives the view its hidden
    // counter.
    Core::Ref<UnorderedAccessView> appendedView = BufferUav(appended.Get(), 4, BufferUavFlag::Append);
    Core::Ref<UnorderedAccessView> consumedView = BufferUav(consumed.Get(), 4, BufferUavFlag::Append);
    Core::Ref<UnorderedAccessView> rawUav = BufferUav(rwRaw.Get(), 4, BufferUavFlag::Raw, Format::R32_Typeless);
    Core::Ref<UnorderedAccessView> rw2DView = MakeUav(rw2D.Get());
    Core::Ref<UnorderedAccessView> rw3DView = MakeUav(rw3D.Get(), &volumeUav);
    Core::Ref<UnorderedAccessView> rwArrayView = MakeUav(rwArray.Get(), &arrayUav);
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Results"), resultsView.Get()));
    // The counter starts at 0, so the appended value lands in element 0.
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Appended"), appendedView.Get(), 0));
    // The counter starts at 3, so Consume lowers it to 2 and returns element 2, which is 70.
    // Element 3, the 80, is past the count.
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Consumed"), consumedView.Get(), 3));
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "RWRaw"), rawUav.Get()));
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "RW2D"), rw2DView.Get()));
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "RW3D"), rw3DView.Get()));
    ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "RWArray"), rwArrayView.Get()));

    ASSERT_TRUE(runtime.ApplyPass(m_context, 0, 0));
    m_context->Dispatch(1, 1, 1);

    const std::vector<float> got = ReadFloats(results.Get());
    ASSERT_EQ(got.size(), 32u);
    // Rows follow the Results index in the shader. Exact equality holds because values are loaded
    // or point sampled and never filtered.
    const float expected[8][4] = {{5, 6, 7, 8},     {9, 10, 11, 12},  {13, 14, 15, 16}, {17, 18, 19, 20},
                                  {21, 0, 0, 1},    {32, 0, 0, 1},    {40, 41, 42, 43}, {44, 45, 46, 47}};
    const char* const names[8] = {"Texture2D", "Texture2DMS", "Texture3D", "Texture2DArray",
                                  "TextureCube", "TextureCubeArray", "StructuredBuffer", "ByteAddressBuffer"};
    for (size_t i = 0; i < 8; ++i)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(got[i * 4 + c], expected[i][c]) << names[i] << " component " << c;

    // The consumer took the last of three (70); the appender wrote one more.
    std::vector<uint8_t> words = ReadBuffer(m_device, m_context, appended.Get());
    uint32_t first = 0;
    std::memcpy(&first, words.data(), 4);
    EXPECT_EQ(first, 71u) << "AppendStructuredBuffer / ConsumeStructuredBuffer";
    words = ReadBuffer(m_device, m_context, rwRaw.Get());
    uint32_t stored = 0;
    // Store(4, 77) takes a byte address, so the value is in the second word.
    std::memcpy(&stored, words.data() + 4, 4);
    EXPECT_EQ(stored, 77u) << "RWByteAddressBuffer";
    const std::vector<float> image = ReadFloats(rw2D.Get());
    ASSERT_EQ(image.size(), 16u);
    // Texel (1, 1) is the last of four and takes floats 12 to 15.
    EXPECT_EQ(std::vector<float>(image.begin() + 12, image.end()), (std::vector<float>{1, 2, 3, 4})) << "RWTexture2D";
    // With a single mip level the subresource number equals the slice number, so 1 is the slice
    // the shader wrote.
    const std::vector<float> slice = ReadFloats(rwArray.Get(), 1);
    ASSERT_EQ(slice.size(), 16u);
    // Texel (0, 1) is index 2 in a slice two wide, floats 8 to 11.
    EXPECT_EQ(std::vector<float>(slice.begin() + 8, slice.begin() + 12), (std::vector<float>{5, 6, 7, 8}))
        << "RWTexture2DArray";
    const std::vector<uint8_t> volume = ReadSubresource(m_device, m_context, rw3D.Get(), 0);
    ASSERT_EQ(volume.size(), 32u);
    uint32_t voxel = 0;
    // Voxel (1, 0, 1) has index 5 by the same formula as the source volume, byte 20 at 4 bytes a
    // voxel.
    std::memcpy(&voxel, volume.data() + ((1 * 2 + 0) * 2 + 1) * 4, 4);
    EXPECT_EQ(voxel, 99u) << "RWTexture3D";
}

// Draws a full quad three times at different depths, so that blending, depth test and depth writes
// together decide one final colour.
TEST_F(EffectGLTest, BlendAndDepthStatesOfAPassAreApplied)
{
    const char* text = R"(
float4 Colour : COLOUR = float4(0.25, 0.25, 0.25, 1);
float Depth : DEPTH = 0.5;
float4 VS(float4 pos : POSITION) : SV_Position { return float4(pos.xy, Depth, 1); }
float4 PS() : SV_Target { return Colour; }
BlendState Additive { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
DepthStencilState NearerOnly { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; };
RasterizerState BothSides { CullMode = NONE; };
technique11 Draw
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(Additive, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NearerOnly, 0);
        SetRasterizerState(BothSides);
    }
}
)";
    EffectRuntime runtime;
    ASSERT_TRUE(Load(text, runtime));
    constexpr uint32_t kSize = 8;
    TestTarget target = MakeTarget(m_device, kSize, kSize);
    Texture2DDesc depthDesc;
    depthDesc.width = depthDesc.height = kSize;
    depthDesc.format = Format::D32_Float;
    depthDesc.bindFlags = BindFlag::DepthStencil;
    Core::Ref<Texture2D> depth;
    ASSERT_EQ(m_device->CreateTexture2D(depthDesc, nullptr, &depth), kOk);
    Core::Ref<DepthStencilView> depthView;
    ASSERT_EQ(m_device->CreateDepthStencilView(depth.Get(), nullptr, &depthView), kOk);
    // Red differs from green and blue, so the sum also shows that the background was kept and
    // added to.
    const float background[4] = {0.25f, 0, 0, 1};
    m_context->ClearRenderTargetView(target.view.Get(), background);
    // Starts at the far end, so the first quad at 0.5 passes the LESS test.
    m_context->ClearDepthStencilView(depthView.Get(), ClearFlag::Depth, 1.0f, 0);
    BindTarget(target, kSize, depthView.Get());

    // The input layout is created against the vertex shader's module, so it can come only after
    // the effect is loaded.
    const CompiledShader* vs = runtime.GetEffect().PassShader(0, 0, StageKind::Vertex);
    ASSERT_NE(vs, nullptr);
    InputElementDesc position;
    position.semanticName = "POSITION";
    position.format = Format::R32G32B32A32_Float;
    Core::Ref<InputLayout> layout;
    ASSERT_EQ(m_device->CreateInputLayout(&position, 1, vs->module, &layout), kOk);
    Core::Ref<Buffer> quad = MakeVertices(FullQuad());
    SetVertices(quad.Get());
    m_context->IASetInputLayout(layout.Get());
    m_context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);

    // Found by semantic, without case, as the engine looks parameters up.
    const int depthVariable = runtime.GetEffect().FindVariableBySemantic("depth");
    ASSERT_GE(depthVariable, 0);
    // In front, behind (refused by the depth test), in front again: two
    // additions of the colour onto the background.
    for (float z : {0.5f, 0.75f, 0.25f})
    {
        // The value is set before the pass is applied, and the pass is applied anew for each
        // depth, so each draw runs with its own Depth.
        ASSERT_TRUE(runtime.SetValue(depthVariable, &z, sizeof z));
        ASSERT_TRUE(runtime.ApplyPass(m_context, 0, 0));
        m_context->Draw(6, 0);
    }
    // Two additions give red 0.25 + 2 * 0.25 = 0.75 and green and blue 0.5. Without depth writes
    // the quad at 0.75 would pass as well and make red 1.0; without blending red would stay at
    // 0.25.
    const uint32_t texel = ReadTexel(target.texture.Get(), kSize, 3, 4);
    EXPECT_TRUE(NearRGBA8(texel, PackRGBA8(0.75f, 0.5f, 0.5f, 1.0f))) << std::hex << texel;
}

// CurrentBlendState is declared without contents, so the blend the pass uses has to come from the
// state object set on the variable.
TEST_F(EffectGLTest, StateVariablesSetAtRunTimeAreApplied)
{
    // The engine chooses blend states per draw through a state variable.
    const char* text = R"(
float4 Colour = float4(0.5, 0.25, 0, 1);
float4 VS(float4 pos : POSITION) : SV_Position { return pos; }
float4 PS() : SV_Target { return Colour; }
BlendState CurrentBlendState;
technique11 Draw { pass { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS()));
                          SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF); } }
)";
    EffectRuntime runtime;
    ASSERT_TRUE(Load(text, runtime));
    constexpr uint32_t kSize = 4;
    TestTarget target = MakeTarget(m_device, kSize, kSize);
    const float background[4] = {0.25f, 0.25f, 0.25f, 1};
    m_context->ClearRenderTargetView(target.view.Get(), background);
    BindTarget(target, kSize);
    InputElementDesc position;
    position.semanticName = "POSITION";
    position.format = Format::R32G32B32A32_Float;
    Core::Ref<InputLayout> layout;
    ASSERT_EQ(m_device->CreateInputLayout(&position, 1, runtime.GetEffect().PassShader(0, 0, StageKind::Vertex)->module,
                                          &layout), kOk);
    Core::Ref<Buffer> quad = MakeVertices(FullQuad());
    SetVertices(quad.Get());
    m_context->IASetInputLayout(layout.Get());
    m_context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);

    // Only target 0 is changed; the other settings keep their defaults.
    BlendDesc subtract;
    subtract.renderTarget[0].blendEnable = true;
    subtract.renderTarget[0].srcBlend = Blend::One;
    subtract.renderTarget[0].destBlend = Blend::One;
    subtract.renderTarget[0].blendOp = BlendOp::RevSubtract; // colour: destination minus source; alpha: source
    Core::Ref<BlendState> state;
    ASSERT_EQ(m_device->CreateBlendState(subtract, &state), kOk);
    ASSERT_TRUE(runtime.SetBlendState(Variable(runtime, "CurrentBlendState"), state.Get()));
    // Colour is a float4 and not a blend state, so the call must be refused, and the state set
    // above must still be the one applied.
    ASSERT_FALSE(runtime.SetBlendState(Variable(runtime, "Colour"), state.Get()));
    ASSERT_TRUE(runtime.ApplyPass(m_context, 0, 0));
    m_context->Draw(6, 0);
    // Background minus source is 0.25 - 0.5, clamped to 0, then 0.25 - 0.25 = 0 and 0.25 - 0 =
    // 0.25. Drawn without the state the pixel would be (0.5, 0.25, 0), so the blue channel alone
    // tells the two apart.
    EXPECT_TRUE(NearRGBA8(ReadTexel(target.texture.Get(), kSize, 1, 1), PackRGBA8(0, 0, 0.25f, 1)));
}

// One atomic operation on one element of the destination, and what the
// element holds afterwards when the destination is unsigned or signed. HLSL
// converts the value and comparator to the destination's type and takes the
// operation's signedness from the destination, so min and max differ.
struct AtomicCase
{
    // Name of the HLSL function, pasted into the shader text as it stands.
    const char* operation;
    // Text of the arguments after the destination. For the compare operations it holds two, the
    // comparator and then the new value.
    const char* arguments;
    const char* original; // type of the original-value variable, "" for none
    // Stored as bits, so 0xFFFFFFFE is -2 in a signed destination. This is also the original value
    // the operation should hand back.
    uint32_t initial;
    uint32_t unsignedResult;
    uint32_t signedResult;
};

// A row's position is also its element in the destination and in Originals, and the sizes follow
// the row count. InterlockedMin with -1 on 5 shows the two columns: unsigned, -1 becomes
// 0xFFFFFFFF and 5 stays; signed, -1 is smaller and is stored. Arguments with id.x are not
// literals, but id.x is 0 in the single thread, so int(id.x) - 3 is -3 and 10 becomes 7. The row
// "4, 9" covers a comparison that fails and leaves 5.
const AtomicCase kAtomicCases[] = {
    {"InterlockedAdd", "1", "uint", 5, 6, 6},
    {"InterlockedAdd", "1", "int", 5, 6, 6},
    {"InterlockedAdd", "1", "", 5, 6, 6},
    {"InterlockedAdd", "-1", "uint", 5, 4, 4},
    {"InterlockedAdd", "int(id.x) - 3", "int", 10, 7, 7},
    {"InterlockedAdd", "1u", "uint", 5, 6, 6},
    {"InterlockedAnd", "6", "uint", 12, 4, 4},
    {"InterlockedOr", "3", "", 12, 15, 15},
    {"InterlockedXor", "5", "int", 12, 9, 9},
    {"InterlockedMin", "-1", "uint", 5, 5, 0xFFFFFFFFu},
    {"InterlockedMax", "-1", "int", 5, 0xFFFFFFFFu, 5},
    {"InterlockedMin", "3", "", 0xFFFFFFFEu, 3, 0xFFFFFFFEu},
    {"InterlockedMin", "int(id.x) + 2", "uint", 0xFFFFFFFEu, 2, 0xFFFFFFFEu},
    {"InterlockedMax", "3u", "uint", 0xFFFFFFFEu, 0xFFFFFFFEu, 3},
    {"InterlockedExchange", "7", "uint", 5, 7, 7},
    {"InterlockedExchange", "-7", "int", 5, 0xFFFFFFF9u, 0xFFFFFFF9u},
    {"InterlockedCompareExchange", "5, 9", "uint", 5, 9, 9},
    {"InterlockedCompareExchange", "-2, -7", "int", 0xFFFFFFFEu, 0xFFFFFFF9u, 0xFFFFFFF9u},
    {"InterlockedCompareExchange", "5u, 9", "int", 5, 9, 9},
    {"InterlockedCompareExchange", "5, 9u", "uint", 5, 9, 9},
    {"InterlockedCompareExchange", "4, 9", "uint", 5, 5, 5},
    {"InterlockedCompareStore", "5, 8", "", 5, 8, 8},
    {"InterlockedCompareStore", "-2, 1u", "", 0xFFFFFFFEu, 1, 1},
};

// Picks the declaration of Dest, the form of the call and the kind of resource the test creates.
enum class AtomicTarget
{
    RawBuffer,
    StructuredBuffer,
    Texture,
    GroupShared,
};

struct AtomicDestination
{
    // Label for failure messages only. The shader text is built from the two fields below.
    const char* name;
    AtomicTarget target;
    // Chooses int or uint in the shader, the texture's format and the column of expected results.
    bool isSigned;
};

// The raw buffer appears once, as unsigned, because its declaration has no element type to make
// signed.
const AtomicDestination kAtomicDestinations[] = {
    {"RWByteAddressBuffer", AtomicTarget::RawBuffer, false},
    {"RWStructuredBuffer<uint>", AtomicTarget::StructuredBuffer, false},
    {"RWStructuredBuffer<int>", AtomicTarget::StructuredBuffer, true},
    {"RWTexture2D<uint>", AtomicTarget::Texture, false},
    {"RWTexture2D<int>", AtomicTarget::Texture, true},
    {"groupshared uint", AtomicTarget::GroupShared, false},
    {"groupshared int", AtomicTarget::GroupShared, true},
};

// A compute shader applying every case to its own element of `Dest`, the
// original values going to `Originals`.
std::string AtomicEffect(const AtomicDestination& destination)
{
    const size_t count = std::size(kAtomicCases);
    const char* type = destination.isSigned ? "int" : "uint";
    std::string text;
    switch (destination.target)
    {
    case AtomicTarget::RawBuffer:
        text += "RWByteAddressBuffer Dest;\n";
        break;
    case AtomicTarget::StructuredBuffer:
        text += std::string("RWStructuredBuffer<") + type + "> Dest;\n";
        break;
    case AtomicTarget::Texture:
        text += std::string("RWTexture2D<") + type + "> Dest;\n";
        break;
    case AtomicTarget::GroupShared:
        // Group shared memory can't be filled or read from the CPU, so a structured buffer carries
        // the values in and out.
        text += std::string("RWStructuredBuffer<") + type + "> Dest;\n";
        text += std::string("groupshared ") + type + " Shared[" + std::to_string(count) + "];\n";
        break;
    }
    // Originals is uint for signed cases too; the shader stores through asuint, which keeps the
    // bits. One thread in one group means the copies around the operations need no barrier.
    text += "RWStructuredBuffer<uint> Originals;\n[numthreads(1, 1, 1)]\nvoid CS(uint3 id : SV_DispatchThreadID)\n{\n";
    // Has to come before the operations, as Shared holds nothing defined until it is written.
    if (destination.target == AtomicTarget::GroupShared)
        text += "    for (uint k = 0; k < " + std::to_string(count) + "; ++k) Shared[k] = Dest[k];\n";
    for (size_t i = 0; i < count; ++i)
    {
        const AtomicCase& c = kAtomicCases[i];
        const std::string index = std::to_string(i);
        // An empty type selects the form of the call without an out argument, and then nothing is
        // written to Originals.
        const bool original = c.original[0] != '\0';
        std::string call;
        switch (destination.target)
        {
        case AtomicTarget::RawBuffer:
            // Raw buffers have the operations as methods and take a byte offset, so case 3 works
            // at 12.
            call = std::string("Dest.") + c.operation + "(" + std::to_string(i * 4) + ", ";
            break;
        case AtomicTarget::StructuredBuffer:
            call = std::string(c.operation) + "(Dest[" + index + "], ";
            break;
        case AtomicTarget::Texture:
            // The cases lie along row 0, one texel each.
            call = std::string(c.operation) + "(Dest[uint2(" + index + ", 0)], ";
            break;
        case AtomicTarget::GroupShared:
            call = std::string(c.operation) + "(Shared[" + index + "], ";
            break;
        }
        call += c.arguments;
        call += original ? ", o);" : ");";
        // The braces give each case a scope of its own, so o can be declared again with another
        // type. Case 0 on RWStructuredBuffer<uint> becomes: { uint o = 0; InterlockedAdd(Dest[0],
        // 1, o); Originals[0] = asuint(o); }
        text += "    { ";
        if (original)
            text += std::string(c.original) + " o = 0; ";
        text += call;
        if (original)
            text += " Originals[" + index + "] = asuint(o);";
        text += " }\n";
    }
    // Copies the results out after the last operation; without it Dest would still hold the
    // initial values.
    if (destination.target == AtomicTarget::GroupShared)
        text += "    for (uint k = 0; k < " + std::to_string(count) + "; ++k) Dest[k] = Shared[k];\n";
    text += "}\ntechnique11 Atomics { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    return text;
}

// Runs the whole case table once per destination, with a newly compiled effect and new buffers, so
// no destination sees another's results.
TEST_F(EffectGLTest, AtomicsConvertTheirValuesToTheDestinationType)
{
    const uint32_t count = static_cast<uint32_t>(std::size(kAtomicCases));
    std::vector<uint32_t> initial;
    for (const AtomicCase& c : kAtomicCases)
        initial.push_back(c.initial);
    // A filler that no case has as its initial value, so a write to an element of Originals that
    // should be left alone shows up.
    const uint32_t kUntouched = 0xA5A5A5A5u;
    const std::vector<uint32_t> untouched(count, kUntouched);

    for (const AtomicDestination& destination : kAtomicDestinations)
    {
        SCOPED_TRACE(destination.name);
        const std::string text = AtomicEffect(destination);
        EffectRuntime runtime;
        // The shader is generated, so a compile failure also prints its text.
        ASSERT_TRUE(Load(text.c_str(), runtime)) << text;

        Core::Ref<Buffer> originals = MakeBuffer(BindFlag::UnorderedAccess, untouched.data(), count * 4, Usage::Default,
                                                 ResourceMisc::BufferStructured, 4);
        Core::Ref<UnorderedAccessView> originalsView = BufferUav(originals.Get(), count, 0);
        Core::Ref<Resource> dest;
        Core::Ref<UnorderedAccessView> destView;
        if (destination.target == AtomicTarget::Texture)
        {
            Texture2DDesc desc;
            desc.width = count;
            desc.height = 1;
            // The texture's format must agree in sign with the element type declared in the
            // shader.
            desc.format = destination.isSigned ? Format::R32_Sint : Format::R32_Uint;
            desc.bindFlags = BindFlag::UnorderedAccess;
            // One row of count texels at 4 bytes each. The slice pitch has no use in a 2D texture
            // and is 0.
            const SubresourceData data{initial.data(), count * 4, 0};
            Core::Ref<Texture2D> texture;
            ASSERT_EQ(m_device->CreateTexture2D(desc, &data, &texture), kOk);
            destView = MakeUav(texture.Get());
            dest = texture;
        }
        else if (destination.target == AtomicTarget::RawBuffer)
        {
            Core::Ref<Buffer> buffer = MakeBuffer(BindFlag::UnorderedAccess, initial.data(), count * 4, Usage::Default,
                                                  ResourceMisc::BufferAllowRawViews);
            destView = BufferUav(buffer.Get(), count, BufferUavFlag::Raw, Format::R32_Typeless);
            dest = buffer;
        }
        else
        {
            // Serves both the structured and the group shared destinations, since the latter also
            // declares Dest as a structured buffer.
            Core::Ref<Buffer> buffer = MakeBuffer(BindFlag::UnorderedAccess, initial.data(), count * 4, Usage::Default,
                                                  ResourceMisc::BufferStructured, 4);
            destView = BufferUav(buffer.Get(), count, 0);
            dest = buffer;
        }
        ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Dest"), destView.Get()));
        ASSERT_TRUE(runtime.SetUnorderedAccessView(Variable(runtime, "Originals"), originalsView.Get()));
        ASSERT_TRUE(runtime.ApplyPass(m_context, 0, 0));
        m_context->Dispatch(1, 1, 1);

        // Textures and buffers have different read back helpers. With a single row of 4 byte
        // texels both give the same layout, one word per case, and the size is asserted below.
        const std::vector<uint8_t> destBytes =
            destination.target == AtomicTarget::Texture
                ? ReadSubresource(m_device, m_context, dest.Get(), 0)
                : ReadBuffer(m_device, m_context, static_cast<Buffer*>(dest.Get()));
        const std::vector<uint8_t> originalBytes = ReadBuffer(m_device, m_context, originals.Get());
        ASSERT_EQ(destBytes.size(), size_t(count) * 4);
        ASSERT_EQ(originalBytes.size(), size_t(count) * 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            const AtomicCase& c = kAtomicCases[i];
            SCOPED_TRACE(std::string(c.operation) + "(" + c.arguments + ") original " + (c.original[0] ? c.original : "none"));
            uint32_t value = 0;
            uint32_t original = 0;
            std::memcpy(&value, destBytes.data() + size_t(i) * 4, 4);
            std::memcpy(&original, originalBytes.data() + size_t(i) * 4, 4);
            // Compared as raw bits, so a signed -1 is expected as 0xFFFFFFFF.
            EXPECT_EQ(value, destination.isSigned ? c.signedResult : c.unsignedResult);
            // Exactly one operation touches an element, so the original value is the initial one,
            // even for a comparison that fails. Cases without an original must leave the filler in
            // place.
            EXPECT_EQ(original, c.original[0] ? c.initial : kUntouched);
        }
    }
}

} // namespace
} // namespace Halvenmark::Platform::Effects
