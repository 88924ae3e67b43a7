// Reading a mounted project archive through file streams, against zlib's raw
// inflate of the same deflated data, and opening one entry of a large archive;
// at the end the peer libraries on the same data, when they were found.

#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#if HM_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif
#if HM_BENCH_LIBZIP
#include "LibzipPeer.h"
#endif

#include "Core/File/FileStream.h"
#include "Core/Zip/ZipCipher.h"
#include "Core/Zip/Zipper.h"
#include "Core/Zip/ZipUtils.h"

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

// The loaders' road: each entry's inflated block handed out where it lies,
// as the texture loader takes it.
void BM_MountedViewPlain(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::unique_ptr<Core::ZipUtils::ZipFile> record;
    Require(Core::ZipUtils::OpenZipFile(f.plainAssets, &record), "opening the archive");
    Core::g_mountedArchive = record.get();
    std::vector<uint8_t> storage;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kAssetCount; ++i)
        {
            Core::FileStream file;
            std::span<const uint8_t> bytes;
            if (!file.Open("c:\\" + AssetName(i)) || !file.ReadRemaining(storage, bytes, kAssetSize) ||
                bytes.size() != kAssetSize)
                state.SkipWithError("entry not read");
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    Core::g_mountedArchive = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}
BENCHMARK(BM_MountedViewPlain)->Unit(benchmark::kMillisecond);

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

// What a project pays once at start: a new record on the archive of 10,000
// entries, its directory indexed by the first read.
void BM_FirstReadIndexesOf10000(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<Core::ZipUtils::ZipFile> record;
        Require(Core::ZipUtils::OpenZipFile(TheFixture().manyEntries, &record), "opening the archive");
        record->SetPassword(kPassword);
        std::unique_ptr<Core::Stream> entry;
        if (!Core::ZipUtils::ExtractToMemory(record.get(), "scene\\objects\\object0.xml", entry))
            state.SkipWithError("entry not found");
        benchmark::DoNotOptimize(entry.get());
    }
}
BENCHMARK(BM_FirstReadIndexesOf10000)->Unit(benchmark::kMillisecond);

// The cipher's serial chain per byte: ours beside the same chain written
// plainly, one byte at a time through three named key updates. Run pinned
// to one processor (taskset -c N) both measure the chain alone.
constexpr size_t kCipherBytes = 4 * 1024 * 1024;

struct PlainCipher
{
    uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    static uint32_t Crc(uint32_t reg, uint8_t byte)
    {
        uint32_t c = (reg ^ byte) & 0xFFu;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        return c ^ (reg >> 8);
    }
    void Update(uint8_t plain, const uint32_t* table)
    {
        keys[0] = table[(keys[0] ^ plain) & 0xFFu] ^ (keys[0] >> 8);
        keys[1] = (keys[1] + (keys[0] & 0xFFu)) * 134775813u + 1u;
        keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFFu] ^ (keys[2] >> 8);
    }
    uint8_t Key() const
    {
        const uint32_t temp = (keys[2] | 2u) & 0xFFFFu;
        return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
    }
};

std::vector<uint8_t> CipherInput()
{
    std::vector<uint8_t> data(kCipherBytes);
    std::mt19937 generator(7);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(generator());
    return data;
}

