/*
 * Creates state objects, input layouts and shaders for a GL device, checking the caller's
 * description or module before the object is built. State objects share one template and the six
 * shader stages another, so the public methods mostly just choose the object type or the stage.
 * For a shader, the binding table is checked first, then the program cache supplies the linked
 * program, and the shader object takes over both. A rejected description or module is logged,
 * returns kErrorInvalidArg and leaves the caller's output null.
 */
#include "Platform/Gpu/GlDevice.h"

#include "Base/LogMessage.h"
#include "Platform/Gpu/GlPipelineObjects.h"
#include "Platform/Gpu/GlSpirvProgram.h"

// The device's pipeline half: state objects, input layouts and shaders.
namespace Halvenmark::Platform::Gpu {

namespace {

// Object appears in no parameter, so callers name it, while Interface and Desc are deduced. A new
// kind of state needs an IsValid that accepts its description.
template <typename Object, typename Interface, typename Desc>
HResult CreateState(GlDevice& device, const Desc& desc, Interface** state, const char* what)
{
    if (!state)
        return kErrorInvalidArg;
    *state = nullptr;
    if (!IsValid(desc))
    {
        HM_WARNING() << "Create" << what << ": invalid description";
        return kErrorInvalidArg;
    }
    // GL calls act on the context current on the thread, so this has to come before the
    // constructor runs.
    device.MakeCurrent();
    *state = new Object(device, desc);
    return kOk;
}

// Counts the registers of a kind, where SlotTable::Capacity bounds a stage's range in the table;
// CheckBindings needs both limits. The default takes the image, buffer and counter UAVs.
uint32_t SlotCapacity(BindingKind kind)
{
    switch (kind)
    {
    case BindingKind::ConstantBuffer: return kConstantBufferSlots;
    case BindingKind::Texture:
    case BindingKind::Buffer: return kInputResourceSlots;
    default: return kUavSlots;
    }
}

// Every binding must lie in its stage's range of the slot table and name a
// register the context has, or binding by the table would write outside
// the context's arrays or another stage's bindings.
bool CheckBindings(const ShaderModule& module, std::string& error)
{
    for (const ShaderBinding& b : module.bindings)
    {
        const uint32_t base = SlotTable::Base(module.stage, b.kind);
        // The table range is half open: with a base of 20 and a capacity of 8, bindings 20 to 27
        // pass and 28 fails. A texture without a sampler carries kNoSlot, which has to bypass the
        // sampler limit.
        if (b.binding < base || b.binding >= base + SlotTable::Capacity(b.kind) || b.slot >= SlotCapacity(b.kind) ||
            (b.kind == BindingKind::Texture && b.samplerSlot != kNoSlot && b.samplerSlot >= kSamplerSlots))
        {
            error = "binding " + std::to_string(b.binding) + " of register " + std::to_string(b.slot) +
                    " is outside the slot table";
            return false;
        }
        if ((b.kind == BindingKind::ImageUav || b.kind == BindingKind::BufferUav || b.kind == BindingKind::UavCounter) &&
            module.stage != ShaderStage::Pixel && module.stage != ShaderStage::Compute)
        {
            error = "unordered-access views exist only in the pixel and compute stages";
            return false;
        }
    }
    return true;
}

template <typename Interface>
HResult CreateShader(GlDevice& device, const ShaderModule& module, ShaderStage stage, const char* typeName,
                     Interface** shader)
{
    if (!shader)
        return kErrorInvalidArg;
    *shader = nullptr;
    std::string error;
    if (module.stage != stage)
        error = "the module is of another stage";
    else
        CheckBindings(module, error);
    GlShaderProgram program;
    // Text in error marks a failed check and keeps the module away from the program cache.
    if (error.empty())
    {
        device.MakeCurrent();
        program.linked = device.GetProgramCache().Get(module, device.GetProcAddress("glSpecializeShaderARB"), error);
    }
    if (!program.linked)
    {
        HM_WARNING() << "Create" << typeName << " (" << module.entryPoint << "): " << error;
        return kErrorInvalidArg;
    }
    program.stage = stage;
    program.bindings = module.bindings;
    // One image or buffer UAV anywhere in the list is enough, and the OR keeps the flag set
    // through later bindings.
    for (const ShaderBinding& b : module.bindings)
        program.writesUavs |= b.kind == BindingKind::ImageUav || b.kind == BindingKind::BufferUav;
    *shader = new GlShader<Interface>(device, typeName, std::move(program));
    return kOk;
}

} // namespace

HResult GlDevice::CreateBlendState(const BlendDesc& desc, BlendState** state)
{
    return CreateState<GlBlendState>(*this, desc, state, "BlendState");
}

HResult GlDevice::CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state)
{
    return CreateState<GlDepthStencilState>(*this, desc, state, "DepthStencilState");
}

HResult GlDevice::CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state)
{
    return CreateState<GlRasterizerState>(*this, desc, state, "RasterizerState");
}

HResult GlDevice::CreateSamplerState(const SamplerDesc& desc, SamplerState** state)
{
    return CreateState<GlSamplerState>(*this, desc, state, "SamplerState");
}

HResult GlDevice::CreateInputLayout(const InputElementDesc* elements, uint32_t count, const ShaderModule& vertexShader,
                                    InputLayout** layout)
{
    // A count of zero is accepted even with a null array, for vertex shaders that read no
    // attributes.
    if (!layout || (count > 0 && !elements))
        return kErrorInvalidArg;
    *layout = nullptr;
    std::vector<GlVertexAttribute> attributes;
    std::string error;
    if (vertexShader.stage != ShaderStage::Vertex)
        error = "the signature is not a vertex shader's";
    else
        ResolveInputLayout(elements, count, vertexShader.inputs, attributes, error);
    // The error text is the only failure signal looked at here, so ResolveInputLayout has to fill
    // it whenever it fails.
    if (!error.empty())
    {
        HM_WARNING() << "CreateInputLayout: " << error;
        return kErrorInvalidArg;
    }
    *layout = new GlInputLayout(*this, std::move(attributes));
    return kOk;
}

// Interface is deduced from the output parameter but the stage is passed by hand, and the two must
// agree. A pixel module given here is refused because its stage is not Vertex.
HResult GlDevice::CreateVertexShader(const ShaderModule& module, VertexShader** shader)
{
    return CreateShader(*this, module, ShaderStage::Vertex, "VertexShader", shader);
}

HResult GlDevice::CreateHullShader(const ShaderModule& module, HullShader** shader)
{
    return CreateShader(*this, module, ShaderStage::Hull, "HullShader", shader);
}

HResult GlDevice::CreateDomainShader(const ShaderModule& module, DomainShader** shader)
{
    return CreateShader(*this, module, ShaderStage::Domain, "DomainShader", shader);
}

HResult GlDevice::CreateGeometryShader(const ShaderModule& module, GeometryShader** shader)
{
    return CreateShader(*this, module, ShaderStage::Geometry, "GeometryShader", shader);
}

HResult GlDevice::CreatePixelShader(const ShaderModule& module, PixelShader** shader)
{
    return CreateShader(*this, module, ShaderStage::Pixel, "PixelShader", shader);
}

HResult GlDevice::CreateComputeShader(const ShaderModule& module, ComputeShader** shader)
{
    return CreateShader(*this, module, ShaderStage::Compute, "ComputeShader", shader);
}

} // namespace Halvenmark::Platform::Gpu
