// Frames of 1920 x 1080 movies decoded the way the players' movie paths
// decode them, each beside a plain loop over the same bytes:
// - the prefetcher's HAP decoder (snappy chunks, block rows copied into a
//   buffer standing in for the mapped BC1 staging texture) against
//   snappy's own decompression of the same samples and a memcpy;
// - the prefetcher's Motion-JPEG decoder against libjpeg-turbo decoding
//   the same samples to RGBA and a memcpy;
// - the AVI reader's frame (decode, convert to bottom-up BGRA) against
//   FFmpeg's own read-decode-convert loop on the same file.
// Counter: operator-new blocks a frame takes once the movie is open.

#include <benchmark/benchmark.h>

#include <snappy.h>
#include <stdio.h>
#include <unistd.h>
#include <jpeglib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Video/AviVfw.h"
#include "Core/Video/MovFile.h"
#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "HeapAccounting.h"
#include "TestSupport/MovieClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace Halvenmark;

// Each benchmark asks for its clip by name; the first request encodes it into a per-process folder
// and later ones get the stored path, all before timing starts. An empty path means the clip could
// not be made, and the benchmark then skips itself with an error. The loops go round the frames
// modulo the frame count, so the iteration count need not match the clip length. The two MOV
// baselines load their samples into memory first, while the FFmpeg loop reads packets from the
// file as part of what is timed.
constexpr int kMovieWidth = 1920;
constexpr int kMovieHeight = 1080;
constexpr int kMovieFrames = 24;

// Footage-like pictures: gradients that move from frame to frame.
void PaintMovieFrame(int frame, uint8_t* rgba)
{
    // Fills a tightly packed, top-down RGBA picture, so the buffer must hold 1920 x 1080 x 4 =
    // 8,294,400 bytes.
    for (int y = 0; y < kMovieHeight; ++y)
        for (int x = 0; x < kMovieWidth; ++x)
        {
            uint8_t* pixel = rgba + (size_t(y) * kMovieWidth + x) * 4;
            // The casts wrap instead of clamping: at x 1919 in frame 23 red is (1919 + 161) / 8 =
            // 260, stored as 4. Green starts over about every 427 rows.
            pixel[0] = uint8_t((x + frame * 7) / 8);
            pixel[1] = uint8_t((y * 3 + frame * 5) / 5);
            pixel[2] = uint8_t(((x ^ y) + frame) & 0xFF);
            pixel[3] = 255;
        }
}

