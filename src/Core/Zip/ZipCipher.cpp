/*
 * Derives three chained 32-bit keys from the password and XORs data with the key stream they
 * yield. Both directions advance the keys by the plain byte. That state carries over between
 * calls, so an entry's header must pass through first and its data after it, in order.
 */
#include "Core/Zip/ZipCipher.h"

#include "Core/Zip/ZipCrc32.h"

#include <random>

namespace Halvenmark::Core {
ZipCipher::ZipCipher(const std::string& password)
    : m_keys{0x12345678u, 0x23456789u, 0x34567890u}
{
    for (char c : password)
        UpdateKeys(static_cast<uint8_t>(c));
}

uint8_t ZipCipher::KeyByte() const
{
    // The 16-bit mask keeps the product within 32 bits: a third key of 0x34567890 gives temp
    // 0x7892 and key byte 0xAB.
    const uint32_t temp = (m_keys[2] | 2u) & 0xFFFFu;
    return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
}

void ZipCipher::UpdateKeys(uint8_t plain)
{
    // Each key feeds its new value into the next, so the order matters.
    m_keys[0] = ZipCrc32Step(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFFu)) * 134775813u + 1u;
    m_keys[2] = ZipCrc32Step(m_keys[2], static_cast<uint8_t>(m_keys[1] >> 24));
}

void ZipCipher::Encipher(uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t plain = data[i];
        data[i] = plain ^ KeyByte();
        UpdateKeys(plain);
    }
}

void ZipCipher::Decipher(uint8_t* data, size_t size)
{
    // Local copies let the compiler keep the keys in registers.
    uint32_t k0 = m_keys[0], k1 = m_keys[1], k2 = m_keys[2];
    for (size_t i = 0; i < size; ++i)
    {
        // Repeats KeyByte and UpdateKeys on the copies; all three must change together.
        const uint32_t temp = (k2 | 2u) & 0xFFFFu;
        const uint8_t plain = data[i] ^ static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
        data[i] = plain;
        k0 = ZipCrc32Step(k0, plain);
        k1 = (k1 + (k0 & 0xFFu)) * 134775813u + 1u;
        k2 = ZipCrc32Step(k2, static_cast<uint8_t>(k1 >> 24));
    }
    m_keys[0] = k0;
    m_keys[1] = k1;
    m_keys[2] = k2;
}

void ZipCipher::MakeHeader(uint8_t checkByte, uint8_t header[kHeaderSize])
{
    // The random bytes only have to differ between entries; they carry no
    // secret, so a per-thread generator seeded once from the system is enough.
    thread_local std::mt19937 generator{std::random_device{}()};
    for (size_t i = 0; i + 1 < kHeaderSize; ++i)
        header[i] = static_cast<uint8_t>(generator() >> 24);
    header[kHeaderSize - 1] = checkByte;
    Encipher(header, kHeaderSize);
}

bool ZipCipher::ReadHeader(uint8_t header[kHeaderSize], uint8_t checkByte)
{
    // Also moves the keys past the header, ready for the data.
    Decipher(header, kHeaderSize);
    return header[kHeaderSize - 1] == checkByte;
}

uint8_t ZipCipher::CheckByte(uint32_t crc, uint32_t dosDateTime, bool sizesFollowData)
{
    // Bits 8 to 15: 0x5A2B6C40 gives 0x6C.
    if (sizesFollowData)
        return static_cast<uint8_t>((dosDateTime >> 8) & 0xFFu);
    return static_cast<uint8_t>(crc >> 24);
}

} // namespace Halvenmark::Core
