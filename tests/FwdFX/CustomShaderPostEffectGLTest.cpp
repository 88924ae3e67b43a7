#include "FwdFX/PostProcess/FwdCustomShaderPostFXNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/PostEffectProjectGLTest.h"

// The custom-shader post effect with users' effects compiled at run time:
// read from a project's text under the root of a 3D layer whose background
// is (0.8, 0.6, 0.4) and drawn by the scene's own frame, and its wrapper's
// "Shader Parameters" group as shaders come and go.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::CustomShaderPostEffectGLTests {
namespace {

constexpr uint32_t kFrameSize = 16;
constexpr const char* kClassId = "8F0E7840-CA88-49FB-A83D-20A586FFBA6C";
constexpr const char* kParameters = FwdCustomShaderPostFXNode::kParametersGroup;

// The parts every test effect shares: the layer's image, the triangle's
// vertex shader and the pass states.
const std::string kCommon = R"(
Texture2D<float4> InputBuffer : INPUTBUFFER;
struct VertexIn { float3 position : POSITION; };
float4 VS(VertexIn i) : SV_Position { return float4(i.position.xy, 0.0, 1.0); }
float4 Input(float4 p) { return InputBuffer.Load(int3(int2(p.xy), 0)); }
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AddBlend { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; BlendOp[0] = ADD; };
)";

// A pass of the pixel shader with the blend state.
std::string Pass(const char* name, const char* pixelShader, const char* blend = "NoBlend")
{
    return std::string("pass ") + name + " { SetVertexShader(CompileShader(vs_5_0, VS())); " +
           "SetPixelShader(CompileShader(ps_5_0, " + pixelShader + "())); SetBlendState(" + blend +
           ", float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); SetRasterizerState(NoCull); }\n";
}

// Scalars of every kind a user writes, and variables that are no user
// parameter: a float the engine fills by its semantic, vectors, a matrix
// and the texture. All are read, so none is dropped as unused.
const std::string kGainBiasEffect = kCommon + R"(
float Gain = 1.0;
float Time : TIME;
float2 Offset;
int Steps;
float4 Colour;
bool Flip;
float4x4 Warp;
float Bias;
float4 PS(float4 p : SV_Position) : SV_Target
{
    float4 c = Input(p);
    if (Flip)
        c = Colour + Offset.x + Warp[0] + Steps + Time;
    return float4(c.rgb * Gain + Bias, 1.0);
}
technique11 ApplyPostProcess
{
)" + Pass("P0", "PS") + "}\n";

// Gain and Tint: shares Gain with the effect above.
const std::string kGainTintEffect = kCommon + R"(
float Tint;
float Gain;
float4 PS(float4 p : SV_Position) : SV_Target { return float4(Input(p).rgb * Gain + Tint, 1.0); }
technique11 ApplyPostProcess
{
)" + Pass("P0", "PS") + "}\n";

// No "ApplyPostProcess": the first technique halves, the second blacks out.
const std::string kUnnamedTechniquesEffect = kCommon + R"(
float Scale;
float4 Half(float4 p : SV_Position) : SV_Target { return float4(Input(p).rgb * 0.5 * Scale, 1.0); }
float4 Black(float4 p : SV_Position) : SV_Target { return float4(0.0, 0.0, 0.0, 1.0); }
technique11 First
{
)" + Pass("P0", "Half") + "}\ntechnique11 Second\n{\n" + Pass("P0", "Black") + "}\n";

// Two passes into one target: the second adds 0.25 over the first's colour
// (its alpha replaces the first's, as the default alpha blend does).
const std::string kTwoPassEffect = kCommon + R"(
float Gain;
float4 Scaled(float4 p : SV_Position) : SV_Target { return float4(Input(p).rgb * Gain, 1.0); }
float4 Lift(float4 p : SV_Position) : SV_Target { return float4(0.25, 0.25, 0.25, 1.0); }
technique11 ApplyPostProcess
{
)" + Pass("P0", "Scaled") + Pass("P1", "Lift", "AddBlend") + "}\n";

// An int and a bool parameter: the float a property gives them is
// truncated, and any value but 0 is true.
const std::string kIntBoolEffect = kCommon + R"(
int Count;
bool Invert;
float4 PS(float4 p : SV_Position) : SV_Target
{
    float3 c = Input(p).rgb * 0.25 * Count;
    return float4(Invert ? 1.0 - c : c, 1.0);
}
technique11 ApplyPostProcess
{
)" + Pass("P0", "PS") + "}\n";

