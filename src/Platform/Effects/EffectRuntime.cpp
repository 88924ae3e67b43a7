/*
 * Turns a compiled effect into device objects and applies its passes to a device context. Create
 * copies the effect, resolves names to indices and builds shaders, state objects and constant
 * buffers; it has to succeed before the setters and ApplyPass are of use. The setters touch no
 * context: they record values, views, samplers and states in tables indexed by variable or by
 * register. ApplyPass then sets the shaders, lets BindResources send what each shader's bindings
 * name, and finally sets the blend, depth-stencil and rasterizer states. A value changed after
 * ApplyPass therefore reaches the GPU at the next ApplyPass that binds its buffer.
 */
#include "Platform/Effects/EffectRuntime.h"

#include "Platform/Effects/EffectStates.h"

#include <algorithm>
#include <cstring>

namespace Halvenmark::Platform::Effects {

// The steps depend on their order: the name lookups search m_effect, so it is copied first, and
// the three Create steps read that copy. They run until one fails, so `errors` describes the first
// object refused and the later steps are not run.
bool EffectRuntime::Create(Gpu::Device* device, const CompiledEffect& effect, std::string& errors)
{
    // The comma expression assigns the message and then yields false; the other failure returns in
    // this class use the same form.
    if (!device)
        return errors = "no device", false;
    m_device = device;
    m_effect = effect;
    m_uavCounts.fill(Gpu::kKeepUavCount);
    m_passStates.clear();
    // Pass state names are looked up once here, so that ApplyPass works with indices and compares
    // no strings. The nesting mirrors the description: m_passStates[technique][pass]. A negative
    // index stands for a name that matches no variable.
    for (const Technique& technique : m_effect.description.techniques)
    {
        m_passStates.emplace_back();
        for (const Pass& pass : technique.passes)
            m_passStates.back().push_back(PassStates{m_effect.FindVariable(pass.blend.variable),
                                                     m_effect.FindVariable(pass.depthStencil.variable),
                                                     m_effect.FindVariable(pass.rasterizer.variable)});
    }
    ResolveUavSources();
    return CreateShaders(errors) && CreateStates(errors) && CreateConstantBuffers(errors);
}

// Prepares two tables for UAVs: m_uavStates, per variable and element, holds the view and count
// that SetUnorderedAccessView records, and m_uavSources, per shader and binding, says which of
// those entries feeds the binding. The first must be sized before the second is filled, because
// the element check below reads its sizes.
void EffectRuntime::ResolveUavSources()
{
    const auto& variables = m_effect.description.variables;
    m_uavStates.assign(variables.size(), {});
    for (size_t i = 0; i < variables.size(); ++i)
    {
        const Variable& v = variables[i];
        // The range test relies on ObjectKind listing the writable kinds together, from
        // RWTexture1D to RWByteAddressBuffer. Variables of other kinds keep an empty list. A plain
        // variable has 0 elements and still gets one entry; an array of 3 gets three.
        if (v.type.base == BaseType::Object && v.type.object >= ObjectKind::RWTexture1D &&
            v.type.object <= ObjectKind::RWByteAddressBuffer)
            m_uavStates[i].resize(std::max(1u, v.type.elements));
    }
    m_uavSources.assign(m_effect.shaders.size(), {});
    for (size_t s = 0; s < m_effect.shaders.size(); ++s)
    {
        const CompiledShader& shader = m_effect.shaders[s];
        std::vector<UavSource>& sources = m_uavSources[s];
        // One source per binding, in the same order, since BindResources walks both lists with one
        // index. Bindings that are no UAV, have no name or match no variable keep the default
        // source.
        sources.resize(shader.module.bindings.size());
        for (size_t b = 0; b < sources.size() && b < shader.bindingNames.size(); ++b)
        {
            const Gpu::BindingKind kind = shader.module.bindings[b].kind;
            if (kind != Gpu::BindingKind::ImageUav && kind != Gpu::BindingKind::BufferUav)
                continue;
            // "Name" or "Name[element]".
            std::string name = shader.bindingNames[b];
            uint32_t element = 0;
            const size_t bracket = name.find('[');
            if (bracket != std::string::npos)
            {
                // For "Particles[2]" this reads 2, with strtoul stopping at the bracket, and the
                // name is then cut to "Particles". The number has to be read first, because the
                // cut removes it.
                element = static_cast<uint32_t>(std::strtoul(name.c_str() + bracket + 1, nullptr, 10));
                name.resize(bracket);
            }
            const int variable = m_effect.FindVariable(name);
            // The size check also turns away a name that belongs to a variable of another kind, as
            // its list is empty. BindResources can thus index m_uavStates with a stored source
            // without checking again.
            if (variable >= 0 && element < m_uavStates[static_cast<size_t>(variable)].size())
                sources[b] = UavSource{variable, element};
        }
    }
}

// Keeps m_shaders parallel to m_effect.shaders, so that the shader indices held by a pass select
// from both. Each entry has only the member of its own stage filled.
bool EffectRuntime::CreateShaders(std::string& errors)
{
    m_shaders.resize(m_effect.shaders.size());
    for (size_t i = 0; i < m_effect.shaders.size(); ++i)
    {
        const Gpu::ShaderModule& module = m_effect.shaders[i].module;
        StageShader& s = m_shaders[i];
        // Starting from failure makes a stage that the switch does not handle end in the error
        // below instead of passing as created.
        Gpu::HResult result = Gpu::kErrorFail;
        switch (module.stage)
        {
        case Gpu::ShaderStage::Vertex: result = m_device->CreateVertexShader(module, &s.vertex); break;
        case Gpu::ShaderStage::Hull: result = m_device->CreateHullShader(module, &s.hull); break;
        case Gpu::ShaderStage::Domain: result = m_device->CreateDomainShader(module, &s.domain); break;
        case Gpu::ShaderStage::Geometry: result = m_device->CreateGeometryShader(module, &s.geometry); break;
        case Gpu::ShaderStage::Pixel: result = m_device->CreatePixelShader(module, &s.pixel); break;
        case Gpu::ShaderStage::Compute: result = m_device->CreateComputeShader(module, &s.compute); break;
        default: break;
        }
        if (result != Gpu::kOk)
        {
            errors = "the device refused shader '" + module.entryPoint + "'";
            return false;
        }
    }
    return true;
}

// Walks the variables once and creates two sorts of object: samplers go straight into the register
// table m_samplers, while blend, depth-stencil and rasterizer states go into m_states, which runs
// parallel to the variables.
bool EffectRuntime::CreateStates(std::string& errors)
{
    const auto& variables = m_effect.description.variables;
    m_states.assign(variables.size(), {});
    for (size_t i = 0; i < variables.size(); ++i)
    {
        const Variable& v = variables[i];
        if (v.type.base != BaseType::Object)
            continue;
        const uint32_t elements = std::max(1u, v.type.elements);
        const ObjectKind kind = v.type.object;
        if (kind == ObjectKind::SamplerState || kind == ObjectKind::SamplerComparisonState)
        {
            // Samplers without a state block start as Direct3D's default.
            const Gpu::SamplerDesc desc = MakeSamplerDesc(v);
            // An array takes consecutive registers: slot 2 with 3 elements fills 2, 3 and 4. A
            // sampler without a register (negative slot) creates nothing, and elements beyond the
            // last register are left out.
            for (uint32_t e = 0; e < elements && v.slot >= 0 && v.slot + e < Gpu::kSamplerSlots; ++e)
                if (m_device->CreateSamplerState(desc, &m_samplers[static_cast<size_t>(v.slot) + e]) != Gpu::kOk)
                    return errors = "the device refused sampler '" + v.name + "'", false;
            continue;
        }
        if (kind != ObjectKind::BlendState && kind != ObjectKind::DepthStencilState && kind != ObjectKind::RasterizerState)
            continue;
        // Sized before the state block is looked at, so that a variable without one still has
        // entries for the Set...State methods to fill.
        m_states[i].resize(elements);
        if (!v.hasStateBlock)
            continue; // set at run time
        // A state block belongs to the whole variable, so the elements of an array start with
        // equal states, each in its own entry that can be replaced separately.
        for (StateObjects& objects : m_states[i])
        {
            Gpu::HResult result = Gpu::kOk;
            if (kind == ObjectKind::BlendState)
                result = m_device->CreateBlendState(MakeBlendDesc(v), &objects.blend);
            else if (kind == ObjectKind::DepthStencilState)
                result = m_device->CreateDepthStencilState(MakeDepthStencilDesc(v), &objects.depthStencil);
            else
                result = m_device->CreateRasterizerState(MakeRasterizerDesc(v), &objects.rasterizer);
            if (result != Gpu::kOk)
                return errors = "the device refused state '" + v.name + "'", false;
        }
    }
    return true;
}

// Gives each constant buffer a CPU copy of its contents, preset with the initial values, and a
// device buffer of the same size. m_bufferOfSlot maps a register back to the buffer's index, with
// -1 for a register that no buffer uses.
bool EffectRuntime::CreateConstantBuffers(std::string& errors)
{
    const EffectDescription& d = m_effect.description;
    m_constantBuffers.assign(d.constantBuffers.size(), {});
    m_bufferOfSlot.assign(Gpu::kConstantBufferSlots, -1);
    for (size_t i = 0; i < d.constantBuffers.size(); ++i)
    {
        const ConstantBuffer& cb = d.constantBuffers[i];
        ConstantBufferState& state = m_constantBuffers[i];
        // Zero-filled, so variables without an initial value start at 0. The minimum of 16 bytes,
        // one register, keeps an empty buffer from asking the device for zero bytes.
        state.values.assign(std::max<uint32_t>(cb.size, 16), 0);
        for (uint32_t index : cb.variables)
        {
            const Variable& v = d.variables[index];
            // An initial value that would run past the end of the buffer is left out as a whole,
            // not cut.
            if (!v.initialValue.empty() && v.offset + v.initialValue.size() <= state.values.size())
                std::memcpy(state.values.data() + v.offset, v.initialValue.data(), v.initialValue.size());
        }
        // Dynamic, so that each upload takes fresh storage instead of
        // waiting for draws that still read the old values.
        Gpu::BufferDesc desc;
        desc.byteWidth = static_cast<uint32_t>(state.values.size());
        desc.usage = Gpu::Usage::Dynamic;
        desc.cpuAccessFlags = Gpu::CpuAccess::Write;
        desc.bindFlags = Gpu::BindFlag::ConstantBuffer;
        Gpu::SubresourceData data;
        data.sysMem = state.values.data();
        if (m_device->CreateBuffer(desc, &data, &state.buffer) != Gpu::kOk)
            return errors = "the device refused constant buffer '" + cb.name + "'", false;
        // The device buffer was created from these very values, so nothing needs uploading until
        // SetValue changes a byte.
        state.dirty = false;
        if (cb.slot >= 0 && static_cast<uint32_t>(cb.slot) < Gpu::kConstantBufferSlots)
            m_bufferOfSlot[static_cast<size_t>(cb.slot)] = static_cast<int>(i);
    }
    return true;
}

namespace {

// Whether a value is unchanged. Values are a few registers, set many times a
// frame: a word-wise test without an early exit beats a library compare.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t count)
{
    // Collects differing bits over the whole range, so a single zero test at the end decides. With
    // count 12 the first loop takes bytes 0 to 7 as one word and the second takes bytes 8 to 11;
    // with count 0 the ranges are equal.
    uint64_t difference = 0;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        uint64_t x, y;
        // Copied through memcpy because neither pointer has to be aligned for a 64-bit read.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        difference |= x ^ y;
    }
    for (; i < count; ++i)
        difference |= uint64_t(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

// Shared check of SetValue and GetValue: null for an index out of range and for a variable that
// lives in no constant buffer, such as a texture. The pointer refers into m_effect, so it must not
// be kept across another Create.
const Variable* EffectRuntime::BufferedVariable(int variable) const
{
    const auto& variables = m_effect.description.variables;
    if (variable < 0 || static_cast<size_t>(variable) >= variables.size())
        return nullptr;
    const Variable& v = variables[static_cast<size_t>(variable)];
    if (v.constantBuffer < 0 || static_cast<size_t>(v.constantBuffer) >= m_constantBuffers.size())
        return nullptr;
    return &v;
}

// Writes to the CPU copy only; BindResources uploads it when a shader that uses the buffer is
// applied. Returns true for an unchanged value as well.
bool EffectRuntime::SetValue(int variable, const void* data, uint32_t bytes)
{
    const Variable* found = BufferedVariable(variable);
    if (!found || !data)
        return false;
    const Variable& v = *found;
    ConstantBufferState& state = m_constantBuffers[static_cast<size_t>(v.constantBuffer)];
    // The write is clipped to the variable: 16 bytes given for a 12-byte variable store 12, while
    // 4 bytes given for it replace the first 4 and leave the rest.
    const uint32_t count = std::min(bytes, v.size);
    if (v.offset + count > state.values.size())
        return false;
    // Setting the same value again leaves the flag alone, which spares the buffer a Map and a full
    // copy at the next bind.
    if (!SameBytes(state.values.data() + v.offset, static_cast<const uint8_t*>(data), count))
    {
        std::memcpy(state.values.data() + v.offset, data, count);
        state.dirty = true;
    }
    return true;
}

// Reads the CPU copy, so it also sees values not yet uploaded. It copies the smaller of the two
// sizes and leaves the remainder of a larger destination untouched.
bool EffectRuntime::GetValue(int variable, void* data, uint32_t bytes) const
{
    const Variable* found = BufferedVariable(variable);
    if (!found || !data)
        return false;
    const Variable& v = *found;
    const ConstantBufferState& state = m_constantBuffers[static_cast<size_t>(v.constantBuffer)];
    const uint32_t count = std::min(bytes, v.size);
    std::memcpy(data, state.values.data() + v.offset, count);
    return true;
}

// Shared check for textures, UAVs, samplers and states. A variable that is no array accepts
// element 0 alone; an array of 4 accepts 0 to 3.
const Variable* EffectRuntime::ObjectVariable(int variable, uint32_t element) const
{
    const auto& variables = m_effect.description.variables;
    if (variable < 0 || static_cast<size_t>(variable) >= variables.size())
        return nullptr;
    const Variable& v = variables[static_cast<size_t>(variable)];
    if (v.type.base != BaseType::Object || element >= std::max(1u, v.type.elements))
        return nullptr;
    return &v;
}

// Stores the view by register, not by variable. The table is shared by the stages, so two
// variables on one register overwrite each other, and the last one set is what gets bound.
bool EffectRuntime::SetResource(int variable, Gpu::ShaderResourceView* view, uint32_t element)
{
    const Variable* v = ObjectVariable(variable, element);
    // Depends on the order of ObjectKind: kinds after ByteAddressBuffer are refused here, as is
    // None.
    if (!v || v->slot < 0 || v->type.object > ObjectKind::ByteAddressBuffer || v->type.object == ObjectKind::None)
        return false;
    const size_t slot = static_cast<size_t>(v->slot) + element;
    if (slot >= m_resources.size())
        return false;
    m_resources[slot] = Core::Ref<Gpu::ShaderResourceView>(view);
    return true;
}

bool EffectRuntime::SetUnorderedAccessView(int variable, Gpu::UnorderedAccessView* view, uint32_t initialCount,
                                           uint32_t element)
{
    const Variable* v = ObjectVariable(variable, element);
    if (!v || v->slot < 0 || v->type.object < ObjectKind::RWTexture1D || v->type.object > ObjectKind::RWByteAddressBuffer)
        return false;
    const size_t slot = static_cast<size_t>(v->slot) + element;
    if (slot >= m_uavs.size())
        return false;
    m_uavs[slot] = Core::Ref<Gpu::UnorderedAccessView>(view);
    m_uavCounts[slot] = initialCount;
    // Kept a second time per variable, because shaders may place different UAV variables on the
    // same register. BindResources prefers this entry and falls back to the register table for
    // registers the shader does not name. The index is in range: both this list and ObjectVariable
    // count max(1, elements).
    UavState& state = m_uavStates[static_cast<size_t>(variable)][element];
    state.view = Core::Ref<Gpu::UnorderedAccessView>(view);
    state.count = initialCount;
    return true;
}

bool EffectRuntime::SetSampler(int variable, Gpu::SamplerState* sampler, uint32_t element)
{
    const Variable* v = ObjectVariable(variable, element);
    if (!v || v->slot < 0 || (v->type.object != ObjectKind::SamplerState && v->type.object != ObjectKind::SamplerComparisonState))
        return false;
    const size_t slot = static_cast<size_t>(v->slot) + element;
    if (slot >= m_samplers.size())
        return false;
    m_samplers[slot] = Core::Ref<Gpu::SamplerState>(sampler);
    return true;
}

// Null as well for object variables that are no state, since CreateStates leaves their lists
// empty.
EffectRuntime::StateObjects* EffectRuntime::StateOf(int variable, uint32_t element)
{
    if (!ObjectVariable(variable, element))
        return nullptr;
    auto& objects = m_states[static_cast<size_t>(variable)];
    return element < objects.size() ? &objects[element] : nullptr;
}

// Common body of the three state setters. `slot` picks the member of StateObjects to replace, and
// the kind check ensures that, for example, a rasterizer variable never receives a blend state.
template <class State>
bool EffectRuntime::SetState(int variable, uint32_t element, ObjectKind kind, Core::Ref<State> StateObjects::*slot,
                             State* state)
{
    StateObjects* objects = StateOf(variable, element);
    if (!objects || m_effect.description.variables[static_cast<size_t>(variable)].type.object != kind)
        return false;
    objects->*slot = Core::Ref<State>(state);
    return true;
}

bool EffectRuntime::SetBlendState(int variable, Gpu::BlendState* state, uint32_t element)
{
    return SetState(variable, element, ObjectKind::BlendState, &StateObjects::blend, state);
}

bool EffectRuntime::SetDepthStencilState(int variable, Gpu::DepthStencilState* state, uint32_t element)
{
    return SetState(variable, element, ObjectKind::DepthStencilState, &StateObjects::depthStencil, state);
}

bool EffectRuntime::SetRasterizerState(int variable, Gpu::RasterizerState* state, uint32_t element)
{
    return SetState(variable, element, ObjectKind::RasterizerState, &StateObjects::rasterizer, state);
}

void EffectRuntime::SetStage(Gpu::DeviceContext* context, StageKind stage, int32_t shader)
{
    // A negative or unknown index becomes null, which clears the stage; this is how a pass
    // switches off a stage such as the geometry shader.
    const StageShader* s = shader >= 0 && static_cast<size_t>(shader) < m_shaders.size() ? &m_shaders[static_cast<size_t>(shader)] : nullptr;
    switch (stage)
    {
    case StageKind::Vertex: context->VSSetShader(s ? s->vertex.Get() : nullptr); break;
    case StageKind::Hull: context->HSSetShader(s ? s->hull.Get() : nullptr); break;
    case StageKind::Domain: context->DSSetShader(s ? s->domain.Get() : nullptr); break;
    case StageKind::Geometry: context->GSSetShader(s ? s->geometry.Get() : nullptr); break;
    case StageKind::Pixel: context->PSSetShader(s ? s->pixel.Get() : nullptr); break;
    case StageKind::Compute: context->CSSetShader(s ? s->compute.Get() : nullptr); break;
    default: break;
    }
}

// Runs in two rounds: first the UAV views and counts of the shader's own variables are gathered,
// then the bindings are walked to upload and bind the rest. UAVs are sent last in a single call,
// as a range of registers.
void EffectRuntime::BindResources(Gpu::DeviceContext* context, size_t shaderIndex)
{
    const CompiledShader& shader = m_effect.shaders[shaderIndex];
    const std::vector<UavSource>& sources = m_uavSources[shaderIndex];
    const Gpu::ShaderStage stage = shader.module.stage;
    uint32_t uavEnd = 0;
    // Registers the shader's own variables fill; the rest keep what was set
    // at the register last.
    Gpu::UnorderedAccessView* views[Gpu::kUavSlots] = {};
    std::array<uint32_t, Gpu::kUavSlots> counts = m_uavCounts;
    std::array<bool, Gpu::kUavSlots> own{};
    for (size_t i = 0; i < shader.module.bindings.size(); ++i)
    {
        const Gpu::ShaderBinding& b = shader.module.bindings[i];
        const UavSource& source = sources[i];
        if (source.variable < 0 || b.slot >= Gpu::kUavSlots)
            continue;
        UavState& state = m_uavStates[static_cast<size_t>(source.variable)][source.element];
        views[b.slot] = state.view.Get();
        counts[b.slot] = state.count;
        own[b.slot] = true;
        // The count is handed over with this bind, so the next pass that uses the variable keeps
        // the running counter until SetUnorderedAccessView gives a new one.
        state.count = Gpu::kKeepUavCount;
    }
    for (const Gpu::ShaderBinding& b : shader.module.bindings)
    {
        switch (b.kind)
        {
        case Gpu::BindingKind::ConstantBuffer:
        {
            if (b.slot >= m_bufferOfSlot.size() || m_bufferOfSlot[b.slot] < 0)
                break;
            ConstantBufferState& state = m_constantBuffers[static_cast<size_t>(m_bufferOfSlot[b.slot])];
            // Uploading waits until a shader needs the buffer, so many SetValue calls cost one
            // upload. WriteDiscard drops the old contents, which is why the whole copy is written
            // and not just the changed part. If Map fails, the flag stays set and the next bind
            // tries again.
            if (state.dirty)
            {
                Gpu::MappedSubresource mapped;
                if (context->Map(state.buffer.Get(), 0, Gpu::MapType::WriteDiscard, 0, &mapped) == Gpu::kOk)
                {
                    std::memcpy(mapped.data, state.values.data(), state.values.size());
                    context->Unmap(state.buffer.Get(), 0);
                    state.dirty = false;
                }
            }
            Gpu::Buffer* buffer = state.buffer.Get();
            context->SetConstantBuffers(stage, b.slot, 1, &buffer);
            break;
        }
        case Gpu::BindingKind::Texture:
        case Gpu::BindingKind::Buffer:
            // A register with nothing set binds null, which replaces whatever view an earlier user
            // of the context left there.
            if (b.slot < m_resources.size())
            {
                Gpu::ShaderResourceView* view = m_resources[b.slot].Get();
                context->SetShaderResources(stage, b.slot, 1, &view);
            }
            // The sampler has its own register, independent of the texture's; a samplerSlot
            // outside the table binds none.
            if (b.samplerSlot < m_samplers.size())
            {
                Gpu::SamplerState* sampler = m_samplers[b.samplerSlot].Get();
                context->SetSamplers(stage, b.samplerSlot, 1, &sampler);
            }
            break;
        case Gpu::BindingKind::ImageUav:
        case Gpu::BindingKind::BufferUav:
            // One past the highest UAV register in use: a shader with u1 and u3 ends at 4.
            if (b.slot < m_uavs.size())
                uavEnd = std::max(uavEnd, b.slot + 1);
            break;
        default:
            break; // counters travel with their buffer's view
        }
    }
    // Leaves before the counts are reset at the end, so a count set for a register waits through
    // shaders that use no UAV.
    if (uavEnd == 0)
        return;
    // Fills the registers the shader does not name, u0 and u2 in the example of u1 and u3. The
    // test is on `own` and not on a null view, so a variable whose view was set to null really
    // clears its register.
    for (uint32_t i = 0; i < uavEnd; ++i)
        if (!own[i])
            views[i] = m_uavs[i].Get();
    if (stage == Gpu::ShaderStage::Compute)
        context->CSSetUnorderedAccessViews(0, uavEnd, views, counts.data());
    else if (stage == Gpu::ShaderStage::Pixel)
    {
        // Pixel-shader UAVs share the output-merger slots after the targets.
        Gpu::RenderTargetView* targets[Gpu::kSimultaneousRenderTargets] = {};
        Gpu::DepthStencilView* depth = nullptr;
        // The call below sets targets and UAVs together, so the current targets are read back and
        // passed again unchanged. Render targets must therefore be set before ApplyPass.
        context->OMGetRenderTargets(Gpu::kSimultaneousRenderTargets, targets, &depth);
        uint32_t count = 0;
        // Finds the highest used target, not the number of targets: with targets 0 and 2 set,
        // count is 3 and the gap is passed on as null.
        for (uint32_t i = 0; i < Gpu::kSimultaneousRenderTargets; ++i)
            if (targets[i])
                count = i + 1;
        // UAV registers start after the targets. With two targets and a shader using u2, uavEnd is
        // 3, so one view is sent, from views[2]. With uavEnd 1 the min keeps the subtraction from
        // wrapping below zero and no view is sent.
        const uint32_t first = count;
        context->OMSetRenderTargetsAndUnorderedAccessViews(count, targets, depth, first, uavEnd - std::min(uavEnd, first),
                                                           views + std::min(uavEnd, first), counts.data() + std::min(uavEnd, first));
        // OMGetRenderTargets handed out a reference with each view; they are given back once the
        // views are bound again.
        for (uint32_t i = 0; i < Gpu::kSimultaneousRenderTargets; ++i)
            if (targets[i])
                targets[i]->Release();
        if (depth)
            depth->Release();
    }
    // Counts apply once; later passes keep the counters running.
    m_uavCounts.fill(Gpu::kKeepUavCount);
}

// Indices are checked before the context is touched, so a false return leaves it as it was.
bool EffectRuntime::ApplyPass(Gpu::DeviceContext* context, int technique, int pass)
{
    const auto& techniques = m_effect.description.techniques;
    if (!context || technique < 0 || static_cast<size_t>(technique) >= techniques.size())
        return false;
    const auto& passes = techniques[static_cast<size_t>(technique)].passes;
    if (pass < 0 || static_cast<size_t>(pass) >= passes.size())
        return false;
    const Pass& p = passes[static_cast<size_t>(pass)];
    for (int s = 0; s < static_cast<int>(StageKind::Count); ++s)
    {
        // A stage the pass does not mention keeps its current shader. One that is set without a
        // shader goes on with a negative index, and SetStage clears it.
        if (!p.stageSet[s] && p.shaders[s] < 0)
            continue;
        SetStage(context, static_cast<StageKind>(s), p.shaders[s]);
        if (p.shaders[s] >= 0)
            BindResources(context, static_cast<size_t>(p.shaders[s]));
    }
    const PassStates& states = m_passStates[static_cast<size_t>(technique)][static_cast<size_t>(pass)];
    // The same rule holds for the three states: not set by the pass means left as it is. Set, but
    // with no matching variable or element, passes null; the blend factor, sample mask and stencil
    // reference are sent either way.
    if (p.blend.set)
    {
        StateObjects* objects = states.blend >= 0 ? StateOf(states.blend, p.blend.index) : nullptr;
        context->OMSetBlendState(objects ? objects->blend.Get() : nullptr, p.blendFactor, p.sampleMask);
    }
    if (p.depthStencil.set)
    {
        const int v = states.depthStencil;
        StateObjects* objects = v >= 0 ? StateOf(v, p.depthStencil.index) : nullptr;
        context->OMSetDepthStencilState(objects ? objects->depthStencil.Get() : nullptr, p.stencilRef);
    }
    if (p.rasterizer.set)
    {
        const int v = states.rasterizer;
        StateObjects* objects = v >= 0 ? StateOf(v, p.rasterizer.index) : nullptr;
        context->RSSetState(objects ? objects->rasterizer.Get() : nullptr);
    }
    return true;
}

} // namespace Halvenmark::Platform::Effects
