/*
 * Lists capture devices and turns a device or another media input into a producer of packed 32-bit
 * frames. Both open functions end in the same producer class: Open sets up the demuxer,
 * OpenDecoder the decoder and the buffers, and NextFrame then reads a packet, decodes it and
 * passes the picture to Convert. NextFrame needs an Open that succeeded, since that creates what
 * it works with. The frames share one pixel buffer, so a frame holds only until the next call.
 * Interrupt reaches a running NextFrame through an atomic flag.
 */
#include "Platform/Capture/VideoInputDevice.h"

#include "Platform/Capture/VideoInputStream.h"

#include <algorithm>
#include <atomic>
#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

namespace Halvenmark::Platform::Capture {

namespace {

constexpr const char* kCaptureInputFormat = "video4linux2";
constexpr uint32_t kBytesPerPixel = 4;

const AVInputFormat* CaptureInputFormat()
{
    // Registering the device formats only fills the library's own tables;
    // doing it again is harmless.
    avdevice_register_all();
    return av_find_input_format(kCaptureInputFormat);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    // The lengths are compared first because std::equal reads as many characters of b as a has.
    // The casts are needed because tolower is undefined for most negative values, which a plain
    // char can hold.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string FindDevicePath(const std::string& name)
{
    // A path has to match exactly, a description regardless of letter case, so "usb camera" finds
    // "USB Camera". The first match wins when two devices share a description.
    for (const VideoInputDevice& device : ListVideoInputDevices())
        if (device.path == name || SameTextIgnoringCase(device.description, name))
            return device.path;
    return {};
}

// One opened device: demuxer, decoder and the converter to packed BGRX, with
// one frame buffer made at open and reused for every frame.
class DeviceFrameProducer : public FrameProducer
{
public:
    ~DeviceFrameProducer() override
    {
        // Each of these calls accepts null, so a producer whose opening stopped halfway is
        // destroyed the same way as a complete one.
        sws_freeContext(m_scaler);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    bool Open(const std::string& path, const AVInputFormat* format, const VideoInputChoice& choice,
              std::string& error);

    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    bool NextFrame(CaptureFrame& frame) override;
    void Interrupt() override { m_interrupted.store(true); }

private:
    // The library polls this while it waits on the input; 1 makes the blocked call give up with an
    // error, which is how Interrupt can end a read already under way.
    static int InterruptCallback(void* opaque)
    {
        return static_cast<DeviceFrameProducer*>(opaque)->m_interrupted.load() ? 1 : 0;
    }
    bool OpenDecoder(std::string& error);
    bool Convert(CaptureFrame& frame);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_stream = -1;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_pixels;
    // Set from another thread and not cleared again, so an interrupted producer stays at its end.
    std::atomic<bool> m_interrupted{false};
};

bool DeviceFrameProducer::Open(const std::string& path, const AVInputFormat* format, const VideoInputChoice& choice,
                               std::string& error)
{
    // The context is made by hand because the interrupt callback has to be in place before the
    // input is opened, a step that can itself block.
    m_format = avformat_alloc_context();
    if (!m_format)
        return false;
    m_format->interrupt_callback.callback = &DeviceFrameProducer::InterruptCallback;
    m_format->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    // A size is requested only when both sides are given: 1280 and 720 become "1280x720", while
    // 1280 and 0 leave the choice to the device.
    if (choice.width > 0 && choice.height > 0)
        av_dict_set(&options, "video_size",
                    (std::to_string(choice.width) + "x" + std::to_string(choice.height)).c_str(), 0);
    if (choice.fps > 0)
        av_dict_set(&options, "framerate", std::to_string(choice.fps).c_str(), 0);
    // On failure this call frees the context and sets m_format to null, so the destructor does not
    // free it twice. Options it did not use stay in the dictionary, which is therefore freed on
    // both paths.
    const int opened = avformat_open_input(&m_format, path.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0)
    {
        error = "capture device " + path + " does not open";
        return false;
    }
    return OpenDecoder(error);
}

bool DeviceFrameProducer::OpenDecoder(std::string& error)
{
    if (avformat_find_stream_info(m_format, nullptr) < 0)
    {
        error = "capture device answers no stream";
        return false;
    }
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_stream < 0)
    {
        error = "capture device has no video stream";
        return false;
    }
    const AVCodecParameters* parameters = m_format->streams[m_stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    // An unknown codec leaves m_codec null, so the next test covers a missing decoder as well as a
    // failed allocation.
    m_codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!m_codec || avcodec_parameters_to_context(m_codec, parameters) < 0 || avcodec_open2(m_codec, decoder, nullptr) < 0)
    {
        error = "capture device's video does not decode";
        return false;
    }
    m_width = uint32_t(std::max(parameters->width, 0));
    m_height = uint32_t(std::max(parameters->height, 0));
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (m_width == 0 || m_height == 0 || !m_packet || !m_frame)
    {
        error = "capture device has no frame size";
        return false;
    }
    // The width is widened before multiplying, which keeps the product out of 32-bit arithmetic
    // where size_t is larger. 640 by 480 takes 1228800 bytes.
    m_pixels.resize(size_t(m_width) * m_height * kBytesPerPixel);
    return true;
}

bool DeviceFrameProducer::NextFrame(CaptureFrame& frame)
{
    while (!m_interrupted.load())
    {
        if (av_read_frame(m_format, m_packet) < 0)
            return false;
        const bool ours = m_packet->stream_index == m_stream;
        const int sent = ours ? avcodec_send_packet(m_codec, m_packet) : 0;
        // The decoder keeps its own reference to the data it needs, so the packet can be released
        // here, ahead of the branches, and no path leaves it held.
        av_packet_unref(m_packet);
        if (!ours || sent < 0)
            continue;
        // A decoder may need several packets before it gives a picture, so having none yet means
        // reading on, not the end of the stream.
        if (avcodec_receive_frame(m_codec, m_frame) < 0)
            continue;
        const bool converted = Convert(frame);
        // Convert has already written the pixels to m_pixels, so the decoded picture can go before
        // the result is returned.
        av_frame_unref(m_frame);
        if (converted)
            return true;
    }
    return false;
}

bool DeviceFrameProducer::Convert(CaptureFrame& frame)
{
    // A device that changes its frame size on the way is scaled back to the
    // size it opened with, which its textures were made for.
    m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format),
                                    int(m_width), int(m_height), AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    // The cached call keeps the converter while sizes and format stay the same and otherwise frees
    // it and makes another. Its result therefore has to replace m_scaler, even when it is null.
    if (!m_scaler)
        return false;
    uint8_t* rows[1] = {m_pixels.data()};
    // Rows follow each other without padding: a width of 640 gives 2560 bytes per row.
    const int pitches[1] = {int(m_width * kBytesPerPixel)};
    if (sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, rows, pitches) <= 0)
        return false;
    frame.pixels = m_pixels.data();
    frame.byteCount = m_pixels.size();
    frame.width = m_width;
    frame.height = m_height;
    return true;
}

} // namespace