void BM_Decipher(benchmark::State& state)
{
    std::vector<uint8_t> data = CipherInput();
    Core::ZipCipher cipher(kPassword);
    for (auto _ : state)
    {
        cipher.Decipher(data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Decipher)->Unit(benchmark::kMillisecond);

void BM_DecipherPlainChain(benchmark::State& state)
{
    std::vector<uint8_t> data = CipherInput();
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n)
        table[n] = PlainCipher::Crc(0, static_cast<uint8_t>(n));
    PlainCipher cipher;
    for (auto _ : state)
    {
        for (uint8_t& b : data)
        {
            b ^= cipher.Key();
            cipher.Update(b, table);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DecipherPlainChain)->Unit(benchmark::kMillisecond);

} // namespace

// --- Peers on the same data ------------------------------------------------
// Each is built only when its library was found (see CMakeLists.txt).

namespace {

#if HM_BENCH_LIBDEFLATE
// Whole-buffer inflate of every entry into its final buffer, then the CRC-32
// of the result: the fastest a mounted read of the same entries could go.
void BM_PeerLibdeflateInflateCrc(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::vector<uint8_t> output(kAssetSize);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    uint32_t crc = 0;
    for (auto _ : state)
    {
        for (const std::string& data : f.deflated)
        {
            size_t produced = 0;
            if (libdeflate_deflate_decompress(decompressor, data.data(), data.size(), output.data(), output.size(),
                                              &produced) != LIBDEFLATE_SUCCESS ||
                produced != kAssetSize)
                state.SkipWithError("inflate failed");
            crc ^= libdeflate_crc32(0, output.data(), produced);
            benchmark::DoNotOptimize(output.data());
        }
    }
    benchmark::DoNotOptimize(crc);
    libdeflate_free_decompressor(decompressor);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
}
BENCHMARK(BM_PeerLibdeflateInflateCrc)->Unit(benchmark::kMillisecond);
#endif

// Our open + read + close of one small entry, the unit the peer below
// measures (BM_OpenOneEntryOf10000 stops after the open).
void BM_OpenReadCloseOneEntryOf10000(benchmark::State& state)
{
    std::unique_ptr<Core::ZipUtils::ZipFile> record;
    if (!Core::ZipUtils::OpenZipFile(TheFixture().manyEntries, &record))
    {
        state.SkipWithError("archive not opened");
        return;
    }
    record->SetPassword(kPassword);
    Core::g_mountedArchive = record.get();
    {
        // Warms the directory index; the measured loop checks its own opens.
        Core::FileStream first;
        if (!first.Open("scene\\objects\\object0.xml"))
            state.SkipWithError("entry not found");
    }
    char buffer[1024];
    size_t i = 0;
    for (auto _ : state)
    {
        Core::FileStream file;
        if (!file.Open("scene\\objects\\object" + std::to_string((i * 7919) % kSmallEntryCount) + ".xml"))
            state.SkipWithError("entry not found");
        const uint64_t size = file.GetSize();
        if (size > sizeof(buffer) || file.Read(buffer, size) != size)
            state.SkipWithError("short read");
        file.Close();
        benchmark::DoNotOptimize(buffer);
        ++i;
    }
    Core::g_mountedArchive = nullptr;
}
BENCHMARK(BM_OpenReadCloseOneEntryOf10000)->Unit(benchmark::kMicrosecond);

#if HM_BENCH_LIBZIP
// The peer's open + read + close of the same entries of the same archive
// (enciphered with the traditional cipher, like ours), the archive being
// opened and indexed once as a mounted archive is.
void BM_PeerLibzipOpenReadCloseOneEntryOf10000(benchmark::State& state)
{
    HalvenmarkBench::LibzipArchive* archive = HalvenmarkBench::LibzipOpen(TheFixture().manyEntries.c_str(), kPassword);
    if (!archive)
    {
        state.SkipWithError("archive does not open");
        return;
    }
    char buffer[1024];
    // Names are stored as the zipper wrote them.
    const std::string separator =
        HalvenmarkBench::LibzipReadEntry(archive, "scene\\objects\\object0.xml", buffer, sizeof(buffer)) > 0 ? "\\" : "/";
    size_t i = 0;
    for (auto _ : state)
    {
        const std::string name = "scene" + separator + "objects" + separator + "object" +
                                 std::to_string((i * 7919) % kSmallEntryCount) + ".xml";
        if (HalvenmarkBench::LibzipReadEntry(archive, name.c_str(), buffer, sizeof(buffer)) <= 0)
        {
            state.SkipWithError("entry not found");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        ++i;
    }
    HalvenmarkBench::LibzipClose(archive);
}
BENCHMARK(BM_PeerLibzipOpenReadCloseOneEntryOf10000)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
