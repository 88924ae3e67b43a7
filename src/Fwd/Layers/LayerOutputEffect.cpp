/*
 * Resolves the shader a layer output node draws with, taking the shared effect and quad from the
 * render services on demand.
 */
#include "Fwd/Layers/LayerOutputEffect.h"

#include <string>

#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"

namespace Halvenmark::Fwd {

// Only the pointers are kept, so the three strings must outlive this object.
LayerOutputEffect::LayerOutputEffect(const char* key, const char* name, const char* text)
    : m_key(key), m_name(name), m_text(text)
{
}

LayerOutputEffect::~LayerOutputEffect() = default;

BaseShader* LayerOutputEffect::Current(RenderServices* services, BaseShader*& shaderOverride)
{
    if (services && D3D11::GpuDevice())
    {
        const std::string key = m_key;
        // Shader and quad are tested separately, so one that is still empty is requested again on
        // the next call.
        if (!m_shader)
            m_shader = services->SharedEffect(key + "/shader", m_name, m_text);
        if (!m_quad)
            m_quad =
                services->Shared<BaseGeometry>(key + "/quad", [] { return CreateQuadGeometry(false, false, false); });
    }
    // Once filled in, the caller's pointer counts as an override on later calls.
    if (!shaderOverride)
        shaderOverride = m_shader.Get();
    return shaderOverride;
}

} // namespace Halvenmark::Fwd
