#include "Fwd/Render/DefaultShaderInstance.h"

#include <algorithm>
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

namespace {

// Precompiles the keys, with the code that serves every draw they stand
// for, and marks the variants made as standing for those draws.
void PrecompileListed(Shader& shader, std::vector<ShaderVariantKey> keys)
{
    const int before = shader.GetNumVariants();
    for (ShaderVariantKey& key : keys)
        key.m_extra |= ShaderVariantKey::kWholeVariantExtra;
    {
        ShaderPrecompile precompile(shader);
        for (const ShaderVariantKey& key : keys)
            precompile.PrecompileVariant(key);
        precompile.FinishPrecompile();
    }
    for (ShaderVariant* variant : shader.GetVariants())
        if (std::find(keys.begin(), keys.end(), variant->m_key) != keys.end())
            variant->m_standsForItsDraws = true;
    HM_INFO() << "Precompiled " << (shader.GetNumVariants() - before) << " shaders.";
}

} // namespace

void DefaultShaderInstance::Precompile(const std::string& list)
{
    // The list names mask and value only; each entry stands for every draw
    // of them.
    std::vector<ShaderVariantKey> keys;
    for (const ShaderVariantKey& key : PrecompiledShaderList::Parse(list))
    {
        if (key.m_featureMask & kFeatureShadingNodes)
            m_shader->AddListedWithoutCode(key);
        else
            keys.push_back(key);
    }
    PrecompileListed(*m_shader, std::move(keys));
}

void DefaultShaderInstance::PrecompileShadingCode(const std::vector<std::string>& codes)
{
    Shader* shader = GetShared();
    if (!shader || shader->GetListedWithoutCode().empty())
        return;
    std::vector<ShaderVariantKey> keys;
    for (const ShaderVariantKey& listed : shader->GetListedWithoutCode())
        for (const std::string& code : codes)
        {
            ShaderVariantKey key = listed;
            key.m_proceduralCode = code;
            if (!code.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(std::move(key));
        }
    shader->ClearListedWithoutCode();
    if (!keys.empty())
        PrecompileListed(*shader, std::move(keys));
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
