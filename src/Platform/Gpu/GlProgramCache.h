#pragma once

#include "Platform/Gpu/ShaderModule.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Halvenmark::Platform::Gpu {

// A linked separable program; the GL program goes with the last holder.
// Whoever drops the last reference has the device's context current.
class GlLinkedProgram
{
public:
    explicit GlLinkedProgram(uint32_t name) : m_name(name) {}
    ~GlLinkedProgram();
    GlLinkedProgram(const GlLinkedProgram&) = delete;
    GlLinkedProgram& operator=(const GlLinkedProgram&) = delete;
    uint32_t GetName() const { return m_name; }

private:
    uint32_t m_name;
};

// One device's linked programs, shared by every shader object made from
// the same module. Linking is the costly part of making a shader (the
// driver compiles the module to machine code), and the same modules are
// made into shaders again and again: every render device, project reload
// and test makes its effects anew. The programs most recently asked for
// stay linked for a while after their last shader has gone, so that
// re-making an effect costs no link.
class GlProgramCache
{
public:
    static constexpr size_t kRetained = 512;

    explicit GlProgramCache(size_t retained = kRetained) : m_retainedLimit(retained) {}
    GlProgramCache(const GlProgramCache&) = delete;
    GlProgramCache& operator=(const GlProgramCache&) = delete;

    // The program of the module: the one already linked from the same
    // stage, entry point and words, or a newly linked one; null with the
    // driver's log in `log` on failure. Needs the device's context current.
    std::shared_ptr<GlLinkedProgram> Get(const ShaderModule& module, void* specializeShader, std::string& log);

    // Programs linked so far (each link is a driver compile).
    uint64_t GetLinkCount() const;
    // Lets go of the programs kept only for re-use (with the context current).
    void Clear();

private:
    struct Entry
    {
        ShaderStage stage;
        std::string entryPoint;
        std::vector<uint32_t> spirv;
        std::weak_ptr<GlLinkedProgram> program;
    };

    void Retain(const std::shared_ptr<GlLinkedProgram>& program);
    void ForgetExpired();

    mutable std::mutex m_mutex;
    std::unordered_multimap<uint64_t, Entry> m_entries;
    std::deque<std::shared_ptr<GlLinkedProgram>> m_retained; // most recent last
    size_t m_retainedLimit;
    uint64_t m_links = 0;
    size_t m_addedSinceSweep = 0;
};

} // namespace Halvenmark::Platform::Gpu
