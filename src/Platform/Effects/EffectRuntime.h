#pragma once

#include "Base/Ref.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

#include <array>
#include <string>
#include <vector>

// A compiled effect made live on a device: its shaders, its state objects,
// one constant buffer per cbuffer with a CPU copy of the values, and the
// resources, samplers and views set on its variables. Applying a pass binds
// what the pass's shaders use, at the registers the binding tables name, and
// the pass's states. Render thread only.
namespace Halvenmark::Platform::Effects {

class EffectRuntime
{
public:
    bool Create(Gpu::Device* device, const CompiledEffect& effect, std::string& errors);
    const CompiledEffect& GetEffect() const { return m_effect; }

    // Numeric variables: bytes laid out as in the constant buffer, from the
    // variable's start; at most the variable's size is written.
    bool SetValue(int variable, const void* data, uint32_t bytes);
    bool GetValue(int variable, void* data, uint32_t bytes) const;
    // Object variables; `element` indexes arrays of them. Null clears.
    bool SetResource(int variable, Gpu::ShaderResourceView* view, uint32_t element = 0);
    bool SetUnorderedAccessView(int variable, Gpu::UnorderedAccessView* view,
                                uint32_t initialCount = Gpu::kKeepUavCount, uint32_t element = 0);
    bool SetSampler(int variable, Gpu::SamplerState* sampler, uint32_t element = 0);
    bool SetBlendState(int variable, Gpu::BlendState* state, uint32_t element = 0);
    bool SetDepthStencilState(int variable, Gpu::DepthStencilState* state, uint32_t element = 0);
    bool SetRasterizerState(int variable, Gpu::RasterizerState* state, uint32_t element = 0);

    bool ApplyPass(Gpu::DeviceContext* context, int technique, int pass);

private:
    struct ConstantBufferState
    {
        std::vector<uint8_t> values;
        Core::Ref<Gpu::Buffer> buffer;
        bool dirty = true;
    };
    struct StageShader
    {
        Core::Ref<Gpu::VertexShader> vertex;
        Core::Ref<Gpu::HullShader> hull;
        Core::Ref<Gpu::DomainShader> domain;
        Core::Ref<Gpu::GeometryShader> geometry;
        Core::Ref<Gpu::PixelShader> pixel;
        Core::Ref<Gpu::ComputeShader> compute;
    };
    // The objects of one state variable element.
    struct StateObjects
    {
        Core::Ref<Gpu::BlendState> blend;
        Core::Ref<Gpu::DepthStencilState> depthStencil;
        Core::Ref<Gpu::RasterizerState> rasterizer;
    };

    bool CreateShaders(std::string& errors);
    bool CreateStates(std::string& errors);
    bool CreateConstantBuffers(std::string& errors);
    const Variable* ObjectVariable(int variable, uint32_t element) const;
    // A variable that lives in one of the effect's constant buffers, or null.
    const Variable* BufferedVariable(int variable) const;
    StateObjects* StateOf(int variable, uint32_t element);
    // Stores `state` in one slot of a state variable element of kind `kind`.
    template <class State>
    bool SetState(int variable, uint32_t element, ObjectKind kind, Core::Ref<State> StateObjects::*slot, State* state);
    void SetStage(Gpu::DeviceContext* context, StageKind stage, int32_t shader);
    void BindResources(Gpu::DeviceContext* context, size_t shaderIndex);
    // Which variable element each write-view binding of each shader serves.
    void ResolveUavSources();

    // The state variables each pass names, found once.
    struct PassStates
    {
        int blend = -1;
        int depthStencil = -1;
        int rasterizer = -1;
    };
    std::vector<std::vector<PassStates>> m_passStates;

    CompiledEffect m_effect;
    Gpu::Device* m_device = nullptr;
    std::vector<StageShader> m_shaders;
    std::vector<ConstantBufferState> m_constantBuffers; // by constant buffer index
    std::vector<int> m_bufferOfSlot;                    // b# -> constant buffer index
    std::vector<std::vector<StateObjects>> m_states;    // by variable, per element
    std::array<Core::Ref<Gpu::ShaderResourceView>, Gpu::kInputResourceSlots> m_resources;
    // Write views are kept per variable element: an effect's write views
    // with registers named in the source may share a register with others,
    // and each shader must get the view set on the variable it declares,
    // whatever was set on the others since. By register too, for bindings
    // whose variable is not known.
    struct UavState
    {
        Core::Ref<Gpu::UnorderedAccessView> view;
        uint32_t count = Gpu::kKeepUavCount;
    };
    struct UavSource
    {
        int32_t variable = -1;
        uint32_t element = 0;
    };
    std::vector<std::vector<UavState>> m_uavStates;  // by variable, per element
    std::vector<std::vector<UavSource>> m_uavSources; // by shader, per binding
    std::array<Core::Ref<Gpu::UnorderedAccessView>, Gpu::kUavSlots> m_uavs;
    std::array<uint32_t, Gpu::kUavSlots> m_uavCounts{};
    std::array<Core::Ref<Gpu::SamplerState>, Gpu::kSamplerSlots> m_samplers;
};

} // namespace Halvenmark::Platform::Effects