const std::string& MovieFolder()
{
    // The process id in the name keeps benchmark programs running side by side out of each other's
    // clips.
    static const std::string folder = [] {
        const std::string path = (std::filesystem::temp_directory_path() / ("movie_bench_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Returns the path of the clip, or an empty string if writing failed. A file of that name already
// in the folder is taken as it is, whatever the other arguments say, so each recipe needs a name
// of its own.
std::string MakeMovie(const char* name, const char* format, const char* encoder, AVPixelFormat pixels,
                      std::vector<std::pair<std::string, std::string>> options)
{
    const std::string path = MovieFolder() + "/" + name;
    if (std::filesystem::exists(path))
        return path;
    TestSupport::MovieClipRecipe recipe;
    recipe.format = format;
    recipe.encoder = encoder;
    recipe.pixelFormat = pixels;
    recipe.width = kMovieWidth;
    recipe.height = kMovieHeight;
    recipe.frames = kMovieFrames;
    recipe.options = std::move(options);
    recipe.paint = &PaintMovieFrame;
    if (!TestSupport::WriteMovieClip(path, recipe))
        return {};
    return path;
}

const std::string& HapMovie()
{
    // Keep this at one snappy chunk: BM_PlainSnappyAndCopy hands everything after the section
    // header to a single snappy call, which would not work on a sample split into several chunks.
    static const std::string path =
        MakeMovie("hap.mov", "mov", "hap", AV_PIX_FMT_RGBA, {{"compressor", "snappy"}, {"chunks", "1"}});
    return path;
}

const std::string& JpegMovie()
{
    static const std::string path = MakeMovie("jpeg.mov", "mov", "mjpeg", AV_PIX_FMT_YUVJ420P, {{"q:v", "3"}});
    return path;
}

const std::string& JpegAvi()
{
    // No quality option is passed here, unlike for the MOV, so compare the AVI timings with each
    // other and not with those of the MOV clip.
    static const std::string path = MakeMovie("jpeg.avi", "avi", "mjpeg", AV_PIX_FMT_YUVJ420P, {});
    return path;
}

// Reads the samples ahead of the timed loops, so that the plain decoders are measured on memory
// alone.
std::vector<std::vector<uint8_t>> ReadSamples(Core::MovFile& file)
{
    std::vector<std::vector<uint8_t>> samples;
    for (int32_t f = 0; f < file.GetNumFrames(); ++f)
    {
        std::vector<uint8_t> sample(file.GetSampleSize(f));
        if (file.ReadFrame(f, sample.data(), sample.size()) == 0)
            return {};
        samples.push_back(std::move(sample));
    }
    return samples;
}

// The prefetcher's decode of every frame in turn into a mapped-texture
// stand-in; no device, so it makes no GPU objects.
void RunPrefetcherDecode(benchmark::State& state, const std::string& path, size_t rowBytes, size_t rows)
{
    // Declared before the prefetcher, which is given a pointer to it, so that the file is
    // destroyed after the prefetcher.
    Core::MovFile file;
    if (path.empty() || !file.Open(path))
    {
        state.SkipWithError("the movie was not made");
        return;
    }
    D3D11::VideoStreamPrefetcher prefetcher;
    if (!prefetcher.InitForMovFile(&file))
    {
        state.SkipWithError("the prefetcher refused the movie");
        return;
    }
    // From here on frames are decoded by direct calls on this thread, which relies on DecodeFrame
    // still working after Close.
    prefetcher.Close();
    std::vector<uint8_t> mapped(rowBytes * rows);
    D3D11::VideoStreamCacheFrame frame;
    // The frame borrows this memory, so the vector must keep its size while decoding goes on.
    frame.m_mappedTextureData = mapped.data();
    frame.m_rowPitch = int32_t(rowBytes);
    int32_t index = 0;
    (void)prefetcher.DecodeFrame(frame, 0);
    // Taken after one untimed decode, so that blocks allocated on first use stay out of the
    // per-frame figure.
    const int64_t blocks = Bench::HeapAllocationCount();
    for (auto _ : state)
    {
        if (!prefetcher.DecodeFrame(frame, index))
            state.SkipWithError("a frame did not decode");
        benchmark::DoNotOptimize(mapped.data());
        index = (index + 1) % file.GetNumFrames();
    }
    // The divisor is at least 1, which avoids dividing by zero when no iteration ran. For example,
    // 48 new blocks over 24 iterations report 2 a frame.
    state.counters["heap_blocks_per_frame"] =
        double(Bench::HeapAllocationCount() - blocks) / double(std::max<int64_t>(state.iterations(), 1));
}

void BM_PrefetcherHapFrame(benchmark::State& state)
{
    // BC1 stores each 4 x 4 block in 8 bytes: 1920 / 4 = 480 blocks make a row of 3840 bytes,
    // which is width x 2, and 1080 / 4 gives 270 block rows.
    RunPrefetcherDecode(state, HapMovie(), size_t(kMovieWidth) * 2, kMovieHeight / 4);
}
BENCHMARK(BM_PrefetcherHapFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainSnappyAndCopy(benchmark::State& state)
{
    Core::MovFile file;
    if (HapMovie().empty() || !file.Open(HapMovie()))
    {
        state.SkipWithError("the movie was not made");
        return;
    }
    const std::vector<std::vector<uint8_t>> samples = ReadSamples(file);
    const size_t rowBytes = size_t(kMovieWidth) * 2;
    std::vector<char> decoded(rowBytes * (kMovieHeight / 4));
    std::vector<uint8_t> mapped(decoded.size());
    size_t index = 0;
    for (auto _ : state)
    {
        // One snappy section: its header (eight bytes when the short size
        // is 0), then the blocks.
        const std::vector<uint8_t>& sample = samples[index];
        // A sample starting with three zero bytes has its blocks from byte 8; one nonzero byte
        // among those three puts them at byte 4.
        const size_t header = sample[0] == 0 && sample[1] == 0 && sample[2] == 0 ? 8 : 4;
        // RawUncompress takes no output size, so the buffer must already hold the whole picture:
        // 3840 x 270 = 1,036,800 bytes.
        if (!snappy::RawUncompress(reinterpret_cast<const char*>(sample.data()) + header, sample.size() - header,
                                   decoded.data()))
            state.SkipWithError("snappy failed");
        // Both buffers are tightly packed and one memcpy would do, but the row loop matches the
        // prefetcher's copying of block rows.
        for (size_t r = 0; r < kMovieHeight / 4; ++r)
            std::memcpy(mapped.data() + r * rowBytes, decoded.data() + r * rowBytes, rowBytes);
        benchmark::DoNotOptimize(mapped.data());
        index = (index + 1) % samples.size();
    }
}
BENCHMARK(BM_PlainSnappyAndCopy)->Unit(benchmark::kMicrosecond);

void BM_PrefetcherJpegFrame(benchmark::State& state)
{
    // RGBA output needs 1920 x 4 = 7680 bytes a row, and here a row is one picture line, not a row
    // of blocks.
    RunPrefetcherDecode(state, JpegMovie(), size_t(kMovieWidth) * 4, kMovieHeight);
}
BENCHMARK(BM_PrefetcherJpegFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLibjpegAndCopy(benchmark::State& state)
{
    Core::MovFile file;
    if (JpegMovie().empty() || !file.Open(JpegMovie()))
    {
        state.SkipWithError("the movie was not made");
        return;
    }
    const std::vector<std::vector<uint8_t>> samples = ReadSamples(file);
    const size_t rowBytes = size_t(kMovieWidth) * 4;
    std::vector<uint8_t> decoded(rowBytes * kMovieHeight);
    std::vector<uint8_t> mapped(decoded.size());
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // through it. The standard one ends the process on a fatal error.
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    size_t index = 0;
    for (auto _ : state)
    {
        const std::vector<uint8_t>& sample = samples[index];
        // The source keeps a pointer to the sample without copying it, so the sample must stay in
        // place until the decode finishes.
        jpeg_mem_src(&decoder, sample.data(), sample.size());
        jpeg_read_header(&decoder, TRUE);
        // Must come after jpeg_read_header, which sets a default output format, and before
        // jpeg_start_decompress, which acts on the choice.
        decoder.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&decoder);
        while (decoder.output_scanline < decoder.output_height)
        {
            // output_scanline advances by the lines actually delivered, so the row address derived
            // from it points at the next line to fill.
            JSAMPROW row = decoded.data() + size_t(decoder.output_scanline) * rowBytes;
            jpeg_read_scanlines(&decoder, &row, 1);
        }
        // Returns the decoder to its idle state, so the same object can take the next sample.
        jpeg_finish_decompress(&decoder);
        for (size_t r = 0; r < kMovieHeight; ++r)
            std::memcpy(mapped.data() + r * rowBytes, decoded.data() + r * rowBytes, rowBytes);
        benchmark::DoNotOptimize(mapped.data());
        index = (index + 1) % samples.size();
    }
    jpeg_destroy_decompress(&decoder);
}
BENCHMARK(BM_PlainLibjpegAndCopy)->Unit(benchmark::kMicrosecond);

// Stubs the texture side so that the reader can run without a device. CreateTextures reports
// success although it makes nothing.
class BenchAvi : public HalvenmarkVideo::AviVfw
{
public:
    bool SetFrame(float, float, float, bool) override { return false; }
    D3D11::Texture* GetTexture() override { return nullptr; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    bool CreateTextures() override { return true; }
};

void BM_AviReaderFrame(benchmark::State& state)
{
    BenchAvi avi;
    if (JpegAvi().empty() || !avi.Open(JpegAvi(), true, false))
    {
        state.SkipWithError("the movie did not open");
        return;
    }
    int32_t index = 0;
    (void)avi.GetFrameData(0);
    const int64_t blocks = Bench::HeapAllocationCount();
    for (auto _ : state)
    {
        // Advanced before the call because frame 0 was fetched ahead of timing; the first timed
        // request is therefore frame 1, not a repeat. After frame 23 it goes back to 0.
        index = (index + 1) % avi.m_numFrames;
        benchmark::DoNotOptimize(avi.GetFrameData(index));
    }
    state.counters["heap_blocks_per_frame"] =
        double(Bench::HeapAllocationCount() - blocks) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_AviReaderFrame)->Unit(benchmark::kMicrosecond);

// FFmpeg's own loop: read the next packet, decode it, convert it to
// bottom-up BGRA; rewinds at the end.
void BM_FfmpegDecodeAndScale(benchmark::State& state)
{
    AVFormatContext* format = nullptr;
    if (JpegAvi().empty() || avformat_open_input(&format, JpegAvi().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
    {
        state.SkipWithError("the movie did not open");
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(format->streams[0]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[0]->codecpar);
    // One decoding thread, set before avcodec_open2 because the codec reads it when it opens.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> image(size_t(kMovieWidth) * kMovieHeight * 4);
    for (auto _ : state)
    {
        bool drawn = false;
        // A packet need not yield a picture at once, so packets are fed until one comes out; each
        // iteration thus times exactly one converted picture.
        while (!drawn)
        {
            if (av_read_frame(format, packet) < 0)
            {
                av_seek_frame(format, 0, 0, AVSEEK_FLAG_BACKWARD);
                // Drops what the decoder still holds from before the seek, so it starts afresh at
                // the first packet.
                avcodec_flush_buffers(context);
                continue;
            }
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            if (avcodec_receive_frame(context, frame) != 0)
                continue;
            // Returns the existing scaler while sizes and formats stay the same, so its set-up is
            // not paid for on each frame.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          kMovieWidth, kMovieHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                          nullptr);
            // Starting at the last row, byte offset 1079 x 7680 = 8,286,720, with a negative
            // stride puts the first decoded line at the bottom of the image.
            uint8_t* planes[4] = {image.data() + size_t(kMovieHeight - 1) * kMovieWidth * 4};
            int strides[4] = {-kMovieWidth * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            av_frame_unref(frame);
            drawn = true;
        }
        benchmark::DoNotOptimize(image.data());
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
}
BENCHMARK(BM_FfmpegDecodeAndScale)->Unit(benchmark::kMicrosecond);

} // namespace
