/*
 * Shares one linked GL program among all requests for the same shader module and can put a driver
 * link off until the program is used. Get looks first among the entries in memory, then for a
 * record on disk; a matching record yields a program that links at its first GetName and reports
 * back through OnDeferredLink. Entries hold weak references, while the retained queue holds strong
 * ones that keep recent programs alive. Retain and ForgetExpired take no lock themselves and rely
 * on the caller holding m_mutex.
 */
#include "Platform/Gpu/GlProgramCache.h"

#include "Base/LogMessage.h"
#include "Platform/Gpu/GlHeaders.h"
#include "Platform/Gpu/GlSpirvProgram.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace Halvenmark::Platform::Gpu {

namespace {

// Serves only to find candidates: different modules may share a key, so Get still compares stage,
// entry point and every word.
uint64_t KeyOf(const ShaderModule& module)
{
    const std::string_view words(reinterpret_cast<const char*>(module.spirv.data()),
                                 module.spirv.size() * sizeof(uint32_t));
    return std::hash<std::string_view>{}(words) ^ (std::hash<std::string>{}(module.entryPoint) << 1) ^
           static_cast<uint64_t>(module.stage);
}

// Function-local statics are built at first use, so the folder can be set even while other static
// objects are still being constructed.
std::mutex& RecordFolderLock()
{
    static std::mutex lock;
    return lock;
}

std::string& RecordFolderSlot()
{
    static std::string folder;
    return folder;
}

std::string GlString(GLenum name)
{
    // glGetString returns null on an error, and a std::string must not be built from null.
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// Writes the lowest byte first whatever the host's byte order, so 0x52504D48 lands in the file as
// 48 4D 50 52.
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t GetU32(const char* p)
{
    // Unsigned bytes matter here: where char is signed, a byte of 0x80 would widen to 0xFFFFFF80
    // and spoil the upper bits.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

} // namespace

// Copies the module, since the link may come long after the caller's own has gone. The cache is
// kept as a plain pointer, so it must outlive any GetName call that may still link.
GlLinkedProgram::GlLinkedProgram(const ShaderModule& module, void* specializeShader, GlProgramCache& cache)
    : m_name(0), m_deferred(true), m_module(std::make_unique<ShaderModule>(module)),
      m_specialize(specializeShader), m_cache(&cache)
{
}

// The name is 0 when the link was never asked for or failed; glDeleteProgram ignores 0.
GlLinkedProgram::~GlLinkedProgram() { glDeleteProgram(m_name.load()); }

uint32_t GlLinkedProgram::LinkDeferred() const
{
    std::lock_guard lock(m_linkLock);
    // Settles two cases: a thread that waited on the lock while another linked, and a later call
    // after a failed link, whose name of 0 sends GetName here again. Neither links a second time.
    // The lock already orders these reads, so relaxed loads are enough.
    if (m_tried.load(std::memory_order_relaxed))
        return m_name.load(std::memory_order_relaxed);
    // The record says these words validated on this driver; they go to it
    // as they did then.
    std::string log;
    const uint32_t name = CreateSeparableProgram(*m_module, m_specialize, log, true);
    // The name is stored before m_tried, so a thread that sees IsLinked turn true also sees the
    // name.
    m_name.store(name, std::memory_order_release);
    m_tried.store(true, std::memory_order_release);
    // Called with m_linkLock held, and it may take the cache's m_mutex. Code that holds m_mutex
    // must therefore not call GetName, or the two locks could be taken in opposite orders and
    // deadlock.
    m_cache->OnDeferredLink(name != 0, *m_module, log);
    return name;
}

void GlProgramCache::SetRecordFolder(const std::string& folder)
{
    std::lock_guard lock(RecordFolderLock());
    RecordFolderSlot() = folder;
}

std::string GlProgramCache::GetRecordFolder()
{
    // Returns a copy made under the lock, so the caller can use it while another thread sets a new
    // folder.
    std::lock_guard lock(RecordFolderLock());
    return RecordFolderSlot();
}

// Names the file by the first 8 of the 32 digest bytes, as 16 hex digits. Digests that agree in
// those bytes share a file, which is why HasRecord compares all 32.
std::string GlProgramCache::RecordPath(const std::string& folder, const std::array<uint8_t, 32>& digest)
{
    char name[64];
    std::snprintf(name, sizeof(name), "program_%02x%02x%02x%02x%02x%02x%02x%02x.glprog", digest[0], digest[1],
                  digest[2], digest[3], digest[4], digest[5], digest[6], digest[7]);
    return folder + "/" + name;
}

std::array<uint8_t, 32> GlProgramCache::DigestOf(const ShaderModule& module)
{
    // Filled at the first call and kept; the newline alone makes it non-empty afterwards.
    if (m_driver.empty())
        m_driver = GlString(GL_RENDERER) + "\n" + GlString(GL_VERSION);
    // What reaches the driver is part of it too: the workaround table may
    // change what the same module becomes.
    const std::vector<uint32_t> words = SpirvForDriver(module.spirv);
    std::string head;
    PutU32(head, kRecordVersion);
    PutU32(head, static_cast<uint32_t>(module.stage));
    // Each part of varying length has its size written ahead of it, so bytes cannot move from one
    // part to the next and still give the same input.
    PutU32(head, static_cast<uint32_t>(m_driver.size()));
    head += m_driver;
    PutU32(head, static_cast<uint32_t>(module.entryPoint.size()));
    head += module.entryPoint;
    PutU32(head, static_cast<uint32_t>(module.spirv.size()));
    PutU32(head, static_cast<uint32_t>(words.size()));
    head.append(reinterpret_cast<const char*>(module.spirv.data()), module.spirv.size() * sizeof(uint32_t));
    head.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
    std::array<uint8_t, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(head.data()), head.size(), digest.data());
    return digest;
}

// A missing file is the ordinary first run and passes silently; a file that is there but does not
// match is worth a warning.
bool GlProgramCache::HasRecord(const std::string& folder, const std::array<uint8_t, 32>& digest)
{
    const std::string path = RecordPath(folder, digest);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Room for one byte more than a record: a whole one reads as 40 bytes, a padded one as 41 and
    // a cut one as fewer, so one comparison catches both faults.
    char record[kRecordSize + 1] = {};
    in.read(record, sizeof(record));
    const std::streamsize size = in.gcount();
    const char* reason = nullptr;
    if (size != std::streamsize(kRecordSize))
        reason = "cut short or padded";
    else if (GetU32(record) != kRecordMagic || GetU32(record + 4) != kRecordVersion)
        reason = "not a program record of this version";
    else if (std::memcmp(record + 8, digest.data(), digest.size()) != 0)
        reason = "made for another module or driver";
    if (!reason)
        return true;
    HM_WARNING() << "Program record " << path << " refused (" << reason
                 << "); the module is validated and linked again";
    return false;
}

void GlProgramCache::WriteRecord(const std::string& folder, const std::array<uint8_t, 32>& digest)
{
    std::string record;
    PutU32(record, kRecordMagic);
    PutU32(record, kRecordVersion);
    record.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    // Written beside its name and renamed over it, so that a reader sees a
    // whole record or none.
    const std::string path = RecordPath(folder, digest);
    // The process id keeps processes apart and the counter keeps writes within one process apart,
    // so no two writers share a temporary file.
    static std::atomic<uint32_t> s_written{0};
    const std::string temporary =
        path + ".new" + std::to_string(::getpid()) + "_" + std::to_string(s_written.fetch_add(1));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(record.data(), std::streamsize(record.size()));
        // Flushing brings out write errors, such as a full disk, before the file can be renamed
        // into place. The enclosing block then closes it ahead of the rename.
        if (!out.flush())
        {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return; // a folder that takes no file keeps no records
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::filesystem::remove(temporary, error);
}

void GlProgramCache::OnDeferredLink(bool linked, const ShaderModule& module, const std::string& log)
{
    if (linked)
    {
        ++m_links;
        return;
    }
    const std::string folder = GetRecordFolder();
    HM_WARNING() << "The program of " << module.entryPoint
                 << " no longer links, though its record says it did: " << log;
    if (folder.empty())
        return;
    // DigestOf may fill m_driver, which Get also uses under this lock.
    std::lock_guard lock(m_mutex);
    std::error_code ignored;
    // With the record gone, a later process validates and links the module anew instead of
    // trusting it again.
    std::filesystem::remove(RecordPath(folder, DigestOf(module)), ignored);
}

std::shared_ptr<GlLinkedProgram> GlProgramCache::Get(const ShaderModule& module, void* specializeShader,
                                                      std::string& log)
{
    const uint64_t key = KeyOf(module);
    // Held through validation and linking, so two threads asking for the same module at once get
    // one program and one link.
    std::lock_guard lock(m_mutex);
    auto [first, last] = m_entries.equal_range(key);
    for (auto it = first; it != last; ++it)
    {
        Entry& entry = it->second;
        if (entry.stage != module.stage || entry.entryPoint != module.entryPoint || entry.spirv != module.spirv)
            continue;
        // The weak reference yields nothing once the last holder has gone. The dead entry is
        // erased so that its successor takes its place, and the loop must end there because the
        // iterator is no longer valid.
        if (std::shared_ptr<GlLinkedProgram> program = entry.program.lock())
        {
            Retain(program);
            return program;
        }
        m_entries.erase(it);
        break;
    }
    const std::string folder = GetRecordFolder();
    std::array<uint8_t, 32> digest{};
    // The digest hashes the whole module twice over, so it is skipped when no folder would use it.
    if (!folder.empty())
        digest = DigestOf(module);
    std::shared_ptr<GlLinkedProgram> program;
    // Without the specialize function the direct path is taken, which fails at once and fills
    // `log`, rather than handing out a program that could never link.
    if (!folder.empty() && specializeShader && HasRecord(folder, digest))
    {
        program = std::make_shared<GlLinkedProgram>(module, specializeShader, *this);
    }
    else
    {
        const uint32_t name = CreateSeparableProgram(module, specializeShader, log);
        if (name == 0)
            return nullptr;
        ++m_links;
        program = std::make_shared<GlLinkedProgram>(name);
        if (!folder.empty())
            WriteRecord(folder, digest);
    }
    m_entries.emplace(key, Entry{module.stage, module.entryPoint, module.spirv, program});
    Retain(program);
    // Entries whose programs have gone are dropped now and then rather
    // than on every release, which would need the shaders to call back.
    if (++m_addedSinceSweep >= 256)
        ForgetExpired();
    return program;
}

// Moves the program to the back of the queue, or adds it there. With a limit of 2, asking for A,
// B, A, C leaves A and C: the second A moved it behind B, so B is the one dropped.
void GlProgramCache::Retain(const std::shared_ptr<GlLinkedProgram>& program)
{
    if (m_retainedLimit == 0)
        return;
    const auto found = std::find(m_retained.begin(), m_retained.end(), program);
    if (found != m_retained.end())
        m_retained.erase(found);
    m_retained.push_back(program);
    // Dropping an entry may release the last reference and delete the GL program, so the context
    // must be current here.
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
    return m_links.load();
}

void GlProgramCache::Clear()
{
    std::lock_guard lock(m_mutex);
    // The strong references go first; only then do programs that nothing else holds count as
    // expired for the sweep.
    m_retained.clear();
    ForgetExpired();
}

} // namespace Halvenmark::Platform::Gpu
