/*
 * Makes GPU input layouts and lists the passes of a shader technique together with the
 * vertex-shader module each layout has to match. ShaderTechnique::Create stores pointers to
 * modules that belong to the compiled effect, and InputLayout::Create keeps the address it is
 * given as its signature, so those modules must outlive both objects. Either object is filled
 * once; a further call is reported and leaves the first result untouched.
 */
#include "D3D11/InputLayout.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Shader.h"
#include "Platform/Gpu/Device.h"

namespace Halvenmark::D3D11 {

using namespace Platform;

InputLayout::~InputLayout()
{
    if (m_layout)
    {
        // Detach gives up the reference without dropping it, so the explicit Release is the one
        // that counts, and a result above zero means someone else still holds the layout.
        Gpu::InputLayout* layout = m_layout.Detach();
        const int32_t numRefs = layout->Release();
        HM_ASSERT(numRefs == 0) << "InputLayout.Destructor: MemLeak";
    }
}

bool InputLayout::Create(const Gpu::InputElementDesc* elements, uint32_t count, const PassSignature* signature,
                         uint32_t /*signatureSize*/)
{
    if (m_layout)
    {
        HM_REPORT(Core::Assert, "false") << "InputLayout.Create: already created";
        return false;
    }
    if (!signature || !GpuDevice())
        return false;
    // The members are set only after the device succeeds, so a failed call leaves the object empty
    // and it can be tried again.
    Core::Ref<Gpu::InputLayout> layout;
    if (Gpu::Failed(GpuDevice()->CreateInputLayout(elements, count, *signature, &layout)))
        return false;
    m_elements.assign(elements, elements + count);
    m_signature = signature;
    m_layout = layout;
    return true;
}

bool ShaderTechnique::Create(int technique)
{
    if (m_technique >= 0)
    {
        HM_REPORT(Core::Assert, "false") << "ShaderTechnique.Create: already created";
        return false;
    }
    Effects::EffectRuntime* effect = m_shader ? m_shader->GetEffect() : nullptr;
    // Checked before m_technique is set: with three techniques, 0 to 2 pass, while 3 or -1 fails
    // and leaves the index at -1.
    if (!effect || technique < 0 ||
        static_cast<size_t>(technique) >= effect->GetEffect().description.techniques.size())
        return false;
    const Effects::CompiledEffect& compiled = effect->GetEffect();
    const Effects::Technique& source = compiled.description.techniques[static_cast<size_t>(technique)];
    m_technique = technique;
    m_desc.name = source.name;
    m_desc.passes = static_cast<uint32_t>(source.passes.size());
    m_desc.annotations = static_cast<uint32_t>(source.annotations.size());
    for (uint32_t pass = 0; pass < m_desc.passes; ++pass)
    {
        PassRecord record;
        record.pass = pass;
        const Effects::CompiledShader* vertex =
            compiled.PassShader(technique, static_cast<int>(pass), Effects::StageKind::Vertex);
        // A pass without a vertex shader still gets its record, which keeps the position in
        // m_passes equal to the pass index.
        if (vertex)
        {
            record.signature = &vertex->module;
            record.signatureSize = static_cast<uint32_t>(vertex->module.inputs.size());
        }
        m_passes.push_back(record);
    }
    return true;
}

} // namespace Halvenmark::D3D11
