#include "Fwd/Render/DefaultShaderInstance.h"

#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/ShaderCompile.h"
#include "Fwd/Shader.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMaterialShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// The uber-shader every instance of the process shares, made before any
// device (nodes hold instances while a document loads) and compiled per
// variant when drawn. The slot holds no reference: the last instance to go
// clears it.
Shader*& SharedSlot()
{
    static Shader* shared = nullptr;
    return shared;
}

} // namespace

DefaultShaderInstance::DefaultShaderInstance()
{
    Shader*& shared = SharedSlot();
    if (shared)
        shared->AddRef();
    else
        shared = new Shader(GetSource(), GetSourceLength());
    m_shader = shared;
    m_shader->SetUseDiskCache(true);
}

DefaultShaderInstance::~DefaultShaderInstance()
{
    if (m_shader->Release() == 0 && SharedSlot() == m_shader)
        SharedSlot() = nullptr;
}

std::string DefaultShaderInstance::GetPrecompiledList() const
{
    std::vector<ShaderVariantKey> keys;
    for (const ShaderVariant* variant : m_shader->GetVariants())
        keys.push_back(variant->m_key);
    return PrecompiledShaderList::Format(keys);
}

void DefaultShaderInstance::Precompile(const std::string& list)
{
    const int before = m_shader->GetNumVariants();
    {
        ShaderPrecompile precompile(*m_shader);
        for (const ShaderVariantKey& key : PrecompiledShaderList::Parse(list))
            precompile.PrecompileVariant(key);
        precompile.FinishPrecompile();
    }
    HM_INFO() << "Precompiled " << (m_shader->GetNumVariants() - before) << " shaders.";
}

Shader* DefaultShaderInstance::GetShared()
{
    return SharedSlot();
}

Shader* DefaultShaderInstance::ChosenOrShared(Shader* chosen, std::unique_ptr<DefaultShaderInstance>& holder)
{
    if (chosen)
        return chosen;
    if (!holder && D3D11::GpuDevice())
        holder = std::make_unique<DefaultShaderInstance>();
    return holder ? &holder->Get() : nullptr;
}

const char* DefaultShaderInstance::GetSource()
{
    return EmbeddedEffectText::kMaterialShaderSource;
}

uint64_t DefaultShaderInstance::GetSourceLength()
{
    return std::strlen(EmbeddedEffectText::kMaterialShaderSource);
}

} // namespace Halvenmark::Fwd
