#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Application/CommsConnection.h"
#include "FXBase/Application/CommsWire.h"

namespace Halvenmark::FXBase::Testing {

// One framed message: header and payload.
inline std::vector<uint8_t> Frame(int32_t type, const CommsWriter& payload)
{
    std::vector<uint8_t> bytes(CommsLimits::kHeaderSize);
    WriteHeader(bytes.data(), type, payload.GetSize());
    bytes.insert(bytes.end(), payload.GetBytes().begin(), payload.GetBytes().end());
    return bytes;
}

inline std::vector<uint8_t> Frame(int32_t type)
{
    return Frame(type, CommsWriter());
}

// Hands bytes to a connection as if received, and decodes them.
inline void Deliver(CommsConnection& connection, const std::vector<uint8_t>& bytes)
{
    connection.QueueBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    connection.ProcessIncoming();
}

} // namespace Halvenmark::FXBase::Testing
