#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The device-independent side of network video (NDI): the sources discovery
// found, the receivers and senders the render device drives, and the seam a
// runtime binding plugs into. No runtime ships with the system, so a handler
// without one answers none from its find operations and sends nothing; the
// GPU side (the texture pool, uploads and read-backs) lives in the device
// layer's handler.
namespace Halvenmark::Core {

class NDIFindSourcesThread;

// A source as discovery reported it.
struct NDISource
{
    std::string m_name;
    std::string m_ip;
};

// A pooled texture as the device-independent side sees it: its size and
// whether a receiver or sender holds it.
class NDITexture
{
public:
    virtual ~NDITexture() = default;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint8_t m_inUse = 0;
};

// One frame the runtime's receiving side left for the render thread:
// packed rows of 4-byte BGRA pixels. The pixels belong to the runtime.
struct NDIFrameSlot
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_reserved[2] = {};
    const uint8_t* m_pixels = nullptr;
    uint32_t m_reservedWord = 0;
    uint8_t m_uploaded = 0;
};

// A receiver of one source. The runtime fills one slot while the render
// thread uploads the other; the texture is the pool's, lent while the
// receiver shows it.
struct NDIReceiver
{
    static constexpr uint32_t kSlotCount = 2;

    std::string m_sourceName;
    std::string m_sourceIP;
    NDIFrameSlot m_slots[kSlotCount];
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    NDITexture* m_texture = nullptr;
    uint8_t m_hasTexture = 0;
    // The slot the runtime filled last.
    uint32_t m_lastFilledSlot = 0;
};

// A sender under one name: three frame buffers of the current frame size,
// filled in turn, so the runtime may still be sending one while the next is
// written.
struct NDISender
{
    static constexpr uint32_t kBufferCount = 3;

    // Sizes the buffers for frames of width x height; they are made again
    // only when the size changes, never per frame.
    void SetFrameSize(uint32_t width, uint32_t height);
    uint8_t* CurrentBuffer() { return m_buffers[m_currentBuffer].data(); }
    uint32_t FrameBytes() const { return m_width * m_height * 4; }
    // The next buffer becomes the one to fill.
    void Advance() { m_currentBuffer = (m_currentBuffer + 1) % kBufferCount; }

    std::string m_name;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_buffers[kBufferCount];
    uint32_t m_currentBuffer = 0;
    uint32_t m_flags = 0;
    // The pool texture the sender reads its frames back through; held (in
    // use) so that no receiver writes into it between two frames.
    NDITexture* m_readBack = nullptr;
};

// What a runtime binding provides. The handler owns its binding.
class NDIRuntime
{
public:
    virtual ~NDIRuntime() = default;
    // Makes the runtime's sender for the record's name and frame size;
    // false when it cannot.
    virtual bool CreateSender(NDISender& sender) = 0;
    // Sends one frame of the sender's size: packed 4-byte pixels, RGBA when
    // the frame was RGBA (the read-back swaps red and blue).
    virtual void SendFrame(NDISender& sender, const uint8_t* pixels, uint32_t byteCount) = 0;
    // Connects a receiver to the record's source; from then on the
    // runtime's receiving side fills its slots. False when it cannot.
    virtual bool CreateReceiver(NDIReceiver& receiver) = 0;
    // The handler is about to delete the record.
    virtual void DestroySender(NDISender& /*sender*/) {}
    virtual void DestroyReceiver(NDIReceiver& /*receiver*/) {}
};

class NDIHandler
{
public:
    static constexpr const char* kDefaultSenderName = "Quilm NDI Sender";

    NDIHandler();
    virtual ~NDIHandler();

    NDIHandler(const NDIHandler&) = delete;
    NDIHandler& operator=(const NDIHandler&) = delete;

    // True; the runtime stays unbound until BindRuntime.
    virtual bool Initialise();
    // Takes the binding and makes the find-sources thread the binding's
    // discovery reports through (it is not started: discovery is the
    // binding's own).
    void BindRuntime(std::unique_ptr<NDIRuntime> runtime);
    NDIRuntime* GetRuntime() const { return m_runtime.get(); }

    // The receiver of that source: an existing one, or a new one when
    // discovery knows the source and the runtime connects to it; otherwise
    // none, and discovery is asked to search again.
    NDIReceiver* FindOrCreateReceiver(const std::string& sourceName, const std::string& sourceIP);
    // The sender of that name, made for the frame size when there is none.
    NDISender* FindOrCreateSender(const std::string& name, uint32_t width, uint32_t height);
    // The first discovered source of that name and address.
    std::optional<NDISource> FindSource(const std::string& name, const std::string& ip);

    // Discovery's side: appends a source (under the find-sources lock).
    void AddDiscoveredSource(const std::string& name, const std::string& ip);
    // A copy of the discovered sources in discovery order.
    std::vector<NDISource> GetSources();
    size_t GetNumSources();

    // The project's "NdiSettings": whether the device sends its frames and
    // under which name.
    void ApplySettings(bool senderEnabled, const std::string& senderName);

    size_t GetNumReceivers() const { return m_receivers.size(); }
    NDIReceiver* GetReceiver(size_t index) const
    {
        return index < m_receivers.size() ? m_receivers[index].get() : nullptr;
    }
    size_t GetNumSenders() const { return m_senders.size(); }
    NDIFindSourcesThread* GetFindSourcesThread() const { return m_findSourcesThread.get(); }

    std::string m_senderName = kDefaultSenderName;
    uint8_t m_initialised = 0;
    // The render device sends its frames only while this is set.
    uint8_t m_sendingEnabled = 0;

protected:
    // Whether the find operations may make anything: initialised and bound.
    bool CanCreate() const { return m_initialised && m_runtime; }

    std::vector<NDISource> m_sources;
    std::vector<std::unique_ptr<NDIReceiver>> m_receivers;
    std::vector<std::unique_ptr<NDISender>> m_senders;
    std::unique_ptr<NDIRuntime> m_runtime;
    std::unique_ptr<NDIFindSourcesThread> m_findSourcesThread;

private:
    // Runs `work` under the find-sources thread's lock when there is one.
    template <typename Work>
    auto UnderSourcesLock(Work&& work);
};

} // namespace Halvenmark::Core
