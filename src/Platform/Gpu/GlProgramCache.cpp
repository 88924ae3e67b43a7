#include "Platform/Gpu/GlProgramCache.h"

#include "Platform/Gpu/GlHeaders.h"
#include "Platform/Gpu/GlSpirvProgram.h"

#include <algorithm>
#include <string_view>

namespace Halvenmark::Platform::Gpu {

GlLinkedProgram::~GlLinkedProgram() { glDeleteProgram(m_name); }

namespace {

uint64_t KeyOf(const ShaderModule& module)
{
    const std::string_view words(reinterpret_cast<const char*>(module.spirv.data()),
                                 module.spirv.size() * sizeof(uint32_t));
    return std::hash<std::string_view>{}(words) ^ (std::hash<std::string>{}(module.entryPoint) << 1) ^
           static_cast<uint64_t>(module.stage);
}

} // namespace

std::shared_ptr<GlLinkedProgram> GlProgramCache::Get(const ShaderModule& module, void* specializeShader,
                                                      std::string& log)
{
    const uint64_t key = KeyOf(module);
    std::lock_guard lock(m_mutex);
    auto [first, last] = m_entries.equal_range(key);
    for (auto it = first; it != last; ++it)
    {
        Entry& entry = it->second;
        if (entry.stage != module.stage || entry.entryPoint != module.entryPoint || entry.spirv != module.spirv)
            continue;
        if (std::shared_ptr<GlLinkedProgram> program = entry.program.lock())
        {
            Retain(program);
            return program;
        }
        m_entries.erase(it);
        break;
    }
    const uint32_t name = CreateSeparableProgram(module, specializeShader, log);
    if (name == 0)
        return nullptr;
    ++m_links;
    auto program = std::make_shared<GlLinkedProgram>(name);
    m_entries.emplace(key, Entry{module.stage, module.entryPoint, module.spirv, program});
    Retain(program);
    // Entries whose programs have gone are dropped now and then rather
    // than on every release, which would need the shaders to call back.
    if (++m_addedSinceSweep >= 256)
        ForgetExpired();
    return program;
}

void GlProgramCache::Retain(const std::shared_ptr<GlLinkedProgram>& program)
{
    if (m_retainedLimit == 0)
        return;
    const auto found = std::find(m_retained.begin(), m_retained.end(), program);
    if (found != m_retained.end())
        m_retained.erase(found);
    m_retained.push_back(program);
    while (m_retained.size() > m_retainedLimit)
        m_retained.pop_front();
}

void GlProgramCache::ForgetExpired()
{
    m_addedSinceSweep = 0;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.program.expired() ? m_entries.erase(it) : std::next(it);
}

uint64_t GlProgramCache::GetLinkCount() const
{
    std::lock_guard lock(m_mutex);
    return m_links;
}

void GlProgramCache::Clear()
{
    std::lock_guard lock(m_mutex);
    m_retained.clear();
    ForgetExpired();
}

} // namespace Halvenmark::Platform::Gpu
