#pragma once

// Feeds one datagram to the OSC receiver as if it had arrived, then reads
// what it stored as the main thread would. Shared by the libFuzzer target and
// by the test that replays the stored corpus.

#include <oscpack/osc/OscReceivedElements.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Net/OscHandler.h"
#include "Core/Net/OscPacketValidator.h"

namespace Halvenmark::Fuzz {

// A pointer the packet library hands out must lie inside the datagram.
inline void ExpectInside(const char* begin, const char* end, const char* p, size_t length)
{
    if (p < begin || p > end || length > size_t(end - p))
        __builtin_trap();
    if (length > 0)
    {
        volatile char sink = static_cast<char>(p[0] ^ p[length - 1]);
        static_cast<void>(sink);
    }
}

inline void ReadWithLibrary(const osc::ReceivedMessage& message, const char* begin, const char* end)
{
    ExpectInside(begin, end, message.AddressPattern(), std::strlen(message.AddressPattern()) + 1);
    for (auto i = message.ArgumentsBegin(); i != message.ArgumentsEnd(); ++i)
    {
        if (i->IsString())
            ExpectInside(begin, end, i->AsStringUnchecked(), std::strlen(i->AsStringUnchecked()) + 1);
        else if (i->IsSymbol())
            ExpectInside(begin, end, i->AsSymbolUnchecked(), std::strlen(i->AsSymbolUnchecked()) + 1);
        else if (i->IsBlob())
        {
            const void* blob = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            i->AsBlobUnchecked(blob, size);
            if (size < 0)
                __builtin_trap();
            ExpectInside(begin, end, static_cast<const char*>(blob), size_t(size));
        }
        else if (i->IsDouble())
            static_cast<void>(i->AsDoubleUnchecked());
        else if (i->IsInt64())
            static_cast<void>(i->AsInt64Unchecked());
        else if (i->IsInt32())
            static_cast<void>(i->AsInt32Unchecked());
    }
}

inline void ReadWithLibrary(const osc::ReceivedBundle& bundle, const char* begin, const char* end)
{
    for (auto i = bundle.ElementsBegin(); i != bundle.ElementsEnd(); ++i)
    {
        if (i->IsBundle())
            ReadWithLibrary(osc::ReceivedBundle(*i), begin, end);
        else
            ReadWithLibrary(osc::ReceivedMessage(*i), begin, end);
    }
}

// For a datagram the validator accepts, the packet library must read every
// element and argument without objecting and without leaving the datagram:
// where the two disagree, the handler would be trusting the library on a
// framing the validator did not check.
inline void CheckLibraryAgrees(const char* data, int32_t size)
{
    if (!Core::OscPacketValidator::Check(data, size))
        return;
    try
    {
        osc::ReceivedPacket packet(data, size);
        if (packet.IsBundle())
            ReadWithLibrary(osc::ReceivedBundle(packet), data, data + size);
        else
            ReadWithLibrary(osc::ReceivedMessage(packet), data, data + size);
    }
    catch (...)
    {
        __builtin_trap();
    }
}

// A listening handler (on a loopback port nobody sends to) with one
// registered address, so that accepted messages are stored and read back.
class OscFeed
{
public:
    OscFeed()
    {
        m_handler.SetListenAddress("127.0.0.1");
        m_handler.StartListenerPolled(0);
        m_handler.RegisterAddress("/a");
        m_handler.SetRecentTracking(true);
    }

    void Feed(const uint8_t* data, size_t size)
    {
        const char* bytes = reinterpret_cast<const char*>(data);
        const int32_t length = int32_t(size > size_t(Core::OscHandler::kMaxPacketSize)
                                           ? size_t(Core::OscHandler::kMaxPacketSize)
                                           : size);
        CheckLibraryAgrees(bytes, length);
        m_handler.HandlePacket(bytes, length);
        m_handler.SwapBuffers();
        const Core::OscValue* values = nullptr;
        int32_t count = 0;
        uint32_t sum = 0;
        while (m_handler.ReadNextMessage("/a", &values, &count))
            for (int32_t i = 0; i < count; ++i)
                sum += values[i].bits;
        const char* text = nullptr;
        if (m_handler.GetText("/a", &text))
            sum += uint32_t(std::strlen(text));
        volatile uint32_t sink = sum;
        static_cast<void>(sink);
    }

    Core::OscHandler m_handler;
};

} // namespace Halvenmark::Fuzz