std::vector<VideoInputDevice> ListVideoInputDevices()
{
    std::vector<VideoInputDevice> devices;
    const AVInputFormat* format = CaptureInputFormat();
    AVDeviceInfoList* list = nullptr;
    if (!format || avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0 || !list)
    {
        avdevice_free_list_devices(&list);
        return devices;
    }
    for (int i = 0; i < list->nb_devices; ++i)
    {
        const AVDeviceInfo* info = list->devices[i];
        // A std::string cannot be built from null, so an entry without a device name is skipped
        // and a missing description is replaced.
        if (info && info->device_name)
            devices.push_back({info->device_name, info->device_description ? info->device_description : ""});
    }
    avdevice_free_list_devices(&list);
    return devices;
}

std::unique_ptr<FrameProducer> OpenVideoInputDevice(const VideoInputChoice& choice, std::string& error)
{
    if (!CaptureInputFormat())
    {
        error = "no video capture support";
        return nullptr;
    }
    // An empty name is not looked up; it ends in the same error as a name that matches no device.
    const std::string path = choice.name.empty() ? std::string() : FindDevicePath(choice.name);
    if (path.empty())
    {
        error = "video capture device \"" + choice.name + "\" is not present";
        return nullptr;
    }
    auto producer = std::make_unique<DeviceFrameProducer>();
    if (!producer->Open(path, CaptureInputFormat(), choice, error))
        return nullptr;
    return producer;
}

std::unique_ptr<FrameProducer> OpenVideoInputStream(const std::string& url, const std::string& formatName,
                                                    std::string& error)
{
    // The device formats are registered with the others, so any input name
    // resolves here.
    const AVInputFormat* format = CaptureInputFormat() ? av_find_input_format(formatName.c_str()) : nullptr;
    if (!format)
    {
        error = "no input format \"" + formatName + "\"";
        return nullptr;
    }
    auto producer = std::make_unique<DeviceFrameProducer>();
    // The default choice has zero size and rate, so Open passes no options and the input decides
    // both.
    if (!producer->Open(url, format, VideoInputChoice{}, error))
        return nullptr;
    return producer;
}

} // namespace Halvenmark::Platform::Capture
