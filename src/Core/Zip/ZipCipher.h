#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Halvenmark::Core {

// The traditional PKWARE stream cipher of zip archives. Each enciphered entry
// starts with a 12-byte header of random bytes whose last byte is a check
// value; the archive's data (deflated or stored) follows, enciphered byte by
// byte with a key stream that depends on every byte before it.
class ZipCipher
{
public:
    static constexpr size_t kHeaderSize = 12;

    // Keys derived from the password, ready for the entry's header.
    explicit ZipCipher(const std::string& password);

    void Encipher(uint8_t* data, size_t size);
    void Decipher(uint8_t* data, size_t size);

    // Builds the enciphered header of a new entry: eleven random bytes and
    // the check byte, both passed through the cipher.
    void MakeHeader(uint8_t checkByte, uint8_t header[kHeaderSize]);

    // Deciphers an entry's header in place and compares its last byte with
    // the expected check byte. A mismatch means a wrong password (or a
    // damaged entry); a wrong password passes this test once in 256 times,
    // so readers verify the data's CRC as well.
    [[nodiscard]] bool ReadHeader(uint8_t header[kHeaderSize], uint8_t checkByte);

    // The check byte an entry's header carries: the top byte of the CRC, or,
    // for entries whose sizes follow their data, the high byte of the DOS time.
    static uint8_t CheckByte(uint32_t crc, uint32_t dosDateTime, bool sizesFollowData);

private:
    uint8_t KeyByte() const;
    void UpdateKeys(uint8_t plain);

    uint32_t m_keys[3];
};

} // namespace Halvenmark::Core
