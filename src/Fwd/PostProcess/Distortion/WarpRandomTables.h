#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// The pair of random tables (RandomTables.h) an effect binds as
// "RANDOMTABLE" and "RANDOMTABLE2". Each effect class takes its own pair
// under its own key; the instances of the class share it, and the last one
// to go lets it go.
class WarpRandomTables
{
public:
    // Takes the class's pair from the current render services when it is
    // not held yet; nothing without services.
    void Acquire(const char* classKey);
    // Both tables on the effect (the semantics it lacks are skipped).
    void Bind(BaseShader& shader) const;
    void Unbind(BaseShader& shader) const;
    void Release();

    D3D11::Texture* First() const { return m_first.Get(); }
    D3D11::Texture* Second() const { return m_second.Get(); }

private:
    D3D11::SharedRef<D3D11::Texture> m_first;
    D3D11::SharedRef<D3D11::Texture> m_second;
};

} // namespace Halvenmark::Fwd
