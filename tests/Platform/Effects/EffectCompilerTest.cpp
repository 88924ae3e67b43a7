/*
 * Compiles small effect texts and compares the results with the layout rules of HLSL and with the
 * layer's slot table. Many tests look at both sides of a compile: the description parsed from the
 * text, and the SPIR-V module, which is validated, reflected or disassembled. FindBinding and
 * ShaderOf lead from a name to an entry through lists that share an index. Other tests cover error
 * positions, macros, the number of HLSL compiles and compiling on several threads. No compiled
 * effect is shared between tests.
 */
#include "Platform/Effects/EffectCompiler.h"
#include "Platform/Effects/HlslCompiler.h"

#include "Platform/Effects/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace Halvenmark::Platform::Effects {
namespace {

using Gpu::BindingKind;
using Testing::CompileText;

// Name i belongs to binding i, so the index found in one list is used in the other. The match is
// exact, and null means no such name. The pointer leads into the shader, so it is good only while
// the effect that owns it lives unchanged.
const Gpu::ShaderBinding* FindBinding(const CompiledShader& shader, const std::string& name)
{
    for (size_t i = 0; i < shader.bindingNames.size(); ++i)
        if (shader.bindingNames[i] == name)
            return &shader.module.bindings[i];
    return nullptr;
}

// Looks the entry point up in the description and returns the compiled shader at the same index.
// An unknown name records a failure in the running test and gives back an empty shader, so callers
// need no null check.
const CompiledShader& ShaderOf(const CompiledEffect& effect, const std::string& entry)
{
    for (size_t i = 0; i < effect.description.shaders.size(); ++i)
        if (effect.description.shaders[i].entryPoint == entry)
            return effect.shaders[i];
    // Static because a reference to it is returned, which must stay valid after the call.
    static CompiledShader none;
    ADD_FAILURE() << "no shader " << entry;
    return none;
}

// Every resource kind the engine's effects use, read in one pixel and one
// compute shader.
const char* const kEveryResource = R"(
Texture2D T2D;
Texture2DMS<float4, 4> TMS;
Texture3D T3D;
Texture2DArray TArray;
TextureCube TCube;
TextureCubeArray TCubeArray;
StructuredBuffer<float4> Structured;
ByteAddressBuffer Raw;
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; };
SamplerState Point { Filter = MIN_MAG_MIP_POINT; };
RWStructuredBuffer<float4> RWStructured;
AppendStructuredBuffer<uint> Appended;
ConsumeStructuredBuffer<uint> Consumed;
RWByteAddressBuffer RWRaw;
RWTexture2D<float4> RW2D;
RWTexture3D<uint> RW3D : register(u7);
RWTexture2DArray<float2> RWArray <string Format = "R16G16_FLOAT";>;

float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float4 c = T2D.Sample(Linear, uv) + TMS.Load(int2(0, 0), 1) + T3D.Sample(Point, uv.xyy);
    c += TArray.Sample(Linear, float3(uv, 1)) + TCube.Sample(Point, uv.xyx) + TCubeArray.Sample(Point, float4(uv.xyx, 0));
    return c + Structured[0] + asfloat(Raw.Load(0));
}

