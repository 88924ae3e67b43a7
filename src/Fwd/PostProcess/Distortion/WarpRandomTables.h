#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// The two 1024-entry tables of random numbers in [-1, 1) that the
// distortion effects bind as "RANDOMTABLE" (seed offset 0) and
// "RANDOMTABLE2" (seed offset 13): R32_FLOAT textures of 1024 x 1 made on
// the CPU. Each effect class takes its own pair under its own key; the
// instances of the class share it, and the last one to go lets it go.
class WarpRandomTables
{
public:
    static constexpr uint32_t kEntryCount = 1024;
    static constexpr uint32_t kFirstSeedOffset = 0;
    static constexpr uint32_t kSecondSeedOffset = 13;

    // Entry `index` of the table with the seed offset, from an integer
    // scramble in wrapping 32-bit arithmetic.
    static float Entry(uint32_t index, uint32_t seedOffset);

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
