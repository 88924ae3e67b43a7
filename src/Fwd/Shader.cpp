#include "Fwd/Shader.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::Fwd {

Shader::Shader(const char* source, uint64_t length)
    : m_source(source && length ? std::string(source, static_cast<size_t>(length)) : std::string())
{
}

Shader::Shader(const char* source, uint64_t length, Core::Stream& cache) : Shader(source, length)
{
    m_fromCache = true;
    uint32_t count = 0;
    if (cache.Read(&count, sizeof(count)) != sizeof(count))
        return;
    const uint64_t position = cache.GetPosition();
    const uint64_t available = cache.GetSize() > position ? (cache.GetSize() - position) / sizeof(VariantKey) : 0;
    if (count > available)
        HM_WARNING() << "shader variant cache holds " << available << " of " << count << " variants";
    const uint64_t records = std::min<uint64_t>(count, available);
    for (uint64_t i = 0; i < records; ++i)
    {
        VariantKey key = 0;
        if (cache.Read(&key, sizeof(key)) != sizeof(key))
            break;
        GetVariant(key);
    }
}

Shader::~Shader() = default;

int32_t Shader::GetVariant(VariantKey key)
{
    const auto found = std::find(m_variants.begin(), m_variants.end(), key);
    if (found != m_variants.end())
        return static_cast<int32_t>(found - m_variants.begin());
    m_variants.push_back(key);
    return static_cast<int32_t>(m_variants.size()) - 1;
}

bool Shader::SaveVariantList(Core::Stream& stream) const
{
    const auto count = static_cast<uint32_t>(m_variants.size());
    if (stream.Write(&count, sizeof(count)) != sizeof(count))
        return false;
    for (const VariantKey key : m_variants)
        if (stream.Write(&key, sizeof(key)) != sizeof(key))
            return false;
    return true;
}

} // namespace Halvenmark::Fwd