[numthreads(1, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    RWStructured[id.x] = float4(1, 2, 3, 4);
    Appended.Append(Consumed.Consume());
    RWRaw.Store(0, 5);
    RW2D[id.xy] = float4(6, 7, 8, 9);
    RW3D[id] = 10;
    RWArray[id] = float2(11, 12);
}

technique11 Draw { pass P0 { SetPixelShader(CompileShader(ps_5_0, PS())); } }
technique11 Compute { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST(EffectCompilerTest, EveryResourceKindGetsItsOwnBindingFromTheSlotTable)
{
    CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(CompileText(kEveryResource, effect, errors)) << errors;
    ASSERT_EQ(effect.shaders.size(), 2u);

    // What one row asks of a binding: its register slot, the slot of the sampler a texture is used
    // with, and the DXGI format number of a storage image. The format is 0 for anything that is
    // not a storage image.
    struct Expected
    {
        const char* entry;
        const char* name;
        BindingKind kind;
        uint32_t slot;
        uint32_t samplerSlot;
        uint32_t imageFormat;
    };
    const uint32_t none = Gpu::kNoSlot;
    // Slots follow the order of declaration within each register kind: the six textures and two
    // buffers take 0 to 7, and the samplers Linear and Point take 0 and 1. T3D is sampled with
    // Point, hence sampler slot 1, while TMS is only loaded and has none. RW3D claims u7 for
    // itself, so RWArray comes after RW2D at 5. Append and consume buffers have a second binding
    // for their counter, with the same slot and "@count" added to the name.
    const Expected expected[] = {
        {"PS", "T2D", BindingKind::Texture, 0, 0, 0},
        {"PS", "TMS", BindingKind::Texture, 1, none, 0},
        {"PS", "T3D", BindingKind::Texture, 2, 1, 0},
        {"PS", "TArray", BindingKind::Texture, 3, 0, 0},
        {"PS", "TCube", BindingKind::Texture, 4, 1, 0},
        {"PS", "TCubeArray", BindingKind::Texture, 5, 1, 0},
        {"PS", "Structured", BindingKind::Buffer, 6, none, 0},
        {"PS", "Raw", BindingKind::Buffer, 7, none, 0},
        {"CS", "RWStructured", BindingKind::BufferUav, 0, none, 0},
        {"CS", "Appended", BindingKind::BufferUav, 1, none, 0},
        {"CS", "Appended@count", BindingKind::UavCounter, 1, none, 0},
        {"CS", "Consumed", BindingKind::BufferUav, 2, none, 0},
        {"CS", "Consumed@count", BindingKind::UavCounter, 2, none, 0},
        {"CS", "RWRaw", BindingKind::BufferUav, 3, none, 0},
        {"CS", "RW2D", BindingKind::ImageUav, 4, none, 2},     // R32G32B32A32_FLOAT
        {"CS", "RW3D", BindingKind::ImageUav, 7, none, 42},    // R32_UINT, explicit register
        {"CS", "RWArray", BindingKind::ImageUav, 5, none, 34}, // R16G16_FLOAT from its annotation
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.name);
        const CompiledShader& shader = ShaderOf(effect, e.entry);
        const Gpu::ShaderBinding* binding = FindBinding(shader, e.name);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->kind, e.kind);
        EXPECT_EQ(binding->slot, e.slot);
        EXPECT_EQ(binding->samplerSlot, e.samplerSlot);
        EXPECT_EQ(binding->imageFormat, e.imageFormat);
        // Read-only buffers, writable buffers and counters share one range of the slot table, so
        // all three are looked up as Buffer. The other kinds are looked up as themselves.
        const Gpu::BindingKind space = e.kind == BindingKind::BufferUav || e.kind == BindingKind::UavCounter
                                           ? BindingKind::Buffer : e.kind;
        const uint32_t base = Gpu::SlotTable::Base(shader.module.stage, space);
        // The binding number must lie from base up to, but not including, base plus capacity;
        // outside that it would leave the range reserved for its kind and stage.
        EXPECT_GE(binding->binding, base);
        EXPECT_LT(binding->binding, base + Gpu::SlotTable::Capacity(space));
    }
    // Bindings of one namespace never collide within a stage, and the
    // reflection library reads back the bindings the table states.
    for (const CompiledShader& shader : effect.shaders)
    {
        std::string messages;
        EXPECT_TRUE(Testing::Validate(shader.module.spirv, messages)) << messages;
        const Testing::Reflection reflection = Testing::Reflect(shader.module.spirv);
        ASSERT_TRUE(reflection.ok);
        for (size_t i = 0; i < shader.bindingNames.size(); ++i)
        {
            SCOPED_TRACE(shader.bindingNames[i]);
            auto found = reflection.bindings.find(shader.bindingNames[i]);
            ASSERT_NE(found, reflection.bindings.end());
            EXPECT_EQ(found->second, shader.module.bindings[i].binding);
            // Comparing each binding with the earlier ones covers every pair once. Pairs of
            // different kinds are skipped unless both are storage buffers: Appended and
            // Appended@count both have slot 1, yet their binding numbers must differ.
            for (size_t j = 0; j < i; ++j)
            {
                const auto& a = shader.module.bindings[i];
                const auto& b = shader.module.bindings[j];
                const bool storageA = a.kind == BindingKind::Buffer || a.kind == BindingKind::BufferUav || a.kind == BindingKind::UavCounter;
                const bool storageB = b.kind == BindingKind::Buffer || b.kind == BindingKind::BufferUav || b.kind == BindingKind::UavCounter;
                if (a.kind == b.kind || (storageA && storageB))
                {
                    EXPECT_NE(a.binding, b.binding) << shader.bindingNames[j];
                }
            }
        }
    }
    // Nothing of the HLSL extensions reaches the driver.
    for (const CompiledShader& shader : effect.shaders)
        EXPECT_EQ(Testing::Disassemble(shader.module.spirv).find("GOOGLE"), std::string::npos);
}

