#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "D3D11/DrawingTestSupport.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

// Draws the POSITION stream as given (clip space) in white.
const char* kStreamEffect = R"(
RasterizerState BothSides { CullMode = NONE; };
float4 StreamVS(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }
float4 WhitePS(float4 pos : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }
technique11 Streams
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, StreamVS()));
           SetPixelShader(CompileShader(ps_5_0, WhitePS())); }
}
)";

constexpr uint32_t kSize = 32;

class ObjectImportGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
        m_handler->SetImportProperties(&m_properties);
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_shader->CreateFromMemory("streams.fx", kStreamEffect, std::strlen(kStreamEffect), nullptr,
                                               nullptr, 0))
            << m_shader->GetLastError();
        ASSERT_TRUE(m_shader->SetTechnique(m_shader->GetTechniqueByName("Streams")));
        BindTarget(kSize, kSize);
    }
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        m_shader = nullptr;
        if (m_handler)
            m_handler->SetImportProperties(nullptr);
        m_handler = nullptr;
        DrawingGLTest::TearDown();
    }

    HalvenmarkResource::ObjectImportProperties m_properties;
    Core::Ref<ObjectLoaderHandler> m_handler;
    Core::Ref<BaseShader> m_shader;
    RenderContext m_ctx;
    TestSupport::TempFolder m_folder;
};

// An OBJ of two groups imports through the render-side handler into device
// buffers that draw the file's triangles: the lower-left half of the target
// in one material, a square in the upper right in the other.
TEST_F(ObjectImportGLTest, AnImportedObjDrawsItsTrianglesFromDeviceBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder.Write(
        "halves.obj", "v -1 -1 0.5\nv 1 -1 0.5\nv -1 1 0.5\nv 0.5 0.5 0.5\nv 1 0.5 0.5\nv 1 1 0.5\nv 0.5 1 0.5\n"
                      "g lower\nusemtl chalk\nf 1 2 3\ng upper\nusemtl slate\nf 4 5 6 7\n");
    Core::Ref<HalvenmarkResource::Object> object(m_handler->CreateObject(), Core::AdoptRef);
    ASSERT_TRUE(object->LoadWavefront(path, *m_handler));
    ASSERT_EQ(object->GetNumLayers(), 1);
    const HalvenmarkResource::ObjectLayer& layer = *object->GetLayer(0);
    ASSERT_EQ(layer.GetNumMeshes(), 2);
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
        static_cast<Mesh*>(layer.GetMesh(m))->RenderVertexStreams(m_shader.Get(), m_ctx);
    ReadTarget();

    for (uint32_t y = 0; y < kSize; ++y)
    {
        for (uint32_t x = 0; x < kSize; ++x)
        {
            // Texel centres in clip space; row 0 is the top (y = +1).
            const float cx = (float(x) + 0.5f) / kSize * 2.0f - 1.0f;
            const float cy = 1.0f - (float(y) + 0.5f) / kSize * 2.0f;
            const bool lower = cx + cy < 0.0f;
            const bool upper = cx > 0.5f && cy > 0.5f;
            // Texels whose centre lies on an edge may go either way.
            if (std::abs(cx + cy) < 0.04f || std::abs(cx - 0.5f) < 0.04f || std::abs(cy - 0.5f) < 0.04f)
                continue;
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_EQ(Texel(x, y), lower || upper ? 0xFFFFFFFFu : 0u);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
