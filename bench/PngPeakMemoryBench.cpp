// Peak resident memory of one PNG decode, per decoder and image. Each decode
// runs in a fresh child process (this program started again with --child),
// which reads the file into memory with one read, makes and touches the
// caller's RGBA buffer when the decoder writes into one, decodes once and
// reports its peak resident set. A child that only reads the file and makes
// the buffer gives the floor that every decoder shares.
#include "PngBenchImages.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace HalvenmarkBench;

// The high-water mark of this process's resident set (getrusage's figure
// would carry over the parent's across the exec).
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Child: argv = --child <decoder, "floor" or "floor-own"> <file>. The
// floors decode nothing; "floor" makes the caller's buffer.
int RunChild(const char* decoderName, const char* path)
{
    std::ifstream in(path, std::ios::binary);
    BenchImage image;
    image.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Dimensions from the header, without generating the images again.
    const uint8_t* h = image.file.data() + 16;
    image.width = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    image.height = (uint32_t(h[4]) << 24) | (uint32_t(h[5]) << 16) | (uint32_t(h[6]) << 8) | h[7];

    const PngDecoder* decoder = nullptr;
    for (const PngDecoder& d : PngDecoders())
        if (std::strcmp(d.name, decoderName) == 0)
            decoder = &d;
    std::vector<uint8_t> destination;
    if (decoder ? decoder->usesDestination : std::strcmp(decoderName, "floor") == 0)
    {
        destination.resize(size_t(image.width) * image.height * 4);
        std::memset(destination.data(), 1, destination.size());
    }
    if (decoder && !decoder->decode(image, destination.data()))
        return 2;
    std::printf("%ld\n", PeakKiB());
    return 0;
}

long SpawnChild(const std::string& decoder, const std::string& path)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char* args[] = {const_cast<char*>("png_peak_bench"), const_cast<char*>("--child"),
                    const_cast<char*>(decoder.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t n = spawned == 0 ? read(pipeEnds[0], text, sizeof(text) - 1) : -1;
    close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::atol(text);
}

// The images as files for the children, in a folder removed at exit.
struct ImageFolder
{
    std::string path;
    ImageFolder()
    {
        char pattern[] = "/tmp/hm_png_peak_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~ImageFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string ImageFile(size_t index)
{
    static const ImageFolder folder;
    const std::string path = folder.path + "/" + BenchImages()[index].name + ".png";
    if (!std::filesystem::exists(path))
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(BenchImages()[index].file.data()),
                  static_cast<std::streamsize>(BenchImages()[index].file.size()));
    }
    return path;
}

void MeasurePeak(benchmark::State& state, size_t imageIndex, const PngDecoder& decoder)
{
    const std::string path = ImageFile(imageIndex);
    long peak = 0, floor = 0;
    for (auto _ : state)
    {
        peak = SpawnChild(decoder.name, path);
        floor = SpawnChild(decoder.usesDestination ? "floor" : "floor-own", path);
        if (peak < 0 || floor < 0)
            state.SkipWithError("child failed");
    }
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["above_floor_MiB"] = double(peak - floor) / 1024.0;
}

// Registered by the parent only: a child must not make the images.
void RegisterAll()
{
    for (size_t i = 0; i < BenchImages().size(); ++i)
        for (const PngDecoder& decoder : PngDecoders())
        {
            const std::string name = "PNGPeak/" + BenchImages()[i].name + "/" + decoder.name;
            benchmark::RegisterBenchmark(name.c_str(), [i, &decoder](benchmark::State& state) {
                MeasurePeak(state, i, decoder);
            })->Iterations(1)->Unit(benchmark::kMillisecond);
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argv[2], argv[3]);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
