// Build-time helper of the player: draws the built-in loading-screen image
// and the window icon, writes the demo's cube and its texture, and packs the
// demo project into its archive, with the script that moves its disc.
//   hm_demo_tool loader <out.png> <side>
//   hm_demo_tool cube <out.obj>
//   hm_demo_tool atlas <out.png>
//   hm_demo_tool plane <out.obj> <half size>
//   hm_demo_tool flat <out.png> <red> <green> <blue>
//   hm_demo_tool tiles <out.png>
//   hm_demo_tool halves <out.png>
//   hm_demo_tool sky <out.png>
//   hm_demo_tool script <out.js>
//   hm_demo_tool zip <out.zip> <entry name> <file> [<entry name> <file>...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Zip/ZipUtils.h"
#include "DemoCube.h"
#include "DiscScript.h"
#include "SkyPicture.h"
#include "TilePattern.h"

#ifndef HM_ARCHIVE_PASSWORD
#define HM_ARCHIVE_PASSWORD ""
#endif

using namespace Halvenmark;

namespace {

bool WritePng(const std::string& path, std::vector<uint8_t>& pixels, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> scratch(size_t(width) * height * 8);
    return Core::BaseRenderDevice::WriteImageFile(path, ".png", pixels.data(), width, height, scratch.data(),
                                                  scratch.size(), true);
}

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
    return WritePng(path, pixels, uint32_t(side), uint32_t(side));
}

// Six faces of four corners each, every face with its own normal and its
// own cell of the texture.
bool WriteCube(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    using namespace Demo;
    std::fprintf(file, "# The demo cube\ng Cube\nusemtl Paint\n");
    constexpr int kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (uint32_t f = 0; f < 6; ++f)
    {
        const Face& face = kFaces[f];
        const Cell cell = CellOf(f);
        for (const auto& c : kCorners)
        {
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = kCubeHalfSize * (face.n[i] + c[0] * face.s[i] + c[1] * face.t[i]);
            const float u = (c[0] < 0 ? cell.x0 + kCellInset : cell.x1 - kCellInset) / float(kAtlasWidth);
            const float v = (c[1] > 0 ? cell.y0 + kCellInset : cell.y1 - kCellInset) / float(kAtlasHeight);
            std::fprintf(file, "v %g %g %g\nvt %g %g\n", p[0], p[1], p[2], u, v);
        }
        std::fprintf(file, "vn %g %g %g\n", face.n[0], face.n[1], face.n[2]);
    }
    for (uint32_t f = 0; f < 6; ++f)
    {
        std::fprintf(file, "f");
        for (uint32_t c = 1; c <= 4; ++c)
            std::fprintf(file, " %u/%u/%u", f * 4 + c, f * 4 + c, f + 1);
        std::fprintf(file, "\n");
    }
    return std::fclose(file) == 0;
}

// The cube's texture: each face's cell in its flat colour, the cells no
// face uses grey.
bool WriteAtlas(const std::string& path)
{
    using namespace Demo;
    std::vector<uint8_t> pixels(size_t(kAtlasWidth) * kAtlasHeight * 4, 128);
    for (uint32_t f = 0; f < 6; ++f)
    {
        const Cell cell = CellOf(f);
        for (uint32_t y = cell.y0; y < cell.y1; ++y)
            for (uint32_t x = cell.x0; x < cell.x1; ++x)
            {
                uint8_t* p = &pixels[(size_t(y) * kAtlasWidth + x) * 4];
                std::copy(kFaces[f].rgb, kFaces[f].rgb + 3, p);
            }
    }
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return WritePng(path, pixels, kAtlasWidth, kAtlasHeight);
}

// A square of the given half size in the plane y = 0, facing up, its
// texture spread over it once.
bool WritePlane(const std::string& path, float half)
{
    if (!(half > 0.0f))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // Clockwise seen from above: the front-face winding.
    std::fprintf(file, "# A ground plane\ng Ground\nusemtl Ground\n");
    std::fprintf(file, "v %g 0 %g\nv %g 0 %g\nv %g 0 %g\nv %g 0 %g\n", -half, -half, -half, half, half, half, half,
                 -half);
    std::fprintf(file, "vt 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 1 0\nf 1/1/1 2/2/1 3/3/1 4/4/1\n");
    return std::fclose(file) == 0;
}

// A 16 x 16 texture of one colour.
bool WriteFlat(const std::string& path, int r, int g, int b)
{
    constexpr uint32_t kSide = 16;
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = uint8_t(std::clamp(r, 0, 255));
        pixels[i + 1] = uint8_t(std::clamp(g, 0, 255));
        pixels[i + 2] = uint8_t(std::clamp(b, 0, 255));
        pixels[i + 3] = 255;
    }
    return WritePng(path, pixels, kSide, kSide);
}

// The 8 x 8 picture of four coloured quarters.
bool WriteTiles(const std::string& path)
{
    using namespace Demo;
    std::vector<uint8_t> pixels(size_t(kTileSide) * kTileSide * 4);
    for (uint32_t y = 0; y < kTileSide; ++y)
        for (uint32_t x = 0; x < kTileSide; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * kTileSide + x) * 4];
            std::copy(TileTexel(x, y), TileTexel(x, y) + 3, p);
            p[3] = 255;
        }
    return WritePng(path, pixels, kTileSide, kTileSide);
}

// The 16 x 8 picture of two coloured halves.
bool WriteHalves(const std::string& path)
{
    using namespace Demo;
    std::vector<uint8_t> pixels(size_t(kHalvesWidth) * kHalvesHeight * 4);
    for (uint32_t y = 0; y < kHalvesHeight; ++y)
        for (uint32_t x = 0; x < kHalvesWidth; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * kHalvesWidth + x) * 4];
            std::copy(HalvesTexel(x, y), HalvesTexel(x, y) + 3, p);
            p[3] = 255;
        }
    return WritePng(path, pixels, kHalvesWidth, kHalvesHeight);
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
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
    if (argc == 3 && std::strcmp(argv[1], "cube") == 0)
        return WriteCube(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "atlas") == 0)
        return WriteAtlas(argv[2]) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "plane") == 0)
        return WritePlane(argv[2], float(std::atof(argv[3]))) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "flat") == 0)
        return WriteFlat(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "tiles") == 0)
        return WriteTiles(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "halves") == 0)
        return WriteHalves(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "sky") == 0)
        return WriteFlat(argv[2], Demo::kSkyColour[0], Demo::kSkyColour[1], Demo::kSkyColour[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "script") == 0)
        return WriteText(argv[2], Demo::DiscScript()) ? 0 : 1;
    if (argc >= 5 && (argc - 3) % 2 == 0 && std::strcmp(argv[1], "zip") == 0)
        return Zip(argv[2], argc - 3, argv + 3) ? 0 : 1;
    std::fprintf(stderr,
                 "usage: %s loader <out.png> <side> | cube <out.obj> | atlas <out.png> | plane <out.obj> <half> |"
                 " flat <out.png> <r> <g> <b> | tiles <out.png> | halves <out.png> | sky <out.png> | script <out.js> | zip <out.zip> <entry> <file>...\n",
                 argv[0]);
    return 2;
}
