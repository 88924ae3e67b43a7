// A stand-in for the video processor that the exporter tests start. What it
// does is chosen by HM_FAKE_PROCESSOR_MODE:
//   record      answers every block, ends at the end marker with code 0
//   silent      answers the start message, then takes blocks but never answers
//   exit=N      reads the start message, then exits with code N unanswered
//   codecs=N    answers a codec query with the count N (names: "png ", a
//               full-length name without a terminating zero, then "name<i>")
// Every block it reads is appended to the transcript HM_FAKE_PROCESSOR_LOG,
// each as a 32-bit length and the bytes, after a first record holding the
// channel name from the command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FXBase/Export/VideoProcessMessages.h"
#include "Platform/Process/VideoStreamWriter.h"

using namespace Halvenmark;
namespace Messages = FXBase::VideoProcessMessages;

namespace {

// The longest the fake lives without the exporter's next move, so a test
// that forgets it cannot leave it behind for long.
constexpr uint32_t kWaitSliceMs = 100;
constexpr int kMaxIdleSlices = 300;

FILE* s_log = nullptr;

void Record(const void* data, uint32_t length)
{
    if (!s_log)
        return;
    std::fwrite(&length, sizeof(length), 1, s_log);
    std::fwrite(data, 1, length, s_log);
    std::fflush(s_log);
}

bool WaitForBlock(Platform::VideoStreamReader& reader, pid_t exporter)
{
    for (int i = 0; i < kMaxIdleSlices; ++i)
    {
        if (reader.WaitForData(kWaitSliceMs))
            return true;
        if (getppid() != exporter)
            return false;
    }
    return false;
}

void AnswerCodecs(Platform::VideoStreamReader& reader, uint32_t count)
{
    uint8_t* block = const_cast<uint8_t*>(reader.GetBlock());
    Messages::PutU32(block + Messages::kCodecCountOffset, count);
    for (uint32_t i = 0; i < count && i < Messages::kMaxCodecNamesInBlock; ++i)
    {
        char* field = reinterpret_cast<char*>(block + Messages::kCodecNamesOffset + i * Messages::kCodecNameSize);
        std::memset(field, 0, Messages::kCodecNameSize);
        if (i == 0)
            std::memcpy(field, "png ", 4);
        else if (i == 1)
            std::memset(field, 'x', Messages::kCodecNameSize);
        else
            std::snprintf(field, Messages::kCodecNameSize, "name%u", i);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const pid_t exporter = getppid();
    if (argc != 2)
        return Messages::kExitUsage;
    const char* mode = std::getenv("HM_FAKE_PROCESSOR_MODE");
    const char* logPath = std::getenv("HM_FAKE_PROCESSOR_LOG");
    const std::string modeText = mode ? mode : "record";
    if (logPath && *logPath)
        s_log = std::fopen(logPath, "ab");
    Record(argv[1], uint32_t(std::strlen(argv[1])));

    Platform::VideoStreamReader reader;
    if (!reader.Open(argv[1]))
        return Messages::kExitUsage;
    if (!WaitForBlock(reader, exporter))
        return Messages::kExitExporterGone;
    Record(reader.GetBlock(), Messages::kStartMessageSize);

    if (modeText.rfind("exit=", 0) == 0)
        return std::atoi(modeText.c_str() + 5);
    if (modeText.rfind("codecs=", 0) == 0)
    {
        AnswerCodecs(reader, uint32_t(std::strtoul(modeText.c_str() + 7, nullptr, 10)));
        reader.SignalConsumed();
        return Messages::kExitDone;
    }
    // Even the silent mode answers the start message: the exporter then knows
    // the fake is running, so what follows does not depend on how fast it
    // started.
    const bool answers = modeText != "silent";
    reader.SignalConsumed();
    while (WaitForBlock(reader, exporter))
    {
        const uint8_t* block = reader.GetBlock();
        const uint32_t length = Messages::GetU32(block + 4);
        const uint32_t audio = Messages::GetU32(block + 8);
        const uint64_t total = uint64_t(Messages::kFrameHeaderSize) + length + audio;
        if (total > reader.GetSize())
            return Messages::kExitBadMessage;
        Record(block, uint32_t(total));
        if (!answers)
            continue;
        // Read before answering: the answer lets the exporter write the next block.
        const bool end = Messages::GetU32(block) == Messages::kEndMarkerIndex;
        reader.SignalConsumed();
        if (end)
            return Messages::kExitDone;
    }
    return Messages::kExitExporterGone;
}