TEST(EffectCompilerTest, ConstantBuffersTakeFxcOffsets)
{
    // glslang alone puts b at 112 (after the array it stops following the
    // register rules); fxc puts it in the tail of a's last register.
    const char* text = R"(
cbuffer Params
{
    float4x4 World;     // 0
    float a[2];         // 64, 80
    float b;            // 84
    float3 c;           // 96: would straddle 88..100
    float2 d;           // 112
    float2x3 m;         // 128: three registers of two
    float e;            // 168
    struct { float3 p; float q; } s[2]; // 176, 192
    float f;            // 208: the array of records ends there
};
float4 PS() : SV_Target { return World[0] + a[1] + b + c.x + d.y + m[1][2] + e + s[1].q + f; }
technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";
    CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(CompileText(text, effect, errors)) << errors;
    // Registers are 16 bytes and a vector may not cross from one into the next. The element a[1]
    // ends at 84, so b fits there; c needs 12 bytes, and from 88 it would pass 96, so it starts at
    // 96. The last register of m starts at 160 and holds two floats, which leaves e at 168. The
    // array s needs a fresh register, so it moves from 172 to 176; its second record fills 192 to
    // 208, where f follows.
    const std::vector<uint32_t> expected = {0, 64, 84, 96, 112, 128, 168, 176, 208};
    std::vector<uint32_t> parsed;
    for (const Variable& v : effect.description.variables)
        parsed.push_back(v.offset);
    EXPECT_EQ(parsed, expected);
    const int buffer = effect.FindConstantBuffer("Params");
    ASSERT_GE(buffer, 0);
    // The last member, f, ends at 212, and the size is rounded up to whole registers: 224.
    EXPECT_EQ(effect.description.constantBuffers[static_cast<size_t>(buffer)].size, 224u);
    const Testing::Reflection reflection = Testing::Reflect(effect.shaders[0].module.spirv);
    // The same list is held against the module. If the two sides differed, a value stored at the
    // parsed offset would not be where the shader reads it.
    EXPECT_EQ(reflection.offsets.at("Params"), expected);
}

TEST(EffectCompilerTest, GlobalsLayOutAsTheCompilerSeesThem)
{
    // A const global is a constant, not a parameter; the rest keep their
    // places in "$Globals" on both sides.
    const char* text = R"(
float a = 1;
const float Folded = 2;
bool flag;
float3 v;
double d;
float4 PS() : SV_Target { return a + Folded + flag + v.x + (float)d; }
technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";
    CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(CompileText(text, effect, errors)) << errors;
    // -1 is the answer for a name that is no variable.
    EXPECT_EQ(effect.FindVariable("Folded"), -1);
    std::vector<uint32_t> offsets;
    for (const Variable& v : effect.description.variables)
        offsets.push_back(v.offset);
    // The float a is at 0 and flag at 4, since a bool takes four bytes here and Folded takes no
    // room. From 8, v would run to 20 and cross a register, so it starts at 16 and ends at 28. The
    // double needs a multiple of eight, hence 32.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 4, 16, 32}));
    // Reflection lists the block of loose globals under the name "$Global".
    EXPECT_EQ(Testing::Reflect(effect.shaders[0].module.spirv).offsets.at("$Global"), offsets);
}

