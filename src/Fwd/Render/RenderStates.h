#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Fwd {

// The fixed GPU state objects every draw picks from by index: rasterizer
// states by culling, depth states, two tables of blend states by blend mode
// and the sampler states by filter and address modes. Created once, never
// during a frame.
class RenderStates
{
public:
    static constexpr int32_t kCullModeCount = 3;
    static constexpr int32_t kDepthStateCount = 3;
    static constexpr int32_t kBlendTableCount = 2;
    static constexpr int32_t kBlendModeCount = 12;
    static constexpr int32_t kSamplerStateCount = 27;

    RenderStates() = default;
    ~RenderStates() { Release(); }
    RenderStates(const RenderStates&) = delete;
    RenderStates& operator=(const RenderStates&) = delete;

    // Creates every state on the device, in the order rasterizer (three
    // solid, then wireframe), depth, blend (per mode, table 0 then 1),
    // sampler. False without a device; a state the device refuses stays null.
    bool Create(Platform::Gpu::Device* device);
    void Release();

    // Cull 0 none, 1 front, 2 back; mirrored swaps front and back.
    Platform::Gpu::RasterizerState* GetRasterizerState(int32_t cull, bool mirrored) const;
    Platform::Gpu::RasterizerState* GetWireframeRasterizerState() const { return m_wireframeRasterizerState.Get(); }
    // 0 no test, 1 test LESS, 2 test LESS and write.
    Platform::Gpu::DepthStencilState* GetDepthState(int32_t index) const;
    // Table 1 is the one draws use; table 0 keeps destination alpha adding.
    Platform::Gpu::BlendState* GetBlendState(int32_t table, int32_t mode) const;
    // Entry filter + 3 x (addressU mod 3) + 9 x (addressV mod 3).
    Platform::Gpu::SamplerState* GetSamplerState(int32_t filter, int32_t addressU, int32_t addressV) const;
    static int32_t GetSamplerIndex(int32_t filter, int32_t addressU, int32_t addressV);

    // The descriptions the tables are made from.
    static Platform::Gpu::RasterizerDesc DescribeRasterizer(int32_t cull, bool wireframe);
    static Platform::Gpu::DepthStencilDesc DescribeDepth(int32_t index);
    static Platform::Gpu::BlendDesc DescribeBlend(int32_t table, int32_t mode);
    static Platform::Gpu::SamplerDesc DescribeSampler(int32_t index);

private:
    Core::Ref<Platform::Gpu::RasterizerState> m_rasterizerStates[kCullModeCount];
    Core::Ref<Platform::Gpu::RasterizerState> m_wireframeRasterizerState;
    Core::Ref<Platform::Gpu::DepthStencilState> m_depthStates[kDepthStateCount];
    Core::Ref<Platform::Gpu::BlendState> m_blendStates[kBlendTableCount][kBlendModeCount];
    Core::Ref<Platform::Gpu::SamplerState> m_samplerStates[kSamplerStateCount];
};

} // namespace Halvenmark::Fwd
