#pragma once

#include "Platform/Gpu/ShaderModule.h"

#include <array>
#include <atomic>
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
//
// A program of a module that this driver has already validated and linked
// (in this or an earlier process, as the cache's record says) links only
// when first asked for its name, so that the shaders a start makes but no
// frame draws with cost no driver compile.
class GlLinkedProgram
{
public:
    explicit GlLinkedProgram(uint32_t name) : m_name(name) {}
    // Links at the first GetName, with the context current then.
    GlLinkedProgram(const ShaderModule& module, void* specializeShader, class GlProgramCache& cache);
    ~GlLinkedProgram();
    GlLinkedProgram(const GlLinkedProgram&) = delete;
    GlLinkedProgram& operator=(const GlLinkedProgram&) = delete;
    // The program, linked now if it was not; 0 when that link failed (the
    // failure is reported once).
    uint32_t GetName() const
    {
        const uint32_t name = m_name.load(std::memory_order_acquire);
        return name != 0 || !m_deferred ? name : LinkDeferred();
    }
    // Whether the program has been linked (or its link tried).
    bool IsLinked() const { return !m_deferred || m_tried.load(std::memory_order_acquire); }

private:
    uint32_t LinkDeferred() const;

    mutable std::atomic<uint32_t> m_name;
    const bool m_deferred = false;
    mutable std::atomic<bool> m_tried{false};
    mutable std::mutex m_linkLock;
    std::unique_ptr<ShaderModule> m_module;
    void* m_specialize = nullptr;
    class GlProgramCache* m_cache = nullptr;
};

// One device's linked programs, shared by every shader object made from
// the same module. Linking is the costly part of making a shader (the
// driver compiles the module to machine code), and the same modules are
// made into shaders again and again: every render device, project reload
// and test makes its effects anew. The programs most recently asked for
// stay linked for a while after their last shader has gone, so that
// re-making an effect costs no link.
//
// With a record folder (a process-wide setting: the player gives its shader
// cache folder), every module that validated and linked leaves a record
// "program_<digest>.glprog" there: a small file holding the SHA-256 of the
// driver's name and version, the stage, the entry point and the module's
// words. A module whose record matches is neither validated again nor
// linked until a draw or dispatch needs it. A record that does not match
// (damaged, cut, planted, or of another driver) is reported and replaced
// once the module has validated and linked anew.
class GlProgramCache
{
public:
    static constexpr size_t kRetained = 512;
    static constexpr uint32_t kRecordMagic = 0x52504D48; // "HMPR"
    static constexpr uint32_t kRecordVersion = 1;
    static constexpr size_t kRecordSize = 4 + 4 + 32;

    // The folder of the module records; empty, the default, keeps none.
    static void SetRecordFolder(const std::string& folder);
    static std::string GetRecordFolder();
    // The record file of a digest, in `folder`.
    static std::string RecordPath(const std::string& folder, const std::array<uint8_t, 32>& digest);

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

    // What the records vouch for: the digest of a module on this cache's
    // driver (the context current).
    std::array<uint8_t, 32> DigestOf(const ShaderModule& module);

private:
    friend class GlLinkedProgram;

    struct Entry
    {
        ShaderStage stage;
        std::string entryPoint;
        std::vector<uint32_t> spirv;
        std::weak_ptr<GlLinkedProgram> program;
    };

    void Retain(const std::shared_ptr<GlLinkedProgram>& program);
    void ForgetExpired();
    // Whether the folder holds a matching record of the digest; a record
    // that does not match is reported.
    static bool HasRecord(const std::string& folder, const std::array<uint8_t, 32>& digest);
    static void WriteRecord(const std::string& folder, const std::array<uint8_t, 32>& digest);
    // A deferred link's outcome (the program's record goes when it failed).
    void OnDeferredLink(bool linked, const ShaderModule& module, const std::string& log);

    mutable std::mutex m_mutex;
    std::unordered_multimap<uint64_t, Entry> m_entries;
    std::deque<std::shared_ptr<GlLinkedProgram>> m_retained; // most recent last
    size_t m_retainedLimit;
    std::atomic<uint64_t> m_links{0};
    size_t m_addedSinceSweep = 0;
    std::string m_driver; // the driver's name and version, read once
};

} // namespace Halvenmark::Platform::Gpu