TEST(EffectCompilerTest, StructuredBuffersArePackedTightly)
{
    const char* text = R"(
struct Record { float3 a; float3 b; float2 c; };
struct Pair { float3 a; float3 b; };
RWStructuredBuffer<Record> Records;
RWStructuredBuffer<Pair> Pairs;
RWStructuredBuffer<float3> Points;
[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID)
{
    Record r; r.a = 1; r.b = 2; r.c = 3; Records[id.x] = r;
    Pair p; p.a = 4; p.b = 5; Pairs[id.x] = p;
    Points[id.x] = 6;
}
technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";
    CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(CompileText(text, effect, errors)) << errors;
    const Testing::Reflection reflection = Testing::Reflect(effect.shaders[0].module.spirv);
    // Record has 3 + 3 + 2 floats, which makes 32 bytes, with b at 12 and c at 24. Aligning each
    // float3 to 16 bytes would push b to 16 and widen Points from 12 to 16 bytes per element, so
    // elements after the first would be read from the wrong place.
    EXPECT_EQ(reflection.elementStrides.at("Records"), 32u);
    EXPECT_EQ(reflection.elementOffsets.at("Records"), (std::vector<uint32_t>{0, 12, 24}));
    EXPECT_EQ(reflection.elementStrides.at("Pairs"), 24u);
    EXPECT_EQ(reflection.elementOffsets.at("Pairs"), (std::vector<uint32_t>{0, 12}));
    EXPECT_EQ(reflection.elementStrides.at("Points"), 12u);
    // The packed layout must also pass validation, not only reflect with the right numbers.
    std::string messages;
    EXPECT_TRUE(Testing::Validate(effect.shaders[0].module.spirv, messages)) << messages;
}

TEST(EffectCompilerTest, VertexInputsCarrySemanticIndexes)
{
    const char* text = R"(
struct VSIn { float3 pos : POSITION; float2 uv0 : TEXCOORD0; float4 extra : TEXCOORD3; float4 rows[2] : TEXCOORD5; uint id : SV_VertexID; };
float4 VS(VSIn i) : SV_Position { return float4(i.pos, 1) + i.uv0.xyxy + i.extra + i.rows[1] + i.id; }
technique11 T { pass { SetVertexShader(CompileShader(vs_5_0, VS())); } }
)";
    CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(CompileText(text, effect, errors)) << errors;
    const std::vector<Gpu::ShaderInput> inputs = effect.PassInputSignature(0, 0);
    // The optimizer drops rows[0], which the shader never reads; rows[1]
    // keeps its own semantic index.
    std::vector<std::string> seen;
    for (const Gpu::ShaderInput& in : inputs)
        seen.push_back(in.semanticName + std::to_string(in.semanticIndex));
    // The array rows covers TEXCOORD5 and TEXCOORD6, so the element that is left carries index 6.
    // SV_VertexID is read by the shader but is not in the list, as it comes from the system and
    // not from vertex data.
    EXPECT_EQ(seen, (std::vector<std::string>{"POSITION0", "TEXCOORD0", "TEXCOORD3", "TEXCOORD6"}));
    std::vector<uint32_t> locations;
    for (const Gpu::ShaderInput& in : inputs)
        locations.push_back(in.location);
    // Sorted order plus no equal neighbours means that the locations rise strictly, so no two
    // inputs share one. Gaps are allowed.
    EXPECT_TRUE(std::is_sorted(locations.begin(), locations.end()));
    EXPECT_EQ(std::adjacent_find(locations.begin(), locations.end()), locations.end());
}

