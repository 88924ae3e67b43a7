// Reading a mounted project archive through file streams, against zlib's raw
// inflate of the same deflated data, and opening one entry of a large archive.

#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Core/System/FileStream.h"
#include "Core/System/Zipper.h"
#include "Core/System/ZipUtils.h"

namespace {

using namespace Halvenmark;

constexpr size_t kAssetCount = 200;
constexpr size_t kAssetSize = 256 * 1024; // 200 x 256 KiB: about 50 MB
constexpr size_t kSmallEntryCount = 10000;
const char* const kPassword = "bench password";

// Asset-like bytes: text tokens, runs and noisy numbers, which deflate to
// roughly a third of their size.
std::string SyntheticAsset(unsigned seed)
{
    std::mt19937 generator(seed);
    const char* words[] = {"vertex ", "normal ", "texcoord ", "colour ", "<Node name=\"", "\"/>\n", "0.000 "};
    std::string out;
    out.reserve(kAssetSize);
    while (out.size() < kAssetSize)
    {
        out += words[generator() % 7];
        out += std::to_string(generator() % 100000);
        out += ' ';
    }
    out.resize(kAssetSize);
    return out;
}

std::string RawDeflate(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The fixture is built before any benchmark runs: a failure there leaves
// nothing to measure.
void Require(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "zip bench: %s failed\n", what);
        std::abort();
    }
}

std::string AssetName(size_t i)
{
    return "assets\\meshes\\asset" + std::to_string(i) + ".obj";
}

// Archives made once per run in a temporary folder, removed at exit.
struct Fixture
{
    std::string folder;
    std::string assets;      // enciphered, like a project archive
    std::string plainAssets; // the same, unenciphered
    std::string manyEntries;
    std::vector<std::string> deflated;
    uint64_t totalBytes = 0;

    Fixture()
    {
        char pattern[] = "/tmp/hm_zip_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        assets = folder + "/assets.zip";
        plainAssets = folder + "/plain.zip";
        manyEntries = folder + "/many.zip";

        Core::CZipper enciphered(assets);
        enciphered.SetPassword(kPassword);
        Core::CZipper plain(plainAssets);
        for (size_t i = 0; i < kAssetCount; ++i)
        {
            const std::string data = SyntheticAsset(static_cast<unsigned>(i));
            Require(enciphered.AddFileToZip(data.data(), data.size(), AssetName(i)), "adding an asset");
            Require(plain.AddFileToZip(data.data(), data.size(), AssetName(i)), "adding an asset");
            deflated.push_back(RawDeflate(data));
            totalBytes += data.size();
        }
        Require(enciphered.CloseZip() && plain.CloseZip(), "closing the asset archives");

        Core::CZipper many(manyEntries);
        many.SetPassword(kPassword);
        for (size_t i = 0; i < kSmallEntryCount; ++i)
        {
            const std::string data = "entry " + std::to_string(i) + " " + std::string(200, 'x');
            Require(many.AddFileToZip(data.data(), data.size(), "scene\\objects\\object" + std::to_string(i) + ".xml"),
                    "adding a small entry");
        }
        Require(many.CloseZip(), "closing the archive of small entries");
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_RawInflate(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::vector<uint8_t> output(kAssetSize);
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    for (auto _ : state)
    {
        for (const std::string& data : f.deflated)
        {
            inflateReset(&stream);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            stream.avail_in = static_cast<uInt>(data.size());
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(output.data());
        }
    }
    inflateEnd(&stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);

void ReadMounted(benchmark::State& state, const std::string& archive, const std::string& password)
{
    Fixture& f = TheFixture();
    std::unique_ptr<Core::ZipUtils::ZipFile> record;
    Require(Core::ZipUtils::OpenZipFile(archive, &record), "opening the archive");
    record->SetPassword(password);
    Core::g_mountedArchive = record.get();
    std::vector<uint8_t> output(kAssetSize);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kAssetCount; ++i)
        {
            Core::FileStream file;
            if (!file.Open("c:\\" + AssetName(i)))
                state.SkipWithError("entry not found");
            if (file.Read(output.data(), output.size()) != kAssetSize)
                state.SkipWithError("short read");
            benchmark::DoNotOptimize(output.data());
        }
    }
    Core::g_mountedArchive = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}

void BM_MountedReadEnciphered(benchmark::State& state)
{
    ReadMounted(state, TheFixture().assets, kPassword);
}
BENCHMARK(BM_MountedReadEnciphered)->Unit(benchmark::kMillisecond);

void BM_MountedReadPlain(benchmark::State& state)
{
    ReadMounted(state, TheFixture().plainAssets, "");
}
BENCHMARK(BM_MountedReadPlain)->Unit(benchmark::kMillisecond);

void BM_OpenOneEntryOf10000(benchmark::State& state)
{
    std::unique_ptr<Core::ZipUtils::ZipFile> record;
    Require(Core::ZipUtils::OpenZipFile(TheFixture().manyEntries, &record), "opening the archive");
    record->SetPassword(kPassword);
    Core::g_mountedArchive = record.get();
    {
        // The archive's directory is indexed on the first open.
        Core::FileStream first;
        Require(first.Open("scene\\objects\\object0.xml"), "reading the first entry");
    }
    size_t i = 0;
    for (auto _ : state)
    {
        Core::FileStream file;
        if (!file.Open("scene\\objects\\object" + std::to_string((i * 7919) % kSmallEntryCount) + ".xml"))
            state.SkipWithError("entry not found");
        benchmark::DoNotOptimize(file.GetSize());
        ++i;
    }
    Core::g_mountedArchive = nullptr;
}
BENCHMARK(BM_OpenOneEntryOf10000)->Unit(benchmark::kMicrosecond);

} // namespace