// Every scalar carries a semantic of the engine's table.
const std::string kEngineScalarsEffect = kCommon + R"(
float Time : TIME;
float Width : VIEWPORTWIDTH;
float4 PS(float4 p : SV_Position) : SV_Target { return float4(Input(p).rgb + Time * 0.0 + Width * 0.0, 1.0); }
technique11 ApplyPostProcess
{
)" + Pass("P0", "PS") + "}\n";

std::string ResourceProperty(const char* name, int32_t id)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"2\" numChannels=\"1\" value=\"" +
           std::to_string(id) + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// The effect's stored groups: "Active" and "Shader", then the parameters.
std::string EffectGroups(const char* active, int32_t shaderId, const std::string& parameters)
{
    return Testing::StoredGroup("Attributes", Testing::StoredProperty("Active", "1", active) +
                                                  ResourceProperty("Shader", shaderId)) +
           (parameters.empty() ? std::string() : Testing::StoredGroup(kParameters, parameters));
}

// The names of the group's properties, in order; empty without the group.
std::vector<std::string> ParameterNames(FXBase::PropertyManager& node)
{
    std::vector<std::string> names;
    if (FXBase::PropertyGroup* group = node.FindGroup(kParameters))
        for (int32_t i = 0; i < group->GetNumProperties(); ++i)
            names.push_back(group->GetProperty(i)->GetName());
    return names;
}

// Keys (time, value) on channel 0 of the property.
void AddKeys(FXBase::PropertyNumber& property, std::initializer_list<std::pair<float, float>> keys)
{
    ASSERT_TRUE(property.CreateKeyframes(false));
    for (const auto& [time, value] : keys)
    {
        Core::KeyframeKey* key = property.GetKeyframes()->NewKey();
        key->SetTime(time);
        key->SetValue(0, value);
        property.GetKeyframes()->AddKey(key);
    }
}

class CustomShaderPostEffectGLTest : public Testing::PostEffectProjectGLTest<kFrameSize>
{
protected:
    // A shader resource of the document under the id, holding the effect
    // compiled from the text.
    void AddShader(int32_t id, const std::string& text)
    {
        auto effect = Core::MakeRefAdopted(new Fwd::BaseShader());
        ASSERT_TRUE(effect->CreateFromMemory("user.fx", text.data(), text.size(), nullptr, nullptr, 0))
            << effect->GetLastError();
        auto resource = Core::MakeRefAdopted(new ShaderResource());
        ASSERT_TRUE(resource->SetShader(effect.Get()));
        resource->SetId(id);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));
    }

    // Every checked pixel of the frame is the colour (0..255), within 2.
    void ExpectFrame(const float (&want)[3])
    {
        for (uint32_t y : {0u, kFrameSize / 2, kFrameSize - 1})
            for (uint32_t x : {0u, kFrameSize / 2, kFrameSize - 1})
                for (uint32_t ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Channel(x, y, ch), want[ch], 2.0f) << x << ", " << y << " channel " << ch;
    }

    // A wrapper made as the node table makes it, initialised, with the
    // "Shader" property set to the id as the editor sets it.
    Core::Ref<FwdCustomShaderPostFXNode> MakeWrapper()
    {
        auto wrapper = Core::MakeRefAdopted(new FwdCustomShaderPostFXNode());
        EXPECT_TRUE(wrapper->Initialise());
        return wrapper;
    }
    static void ChooseShader(FwdCustomShaderPostFXNode& wrapper, int32_t id)
    {
        Testing::Load(wrapper, "Shader", std::to_string(id).c_str());
    }
};