TEST(EffectCompilerTest, ATextureSampledWithTwoSamplersIsRefusedClearly)
{
    const char* text = R"(
Texture2D Colour;
SamplerState A;
SamplerState B;
float4 PS(float2 uv : TEXCOORD0) : SV_Target { return Colour.Sample(A, uv) + Colour.Sample(B, uv); }
technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";
    CompiledEffect effect;
    std::string errors;
    // A texture binding has a single sampler slot, so a second sampler for the same texture has no
    // place to go. The compile must fail and name the texture and both samplers.
    EXPECT_FALSE(CompileText(text, effect, errors));
    EXPECT_NE(errors.find("texture 'Colour' is sampled with both 'A' and 'B'"), std::string::npos) << errors;
    EXPECT_NE(errors.find("test.fx(6)"), std::string::npos) << errors;
}

TEST(EffectCompilerTest, CompileErrorsNameTheOriginalFileAndLine)
{
    MemoryIncludeSource files;
    files.Add("common.fxh", "#pragma once\nfloat Helper(float x)\n{\n    return x * undefinedName;\n}\n");
    const char* text = "#include \"common.fxh\"\n#include \"common.fxh\"\n\n"
                       "float4 PS() : SV_Target { return Helper(1); }\n"
                       "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    CompiledEffect effect;
    std::string errors;
    EXPECT_FALSE(CompileText(text, effect, errors, &files, "main.fx"));
    EXPECT_NE(errors.find("common.fxh(4): error:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("undefinedName"), std::string::npos) << errors;

    const char* mainError = "\n\nfloat4 PS() : SV_Target { return missing; }\n"
                            "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    EXPECT_FALSE(CompileText(mainError, effect, errors, &files, "main.fx"));
    EXPECT_NE(errors.find("main.fx(3): error:"), std::string::npos) << errors;
}

// Atomic calls whose value differs in signedness from the destination come
// out valid; calls that already match gain no conversion. (What they compute
// on the GPU is tested with the effect runtime.)
TEST(EffectCompilerTest, AtomicValuesTakeTheDestinationTypeOnlyWhereTheyDiffer)
{
    struct Case
    {
        const char* statement;
        bool converts;
    };
    // A byte address buffer holds unsigned values, so signed literals, int expressions and int
    // outputs need a conversion there. One signed operand is enough: in the fourth case 5 is
    // signed although 9u is not. The last two cases go to typed resources: -1 already matches the
    // int element, and 3u the uint texel.
    const Case cases[] = {
        {"uint o; Raw.InterlockedAdd(0, 1, o);", true},
        {"Raw.InterlockedMin(4, int(id.x) - 1);", true},
        {"int o; Raw.InterlockedCompareExchange(0, -2, -7, o);", true},
        {"uint o; Raw.InterlockedCompareExchange(0, 5, 9u, o);", true},
        {"uint o; Raw.InterlockedAdd(0, 1u, o);", false},
        {"uint o; Raw.InterlockedCompareExchange(0, 5u, 9u, o);", false},
        {"int o; InterlockedMax(Signed[0], -1, o);", false},
        {"uint o; InterlockedOr(Unsigned[id.xy], 3u, o);", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        const std::string text = std::string("RWByteAddressBuffer Raw;\nRWStructuredBuffer<int> Signed;\n"
                                             "RWTexture2D<uint> Unsigned;\nRWStructuredBuffer<uint> Out;\n"
                                             "[numthreads(1, 1, 1)]\nvoid CS(uint3 id : SV_DispatchThreadID)\n{\n    ") +
                                 c.statement + " Out[0] = 1;\n}\n" +
                                 "technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
        CompiledEffect effect;
        std::string errors;
        ASSERT_TRUE(CompileText(text, effect, errors)) << errors;
        const std::vector<uint32_t>& spirv = ShaderOf(effect, "CS").module.spirv;
        std::string messages;
        EXPECT_TRUE(Testing::Validate(spirv, messages)) << messages;
        // OpBitcast reinterprets the bits of a value as another type. The search covers the whole
        // module, so the code around the statement must bring in no such conversion of its own.
        const bool bitcast = Testing::Disassemble(spirv).find("OpBitcast") != std::string::npos;
        EXPECT_EQ(bitcast, c.converts);
    }
}

// A compare-store is compiled as a compare-exchange; the rewritten text keeps
// its lines, so later errors still name the right one.
TEST(EffectCompilerTest, CompareStoreIsCompiledAndKeepsLineNumbers)
{
    const char* text = "RWByteAddressBuffer Raw;\nRWStructuredBuffer<int> Signed;\n[numthreads(1, 1, 1)]\n"
                       "void CS()\n{\n    Raw.InterlockedCompareStore(0, 1, 2); InterlockedCompareStore(Signed[0],\n"
                       "        -1, 3);\n    Raw.Store(4, %s);\n}\n"
                       "technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    char good[512];
    std::snprintf(good, sizeof(good), text, "5");
    CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(CompileText(good, effect, errors)) << errors;
    const std::string listing = Testing::Disassemble(ShaderOf(effect, "CS").module.spirv);
    // Two are expected, one for the method of the byte address buffer and one for the free
    // function on Signed[0]. Each search starts one character after the last hit.
    size_t exchanges = 0;
    for (size_t at = listing.find("OpAtomicCompareExchange"); at != std::string::npos;
         at = listing.find("OpAtomicCompareExchange", at + 1))
        ++exchanges;
    EXPECT_EQ(exchanges, 2u) << listing;

    char bad[512];
    std::snprintf(bad, sizeof(bad), text, "missing");
    EXPECT_FALSE(CompileText(bad, effect, errors));
    EXPECT_NE(errors.find("test.fx(8): error:"), std::string::npos) << errors;
}

TEST(EffectCompilerTest, TheLayerDefinesItsMacrosAfterTheCallers)
{
    EffectCompileOptions options;
    options.macros = {{"MINE", "3"}};
    options.multisampleCount = 4;
    std::vector<Macro> macros = EffectCompiler::BuildMacros(options);
    // One macro from the caller and three from the layer, in a fixed order that the indexes below
    // depend on.
    ASSERT_EQ(macros.size(), 4u);
    EXPECT_EQ(macros[0].name, "MINE");
    EXPECT_EQ(macros[1].name, "CS50_ENABLED");
    EXPECT_EQ(macros[2].name + "=" + macros[2].definition, "WARPSIZE=64");
    EXPECT_EQ(macros[3].name + "=" + macros[3].definition, "NUM_MSAA_SAMPLES=4");
    options.computeShaders50 = false;
    options.multisampleCount = 0;
    macros = EffectCompiler::BuildMacros(options);
    // With compute shaders off, CS50_ENABLED is left out and the sample count moves up to index 2.
    // A count of 0 is defined as 1, so shader code can always divide by it or use it as a loop
    // limit.
    ASSERT_EQ(macros.size(), 3u);
    EXPECT_EQ(macros[2].definition, "1");

    // The macros reach the HLSL: a compute shader only under CS50_ENABLED.
    const char* text = R"(
#if defined(CS50_ENABLED) && WARPSIZE == 64 && NUM_MSAA_SAMPLES == 1
RWByteAddressBuffer Out;
[numthreads(WARPSIZE, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { Out.Store(id.x * 4, id.x); }
technique11 T { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
#endif
)";
    CompiledEffect effect;
    std::string errors;
    ASSERT_TRUE(CompileText(text, effect, errors)) << errors;
    // If one of the macros were missing or had another value, the condition would remove the whole
    // text and no technique would be left to count.
    EXPECT_EQ(effect.description.techniques.size(), 1u);
}

TEST(EffectCompilerTest, EachEntryPointCompilesOnceForAllItsPasses)
{
    const char* text = R"(
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
float4 PS() : SV_Target { return 1; }
technique11 A { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
                pass P1 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(NULL); } }
technique11 B { pass { SetVertexShader(CompileShader(vs_4_0, VS())); } }
)";
    CompiledEffect effect;
    std::string errors;
    // The counter is read before and after, since compiles by earlier tests are already in it.
    const uint64_t before = HlslCompiler::GetCompileCount();
    ASSERT_TRUE(CompileText(text, effect, errors)) << errors;
    // The text asks for a shader four times but has two entry points. The vs_4_0 request in
    // technique B shares the compile of the vs_5_0 ones, so the profile does not lead to a further
    // compile.
    EXPECT_EQ(HlslCompiler::GetCompileCount() - before, 2u);
    EXPECT_EQ(effect.shaders.size(), 2u);
    // Both passes lead to the same shader object, not to equal copies.
    EXPECT_EQ(effect.PassShader(0, 0, StageKind::Vertex), effect.PassShader(1, 0, StageKind::Vertex));
    EXPECT_EQ(effect.PassShader(0, 1, StageKind::Pixel), nullptr);
    // Setting a stage to NULL is recorded as set with no shader behind it. A null PassShader alone
    // could not tell this from a pass that never mentions the stage.
    EXPECT_TRUE(effect.description.techniques[0].passes[1].stageSet[static_cast<int>(StageKind::Pixel)]);
    // Technique 0 has only passes 0 and 1; an index past the end is answered with null.
    EXPECT_EQ(effect.PassShader(0, 2, StageKind::Vertex), nullptr);
}

// Variant compilation runs on worker threads: compiles at the same time
// must not share state.
TEST(EffectCompilerTest, CompilesOnSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    // Both vectors have their full size before any thread starts, and thread t writes only element
    // t. So nothing is moved while threads run, and no lock is needed.
    std::vector<std::string> errors(kThreads);
    std::vector<size_t> shaders(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &errors, &shaders] {
            // The effect belongs to the thread; only its shader count and the error text leave it.
            // A failed compile keeps the count at 0, which the check after the join reports
            // together with the message. The index t is captured by value because the loop goes on
            // changing it.
            CompiledEffect effect;
            const std::string text = "#define VALUE " + std::to_string(t) + "\n" + kEveryResource;
            if (CompileText(text, effect, errors[static_cast<size_t>(t)]))
                shaders[static_cast<size_t>(t)] = effect.shaders.size();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(shaders[static_cast<size_t>(t)], 2u) << errors[static_cast<size_t>(t)];
    }
}


// A storage image of a format beyond the core set is valid SPIR-V only with
// the extended-formats capability, which the compiler itself never writes.
TEST(EffectCompilerTest, StorageImagesOfExtendedFormatsDeclareTheirCapability)
{
    struct Case
    {
        const char* declaration;
        bool extended;
    };
    // SPIR-V's core storage formats include the four-channel 16-bit and 32-bit floats, but not
    // R16_FLOAT or R11G11B10_FLOAT. Without an annotation a float4 image becomes
    // R32G32B32A32_FLOAT, as RW2D does in the binding test, so the last case needs no capability
    // either.
    const Case cases[] = {
        {"RWTexture3D<float> Out <string Format = \"R16_FLOAT\";>;", true},
        {"RWTexture3D<float4> Out <string Format = \"R11G11B10_FLOAT\";>;", true},
        {"RWTexture3D<float4> Out <string Format = \"R16G16B16A16_FLOAT\";>;", false},
        {"RWTexture3D<float4> Out;", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.declaration);
        const std::string text = std::string(c.declaration) +
                                 "\n[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { Out[id] = 0.5; }\n"
                                 "technique11 Compute { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
        CompiledEffect effect;
        std::string errors;
        ASSERT_TRUE(CompileText(text.c_str(), effect, errors)) << errors;
        const CompiledShader& shader = ShaderOf(effect, "CS");
        const std::string listing = Testing::Disassemble(shader.module.spirv);
        // Checks both directions: the capability must be present for the extended formats and
        // absent for the core ones, so declaring it everywhere would fail too.
        EXPECT_EQ(listing.find("OpCapability StorageImageExtendedFormats") != std::string::npos, c.extended);
        std::string messages;
        EXPECT_TRUE(Testing::Validate(shader.module.spirv, messages)) << messages;
    }
}

} // namespace
} // namespace Halvenmark::Platform::Effects
