#include "Platform/Gpu/GlWorkarounds.h"

#include <cstring>

namespace Halvenmark::Platform::Gpu::Workarounds {

namespace {

struct Entry
{
    Workaround id;
    const char* name;
    // Whether the driver named by its strings needs it.
    bool (*needed)(const char* vendor, const char* renderer, const char* version);
};

bool IsMesa(const char* version) { return version && std::strstr(version, "Mesa") != nullptr; }

constexpr Entry kTable[] = {
    // Shader modules keep glslang's HLSL semantic strings (OpDecorateString
    // with SPV_GOOGLE_hlsl_functionality1) for reflection. Mesa ignores them
    // although it does not list the extension; other drivers may refuse the
    // module, so there they are cut out before upload.
    {Workaround::StripHlslDecorations, "strip-hlsl-decorations",
     [](const char*, const char*, const char* version) { return !IsMesa(version); }},
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == static_cast<size_t>(Workaround::Count),
    "every workaround has one entry, in enum order");

bool s_active[static_cast<size_t>(Workaround::Count)] = {};

} // namespace

void Detect(const char* vendor, const char* renderer, const char* version)
{
    for (const Entry& entry : kTable)
        s_active[static_cast<size_t>(entry.id)] = entry.needed(vendor, renderer, version);
}

bool Active(Workaround workaround) { return s_active[static_cast<size_t>(workaround)]; }

const char* Name(Workaround workaround) { return kTable[static_cast<size_t>(workaround)].name; }

} // namespace Halvenmark::Platform::Gpu::Workarounds
