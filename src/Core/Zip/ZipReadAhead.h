#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Zip/ZipCipher.h"

namespace Halvenmark::Core {

// Reads an enciphered entry's data from its archive and deciphers it on a
// worker thread, ahead of the caller that inflates it. The cipher is a serial
// chain (each byte's key depends on the byte before) that costs about as much
// per byte as inflating, so running the two side by side takes the cipher off
// the reader's time. One worker serves the whole process, one entry at a
// time, through a bounded ring of deciphered data; a reader that finds it
// serving another entry is told so and deciphers inline.
class ZipReadAhead
{
public:
    static constexpr size_t kRingSize = 256 * 1024;
    // The worker reads the file a slot at a time and hands deciphered data
    // over in smaller pieces, so that the reader starts early.
    static constexpr size_t kSlotSize = 32 * 1024;
    static constexpr size_t kPieceSize = 2 * 1024;

    ZipReadAhead() = default;
    // Stops the worker's part, if still running.
    ~ZipReadAhead();

    ZipReadAhead(const ZipReadAhead&) = delete;
    ZipReadAhead& operator=(const ZipReadAhead&) = delete;

    // Hands size bytes at offset of the open file fd, enciphered with the
    // cipher's current keys (past the entry's header), to the worker. False
    // when the worker is serving another reader or cannot be started. The
    // file stays open until Stop.
    [[nodiscard]] bool Start(int fd, uint64_t offset, uint64_t size, const ZipCipher& cipher);

    // The next deciphered bytes, which stay valid until the following call;
    // the bytes returned before are released. Their count, 0 once all size
    // bytes have been returned, -1 when the file ends (or cannot be read)
    // before the data does.
    int64_t Next(const uint8_t*& data);

    // Ends the worker's part of the entry, at once when it is still reading,
    // and frees the worker for the next reader.
    void Stop();

    bool IsActive() const { return m_active; }

    // False when the process has a single processor to run on: the worker
    // would only take turns with the reader, so Start always refuses.
    static bool HasSecondProcessor();

private:
    bool m_active = false;
    uint64_t m_size = 0;
    // How far the reader has been handed data.
    uint64_t m_position = 0;
};

} // namespace Halvenmark::Core