TEST_F(CustomShaderPostEffectGLTest, StoredEffectRunsOverTheLayerWithItsParameters)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddShader(3, kGainBiasEffect);
    AddShader(4, kUnnamedTechniquesEffect);
    AddShader(5, kTwoPassEffect);
    AddShader(7, kIntBoolEffect);
    const float background[3] = {204, 153, 102};
    struct Case
    {
        const char* name;
        std::string groups;
        float want[3];
    };
    const Case cases[] = {
        {"gain 0.5 halves", EffectGroups("1", 3, Testing::StoredProperty("Gain", "1", "0.5")), {102, 76.5f, 51}},
        {"bias adds", EffectGroups("1", 3, Testing::StoredProperty("Gain", "1", "1") +
                                               Testing::StoredProperty("Bias", "1", "0.1")),
         {229.5f, 178.5f, 127.5f}},
        // Below the threshold the image passes; at it the effect runs.
        {"active 0.09", EffectGroups("0.09", 3, Testing::StoredProperty("Gain", "1", "0.5")),
         {background[0], background[1], background[2]}},
        {"active 0.1", EffectGroups("0.1", 3, Testing::StoredProperty("Gain", "1", "0.5")), {102, 76.5f, 51}},
        {"first technique", EffectGroups("1", 4, Testing::StoredProperty("Scale", "1", "1")), {102, 76.5f, 51}},
        {"two passes, one target", EffectGroups("1", 5, Testing::StoredProperty("Gain", "1", "0.5")),
         {165.75f, 140.25f, 114.75f}},
        {"int 2.7 is 2", EffectGroups("1", 7, Testing::StoredProperty("Count", "1", "2.7")), {102, 76.5f, 51}},
        {"bool 0.5 is true", EffectGroups("1", 7, Testing::StoredProperty("Count", "1", "2") +
                                                      Testing::StoredProperty("Invert", "1", "0.5")),
         {153, 178.5f, 204}},
        // No resource: nothing to run.
        {"no shader", EffectGroups("1", 0, ""), {background[0], background[1], background[2]}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawLayer(Testing::PostEffectLayer(kClassId, c.groups)));
        ExpectFrame(c.want);
    }
}

TEST_F(CustomShaderPostEffectGLTest, ScalarsWithoutEngineSemanticsBecomeTheParameters)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddShader(3, kGainBiasEffect);
    AddShader(4, kUnnamedTechniquesEffect);
    AddShader(5, kEngineScalarsEffect);
    struct Case
    {
        int32_t shader;
        std::vector<std::string> names;
    };
    // float, int and bool in the effect's order; TIME, vectors, the matrix
    // and the texture are not parameters.
    const Case cases[] = {
        {3, {"Gain", "Steps", "Flip", "Bias"}},
        {4, {"Scale"}},
        {5, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shader);
        auto wrapper = MakeWrapper();
        ChooseShader(*wrapper, c.shader);
        EXPECT_EQ(ParameterNames(*wrapper), c.names);
        Fwd::CustomShaderPostProcess& engine = wrapper->GetNode();
        ASSERT_EQ(engine.GetNumParameters(), int32_t(c.names.size()));
        // "Active", "Blend Amount", then one envelope per parameter, named
        // after it and starting at 0.
        Core::Envelope* envelopes[16] = {};
        ASSERT_EQ(engine.GetEnvelopes(envelopes, 16), 2 + int32_t(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            EXPECT_STREQ(envelopes[2 + i]->m_name, c.names[i].c_str());
            EXPECT_FLOAT_EQ(envelopes[2 + i]->GetValue(), 0.0f);
        }
        // The group is the manager's last.
        if (!c.names.empty())
        {
            EXPECT_EQ(wrapper->GetGroup(wrapper->GetNumGroups() - 1)->GetName(), kParameters);
        }
    }
}

