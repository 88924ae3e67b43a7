// Camera-tracking datagrams as a tracker sends them: the ten floats and the
// float at offset 62 little-endian, the checksum in the last byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Devices/StypeReceiver.h"

namespace Halvenmark::TestSupport {

inline void PutLittleFloat(uint8_t* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(bits >> (8 * i));
}

inline uint8_t StypeChecksum(const uint8_t* data)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < Core::StypeReceiver::kChecksumOffset; ++i)
        sum += data[i];
    return uint8_t(sum);
}

// The floats x, y, z, pan, tilt, roll, horizontal field of view and three
// more; the header bytes and the float at 62 follow from `seed`, so that
// datagrams differ beyond the values read.
inline std::vector<uint8_t> MakeStypeDatagram(const std::array<float, 10>& values, float at62 = 0.0f,
                                              uint8_t seed = 0)
{
    using Receiver = Core::StypeReceiver;
    std::vector<uint8_t> datagram(size_t(Receiver::kDatagramSize), 0);
    for (int32_t i = 0; i < Receiver::kFloatsOffset; ++i)
        datagram[size_t(i)] = uint8_t(seed + 17 * i);
    for (int32_t i = 0; i < Receiver::kFloatCount; ++i)
        PutLittleFloat(&datagram[size_t(Receiver::kFloatsOffset + 4 * i)], values[size_t(i)]);
    for (int32_t i = Receiver::kFloatsOffset + 4 * Receiver::kFloatCount; i < Receiver::kCarriedOffset; ++i)
        datagram[size_t(i)] = uint8_t(seed * 3 + i);
    PutLittleFloat(&datagram[size_t(Receiver::kCarriedOffset)], at62);
    datagram[size_t(Receiver::kChecksumOffset)] = StypeChecksum(datagram.data());
    return datagram;
}

} // namespace Halvenmark::TestSupport
