/*
 * Runs small effect sources held in strings through the preprocessor and then the parser, and
 * checks the resulting description, the HLSL left for the compiler and the error text. Three tests
 * parse the same large fixture and look at different parts of the result: variables and buffer
 * layout, state blocks, and techniques with their passes. The last test feeds short sources that
 * must be refused and matches part of each message. Many expected offsets, indices and line
 * numbers follow from the order and line breaks of the fixture, so an edit there can shift
 * expectations in several tests.
 */
#include "Platform/Effects/EffectParser.h"

#include "Platform/Effects/CompiledEffect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Halvenmark::Platform::Effects {
namespace {

// Returns false if either stage fails, and the parser does not run after a preprocessing failure.
// Both stages write to the same errors string, so a caller cannot tell from the result which one
// refused the text. The name effect.fx given here is the one the refusal test expects at the start
// of located messages.
bool ParseText(const std::string& text, ParsedEffect& out, std::string& errors)
{
    MemoryIncludeSource none;
    Preprocessor preprocessor;
    PreprocessedSource source;
    if (!preprocessor.Run("effect.fx", text, {}, &none, source, errors))
        return false;
    return EffectParser::Parse(source, out, errors);
}

// Matches the name exactly, case included, and returns a reference into d, so d must outlive it. A
// missing name records a non-fatal failure and yields an empty static Variable, which gives the
// caller a valid reference to go on with.
const Variable& VariableNamed(const EffectDescription& d, const std::string& name)
{
    for (const Variable& v : d.variables)
        if (v.name == name)
            return v;
    static Variable none;
    ADD_FAILURE() << "no variable " << name;
    return none;
}

// Offsets are in bytes, not components: in a 16-byte float4, offset 8 is the third component and
// 12 the last that fits. Past the end the result is 0, so a check for a nonzero value fails
// instead of reading outside the vector.
float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Copying the bytes avoids reading a float through a byte pointer, which would break aliasing
    // and alignment rules.
    float f = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}