TEST_F(CustomShaderPostEffectGLTest, ReplacingTheShaderKeepsSharedParametersAndClearingDropsTheGroup)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddShader(3, kGainBiasEffect);
    AddShader(6, kGainTintEffect);
    auto wrapper = MakeWrapper();
    ChooseShader(*wrapper, 3);
    FXBase::PropertyNumber* gain = Testing::Number(*wrapper, kParameters, "Gain");
    ASSERT_NE(gain, nullptr);
    AddKeys(*gain, {{0.0f, 0.25f}, {10.0f, 0.75f}});
    Testing::Edit(*wrapper, kParameters, "Bias", 0.5f);

    ChooseShader(*wrapper, 6);
    EXPECT_EQ(ParameterNames(*wrapper), (std::vector<std::string>{"Tint", "Gain"}));
    // Gain is the same property with its keys; Tint is new, at 0.
    EXPECT_EQ(Testing::Number(*wrapper, kParameters, "Gain"), gain);
    ASSERT_NE(gain->GetKeyframes(), nullptr);
    EXPECT_EQ(gain->GetKeyframes()->GetNumKeys(), 2u);
    EXPECT_EQ(gain->GetParentGroup(), wrapper->FindGroup(kParameters));
    EXPECT_FLOAT_EQ(Testing::Number(*wrapper, kParameters, "Tint")->GetChannelValue(0), 0.0f);
    EXPECT_EQ(Testing::Number(*wrapper, kParameters, "Bias"), nullptr);
    // The kept keys drive the new effect's envelope of the same name.
    Fwd::CustomShaderPostProcess& engine = wrapper->GetNode();
    ASSERT_EQ(engine.GetParameterName(1), "Gain");
    engine.GetParameterEnvelope(1).Update(10.0f);
    EXPECT_FLOAT_EQ(engine.GetParameterEnvelope(1).GetCurrentValue(), 0.75f);

    // Back to the first: Gain still carries its keys through a second
    // swap, Bias starts again at 0.
    ChooseShader(*wrapper, 3);
    EXPECT_EQ(Testing::Number(*wrapper, kParameters, "Gain"), gain);
    EXPECT_EQ(gain->GetParentGroup(), wrapper->FindGroup(kParameters));
    EXPECT_FLOAT_EQ(Testing::Number(*wrapper, kParameters, "Bias")->GetChannelValue(0), 0.0f);

    // No shader: no group and no parameters; a shader chosen afterwards
    // starts every parameter afresh.
    ChooseShader(*wrapper, 0);
    EXPECT_EQ(wrapper->FindGroup(kParameters), nullptr);
    EXPECT_EQ(engine.GetNumParameters(), 0);
    ChooseShader(*wrapper, 6);
    FXBase::PropertyNumber* fresh = Testing::Number(*wrapper, kParameters, "Gain");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetKeyframes(), nullptr);
    EXPECT_FLOAT_EQ(fresh->GetChannelValue(0), 0.0f);
}

TEST_F(CustomShaderPostEffectGLTest, SavedAnimatedParametersLoadAgain)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddShader(3, kGainBiasEffect);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kClassId);
    auto* wrapper = dynamic_cast<FwdCustomShaderPostFXNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    ChooseShader(*wrapper, 3);
    FXBase::PropertyNumber* gain = Testing::Number(*wrapper, kParameters, "Gain");
    ASSERT_NE(gain, nullptr);
    AddKeys(*gain, {{0.0f, 0.2f}, {50.0f, 0.6f}});
    Testing::Edit(*wrapper, kParameters, "Bias", 0.125f);

    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    layer->AddNode(made.Get());
    const std::string text =
        FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });
    if (layer->RemoveNode(made.Get()))
        made->Release();

    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), text);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetNumNodes(), 1);
    auto* loaded = dynamic_cast<FwdCustomShaderPostFXNode*>(read->GetNode(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ParameterNames(*loaded), (std::vector<std::string>{"Gain", "Steps", "Flip", "Bias"}));
    FXBase::PropertyNumber* loadedGain = Testing::Number(*loaded, kParameters, "Gain");
    ASSERT_NE(loadedGain, nullptr);
    ASSERT_NE(loadedGain->GetKeyframes(), nullptr);
    ASSERT_EQ(loadedGain->GetKeyframes()->GetNumKeys(), 2u);
    EXPECT_FLOAT_EQ(loadedGain->GetKeyframes()->GetKey(1)->GetValue(0), 0.6f);
    EXPECT_FLOAT_EQ(Testing::Number(*loaded, kParameters, "Bias")->GetChannelValue(0), 0.125f);
    // Initialising binds them to the engine's envelopes.
    Fwd::CustomShaderPostProcess& engine = loaded->GetNode();
    ASSERT_EQ(engine.GetNumParameters(), 4);
    engine.GetParameterEnvelope(0).Update(50.0f);
    EXPECT_FLOAT_EQ(engine.GetParameterEnvelope(0).GetCurrentValue(), 0.6f);
    engine.GetParameterEnvelope(3).Update(0.0f);
    EXPECT_FLOAT_EQ(engine.GetParameterEnvelope(3).GetCurrentValue(), 0.125f);
}

} // namespace
} // namespace Halvenmark::FwdFX::CustomShaderPostEffectGLTests
