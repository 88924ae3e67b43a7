/*
 * Gives the pipeline tests their shaders, buffers, draws and texel reads. UseSolidColourShaders
 * compiles and binds the shader pair, BindTarget sets the output, and DrawSolid then uploads
 * vertices and a colour and draws with whatever state is bound. ReadTexel brings a result back in
 * the channel order that PackRGBA8 produces and NearRGBA8 compares.
 */
#include "Platform/Gpu/PipelineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Halvenmark::Platform::Gpu::Test {

namespace {

// The vertex shader passes positions through unchanged, so the tests' vertices are clip-space
// coordinates.
const char* const kSolidColour = R"(
cbuffer Colour : register(b0) { float4 colour; };
float4 VS(float4 pos : POSITION) : SV_Position { return pos; }
float4 PS() : SV_Target { return colour; }
)";

} // namespace

// With w = 1 the perspective divide changes nothing, so z is the depth that gets tested.
std::vector<ClipVertex> FullQuad(float z)
{
    return {{-1, 1, z, 1}, {1, 1, z, 1}, {-1, -1, z, 1}, {1, 1, z, 1}, {1, -1, z, 1}, {-1, -1, z, 1}};
}

ShaderModule PipelineGLTest::Compile(const std::string& source, const char* entryPoint, ShaderStage stage)
{
    ShaderModule module;
    std::string log;
    EXPECT_TRUE(CompileHlslForTest(source, entryPoint, stage, module, &log)) << entryPoint << ": " << log;
    return module;
}

Core::Ref<Buffer> PipelineGLTest::MakeBuffer(uint32_t bindFlags, const void* data, uint32_t bytes, Usage usage,
                                             uint32_t miscFlags, uint32_t structureStride)
{
    BufferDesc desc;
    desc.byteWidth = bytes;
    desc.usage = usage;
    desc.bindFlags = bindFlags;
    desc.miscFlags = miscFlags;
    desc.structureByteStride = structureStride;
    // The two pitches have no meaning for a buffer and stay 0. With null data the description
    // isn't passed, and the buffer is created without initial contents.
    const SubresourceData initial{data, 0, 0};
    Core::Ref<Buffer> buffer;
    EXPECT_EQ(m_device->CreateBuffer(desc, data ? &initial : nullptr, &buffer), kOk);
    return buffer;
}

Core::Ref<Buffer> PipelineGLTest::MakeVertices(const std::vector<ClipVertex>& vertices)
{
    return MakeBuffer(BindFlag::VertexBuffer, vertices.data(), static_cast<uint32_t>(vertices.size() * sizeof(ClipVertex)),
                      Usage::Immutable);
}

// Topology, shaders and input layout stay as the caller set them. The colour's four floats fill
// the float4 in b0 exactly.
void PipelineGLTest::DrawSolid(const std::vector<ClipVertex>& vertices, const std::array<float, 4>& colour)
{
    Core::Ref<Buffer> constants = MakeConstants(colour);
    Core::Ref<Buffer> buffer = MakeVertices(vertices);
    Buffer* cb[] = {constants.Get()};
    m_context->PSSetConstantBuffers(0, 1, cb);
    SetVertices(buffer.Get());
    m_context->Draw(static_cast<uint32_t>(vertices.size()), 0);
}

void PipelineGLTest::UseSolidColourShaders()
{
    // The objects are created on the first call, while the binding below runs on each call.
    if (!m_solidVs)
    {
        const ShaderModule vs = Compile(kSolidColour, "VS", ShaderStage::Vertex);
        const ShaderModule ps = Compile(kSolidColour, "PS", ShaderStage::Pixel);
        ASSERT_EQ(m_device->CreateVertexShader(vs, &m_solidVs), kOk);
        ASSERT_EQ(m_device->CreatePixelShader(ps, &m_solidPs), kOk);
        const InputElementDesc position{"POSITION", 0, Format::R32G32B32A32_Float, 0, 0,
                                        InputClassification::PerVertexData, 0};
        // The layout is checked against the vertex shader's inputs, so it needs the module and not
        // just the shader object.
        ASSERT_EQ(m_device->CreateInputLayout(&position, 1, vs, &m_clipLayout), kOk);
    }
    m_context->VSSetShader(m_solidVs.Get());
    m_context->PSSetShader(m_solidPs.Get());
    m_context->IASetInputLayout(m_clipLayout.Get());
    m_context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
}

void PipelineGLTest::SetVertices(Buffer* vertices)
{
    const uint32_t stride = sizeof(ClipVertex), offset = 0;
    m_context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
}

void PipelineGLTest::BindTarget(const TestTarget& target, uint32_t size, DepthStencilView* depth)
{
    RenderTargetView* views[] = {target.view.Get()};
    m_context->OMSetRenderTargets(1, views, depth);
    // The casts are needed because braces refuse a narrowing conversion from a size known only at
    // run time.
    const Viewport viewport{0, 0, static_cast<float>(size), static_cast<float>(size), 0, 1};
    m_context->RSSetViewports(1, &viewport);
}

uint32_t PipelineGLTest::ReadTexel(Texture2D* texture, uint32_t width, uint32_t x, uint32_t y)
{
    const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, texture, 0);
    // Rows up to and including y must be present: width 8 and y 3 need 8 * 4 * 4 = 128 bytes. The
    // caller has to keep x below width.
    if (pixels.size() < size_t(width) * (y + 1) * 4)
    {
        ADD_FAILURE() << "no readback";
        return 0;
    }
    return TexelRGBA8(pixels, width, x, y);
}

bool NearRGBA8(uint32_t a, uint32_t b, int tolerance)
{
    // Channels are compared as int because an unsigned difference would wrap when b is the larger
    // one.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

uint32_t PackRGBA8(float r, float g, float b, float a)
{
    // Halves round up, so 0.5 gives 127.5 and then 128; 0.75 gives 191. Red goes into the lowest
    // byte.
    const auto c = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return c(r) | (c(g) << 8) | (c(b) << 16) | (c(a) << 24);
}

} // namespace Halvenmark::Platform::Gpu::Test