// Every construct the parser reads: variables with semantics, annotations and
// initial values, state blocks, and techniques with their passes.
const char* const kEveryConstructEffect = R"(
// Globals with semantics, annotations and initial values.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Colour : DiffuseColour < string UIName = "Colour"; float UIMin = -1.5; float3 Axis = float3(1, 2, 3); > = float4(0.25, 0.5, 0.75, 1);
static const int kCount = 3;
float Weights[kCount] = {1, 2, 3};
row_major float2x2 Rotation = float2x2(1, 2, 3, 4);
int Mode = -7;
bool Enabled = true;
cbuffer Lighting : register(b2) < int Group = 4; >
{
    float3 LightDir : LIGHTDIRECTION = float3(0, -1, 0);
    float Intensity = 2.5;
}
Texture2D Diffuse : DIFFUSEMAP < string ResourceName = "white.png"; >;
SamplerState Trilinear : register(s3) { Filter = ANISOTROPIC; AddressU = Wrap; AddressV = MIRROR; MaxAnisotropy = 8; BorderColor = float4(0, 0, 0, 1); };
SamplerComparisonState Shadow { Filter = COMPARISON_MIN_MAG_MIP_LINEAR; ComparisonFunc = LESS_EQUAL; };
BlendState Additive { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend[0] = ONE; BlendOp = ADD; RenderTargetWriteMask[0] = 0x0F; };
BlendState CurrentBlendState;
DepthStencilState DepthRead { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState Wire { FillMode = WIREFRAME; CullMode = NONE; DepthBias = -2; };
string Description = "kept out of the HLSL";

float4 VS(float3 p : POSITION) : SV_Position { return mul(float4(p, 1), WorldViewProj); }
float4 PS() : SV_Target { return Colour * Diffuse.Sample(Trilinear, float2(0, 0)); }
VertexShader SharedVS = CompileShader(vs_5_0, VS());

technique11 Render < string Category = "main"; int Order = 2; >
{
    pass Opaque < bool Debug = false; >
    {
        SetVertexShader(SharedVS);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(Additive, float4(0.5, 0.25, 0, 1), 0xFF);
        SetDepthStencilState(DepthRead, 3);
        SetRasterizerState(Wire);
    }
    pass Runtime
    {
        VertexShader = compile vs_4_0 VS();
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}
technique10 render { pass {} }
)";

TEST(EffectParserTest, ReadsVariablesWithSemanticsAnnotationsAndInitialValues)
{
    ParsedEffect parsed;
    std::string errors;
    ASSERT_TRUE(ParseText(kEveryConstructEffect, parsed, errors)) << errors;
    const EffectDescription& d = parsed.description;

    // Declaration order; statics are not effect variables.
    std::vector<std::string> names;
    for (const Variable& v : d.variables)
        names.push_back(v.name);
    // Members of a cbuffer appear in the same flat list as globals, at the place where the buffer
    // is declared. Textures, samplers, state objects, strings and shader variables count too;
    // kCount is the one declaration left out.
    EXPECT_EQ(names, (std::vector<std::string>{"WorldViewProj", "Colour", "Weights", "Rotation", "Mode", "Enabled",
                                               "LightDir", "Intensity", "Diffuse", "Trilinear", "Shadow", "Additive",
                                               "CurrentBlendState", "DepthRead", "Wire", "Description", "SharedVS"}));

    ASSERT_EQ(d.constantBuffers.size(), 2u);
    // Loose globals are gathered in $Globals, which takes index 0, so the first declared cbuffer
    // is index 1.
    EXPECT_EQ(d.constantBuffers[0].name, "$Globals");
    EXPECT_EQ(d.constantBuffers[1].name, "Lighting");
    EXPECT_EQ(d.constantBuffers[1].explicitRegister, 2);
    ASSERT_EQ(d.constantBuffers[1].annotations.size(), 1u);
    EXPECT_EQ(d.constantBuffers[1].annotations[0].values, std::vector<double>{4});

    const Variable& colour = VariableNamed(d, "Colour");
    EXPECT_EQ(colour.semantic, "DiffuseColour");
    // WorldViewProj fills bytes 0 to 63 with its four 16-byte registers, so Colour starts at 64.
    EXPECT_EQ(colour.offset, 64u);
    ASSERT_EQ(colour.annotations.size(), 3u);
    EXPECT_EQ(colour.annotations[0].text, "Colour");
    EXPECT_EQ(colour.annotations[1].values, std::vector<double>{-1.5});
    EXPECT_EQ(colour.annotations[2].values, (std::vector<double>{1, 2, 3}));
    // The size is asserted first because a wrong one would make the component check below
    // meaningless.
    ASSERT_EQ(colour.initialValue.size(), 16u);
    EXPECT_EQ(FloatAt(colour.initialValue, 8), 0.75f);

    // Arrays sit a register apart; row-major matrices fill rows.
    const Variable& weights = VariableNamed(d, "Weights");
    EXPECT_EQ(weights.type.elements, 3u);
    // Colour ends at 64 + 16 = 80. Each array element starts a new 16-byte register, so the third
    // weight lies at 2 * 16 = 32 within the initial value. The element count comes from the
    // constant kCount, so the parser has to evaluate it even though it is no variable.
    EXPECT_EQ(weights.offset, 80u);
    EXPECT_EQ(FloatAt(weights.initialValue, 32), 3.0f);
    const Variable& rotation = VariableNamed(d, "Rotation");
    EXPECT_TRUE(rotation.type.rowMajor);
    // The source lists 1, 2, 3, 4. With row-major storage the first row holds 1 and 2 at bytes 0
    // and 4, and the second row starts at byte 16 with 3. Column-major storage would swap the 2
    // and the 3.
    EXPECT_EQ(FloatAt(rotation.initialValue, 4), 2.0f);
    EXPECT_EQ(FloatAt(rotation.initialValue, 16), 3.0f);
    int32_t mode = 0;
    std::memcpy(&mode, VariableNamed(d, "Mode").initialValue.data(), 4);
    EXPECT_EQ(mode, -7);

    const Variable& light = VariableNamed(d, "LightDir");
    // This is the position in constantBuffers, not the register: Lighting is at index 1 but bound
    // to b2.
    EXPECT_EQ(light.constantBuffer, 1);
    EXPECT_EQ(light.semantic, "LIGHTDIRECTION");
    // The float3 before it uses 12 bytes, so this float fits in the last 4 of the same register
    // and the buffer stays at 16 bytes.
    EXPECT_EQ(VariableNamed(d, "Intensity").offset, 12u);
    EXPECT_EQ(d.constantBuffers[1].size, 16u);

    const Variable& diffuse = VariableNamed(d, "Diffuse");
    EXPECT_EQ(diffuse.type.object, ObjectKind::Texture2D);
    EXPECT_EQ(diffuse.semantic, "DIFFUSEMAP");
    // Objects such as textures live in no constant buffer, which -1 marks.
    EXPECT_EQ(diffuse.constantBuffer, -1);
    EXPECT_EQ(diffuse.annotations.at(0).text, "white.png");

    // The HLSL the compiler sees keeps declarations and code, not effect syntax.
    EXPECT_NE(parsed.hlsl.find("SamplerState Trilinear : register(s3)"), std::string::npos);
    // Each word stands for one kind of removed syntax. The text 0.25 occurs both in Colour's
    // initial value and in a pass's blend factor, so both have to go.
    for (const char* gone : {"technique", "BlendState", "UIName", "0.25", "ANISOTROPIC", "CompileShader", "kept out"})
        EXPECT_EQ(parsed.hlsl.find(gone), std::string::npos) << gone;
    EXPECT_NE(parsed.hlsl.find("static const int kCount = 3;"), std::string::npos);
    // Removed syntax must leave its line breaks behind, so that a line number in the HLSL still
    // means the same line of the effect.
    EXPECT_EQ(std::count(parsed.hlsl.begin(), parsed.hlsl.end(), '\n'),
              std::count(kEveryConstructEffect, kEveryConstructEffect + std::strlen(kEveryConstructEffect), '\n'));
}

TEST(EffectParserTest, ReadsStateBlocksAsDirect3DValues)
{
    ParsedEffect parsed;
    std::string errors;
    ASSERT_TRUE(ParseText(kEveryConstructEffect, parsed, errors)) << errors;
    const EffectDescription& d = parsed.description;
    struct Expected
    {
        const char* variable;
        const char* state;
        uint32_t index;
        double value;
    };
    // Names are resolved per state, and their case does not matter: Wrap and MIRROR both resolve.
    // Numbers keep their sign and base, so DepthBias stays -2 and 0x0F becomes 15.
    const Expected expected[] = {
        {"Trilinear", "Filter", 0, 0x55},     {"Trilinear", "AddressU", 0, 1}, {"Trilinear", "AddressV", 0, 2},
        {"Trilinear", "MaxAnisotropy", 0, 8}, {"Shadow", "Filter", 0, 0x95},   {"Shadow", "ComparisonFunc", 0, 4},
        {"Additive", "BlendEnable", 0, 1},    {"Additive", "SrcBlend", 0, 2},  {"Additive", "BlendOp", 0, 1},
        {"Additive", "RenderTargetWriteMask", 0, 15}, {"DepthRead", "DepthWriteMask", 0, 0},
        {"DepthRead", "DepthFunc", 0, 4},     {"Wire", "FillMode", 0, 2},      {"Wire", "CullMode", 0, 1},
        {"Wire", "DepthBias", 0, -2},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(std::string(e.variable) + "." + e.state);
        const Variable& v = VariableNamed(d, e.variable);
        EXPECT_TRUE(v.hasStateBlock);
        bool found = false;
        // An assignment without an index is stored under index 0, so SrcBlend and DestBlend[0] are
        // looked up alike.
        for (const StateAssignment& s : v.state)
            if (s.name == e.state && s.index == e.index)
            {
                found = true;
                // Stops the test before values[0] is read from an empty list.
                ASSERT_FALSE(s.values.empty());
                EXPECT_EQ(s.values[0], e.value);
            }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(VariableNamed(d, "Trilinear").explicitRegister, 3);
    // A state object declared without a block is still a variable that a pass can name, as the
    // Runtime pass does.
    EXPECT_FALSE(VariableNamed(d, "CurrentBlendState").hasStateBlock);
    const Variable& trilinear = VariableNamed(d, "Trilinear");
    // BorderColor is written last in the block, and assignments keep their source order; all four
    // components are stored.
    EXPECT_EQ(trilinear.state.back().values, (std::vector<double>{0, 0, 0, 1}));
}

TEST(EffectParserTest, ReadsTechniquesPassesAndTheirStates)
{
    ParsedEffect parsed;
    std::string errors;
    ASSERT_TRUE(ParseText(kEveryConstructEffect, parsed, errors)) << errors;
    const EffectDescription& d = parsed.description;
    ASSERT_EQ(d.techniques.size(), 2u);
    const Technique& render = d.techniques[0];
    EXPECT_EQ(render.name, "Render");
    ASSERT_EQ(render.annotations.size(), 2u);
    EXPECT_EQ(render.annotations[1].name, "Order");
    ASSERT_EQ(render.passes.size(), 2u);
    const Pass& opaque = render.passes[0];
    EXPECT_EQ(opaque.name, "Opaque");
    // Annotation booleans are stored as numbers, so false reads back as 0.
    EXPECT_EQ(opaque.annotations.at(0).values, std::vector<double>{0});
    // Three places compile a shader, but VS is used twice and shares one entry. SharedVS comes
    // first in the source, giving VS index 0 and PS index 1.
    ASSERT_EQ(d.shaders.size(), 2u);
    EXPECT_EQ(d.shaders[0].entryPoint, "VS");
    EXPECT_EQ(d.shaders[1].entryPoint, "PS");
    EXPECT_EQ(opaque.shaders[static_cast<int>(StageKind::Vertex)], 0);
    EXPECT_EQ(opaque.shaders[static_cast<int>(StageKind::Pixel)], 1);
    EXPECT_EQ(opaque.shaders[static_cast<int>(StageKind::Geometry)], -1);
    // A stage set to NULL has shader index -1 but is still marked as set, which keeps an explicit
    // unbinding apart from a stage the pass never mentions.
    EXPECT_TRUE(opaque.stageSet[static_cast<int>(StageKind::Geometry)]);
    EXPECT_EQ(opaque.blend.variable, "Additive");
    EXPECT_EQ(opaque.blendFactor[1], 0.25f);
    EXPECT_EQ(opaque.sampleMask, 0xFFu);
    EXPECT_EQ(opaque.depthStencil.variable, "DepthRead");
    EXPECT_EQ(opaque.stencilRef, 3u);
    EXPECT_EQ(opaque.rasterizer.variable, "Wire");
    EXPECT_EQ(opaque.location.line, 30u);
    // The fx_4 assignment form names the same entry point.
    EXPECT_EQ(render.passes[1].shaders[static_cast<int>(StageKind::Vertex)], 0);
    // Runtime has no SetRasterizerState call, so the state must be recorded as absent.
    EXPECT_FALSE(render.passes[1].rasterizer.set);
    EXPECT_EQ(VariableNamed(d, "SharedVS").shaderIndex, 0);

    // Lookups: techniques by exact name, variables by name or semantic
    // without case.
    CompiledEffect effect;
    effect.description = d;
    EXPECT_EQ(effect.FindTechnique("Render"), 0);
    // The fixture declares both Render and render; a lookup that ignored case could not tell them
    // apart.
    EXPECT_EQ(effect.FindTechnique("render"), 1);
    EXPECT_EQ(effect.FindTechnique("RENDER"), -1);
    EXPECT_EQ(effect.FindPass(0, "Runtime"), 1);
    EXPECT_EQ(effect.FindVariableBySemantic("diffusecolour"), effect.FindVariable("COLOUR"));
    EXPECT_EQ(effect.FindVariableBySemantic("worldviewprojection"), 0);
    EXPECT_EQ(effect.FindVariableBySemantic("nothing"), -1);
    // Annotation names are matched without case as well: uimin finds UIMin.
    EXPECT_EQ(CompiledEffect::FindAnnotation(d.variables[1].annotations, "uimin")->values[0], -1.5);
}

TEST(EffectParserTest, RefusesWhatItCannotRunWithTheLine)
{
    struct Case
    {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"GeometryShader g = ConstructGSWithSO(CompileShader(gs_5_0, GS()), \"SV_POSITION.xyz\");",
         "effect.fx(1): error: geometry shaders with stream output are not supported"},
        {"float4 VS(uniform bool b) : SV_Position { return 0; }\ntechnique11 T { pass { SetVertexShader(CompileShader(vs_5_0, VS(true))); } }",
         "effect.fx(2): error: entry point 'VS' is given arguments"},
        {"cbuffer C { float a : packoffset(c0.y); }", "packoffset is not supported"},
        {"BlendState B { SrcBlend = LESS_EQUAL; };", "'LESS_EQUAL' is not a value of state 'SrcBlend'"},
        {"BlendState B { Bogus = TRUE; };", "unknown state 'Bogus'"},
        {"BlendState B { BlendEnable[8] = TRUE; };", "out of range"},
        {"fxgroup G { }", "effect groups (fxgroup) are not supported"},
        {"technique11 T { pass { SetPixelShader(CompileShader(vs_5_0, PS())); } }", "does not fit this shader stage"},
        {"technique11 T { pass { SetBlendState(Missing, float4(0,0,0,0), 1); } }", "unknown state object 'Missing'"},
        {"RasterizerState R;\ntechnique11 T { pass { SetBlendState(R, float4(0,0,0,0), 1); } }", "'R' is not a BlendState"},
        {"technique11 T { pass { Draw(); } }", "unsupported pass statement 'Draw'"},
        {"technique11 T { pass { } }\ntechnique11 T { pass { } }", "effect.fx(2): error: technique 'T' is defined twice"},
        {"technique11 T { pass {", "never closed"},
        {"float a[0];", "count out of range"},
        {"Unknown u;", "unknown type 'Unknown'"},
        {"float4 Colour < string UIName = \"x\"; ", "annotation list is never closed"},
        {"cbuffer C { Texture2D t; }", "only numeric members may live in a cbuffer"},
        {"tbuffer C { float a; }", "tbuffer is not supported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        // Fresh objects for each case keep an earlier message from satisfying a later search.
        ParsedEffect parsed;
        std::string errors;
        EXPECT_FALSE(ParseText(c.source, parsed, errors));
        // A substring match lets the location and any further text vary, while still proving that
        // the source was refused for the intended reason.
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

} // namespace
} // namespace Halvenmark::Platform::Effects
