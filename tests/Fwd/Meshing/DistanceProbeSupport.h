#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd::Test {

// A template effect that evaluates a graph's generated distance function at
// one world point and writes the distance and the closest colour.
inline constexpr const char* kDistanceProbeTemplate = R"(// One point of the distance function.
RWStructuredBuffer<float4> DistanceProbeOut : DISTANCEPROBEOUT;
float4 DistanceProbePoint : DISTANCEPROBEPOINT;
[numthreads(1, 1, 1)]
void CS()
{
    float4 colour = float4(0, 0, 0, 0);
    float2 uv = float2(0, 0);
    float d = EvaluateDistanceFieldLinear(DistanceProbePoint.xyz, colour, uv);
    DistanceProbeOut[0] = float4(d, 0, 0, 0);
    DistanceProbeOut[1] = colour;
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// The graph's distance and closest colour at one point.
struct DistanceSample
{
    float distance = 0.0f;
    Core::Vector4 colour;
};

// Compiles the graph root's children against the probe template (world
// positions in), binds the nodes' values as a holder does every frame and
// reads the distance at each point back from the device.
class DistanceProbe
{
public:
    bool Create()
    {
        m_template = GeneratedProceduralShader::CreateTemplate("DistanceProbeTemplate", kDistanceProbeTemplate);
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        return m_template && m_out->Create(2, 16, false, true, nullptr);
    }
    void Release()
    {
        m_template = nullptr;
        m_out = nullptr;
    }

    // Compiles when the graph's layout changed, then binds; false when no
    // effect came out (the compiler's text in `error`).
    bool Prepare(GeneratedProceduralShader& generated, Scenegraph::BaseNode& graphRoot, RenderContext& ctx,
                 std::string* error = nullptr)
    {
        if (generated.NeedsRebuild(m_template.Get(), &graphRoot))
            generated.CompileForInput(m_template.Get(), &graphRoot, false, true);
        BaseShader* shader = generated.GetCompiledShader();
        if (!shader || !shader->GetEffect())
        {
            if (error && shader)
                *error = shader->GetLastError();
            return false;
        }
        generated.BindParams(ctx, nullptr, false);
        return true;
    }

    DistanceSample At(GeneratedProceduralShader& generated, RenderContext& ctx, const Core::Vector3& point)
    {
        DistanceSample sample;
        BaseShader* shader = generated.GetCompiledShader();
        if (!shader)
            return sample;
        D3D11::ShaderParam* out = shader->GetParamBySemantic("DISTANCEPROBEOUT");
        D3D11::ShaderParam* probe = shader->GetParamBySemantic("DISTANCEPROBEPOINT");
        if (!out || !probe)
            return sample;
        out->Set(m_out->m_unorderedAccessView.Get());
        probe->Set(Core::Vector4(point.x, point.y, point.z, 1.0f));
        shader->SetTechnique(shader->GetTechnique(0));
        shader->Dispatch(ctx, 1, 1, 1);
        Platform::Gpu::Test::GpuTestDevice* device = Platform::Gpu::Test::GpuTestDevice::Get();
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadBuffer(device->GetDevice(), device->GetContext(), m_out->m_buffer.Get());
        Core::Vector4 rows[2];
        std::memcpy(rows, bytes.data(), std::min(bytes.size(), sizeof(rows)));
        sample.distance = rows[0].x;
        sample.colour = rows[1];
        return sample;
    }

private:
    Core::Ref<BaseShader> m_template;
    Core::Ref<D3D11::StructuredBuffer> m_out;
};

} // namespace Halvenmark::Fwd::Test
