// Build-time helper of the player: draws the built-in loading-screen image
// and the window icon, and packs the demo project into its archive.
//   hm_demo_tool loader <out.png> <side>
//   hm_demo_tool zip <out.zip> <entry name> <file> [<entry name> <file>...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Zip/ZipUtils.h"

#ifndef HM_ARCHIVE_PASSWORD
#define HM_ARCHIVE_PASSWORD ""
#endif

using namespace Halvenmark;

namespace {

// A dark square with a soft ring: the player's own artwork, drawn here so
// that no binary image lives in the sources.
bool DrawLoader(const std::string& path, int side)
{
    if (side <= 0 || side > 4096)
        return false;
    std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 4);
    const float centre = (side - 1) * 0.5f;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const float dx = (x - centre) / side;
            const float dy = (y - centre) / side;
            const float distance = std::sqrt(dx * dx + dy * dy);
            const float ring = std::exp(-std::pow((distance - 0.3f) / 0.02f, 2.0f));
            const float glow = 0.08f + 0.5f * ring;
            uint8_t* p = &pixels[(size_t(y) * side + x) * 4];
            p[0] = uint8_t(std::fmin(255.0f, 255.0f * glow * 0.55f));
            p[1] = uint8_t(std::fmin(255.0f, 255.0f * glow * 0.75f));
            p[2] = uint8_t(std::fmin(255.0f, 255.0f * glow));
            p[3] = 255;
        }
    std::vector<uint8_t> scratch(size_t(side) * side * 8);
    return Core::BaseRenderDevice::WriteImageFile(path, ".png", pixels.data(), uint32_t(side), uint32_t(side),
                                                  scratch.data(), scratch.size(), true);
}

bool Zip(const std::string& path, int count, char** pairs)
{
    std::remove(path.c_str());
    if (!Core::ZipUtils::CreateZipFile(path))
        return false;
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    if (!Core::ZipUtils::OpenZipFileForWriting(path, &archive, false))
        return false;
    // Entries are enciphered with the password the player is built with.
    archive->SetPassword(HM_ARCHIVE_PASSWORD);
    for (int i = 0; i + 1 < count; i += 2)
        if (!Core::ZipUtils::AddFile(archive.get(), pairs[i + 1], pairs[i]))
            return false;
    archive.reset();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "loader") == 0)
        return DrawLoader(argv[2], std::atoi(argv[3])) ? 0 : 1;
    if (argc >= 5 && (argc - 3) % 2 == 0 && std::strcmp(argv[1], "zip") == 0)
        return Zip(argv[2], argc - 3, argv + 3) ? 0 : 1;
    std::fprintf(stderr, "usage: %s loader <out.png> <side> | zip <out.zip> <entry> <file>...\n", argv[0]);
    return 2;
}
