/*
 * Compiles effects through Shader, sets their parameters and checks what the GPU makes of them,
 * along with the reports and error texts of calls that fail. Values set on a parameter are held by
 * the effect and reach the context at BeginPass, so a test sets them first, then dispatches or
 * draws, then calls EndPass. Results come back in two ways: compute passes write into a structured
 * buffer that ReadFloats copies out, and DrawPass draws a quad into a small target and returns one
 * texel. Tests of the name hash, the macro list and the line directives need no device and call
 * Shader's static functions directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Math/Colour.h"
#include "Core/Math/GradientCurve.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Shader.h"
#include "D3D11/Texture.h"
#include "Platform/Effects/EffectCompilerProcess.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::D3D11 {
namespace {

using namespace Platform::Gpu;
using Platform::Gpu::Test::ReadBuffer;
using TestSupport::ReportCapture;

// Writes every numeric kind the parameters set, and a texel of a texture and
// a constant buffer's value, into one record per line of a buffer.
const char* kEverySetter = R"(
float F : FloatValue;
int I;
uint U;
bool B;
int4 IntPair;
uint4 UintPair;
int4 IntTriple;
float4 V3 = float4(9, 9, 9, 9);
float2 V2;
float4 Col : COLOUR;
float4x4 M;
float4 Arr[3];
float Curve[16];
int Ints[2];
cbuffer Extra { float4 ExtraValue; };
Texture2D Tex;
RWStructuredBuffer<float4> Out;
AppendStructuredBuffer<uint> Appended;

[numthreads(1, 1, 1)]
void CS()
{
    Out[0] = float4(F, I, U, B ? 1 : 0);
    Out[1] = IntPair;
    Out[2] = UintPair;
    Out[3] = IntTriple;
    Out[4] = V3;
    Out[5] = float4(V2, 0, 0);
    Out[6] = Col;
    for (int r = 0; r < 4; ++r)
        Out[7 + r] = M[r];
    for (int a = 0; a < 3; ++a)
        Out[11 + a] = Arr[a];
    for (int c = 0; c < 4; ++c)
        Out[14 + c] = float4(Curve[c * 4], Curve[c * 4 + 1], Curve[c * 4 + 2], Curve[c * 4 + 3]);
    Out[18] = float4(Ints[0], Ints[1], 0, 0);
    Out[19] = ExtraValue;
    Out[20] = Tex.Load(int3(0, 0, 0));
    Appended.Append(7);
}
technique11 Fill { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Two techniques; the second has three passes drawing one colour each.
const char* kDrawing = R"(
float4 Tint : TINT = float4(0, 0, 0, 1);
float4 VS(float4 pos : POSITION) : SV_Position { return pos; }
float4 VSFlipped(float4 pos : POSITION) : SV_Position { return float4(-pos.xy, pos.zw); }
float4 Red() : SV_Target { return float4(1, 0, 0, 1); }
float4 Green() : SV_Target { return float4(0, 1, 0, 1); }
float4 Tinted() : SV_Target { return Tint; }
technique11 Plain { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, Red())); } }
technique11 Steps
{
    pass First { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, Red())); }
    pass Second { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, Green())); }
    pass Third { SetVertexShader(CompileShader(vs_5_0, VSFlipped())); SetPixelShader(CompileShader(ps_5_0, Tinted())); }
}
)";

// Samples a two-texel texture a quarter of the way in, under state objects
// chosen at run time.
const char* kStates = R"(
Texture2D Tex;
SamplerState Smp;
BlendState CurrentBlend;
RasterizerState CurrentRaster;
DepthStencilState CurrentDepth;
float4 VS(float4 pos : POSITION) : SV_Position { return pos; }
float4 PS() : SV_Target { return Tex.Sample(Smp, float2(0.375, 0.5)); }
technique11 T
{
    pass
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(CurrentBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(CurrentRaster);
        SetDepthStencilState(CurrentDepth, 0);
    }
}
)";

// Counts its hooks; refuses the effect when told to.
class HookedShader : public Shader
{
public:
    // Has to be set before Create, since the hook that returns it runs inside that call.
    bool acceptEffect = true;
    int created = 0;
    // Taken while the hook runs, not afterwards, so it tells whether the parameter list was
    // already built at that moment.
    size_t paramsSeen = 0;

protected:
    bool OnCreateEffect() override { return acceptEffect; }
    bool OnEffectCreated() override
    {
        ++created;
        paramsSeen = GetParams().size();
        return true;
    }
};

// The helpers that return a value use EXPECT, because gtest's ASSERT macros only work in functions
// returning void. After a failure they carry on and hand back whatever they have.
class ShaderGLTest : public Test::D3D11GLTest
{
protected:
    // The length passed on leaves out the terminating zero. A list of defines has to end with an
    // entry whose name is null; the error text is printed if the creation fails.
    Core::Ref<Shader> MakeShader(const char* text, const ShaderMacro* defines = nullptr,
                                 Platform::Effects::IncludeSource* includes = nullptr)
    {
        Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
        EXPECT_TRUE(shader->CreateFromMemory("test.fx", text, std::strlen(text), includes, defines, 0))
            << shader->GetLastError();
        return shader;
    }

    // With null data the buffer is created without initial contents. The stride matters for
    // structured buffers, where it is the size of one element; plain vertex buffers leave it at
    // zero.
    Core::Ref<Buffer> MakeBuffer(uint32_t bindFlags, const void* data, uint32_t bytes, uint32_t misc = 0,
                                 uint32_t stride = 0)
    {
        BufferDesc desc;
        desc.byteWidth = bytes;
        desc.bindFlags = bindFlags;
        desc.miscFlags = misc;
        desc.structureByteStride = stride;
        SubresourceData init;
        init.sysMem = data;
        Core::Ref<Buffer> buffer;
        EXPECT_EQ(m_device->CreateBuffer(desc, data ? &init : nullptr, &buffer), kOk);
        return buffer;
    }

    // A view of a structured buffer has no format of its own: the element size comes from the
    // buffer's stride, hence Unknown. The view starts at element 0, and the flags can ask for an
    // append counter.
    Core::Ref<UnorderedAccessView> BufferUav(Buffer* buffer, uint32_t elements, uint32_t flags = 0)
    {
        UnorderedAccessViewDesc desc;
        desc.format = Format::Unknown;
        desc.viewDimension = UavDimension::Buffer;
        desc.buffer = {0, elements, flags};
        Core::Ref<UnorderedAccessView> view;
        EXPECT_EQ(m_device->CreateUnorderedAccessView(buffer, &desc, &view), kOk);
        return view;
    }

    // Copies the bytes instead of casting the pointer, which keeps clear of aliasing rules. Bytes
    // beyond the last whole float are dropped.
    std::vector<float> ReadFloats(Buffer* buffer)
    {
        const std::vector<uint8_t> bytes = ReadBuffer(m_device, m_context, buffer);
        std::vector<float> floats(bytes.size() / 4);
        std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
        return floats;
    }

    // A full-target quad drawn with `shader`'s selected technique, pass `pass`.
    uint32_t DrawPass(Shader& shader, uint32_t pass)
    {
        // The target is new and cleared on every call, so nothing drawn by an earlier call can
        // show through, and a texel that the pass doesn't cover returns the clear colour.
        constexpr uint32_t kSize = 4;
        Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget());
        EXPECT_TRUE(target->Create(kSize, kSize, Format::R8G8B8A8_Unorm, 1));
        // The clear alpha is 0, while the pixel shaders drawn here write 1, so a texel left
        // untouched differs from a drawn one even where the colours agree.
        const float clear[4] = {0, 0, m_clearBlue, 0};
        m_context->ClearRenderTargetView(target->m_renderTargetView.Get(), clear);
        RenderTargetView* views[] = {target->m_renderTargetView.Get()};
        m_context->OMSetRenderTargets(1, views, nullptr);
        Viewport viewport;
        viewport.width = viewport.height = kSize;
        m_context->RSSetViewports(1, &viewport);

        // Both triangles run clockwise on screen, which is front-facing under the default
        // rasterizer state, so they survive back-face culling. A depth of 0.5 with w = 1 lies well
        // inside the clip range.
        const float quad[6][4] = {{-1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1},
                                  {-1, -1, 0.5f, 1}, {1, 1, 0.5f, 1},  {1, -1, 0.5f, 1}};
        Core::Ref<Buffer> vertices = MakeBuffer(BindFlag::VertexBuffer, quad, sizeof quad);
        Buffer* buffers[] = {vertices.Get()};
        const uint32_t stride = 16, offset = 0;
        m_context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        m_context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);

        // Needs a selected technique, and at() throws for a pass the technique doesn't have. The
        // record supplies the input signature of that pass's vertex shader, which the layout must
        // be matched against.
        const ShaderTechnique::PassRecord& record = shader.GetSelectedTechnique()->GetPasses().at(pass);
        InputElementDesc position;
        position.semanticName = "POSITION";
        position.format = Format::R32G32B32A32_Float;
        position.alignedByteOffset = 0;
        // The layout comes from the shader's cache, which hands the same pointer out again for the
        // same declaration, so it is not released here.
        InputLayout* layout = shader.GetInputLayoutFromElements(&position, 1, record.signature, record.signatureSize);
        EXPECT_NE(layout, nullptr);
        m_context->IASetInputLayout(layout ? layout->GetLayout() : nullptr);
        EXPECT_TRUE(shader.BeginPass(pass));
        m_context->Draw(6, 0);
        shader.EndPass();
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        // Unbinds the target and the layout so that the context doesn't go on using them after the
        // target goes out of scope.
        m_context->OMSetRenderTargets(0, nullptr, nullptr);
        m_context->IASetInputLayout(nullptr);
        // The quad covers the whole target and is one flat colour, so any texel would serve; this
        // one is column 1, row 2.
        return Platform::Gpu::Test::TexelRGBA8(pixels, kSize, 1, 2);
    }

    // Blue of the background DrawPass clears to. It stays as set for the rest of the test, so
    // later draws see it too.
    float m_clearBlue = 0;
};

TEST_F(ShaderGLTest, ParametersAreGlobalsThenConstantBuffersAndFoundWithoutCase)
{
    Core::Ref<Shader> shader = MakeShader(kEverySetter);
    const auto& params = shader->GetParams();
    ASSERT_GE(params.size(), 4u);
    // Every variable (the cbuffer's member included) comes first, in
    // declaration order, then the constant buffers.
    EXPECT_EQ(params[0]->GetName(), "F");
    // Counting F as 0, Ints is 13 and ExtraValue 14. The texture and the two unordered access
    // variables follow as 15 to 17, and only then comes the buffer Extra.
    EXPECT_EQ(shader->GetParam(14)->GetName(), "ExtraValue");
    EXPECT_EQ(params.back()->GetName(), "Extra");
    EXPECT_EQ(params.back()->GetTarget(), ShaderParam::Target::ConstantBuffer);
    size_t firstBuffer = 0;
    // The scan has no bound of its own: the constant buffer at the back of the list, checked just
    // above, stops it.
    while (params[firstBuffer]->GetTarget() == ShaderParam::Target::Variable)
        ++firstBuffer;
    for (size_t i = firstBuffer; i < params.size(); ++i)
        EXPECT_EQ(params[i]->GetTarget(), ShaderParam::Target::ConstantBuffer) << i;

    // Parameters are found whatever the case of the name or semantic: "col" finds Col and "colour"
    // finds COLOUR, which is the same parameter. Technique names are matched exactly, so "fill"
    // finds nothing below.
    EXPECT_EQ(shader->GetParamByName("col"), shader->GetParamBySemantic("colour"));
    EXPECT_EQ(shader->GetParamBySemantic("FLOATVALUE"), params[0].get());
    EXPECT_EQ(shader->GetParamBySemantic("nothing"), nullptr);
    EXPECT_EQ(shader->GetParamByName("nothing"), nullptr);
    EXPECT_NE(shader->GetTechniqueByName("Fill"), nullptr);
    EXPECT_EQ(shader->GetTechniqueByName("fill"), nullptr);
    // The first technique is selected by creation itself, which is why the tests that draw or
    // dispatch with it never call SetTechnique.
    EXPECT_EQ(shader->GetSelectedTechnique(), shader->GetTechnique(0));

    ReportCapture reports;
    // The size is the first index past the end, so this checks the exact limit. Both lookups
    // return null and report.
    EXPECT_EQ(shader->GetParam(static_cast<uint32_t>(params.size())), nullptr);
    EXPECT_EQ(shader->GetTechnique(1), nullptr);
    EXPECT_TRUE(reports.Contains("index out of bounds"));
}

TEST_F(ShaderGLTest, EverySetterKindReachesTheGpu)
{
    Core::Ref<Shader> shader = MakeShader(kEverySetter);
    Shader& s = *shader;
    s.GetParamByName("F")->Set(1.5f);
    s.GetParamByName("I")->Set(int32_t(-3));
    s.GetParamByName("U")->Set(uint32_t(7));
    s.GetParamByName("B")->Set(true);
    // The variable has four components and two are given. Signed pairs get 1 in the rest, unsigned
    // pairs 0: the expected rows are 4, 5, 1, 1 and 6, 7, 0, 0.
    s.GetParamByName("IntPair")->Set(int32_t(4), int32_t(5));
    s.GetParamByName("UintPair")->Set(std::pair<uint32_t, uint32_t>(6, 7));
    s.GetParamByName("IntTriple")->Set(int32_t(1), int32_t(2), int32_t(3));
    // V3 starts as four nines. The expected row is 1, 2, 3, 0, so the setter writes the fourth
    // component as well and the old 9 doesn't survive.
    s.GetParamByName("V3")->Set(Core::Vector3(1, 2, 3));
    s.GetParamByName("V2")->Set(Core::Vector2(0.5f, 0.25f));
    s.GetParamBySemantic("colour")->Set(Core::Colour(0.1f, 0.2f, 0.3f, 0.4f));
    Core::Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    s.GetParamByName("M")->Set(m);
    const Core::Vector4 arr[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
    // Two of three elements are set; the third keeps its initial zeros.
    s.GetParamByName("Arr")->Set(arr, 2);
    Core::GradientCurve curve;
    for (int k = 0; k < Core::GradientCurve::kMaxKeys; ++k)
        curve.keys[k] = {float(k), float(k) * 10};
    // The key count does not limit what is sent. Every key goes to the GPU as a pair of floats, so
    // keys 3 to 7 still show up in the expected rows, ending with 6, 60, 7, 70.
    curve.numKeys = 3;
    s.GetParamByName("Curve")->Set(curve);
    const int32_t ints[2] = {11, 12};
    s.GetParamByName("Ints")->Set(ints, 2);

    // Values of the wrong kind are ignored without a report.
    {
        ReportCapture reports;
        // A number for a texture, a vector for a scalar and a scalar for a matrix. The expected
        // rows for F and M below still hold the values set earlier, which shows that these calls
        // change nothing.
        s.GetParamByName("Tex")->Set(2.0f);
        s.GetParamByName("F")->Set(Core::Vector4(8, 8, 8, 8));
        s.GetParamByName("M")->Set(3.0f);
        EXPECT_EQ(reports.Count(), 0u);
    }

    Core::Ref<ConstantBuffer> extra = Core::MakeRefAdopted(new ConstantBuffer());
    ASSERT_TRUE(extra->Create(16));
    const float extraValue[4] = {5, 6, 7, 8};
    // Writing is only possible between Lock and Unlock, and the buffer has to be created first.
    std::memcpy(extra->Lock(), extraValue, sizeof extraValue);
    extra->Unlock();
    // The whole buffer takes the place of the effect's own storage for Extra, so the shader reads
    // ExtraValue as 5, 6, 7, 8 without that variable being set.
    s.GetParamByName("Extra")->Set(extra.Get());
    s.GetParamByName("ExtraValue")->Set(extra.Get()); // a variable, not a buffer: ignored

    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture());
    const float texel[4] = {0.25f, 0.5f, 0.75f, 1};
    Texture2DDesc desc;
    desc.width = desc.height = 1;
    desc.format = Format::R32G32B32A32_Float;
    desc.bindFlags = BindFlag::ShaderResource;
    // The 16 is the length of a row in bytes: one texel of four 32-bit floats.
    ASSERT_TRUE(texture->CreateFromDesc(desc, texel, 16, Format::Unknown));
    s.GetParamByName("Tex")->Set(texture.Get());

    // Room for 24 records of four floats. The shader fills records 0 to 20, so the last three are
    // spare.
    const std::vector<float> zeros(4 * 24, 0);
    Core::Ref<Buffer> out = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 16 * 24, ResourceMisc::BufferStructured, 16);
    Core::Ref<UnorderedAccessView> outView = BufferUav(out.Get(), 24);
    s.GetParamByName("Out")->Set(outView.Get());
    // 64 bytes at 4 bytes an element are the 16 elements the view covers. With the counter
    // starting at 5, the shader's single append lands at index 5.
    Core::Ref<Buffer> appended = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 64, ResourceMisc::BufferStructured, 4);
    Core::Ref<UnorderedAccessView> appendedView = BufferUav(appended.Get(), 16, BufferUavFlag::Append);
    s.GetParamByName("Appended")->Set(appendedView.Get(), 5u); // the counter starts at 5

    // Begin returns the number of passes in the selected technique.
    ASSERT_EQ(s.Begin(), 1u);
    ASSERT_TRUE(s.BeginPass(0));
    m_context->Dispatch(1, 1, 1);
    s.EndPass();
    s.End();

    const std::vector<float> got = ReadFloats(out.Get());
    // One row for each record the shader writes, in the order of its Out indices, so a new line in
    // the shader needs a row at the same position here.
    const std::vector<std::vector<float>> expected = {
        {1.5f, -3, 7, 1},  {4, 5, 1, 1},     {6, 7, 0, 0},     {1, 2, 3, 0},      {1, 2, 3, 0},
        {0.5f, 0.25f, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f},
        {1, 2, 3, 4},      {5, 6, 7, 8},     {9, 10, 11, 12},  {13, 14, 15, 16}, // M by rows
        {1, 1, 1, 1},      {2, 2, 2, 2},     {0, 0, 0, 0},                         // Arr, third unset
        {0, 0, 1, 10},     {2, 20, 3, 30},   {4, 40, 5, 50},   {6, 60, 7, 70},   // all eight keys
        {11, 12, 0, 0},    {5, 6, 7, 8},     {0.25f, 0.5f, 0.75f, 1},
    };
    // Decimals such as 0.1 have no exact float form, hence a small tolerance in place of equality.
    for (size_t row = 0; row < expected.size(); ++row)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got[row * 4 + c], expected[row][c], 1e-5f) << "row " << row << " component " << c;
    // Index 5 of the append buffer holds the one appended value.
    const std::vector<uint8_t> words = ReadBuffer(m_device, m_context, appended.Get());
    uint32_t fifth = 0;
    std::memcpy(&fifth, words.data() + 5 * 4, 4);
    EXPECT_EQ(fifth, 7u);
}

// Matrices in both storage orders, an array set partly and a 3 x 4 matrix.
const char* kMatrices = R"(
float4x4 M;
row_major float4x4 R;
float4x4 A[3];
float3x4 T;
RWStructuredBuffer<float4> Out;

[numthreads(1, 1, 1)]
void CS()
{
    for (int r = 0; r < 4; ++r)
    {
        Out[r] = M[r];
        Out[4 + r] = R[r];
        for (int a = 0; a < 3; ++a)
            Out[8 + a * 4 + r] = A[a][r];
    }
    for (int t = 0; t < 3; ++t)
        Out[20 + t] = T[t];
}
technique11 Fill { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(ShaderGLTest, MatricesReachTheGpuByRowsInEitherStorageOrder)
{
    Core::Ref<Shader> shader = MakeShader(kMatrices);
    Shader& s = *shader;
    // Makes every element tell its own position: with base 1, row 2 column 3 holds 1 + 2 * 4 + 3 =
    // 12. A transposed matrix would show up at once, since row 0 would read 1, 5, 9, 13 instead of
    // 1, 2, 3, 4.
    auto matrix = [](float base) {
        Core::Matrix m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m.m[r][c] = base + float(r * 4 + c);
        return m;
    };
    // M and R get the same matrix and differ only in their storage order in the effect. The setter
    // has to allow for that, as the shader must read equal rows from both.
    s.GetParamByName("M")->Set(matrix(1));
    s.GetParamByName("R")->Set(matrix(1));
    const Core::Matrix first[3] = {matrix(100), matrix(200), matrix(300)};
    s.GetParamByName("A")->Set(first, 3);
    // A shorter list replaces the leading elements and keeps the rest.
    const Core::Matrix second[2] = {matrix(400), matrix(500)};
    // Elements 0 and 1 now start at 400 and 500, while element 2 still starts at 300 from the
    // first call.
    s.GetParamByName("A")->Set(second, 2);
    // T has three rows, so only 1000 to 1011 of the matrix arrive and the fourth row is left out.
    s.GetParamByName("T")->Set(matrix(1000));

    // 23 records: four rows each for M and R, twelve for the three matrices of A, and three for T.
    const std::vector<float> zeros(4 * 23, 0);
    Core::Ref<Buffer> out = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 16 * 23, ResourceMisc::BufferStructured, 16);
    Core::Ref<UnorderedAccessView> outView = BufferUav(out.Get(), 23);
    s.GetParamByName("Out")->Set(outView.Get());
    ASSERT_EQ(s.Begin(), 1u);
    ASSERT_TRUE(s.BeginPass(0));
    m_context->Dispatch(1, 1, 1);
    s.EndPass();
    s.End();

    const std::vector<float> got = ReadFloats(out.Get());
    // One matrix in the output: the record its first row is in, how many rows it has, and the base
    // its values count up from.
    struct Rows
    {
        const char* what;
        size_t firstRow;
        int rows;
        float base;
    };
    const Rows cases[] = {{"M", 0, 4, 1},     {"R", 4, 4, 1},     {"A[0]", 8, 4, 400},
                          {"A[1]", 12, 4, 500}, {"A[2]", 16, 4, 300}, {"T", 20, 3, 1000}};
    // For A[1], row 2, column 3, the float read is (12 + 2) * 4 + 3 = 59 and the value expected
    // 500 + 11 = 511. Whole numbers this small are exact in a float, so equality is fine.
    for (const Rows& c : cases)
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[(c.firstRow + size_t(r)) * 4 + size_t(k)], c.base + float(r * 4 + k))
                    << c.what << " row " << r << " column " << k;
}

TEST_F(ShaderGLTest, RenderTargetAndBufferSettersFollowTheirRules)
{
    Core::Ref<Shader> shader = MakeShader(kEverySetter);
    Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget());
    ASSERT_TRUE(target->Create(2, 2, Format::R8G8B8A8_Unorm, 1));
    ReportCapture reports;
    // The warning comes on every call, whatever the variable holds.
    shader->GetParamByName("F")->Set(target.Get());
    shader->GetParamByName("Tex")->Set(target.Get());
    size_t warnings = 0;
    // Counts exact matches rather than asking whether the text occurs, because the point is one
    // warning for each of the two calls.
    for (const auto& report : reports.Take())
        warnings += report.text == "Setting a render target parameter - are you sure you want to do this?";
    EXPECT_EQ(warnings, 2u);
    // Tex is a texture variable, so the call leaves no render target view behind.
    EXPECT_EQ(shader->GetParamByName("Tex")->GetRenderTargetView(), nullptr);

    // An unbound parameter reports and sets nothing.
    ShaderParam unbound;
    unbound.Set(1.0f);
    EXPECT_TRUE(reports.Contains("ShaderParam.Set: invalid shader"));
    EXPECT_FALSE(unbound.Create(nullptr, ShaderParam::Target::Variable, 0));
    EXPECT_TRUE(reports.Contains("ShaderParam.Create: invalid shader"));
    // Handle 1000 is far beyond the 18 variables of this effect, so the shader is accepted and the
    // handle refused.
    EXPECT_FALSE(unbound.Create(shader.Get(), ShaderParam::Target::Variable, 1000));
    EXPECT_TRUE(reports.Contains("ShaderParam.Create: invalid handle"));
}

TEST_F(ShaderGLTest, EndPassAndEndOfFrameReleaseComputeBindings)
{
    Core::Ref<Shader> shader = MakeShader(kEverySetter);
    const std::vector<float> zeros(4 * 24, 0);
    Core::Ref<Buffer> out = MakeBuffer(BindFlag::UnorderedAccess, zeros.data(), 16 * 24, ResourceMisc::BufferStructured, 16);
    Core::Ref<UnorderedAccessView> outView = BufferUav(out.Get(), 24);
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture());
    const float texel[4] = {1, 1, 1, 1};
    Texture2DDesc desc;
    desc.width = desc.height = 1;
    desc.format = Format::R32G32B32A32_Float;
    desc.bindFlags = BindFlag::ShaderResource;
    ASSERT_TRUE(texture->CreateFromDesc(desc, texel, 16, Format::Unknown));
    ShaderResourceView* view = texture->m_textureView.Get();
    // Reference counts before the effect holds anything. The checks below compare against these,
    // so they don't depend on how many references the texture and the local variables keep
    // themselves.
    const int32_t alone = view->GetRefCount();
    const int32_t uavAlone = outView->GetRefCount();

    // A null texture clears the binding.
    shader->GetParamByName("Tex")->Set(texture.Get());
    EXPECT_EQ(view->GetRefCount(), alone + 1); // the effect holds it
    shader->GetParamByName("Tex")->Set(static_cast<Texture*>(nullptr));
    EXPECT_EQ(view->GetRefCount(), alone);
    shader->GetParamByName("Tex")->Set(texture.Get());
    shader->GetParamByName("Out")->Set(outView.Get());
    // Begin isn't needed first: BeginPass works on the selected technique, which is the only one
    // in this effect.
    ASSERT_TRUE(shader->BeginPass(0));
    // Greater than, not equal: how many references the context takes while the view is bound is
    // left open.
    EXPECT_GT(view->GetRefCount(), alone + 1); // and the compute stage
    m_context->Dispatch(1, 1, 1);
    shader->EndPass();
    // EndPass gives back the compute stage's reference, while the effect keeps its own, so the
    // count is exactly one above the start. The same variable could be used for another pass
    // without being set again.
    EXPECT_EQ(view->GetRefCount(), alone + 1);
    EXPECT_GT(outView->GetRefCount(), uavAlone);

    // The frame's end leaves no resource bound to any variable.
    shader->OnEndFrame();
    // Both counts are back at the start, so after OnEndFrame a texture or view has to be set again
    // before the next pass that reads it.
    EXPECT_EQ(view->GetRefCount(), alone);
    EXPECT_EQ(outView->GetRefCount(), uavAlone);
}

TEST_F(ShaderGLTest, TechniquesAndPassesDraw)
{
    Core::Ref<Shader> shader = MakeShader(kDrawing);
    ASSERT_EQ(shader->GetTechniques().size(), 2u);
    ShaderTechnique* steps = shader->GetTechniqueByName("Steps");
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(shader->GetTechnique(1), steps);
    ASSERT_EQ(steps->GetPasses().size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(steps->GetPasses()[i].pass, i);
        EXPECT_NE(steps->GetPasses()[i].signature, nullptr);
    }
    // Plain is selected at first because it is declared first; Steps has to be chosen before
    // Begin, which then counts its three passes.
    EXPECT_TRUE(shader->SetTechnique(steps));
    ASSERT_EQ(shader->Begin(), 3u);
    EXPECT_EQ(DrawPass(*shader, 0), 0xFF0000FFu);
    EXPECT_EQ(DrawPass(*shader, 1), 0xFF00FF00u);
    // Set between Begin and End, after two passes have run. The value takes effect at the next
    // BeginPass, so the third pass draws blue instead of the black it declares.
    shader->GetParamBySemantic("tint")->Set(Core::Vector4(0, 0, 1, 1));
    // This pass uses the vertex shader that negates x and y. That turns the quad by half a turn
    // and keeps its winding, so it still covers the target and is not culled.
    EXPECT_EQ(DrawPass(*shader, 2), 0xFFFF0000u);
    shader->End();

    ReportCapture reports;
    // The passes are 0 to 2, so 3 is the first index out of range.
    EXPECT_FALSE(shader->BeginPass(3));
    EXPECT_TRUE(reports.Contains("invalid pass index"));
    // Returns false, yet it does clear the selection: Begin then finds no passes and BeginPass has
    // no technique to work on.
    EXPECT_FALSE(shader->SetTechnique(nullptr));
    EXPECT_EQ(shader->Begin(), 0u);
    EXPECT_FALSE(shader->BeginPass(0));
    EXPECT_TRUE(reports.Contains("invalid technique"));
}

TEST_F(ShaderGLTest, InputLayoutCacheKeysOnTheWholeDeclaration)
{
    Core::Ref<Shader> shader = MakeShader(kDrawing);
    ShaderTechnique* steps = shader->GetTechniqueByName("Steps");
    const auto& passes = steps->GetPasses();
    InputElementDesc position;
    position.semanticName = "POSITION";
    position.format = Format::R32G32B32A32_Float;
    position.alignedByteOffset = 0;

    // The same elements with the same signature must give back the same layout object; only a new
    // combination adds to the count.
    InputLayout* first = shader->GetInputLayoutFromElements(&position, 1, passes[0].signature, passes[0].signatureSize);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shader->GetInputLayoutFromElements(&position, 1, passes[0].signature, passes[0].signatureSize), first);
    EXPECT_EQ(shader->GetInputLayoutCount(), 1u);
    // Passes with the same vertex shader share its signature and layouts;
    // another vertex shader has a signature, and layouts, of its own.
    EXPECT_EQ(passes[1].signature, passes[0].signature);
    EXPECT_EQ(shader->GetInputLayoutFromElements(&position, 1, passes[1].signature, passes[1].signatureSize), first);
    EXPECT_NE(passes[2].signature, passes[0].signature);
    // The elements are unchanged, but the third pass has another vertex shader, so the signature
    // is part of the key and a second layout is made.
    EXPECT_NE(shader->GetInputLayoutFromElements(&position, 1, passes[2].signature, passes[2].signatureSize), first);
    EXPECT_EQ(shader->GetInputLayoutCount(), 2u);
    // Same names, formats and classes; only the offset differs. Both layouts
    // must exist, each with its own offset.
    InputElementDesc shifted = position;
    shifted.alignedByteOffset = 16;
    InputLayout* other = shader->GetInputLayoutFromElements(&shifted, 1, passes[0].signature, passes[0].signatureSize);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->GetElements()[0].alignedByteOffset, 16u);
    EXPECT_EQ(first->GetElements()[0].alignedByteOffset, 0u);
    InputElementDesc slotted = position;
    slotted.inputSlot = 1;
    // The input slot counts as well as the offset, which brings the cache to four layouts: the
    // first, the one for the third pass, the shifted one and this one.
    EXPECT_NE(shader->GetInputLayoutFromElements(&slotted, 1, passes[0].signature, passes[0].signatureSize), first);

    // Records of a vertex declaration go the same way.
    VertexElement record;
    record.element = position;
    record.stride = 16;
    // The result is the layout made at the top, so the record's stride plays no part in the key.
    EXPECT_EQ(shader->GetInputLayout(&record, 1, passes[0].signature, passes[0].signatureSize), first);

    // A declaration the vertex shader cannot read is refused, and not cached.
    InputElementDesc wrong = position;
    wrong.semanticName = "TEXCOORD";
    ReportCapture reports;
    EXPECT_EQ(shader->GetInputLayoutFromElements(&wrong, 1, passes[0].signature, passes[0].signatureSize), nullptr);
    EXPECT_TRUE(reports.Contains("Error: invalid input layout for shader."));
    // Still four: neither the vertex record nor the refused declaration added an entry.
    EXPECT_EQ(shader->GetInputLayoutCount(), 4u);
}

TEST(ShaderLayoutHash, NameHashUsesSixteenCharacters)
{
    // 5381 at the end, each character added to four times the rest.
    EXPECT_EQ(Shader::HashSemanticName(""), 5381u);
    // With 'A' as 65 this is 65 + 4 * 5381 = 21589. The last character is taken in first, so for
    // "AB" the sum is 65 + 4 * (66 + 21524) = 86425.
    EXPECT_EQ(Shader::HashSemanticName("A"), uint32_t('A') + 4u * 5381u);
    EXPECT_EQ(Shader::HashSemanticName("AB"), uint32_t('A') + 4u * (uint32_t('B') + 4u * 5381u));
    // The two names agree in their first 16 characters and differ only after them, so they hash
    // alike.
    EXPECT_EQ(Shader::HashSemanticName("TEXCOORDABCDEFGH_one"), Shader::HashSemanticName("TEXCOORDABCDEFGH_two"));
    // Here the difference is in the sixteenth character, the last that counts. Its weight is 4 to
    // the power 15, or 2 to the power 30, so a step of one still changes the 32-bit result.
    EXPECT_NE(Shader::HashSemanticName("TEXCOORDABCDEFG1"), Shader::HashSemanticName("TEXCOORDABCDEFG2"));
    EXPECT_EQ(Shader::HashElements(nullptr, 0), 0u);
    InputElementDesc e;
    e.semanticName = "POSITION";
    e.semanticIndex = 2;
    e.format = Format::R32G32B32A32_Float;
    e.alignedByteOffset = 0;
    EXPECT_EQ(Shader::HashElements(&e, 1),
              Shader::HashSemanticName("POSITION") + 14u + 23u * uint32_t(Format::R32G32B32A32_Float));
    InputElementDesc twice[2] = {e, e};
    // Equal elements cancel out, so this list hashes to 0 just like the empty one. A hash is
    // therefore no proof that two declarations are the same; the elements themselves have to be
    // compared.
    EXPECT_EQ(Shader::HashElements(twice, 2), 0u); // exclusive-or of equal elements
}

TEST_F(ShaderGLTest, CreationFromTextAndBlobWithMacrosAndIncludes)
{
    const char* text = R"(
#include "colour.fxh"
float4 VS(float4 pos : POSITION) : SV_Position { return pos; }
float4 PS() : SV_Target { return float4(SHADE, 0, 0, NUM_MSAA_SAMPLES); }
#if defined(CS50_ENABLED) && WARPSIZE == 64
technique11 Main { pass { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
#endif
)";
    Platform::Effects::MemoryIncludeSource includes;
    includes.Add("colour.fxh", "#define SHADE (HALF * 2)\n");
    // The caller's macros reach included files too: SHADE comes from colour.fxh and expands to 0.5
    // * 2, which is full red. The entry with a null name ends the list.
    const ShaderMacro macros[] = {{"HALF", "0.5"}, {nullptr, nullptr}};
    Core::Ref<Shader> shader = MakeShader(text, macros, &includes);
    // The technique stands inside an #if on CS50_ENABLED and WARPSIZE, which neither the text nor
    // the caller defines. Finding it shows that Shader adds both.
    ASSERT_NE(shader->GetTechniqueByName("Main"), nullptr);
    EXPECT_EQ(DrawPass(*shader, 0), 0xFF0000FFu);
    EXPECT_EQ(shader->GetEffectFlags(), Shader::kDefaultEffectFlags);
    // The source text is kept as it was given, #include line and all, while the preprocessed text
    // has the included file in its place.
    EXPECT_NE(shader->GetSourceText().find("colour.fxh"), std::string::npos);
    EXPECT_EQ(shader->GetPreprocessedSource().find("#include"), std::string::npos);
    ASSERT_NE(shader->GetCompiledEffect(), nullptr);

    // The compiled blob makes the same effect without the compiler.
    Core::Ref<Shader> fromBlob = Core::MakeRefAdopted(new Shader());
    // A copy, so the second shader depends on nothing that the first one owns.
    const std::vector<uint8_t> blob = *shader->GetCompiledEffect();
    ASSERT_TRUE(fromBlob->Create(blob.data(), blob.size(), 0x10));
    // A blob keeps the flags its caller passes, 0x10 here, where creation from text ended up with
    // the default ones.
    EXPECT_EQ(fromBlob->GetEffectFlags(), 0x10u);
    EXPECT_EQ(DrawPass(*fromBlob, 0), 0xFF0000FFu);

    ReportCapture reports;
    // A created shader refuses a second creation and keeps its effect.
    EXPECT_FALSE(shader->CreateFromMemory("again.fx", text, std::strlen(text), &includes, macros, 0));
    EXPECT_TRUE(reports.Contains("Shader.Create: already created"));
    EXPECT_FALSE(shader->CreateFromFile("again.fx", nullptr, nullptr, 0));
    // CreateFromFile words this report in its own way, and the match is on the literal text.
    EXPECT_TRUE(reports.Contains("Shader.Create: allready created"));
    EXPECT_NE(shader->GetTechniqueByName("Main"), nullptr);

    // Failures: bad data, a preprocessor error, a compile error, a damaged blob.
    Core::Ref<Shader> failing = Core::MakeRefAdopted(new Shader());
    EXPECT_FALSE(failing->CreateFromMemory("empty.fx", text, 0, nullptr, nullptr, 0));
    EXPECT_EQ(failing->GetLastError(), "invalid data");
    const char* missing = "#include \"missing.fxh\"\n";
    // The include source is there but has no file of this name, so it is the preprocessor that
    // fails, before any compiling.
    EXPECT_FALSE(failing->CreateFromMemory("missing.fx", missing, std::strlen(missing), &includes, nullptr, 0));
    EXPECT_TRUE(reports.Contains("Shader.Preprocess: \n"));
    const char* broken = "float4 PS() : SV_Target { return undefinedThing; }\n"
                         "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    EXPECT_FALSE(failing->CreateFromMemory("broken.fx", broken, std::strlen(broken), nullptr, nullptr, 0));
    EXPECT_TRUE(reports.Contains("Shader.Create: \n"));
    // The message gives the name passed to CreateFromMemory and the line within the text, here the
    // first.
    EXPECT_NE(failing->GetLastError().find("broken.fx(1)"), std::string::npos) << failing->GetLastError();
    // An error inside an included file names that file and its own line.
    includes.Add("bad.fxh", "// first line\nfloat4 Bad() { return undefinedThing; }\n");
    const char* including = "\n\n#include \"bad.fxh\"\nfloat4 PS() : SV_Target { return Bad(); }\n"
                            "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    EXPECT_FALSE(failing->CreateFromMemory("including.fx", including, std::strlen(including), &includes, nullptr, 0));
    // The faulty line is the second of bad.fxh, while its #include is on the third line of
    // including.fx. Line numbers therefore have to be followed per file through preprocessing.
    EXPECT_NE(failing->GetLastError().find("bad.fxh(2)"), std::string::npos) << failing->GetLastError();
    EXPECT_EQ(failing->GetEffect(), nullptr);
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(failing->Create(junk, sizeof junk, 0));
    EXPECT_TRUE(reports.Contains("Shader::Create failed."));
    EXPECT_FALSE(failing->CreateFromFile("no/such/file.fx", nullptr, nullptr, 0));
    EXPECT_EQ(failing->GetLastError(), "Unable to open shaderfile");
    EXPECT_TRUE(reports.Contains("unable to open shaderfile: no/such/file.fx"));
}

TEST(ShaderText, MacroListAndLineDirectives)
{
    // The list stops at the first null name, so C is never read. B has a name but no definition
    // and comes out defined as empty text.
    const ShaderMacro defines[] = {{"A", "1"}, {"B", nullptr}, {nullptr, nullptr}, {"C", "3"}};
    // The caller's macros come first and Shader's own after them. The true adds CS50_ENABLED and
    // the 4 becomes the sample count.
    const auto at11 = Shader::BuildMacros(defines, true, 4);
    const std::vector<std::pair<std::string, std::string>> expected11 = {
        {"A", "1"}, {"B", ""}, {"CS50_ENABLED", "1"}, {"WARPSIZE", "64"}, {"NUM_MSAA_SAMPLES", "4"}};
    ASSERT_EQ(at11.size(), expected11.size());
    for (size_t i = 0; i < at11.size(); ++i)
    {
        EXPECT_EQ(at11[i].name, expected11[i].first);
        EXPECT_EQ(at11[i].definition, expected11[i].second);
    }
    // Without a caller's list and without CS50_ENABLED two macros are left. The sample count of 0
    // passed in comes out as "1".
    const auto at10 = Shader::BuildMacros(nullptr, false, 0);
    ASSERT_EQ(at10.size(), 2u);
    EXPECT_EQ(at10[0].name, "WARPSIZE");
    EXPECT_EQ(at10[1].definition, "1");

    // Whole lines go, line break included, and the directive is found in capitals too. Everything
    // else stays as it was.
    EXPECT_EQ(Shader::DropLineDirectives("#line 1 \"a.fx\"\nfloat a;\n#LINE 7\nfloat b;"), "float a;\nfloat b;");
}

TEST_F(ShaderGLTest, ConstantBufferSizesAndReports)
{
    struct Case
    {
        uint32_t request, size;
        bool warns;
    };
    // The size is the request rounded down to a multiple of 16, plus 16. For 50 that is 48 + 16 =
    // 64, which covers it; for 64 it is 80, so an aligned request gets 16 bytes more than it asked
    // for. Only the unaligned 50 brings a warning.
    for (const Case& c : {Case{64, 80, false}, Case{50, 64, true}, Case{16, 32, false}, Case{336, 352, false}})
    {
        ReportCapture reports;
        Core::Ref<ConstantBuffer> buffer = Core::MakeRefAdopted(new ConstantBuffer());
        ASSERT_TRUE(buffer->Create(c.request));
        EXPECT_EQ(buffer->GetSize(), c.size) << c.request;
        EXPECT_EQ(buffer->GetDesc().usage, Usage::Dynamic);
        EXPECT_EQ(reports.Contains("Warning : constant buffer size not 16 byte aligned"), c.warns) << c.request;
    }

    ReportCapture reports;
    Core::Ref<ConstantBuffer> buffer = Core::MakeRefAdopted(new ConstantBuffer());
    // Before Create there is nothing to map: Lock reports and returns null, so callers have to
    // check the pointer before they write.
    EXPECT_EQ(buffer->Lock(), nullptr);
    EXPECT_TRUE(reports.Contains("ConstantBuffer.Lock: invalid ConstantBuffer"));
    buffer->Unlock();
    EXPECT_TRUE(reports.Contains("ConstantBuffer.Unlock: invalid ConstantBuffer"));
    ASSERT_TRUE(buffer->Create(32));
    Buffer* first = buffer->GetBuffer();
    // The refused call leaves the first buffer and its size alone: 48 bytes, from the request for
    // 32.
    EXPECT_FALSE(buffer->Create(64));
    EXPECT_TRUE(reports.Contains("ConstantBuffer.Create: already created"));
    EXPECT_EQ(buffer->GetBuffer(), first);
    EXPECT_EQ(buffer->GetSize(), 48u);

    // Every lock rewrites the whole buffer; what the GPU reads is the last write.
    for (float value : {1.0f, 2.0f})
    {
        float* data = static_cast<float*>(buffer->Lock());
        ASSERT_NE(data, nullptr);
        // Twelve floats fill the 48 bytes. The second round writes 2 over the 1 of the first, and
        // the first and last floats are checked to catch a partial write.
        for (int i = 0; i < 12; ++i)
            data[i] = value;
        buffer->Unlock();
    }
    BufferDesc copyDesc;
    // CopyResource needs both buffers to be the same size, so this is the 48 bytes actually
    // allocated and not the 32 requested.
    copyDesc.byteWidth = 48;
    Core::Ref<Buffer> copy;
    ASSERT_EQ(m_device->CreateBuffer(copyDesc, nullptr, &copy), kOk);
    m_context->CopyResource(copy.Get(), buffer->GetBuffer());
    const std::vector<float> got = ReadFloats(copy.Get());
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[11], 2.0f);
}

} // namespace
} // namespace Halvenmark::D3D11

namespace Halvenmark::D3D11 {
namespace {

TEST_F(ShaderGLTest, StateVariablesAndSamplersSetAtRunTimeAreApplied)
{
    Core::Ref<Shader> shader = MakeShader(kStates);
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture());
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255}; // red, green
    Texture2DDesc desc;
    desc.width = 2;
    desc.height = 1;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.bindFlags = BindFlag::ShaderResource;
    ASSERT_TRUE(texture->CreateFromDesc(desc, texels, 8, Format::Unknown));
    shader->GetParamByName("Tex")->Set(texture.Get());

    SamplerDesc pointDesc;
    pointDesc.filter = Filter::MinMagMipPoint;
    // Left at its defaults, which the blend of the two texels below relies on being linear
    // filtering.
    SamplerDesc linearDesc;
    Core::Ref<SamplerState> point, linear;
    ASSERT_EQ(m_device->CreateSamplerState(pointDesc, &point), kOk);
    ASSERT_EQ(m_device->CreateSamplerState(linearDesc, &linear), kOk);
    BlendDesc addDesc;
    // Source and destination both count in full, so the result is their sum, channel by channel.
    addDesc.renderTarget[0].blendEnable = true;
    addDesc.renderTarget[0].srcBlend = Blend::One;
    addDesc.renderTarget[0].destBlend = Blend::One;
    Core::Ref<BlendState> add;
    ASSERT_EQ(m_device->CreateBlendState(addDesc, &add), kOk);
    RasterizerDesc cullFrontDesc;
    cullFrontDesc.cullMode = CullMode::Front;
    Core::Ref<RasterizerState> cullFront;
    ASSERT_EQ(m_device->CreateRasterizerState(cullFrontDesc, &cullFront), kOk);
    DepthStencilDesc noDepthDesc;
    noDepthDesc.depthEnable = false;
    Core::Ref<DepthStencilState> noDepth;
    ASSERT_EQ(m_device->CreateDepthStencilState(noDepthDesc, &noDepth), kOk);
    // Set once for the whole test: the effect holds the state through all the passes below, as it
    // does the texture.
    shader->GetParamByName("CurrentDepth")->Set(noDepth.Get());

    // Point sampling takes the red texel; linear mixes a quarter of green in.
    shader->GetParamByName("Smp")->Set(point.Get());
    EXPECT_EQ(DrawPass(*shader, 0), 0xFF0000FFu);
    shader->GetParamByName("Smp")->Set(linear.Get());
    const uint32_t mixed = DrawPass(*shader, 0);
    // The sample is at 0.375 * 2 = 0.75 texels, a quarter of the way from the centre of the red
    // texel at 0.5 to that of the green one at 1.5. That gives 0.75 * 255 = 191 red and 0.25 * 255
    // = 64 green; filtering precision differs, hence the margin of 2.
    EXPECT_NEAR(int(mixed & 0xFF), 191, 2);
    EXPECT_NEAR(int((mixed >> 8) & 0xFF), 64, 2);

    // Added onto a blue background, the blue stays.
    m_clearBlue = 1;
    shader->GetParamByName("Smp")->Set(point.Get());
    shader->GetParamByName("CurrentBlend")->Set(add.Get());
    // Red added to the blue background gives magenta: red in the lowest byte, blue in the third.
    EXPECT_EQ(DrawPass(*shader, 0), 0xFFFF00FFu);
    // Culling the quad's faces leaves the background.
    shader->GetParamByName("CurrentRaster")->Set(cullFront.Get());
    // The quad is front-facing, so culling front faces removes it and the blue clear colour
    // remains. The mask leaves alpha out of the comparison.
    EXPECT_EQ(DrawPass(*shader, 0) & 0x00FFFFFFu, 0x00FF0000u);

    // States of the wrong kind are ignored.
    shader->GetParamByName("CurrentBlend")->Set(cullFront.Get());
    shader->GetParamByName("Tex")->Set(point.Get());
    // Null takes the culling state away again, so the quad is back. The magenta result also shows
    // that the additive blend and the texture are still in place after the two ignored calls.
    shader->GetParamByName("CurrentRaster")->Set(static_cast<RasterizerState*>(nullptr));
    EXPECT_EQ(DrawPass(*shader, 0), 0xFFFF00FFu);
}

TEST_F(ShaderGLTest, CreationFromAFileWithIncludesBesideIt)
{
    TestSupport::TempFolder folder;
    folder.Write("common.fxh", "float4 Shade() { return float4(0, 1, 0, 1); }\n");
    const std::string path = folder.Write("main.fx", R"(
#include "common.fxh"
float4 VS(float4 pos : POSITION) : SV_Position { return pos; }
float4 PS() : SV_Target { return Shade(); }
technique11 T { pass { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)");
    ReportCapture reports;
    Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
    // No include source is given, so common.fxh has to be found in the folder of the file being
    // compiled. Neither file is named relative to the working directory.
    ASSERT_TRUE(shader->CreateFromFile(path, nullptr, nullptr, 0)) << shader->GetLastError();
    // The path is reported on success too, so a report with this prefix alone doesn't mean
    // failure.
    EXPECT_TRUE(reports.Contains("Shader.Create: " + path));
    EXPECT_EQ(shader->GetFileName(), path);
    EXPECT_EQ(DrawPass(*shader, 0), 0xFF00FF00u);
}

// Null text and zero lengths are refused with their own conditions, before
// anything is compiled.
TEST_F(ShaderGLTest, BadDataIsReportedByCondition)
{
    // The two conditions are checked independently: null text with zero length brings both
    // reports, pointer first. The lists are compared whole, so an extra report or another order
    // fails as well.
    const struct
    {
        const char* text;
        size_t length;
        std::vector<std::pair<std::string, std::string>> reports; // condition, text
    } cases[] = {
        {nullptr, 4, {{"data != 0", "invalid data"}}},
        {"x", 0, {{"dataSize > 0", "invalid dataSize"}}},
        {nullptr, 0, {{"data != 0", "invalid data"}, {"dataSize > 0", "invalid dataSize"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reports.size());
        Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
        ReportCapture reports;
        EXPECT_FALSE(shader->Preprocess("bad.fx", c.text, c.length, nullptr, nullptr));
        std::vector<std::pair<std::string, std::string>> seen;
        for (const TestSupport::CapturedReport& report : reports.Take())
        {
            EXPECT_EQ(report.severity, Core::Assert);
            seen.emplace_back(report.condition, report.text);
        }
        EXPECT_EQ(seen, c.reports);
        // The last error is the same text in all three cases, even when the report says "invalid
        // dataSize"; only the reports tell the cases apart.
        EXPECT_EQ(shader->GetLastError(), "invalid data");
    }
}

// An effect file is outside input: it compiles in the effect compiler's
// process, and a compiler that dies there fails the creation with a report
// while this process goes on.
TEST_F(ShaderGLTest, AFileCompilesInAChildAndItsCrashIsAFailedCreation)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.Write("crashing.fx", kDrawing);
    Core::Ref<Shader> crashing = Core::MakeRefAdopted(new Shader());
    ReportCapture reports;
    {
        // The variable makes the compiler process abort. It is set only within this block, so the
        // later creation from the same file runs without the fault.
        TestSupport::ScopedEnvironment fault(Platform::Effects::EffectCompilerProcess::kFaultVariable, "abort");
        EXPECT_FALSE(crashing->CreateFromFile(path, nullptr, nullptr, 0));
    }
    // The caller never marked the source: CreateFromFile does that itself, and the mark stays
    // after the failure.
    EXPECT_TRUE(crashing->IsSourceFromOutside());
    EXPECT_EQ(crashing->GetEffect(), nullptr);
    EXPECT_EQ(crashing->GetLastError(), path + ": error: the effect compiler crashed\n");
    bool reported = false;
    // Severity and text have to match on one and the same report, which repeats the last error
    // after its prefix.
    for (const TestSupport::CapturedReport& report : reports.Take())
        reported = reported || (report.severity == Core::Warning &&
                                report.text == "Shader.Create: \n" + crashing->GetLastError());
    EXPECT_TRUE(reported);

    // The same file compiles once the compiler behaves, and draws.
    Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
    ASSERT_TRUE(shader->CreateFromFile(path, nullptr, nullptr, 0)) << shader->GetLastError();
    EXPECT_EQ(DrawPass(*shader, 0), 0xFF0000FFu);

    // Text the program holds compiles in this process; text a caller marks
    // as outside input goes to the child, as do blobs compiled for later.
    TestSupport::ScopedEnvironment fault(Platform::Effects::EffectCompilerProcess::kFaultVariable, "abort");
    Core::Ref<Shader> own = MakeShader(kDrawing);
    EXPECT_NE(own->GetEffect(), nullptr);
    Core::Ref<Shader> marked = Core::MakeRefAdopted(new Shader());
    // Has to come before the creation, because it decides where the text is compiled.
    marked->SetSourceFromOutside(true);
    EXPECT_FALSE(marked->CreateFromMemory("marked.fx", kDrawing, std::strlen(kDrawing), nullptr, nullptr, 0));
    EXPECT_EQ(marked->GetLastError(), "marked.fx: error: the effect compiler crashed\n");
    EXPECT_FALSE(marked->CompileToBlob("variant.fx", kDrawing, std::strlen(kDrawing)));
    EXPECT_EQ(marked->GetLastError(), "variant.fx: error: the effect compiler crashed\n");
}

// An effect file past the readers' cap is refused before anything is read.
TEST_F(ShaderGLTest, OversizedFileIsRefusedUnread)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.Write("huge.fx", "");
    // A sparse file: its size without its bytes.
    ASSERT_EQ(::truncate(path.c_str(), off_t(Shader::kMaxFileSize + 1)), 0);
    Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
    ReportCapture reports;
    EXPECT_FALSE(shader->CreateFromFile(path, nullptr, nullptr, 0));
    // The last error is the same as for a file that doesn't exist; only the report says that the
    // size was the cause.
    EXPECT_EQ(shader->GetLastError(), "Unable to open shaderfile");
    EXPECT_TRUE(reports.Contains("shaderfile too large: " + path));
    EXPECT_EQ(shader->GetFileName(), "");
}

TEST_F(ShaderGLTest, CreationHooksDecide)
{
    // The blob is copied out before the shader that made it is released at the end of the lambda.
    const std::vector<uint8_t> blob = [&] {
        Core::Ref<Shader> source = MakeShader(kDrawing);
        return *source->GetCompiledEffect();
    }();
    Core::Ref<HookedShader> refused = Core::MakeRefAdopted(new HookedShader());
    refused->acceptEffect = false;
    EXPECT_FALSE(refused->Create(blob.data(), blob.size(), 0));
    // A refusal by the first hook leaves the shader without an effect, and the second hook doesn't
    // run at all.
    EXPECT_EQ(refused->GetEffect(), nullptr);
    EXPECT_EQ(refused->created, 0);

    Core::Ref<HookedShader> accepted = Core::MakeRefAdopted(new HookedShader());
    EXPECT_TRUE(accepted->Create(blob.data(), blob.size(), 0));
    EXPECT_EQ(accepted->created, 1);
    // The hook saw as many parameters as there are after creation, so an override of
    // OnEffectCreated can already look them up.
    EXPECT_EQ(accepted->paramsSeen, accepted->GetParams().size());
    EXPECT_GT(accepted->paramsSeen, 0u);
}

} // namespace
} // namespace Halvenmark::D3D11
