#include "Fwd/Render/DefaultShaderInstance.h"

#include <cstring>

#include "Fwd/Shader.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMaterialShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

Shader* g_shared = nullptr;

} // namespace

DefaultShaderInstance::DefaultShaderInstance()
{
    if (g_shared)
        g_shared->AddRef();
    else
        g_shared = new Shader(GetSource(), GetSourceLength());
    m_shader = g_shared;
}

DefaultShaderInstance::~DefaultShaderInstance()
{
    if (m_shader->Release() == 0 && g_shared == m_shader)
        g_shared = nullptr;
}

Shader* DefaultShaderInstance::GetShared()
{
    return g_shared;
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
