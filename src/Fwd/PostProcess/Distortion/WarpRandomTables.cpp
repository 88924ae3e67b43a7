/*
 * Holds two random textures that an effect class takes under keys made from its own, and sets them
 * on an effect or clears them; until Acquire has found render services, Bind sets null for both.
 */
#include "Fwd/PostProcess/Distortion/WarpRandomTables.h"

#include <string>

#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Distortion/RandomTables.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

void WarpRandomTables::Acquire(const char* classKey)
{
    if (m_first && m_second)
        return;
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    const std::string key(classKey);
    // Each table is tested on its own, so a call after a partial failure takes just the missing
    // one.
    if (!m_first)
        m_first = RandomTables::Shared(*services, key + "/randomTable", RandomTables::kFirstSeed);
    if (!m_second)
        m_second = RandomTables::Shared(*services, key + "/randomTable2", RandomTables::kSecondSeed);
}

void WarpRandomTables::Bind(BaseShader& shader) const
{
    // SetTextureParam takes the address of a pointer, hence the named locals.
    D3D11::Texture* const first = m_first.Get();
    D3D11::Texture* const second = m_second.Get();
    shader.SetTextureParam("RANDOMTABLE", &first);
    shader.SetTextureParam("RANDOMTABLE2", &second);
}

void WarpRandomTables::Unbind(BaseShader& shader) const
{
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("RANDOMTABLE", &none);
    shader.SetTextureParam("RANDOMTABLE2", &none);
}

void WarpRandomTables::Release()
{
    m_first.Reset();
    m_second.Reset();
}

} // namespace Halvenmark::Fwd
