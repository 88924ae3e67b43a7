// One frame block through the exporter's channel: the copy into the shared
// block and the two-semaphore handshake with a consumer that only answers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FXBase/Export/VideoProcessMessages.h"
#include "Platform/Process/VideoStreamWriter.h"

using namespace Halvenmark;

// Measures the round trip of a frame between a writer and a reader of the same channel. The timed
// thread waits for the consumed signal, then writes; a second thread answers each arrival without
// reading the pixels. One answer is given in advance to start the exchange.
static void BM_ChannelFrameHandshake(benchmark::State& state)
{
    const uint32_t width = uint32_t(state.range(0));
    const uint32_t height = uint32_t(state.range(1));
    const uint32_t frameSize = width * height * 4;
    Platform::VideoStreamWriter writer;
    const std::string name = Platform::VideoStreamWriter::MakeChannelName(0);
    if (!writer.Open(name, uint64_t(frameSize) + FXBase::VideoProcessMessages::kRoomBeyondFrame))
    {
        state.SkipWithError("channel not opened");
        return;
    }
    Platform::VideoStreamReader reader;
    if (!reader.Open(name))
    {
        state.SkipWithError("channel not opened by the reader");
        return;
    }
    std::atomic<bool> stop{false};
    // The wait of 50 runs out when no data comes, so the thread gets to test stop again.
    std::thread consumer([&] {
        while (!stop.load())
            if (reader.WaitForData(50))
                reader.SignalConsumed();
    });
    // Warm: the block and the frame are touched before timing.
    std::vector<uint8_t> frame(frameSize, 0x40);
    // The loop waits before its first write, when there is nothing yet to answer.
    reader.SignalConsumed();
    uint32_t index = 0;
    for (auto _ : state)
    {
        if (!writer.WaitForConsumed() || !writer.WriteFrame(frame.data(), frameSize, nullptr, 0, index++))
        {
            state.SkipWithError("handshake failed");
            break;
        }
    }
    // Takes the answer to the last frame before the consumer is stopped.
    writer.WaitForConsumed();
    stop.store(true);
    consumer.join();
    state.SetBytesProcessed(int64_t(state.iterations()) * frameSize);
}
BENCHMARK(BM_ChannelFrameHandshake)->Args({64, 64})->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();
