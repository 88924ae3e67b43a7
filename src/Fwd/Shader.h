#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Fwd {

// Stand-in of the engine's uber-shader: the source text and the list of
// variants asked of it, which a variant cache stores (a 32-bit count, then
// one 64-bit variant key per record) so that a later run can create them up
// front. It compiles nothing; the shader subsystem's uber-shader replaces it
// with the compiled variants.
class Shader : public Core::RefCounter
{
public:
    using VariantKey = uint64_t;

    // Copies the text.
    Shader(const char* source, uint64_t length);
    // Also creates the variants the cache stream holds. A cache that is cut
    // short or claims more records than it holds gives the records it has.
    Shader(const char* source, uint64_t length, Core::Stream& cache);
    ~Shader() override;

    // The variant of the key, created on first request; its index.
    int32_t GetVariant(VariantKey key);
    int32_t GetNumVariants() const { return static_cast<int32_t>(m_variants.size()); }
    const std::vector<VariantKey>& GetVariants() const { return m_variants; }
    const std::string& GetSource() const { return m_source; }
    bool WasBuiltFromCache() const { return m_fromCache; }

    // Writes the variants in the form the cache constructor reads.
    bool SaveVariantList(Core::Stream& stream) const;

private:
    std::string m_source;
    std::vector<VariantKey> m_variants;
    bool m_fromCache = false;
};

} // namespace Halvenmark::Fwd
