#pragma once

#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// The effect and full-screen quad every layer output node of a kind draws
// with, shared under `key` + "/shader" and `key` + "/quad".
struct LayerOutputEffect
{
    LayerOutputEffect(const char* key, const char* name, const char* text);
    ~LayerOutputEffect();
    LayerOutputEffect(const LayerOutputEffect&) = delete;
    LayerOutputEffect& operator=(const LayerOutputEffect&) = delete;

    // The shader a node draws with: its override, which becomes the shared
    // default when it is null. The default effect and the quad need a
    // device, so they are taken at the first call with one and a document
    // loads without compiling effects; null while there is no shader at all.
    BaseShader* Current(RenderServices* services, BaseShader*& shaderOverride);

    const char* m_key;
    const char* m_name;
    const char* m_text;
    SharedRef<BaseShader> m_shader;
    SharedRef<BaseGeometry> m_quad;
};

} // namespace Halvenmark::Fwd
