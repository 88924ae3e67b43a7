#pragma once

#include "Platform/Gpu/GpuTestDevice.h"
#include "Platform/Gpu/HlslTestCompiler.h"

#include <array>
#include <string>
#include <vector>

// What the pipeline tests share: shaders from HLSL, buffers from values,
// a quad that covers the target, and the colour of one texel read back.
namespace Halvenmark::Platform::Gpu::Test {

// A vertex of the test quads: a clip-space position as Direct3D reads it.
struct ClipVertex
{
    float x, y, z, w;
};

// Two triangles covering [-1, 1]^2 at depth z, clockwise on the screen
// (Direct3D's front faces by default).
std::vector<ClipVertex> FullQuad(float z = 0.5f);

class PipelineGLTest : public GpuGLTest
{
protected:
    // Compiles one entry point; fails the test (and answers an empty module)
    // when glslang refuses it.
    ShaderModule Compile(const std::string& source, const char* entryPoint, ShaderStage stage);

    Core::Ref<Buffer> MakeBuffer(uint32_t bindFlags, const void* data, uint32_t bytes, Usage usage = Usage::Default,
                                 uint32_t miscFlags = 0, uint32_t structureStride = 0);
    template <typename T>
    Core::Ref<Buffer> MakeConstants(const T& values)
    {
        return MakeBuffer(BindFlag::ConstantBuffer, &values, sizeof(T), Usage::Immutable);
    }
    Core::Ref<Buffer> MakeVertices(const std::vector<ClipVertex>& vertices);

    // Binds a vertex shader reading POSITION (float4) and a pixel shader that
    // writes the colour of constant buffer b0, with the layout for ClipVertex.
    void UseSolidColourShaders();
    // Binds `vertices` to slot 0 with ClipVertex's stride.
    void SetVertices(Buffer* vertices);
    // Draws `vertices` with the bound shaders and state objects, `colour` in
    // constant buffer b0 of the pixel stage.
    void DrawSolid(const std::vector<ClipVertex>& vertices, const std::array<float, 4>& colour);
    // Targets of `size` x `size` bound with viewport over all of it.
    void BindTarget(const TestTarget& target, uint32_t size, DepthStencilView* depth = nullptr);

    uint32_t ReadTexel(Texture2D* texture, uint32_t width, uint32_t x, uint32_t y);

    Core::Ref<VertexShader> m_solidVs;
    Core::Ref<PixelShader> m_solidPs;
    Core::Ref<InputLayout> m_clipLayout;
};

// True when every channel of two RGBA8 texels differs by at most `tolerance`.
bool NearRGBA8(uint32_t a, uint32_t b, int tolerance = 2);
// RGBA8 texel from floats in [0, 1].
uint32_t PackRGBA8(float r, float g, float b, float a);

} // namespace Halvenmark::Platform::Gpu::Test
