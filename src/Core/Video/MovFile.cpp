/*
 * Reads the atom tree of a QuickTime movie, then locates and reads the stored bytes of its video
 * frames. Open hands the stream to a Parser, which walks the atoms once and fills the FileRecord
 * with tracks and their sample tables; the getters afterwards only look things up there. For a
 * frame, SetVideoPosition has LocateSample turn its number into a file offset through the
 * sample-to-chunk, chunk offset and sample size tables, and ReadFrame reads from there. Video
 * queries use the first video track. FileRecord's position mirrors the stream's, so code that
 * moves the stream must update both.
 */
#include "Core/Video/MovFile.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"

namespace Halvenmark::Core {

namespace {

// A 32-bit size and a four-character type. The size of an atom counts these bytes too.
constexpr uint64_t kAtomHeaderBytes = 8;
// Read whole, these atoms are small; anything past this many bytes of
// their content is ignored.
constexpr size_t kSmallAtomBytes = 256;
// Table entries are read in blocks of this many bytes.
constexpr size_t kTableBlockBytes = 64 * 1024;
// Chunk offset used when a track lists none.
constexpr uint64_t kDefaultChunkOffset = 16;
// The video fields of a sample description end this many bytes before the
// description's end; the rest is padding.
constexpr uint64_t kDescriptionTailBytes = 7;

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Big-endian fields of an atom's content held in memory; reading past the
// end gives zeros.
class FieldCursor
{
public:
    FieldCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t U8() { return m_at < m_size ? m_data[m_at++] : (m_at++, 0); }
    uint16_t U16() { return uint16_t((U8() << 8) | U8()); }
    uint32_t U24()
    {
        const uint32_t high = U8();
        return (high << 16) | U16();
    }
    uint32_t U32()
    {
        const uint32_t high = U16();
        return (high << 16) | U16();
    }
    uint64_t U64()
    {
        const uint64_t high = U32();
        return (high << 32) | U32();
    }
    float Fixed16() { return float(U16()) + float(U16()) / 65536.0f; }
    void Skip(size_t bytes) { m_at += bytes; }
    void Code(char out[5])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>(U8());
        out[4] = '\0';
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Big-endian whatever the host's byte order: 00 00 01 2C gives 300.
uint32_t LoadU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t LoadU64(const uint8_t* p)
{
    return (uint64_t(LoadU32(p)) << 32) | LoadU32(p + 4);
}

} // namespace

bool MovAtomHeader::Is(const char* code) const
{
    // Compares four bytes and no terminator, so code must hold at least four characters.
    return std::memcmp(type, code, 4) == 0;
}

// ParseFile ends its walk at the first top-level type that fails this, so junk behind the last
// atom is not followed. Nested atoms are not held to it, since names such as "co64" contain
// digits.
bool MovAtomHeader::HasValidType() const
{
    return IsLetter(type[0]) && IsLetter(type[1]) && IsLetter(type[2]) && IsLetter(type[3]);
}

// All that Open learns about a file. The stream can go before the rest does: CloseStream drops it
// and leaves the tables.
struct MovFile::FileRecord
{
    std::unique_ptr<Stream> stream;
    uint64_t fileSize = 0;
    uint64_t position = 0;
    MovAtomHeader mediaData;
    bool movieFound = false;
    std::vector<Track> tracks;

    struct VideoMap
    {
        int32_t track = 0;
        int64_t currentSample = 0;
        // Chunks count from 1, as in the sample-to-chunk table, while samples count from 0.
        int64_t currentChunk = 1;
    };
    struct AudioMap
    {
        int32_t track = 0;
        uint16_t channels = 0;
        int64_t currentChunk = 1;
    };
    std::vector<VideoMap> video;
    std::vector<AudioMap> audio;
};

// The walk over the atom tree. Every atom is clamped to its container (the
// file for the top level), and each child is continued from its end, so a
// size that lies can neither reach outside its parent nor stall the walk.
class MovFile::Parser
{
public:
    explicit Parser(FileRecord& file) : m_file(file) {}

    void ParseFile();

private:
    // Stream access; the position is kept beside the stream.
    uint64_t Position() const { return m_file.position; }
    // The position is what Seek answers, not what was asked for, so a seek that lands elsewhere
    // does not put the copy out of step with the stream.
    void SeekTo(uint64_t position) { m_file.position = m_file.stream->Seek(int64_t(position), Stream::kSeekStart); }
    uint64_t ReadBytes(void* buffer, uint64_t size)
    {
        const uint64_t got = m_file.stream->Read(buffer, size);
        m_file.position += got;
        return got;
    }
    bool ReadU32(uint32_t& value)
    {
        uint8_t bytes[4];
        if (ReadBytes(bytes, 4) != 4)
            return false;
        value = LoadU32(bytes);
        return true;
    }
    bool ReadU64(uint64_t& value)
    {
        uint8_t bytes[8];
        if (ReadBytes(bytes, 8) != 8)
            return false;
        value = LoadU64(bytes);
        return true;
    }

    bool ReadHeader(MovAtomHeader& header, uint64_t containerEnd);
    bool ReadPlainHeader(MovAtomHeader& header);
    void Skip(const MovAtomHeader& header);
    // The atom's content from the current position, at most `limit` bytes.
    size_t ReadContent(const MovAtomHeader& header, uint8_t* buffer, size_t limit);

    void ParseMovie(const MovAtomHeader& movie);
    void ParseTrack(const MovAtomHeader& atom, Track& track);
    void ParseTrackHeader(const MovAtomHeader& atom, Track& track);
    void ParseMedia(const MovAtomHeader& atom, Track& track);
    void ParseMediaHeader(const MovAtomHeader& atom, Track& track);
    void ParseMediaInformation(const MovAtomHeader& atom, Track& track);
    void ParseSampleTable(const MovAtomHeader& atom, Track& track);
    void ParseSampleDescriptions(const MovAtomHeader& atom, Track& track);
    void ParseVideoDescriptionChildren(uint64_t end, SampleDescription& description);

    // version and flags, then a 32-bit entry count, bounded by the atom's
    // remaining bytes at entryBytes an entry.
    bool ReadTableHead(const MovAtomHeader& atom, uint64_t entryBytes, uint32_t& count);
    // Reads count entries of entryBytes each and hands each to store.
    template <typename Store>
    void ReadEntries(uint32_t count, size_t entryBytes, Store store);

    FileRecord& m_file;
};

bool MovFile::Parser::ReadPlainHeader(MovAtomHeader& header)
{
    uint8_t bytes[kAtomHeaderBytes];
    // Taken before the read, so that start is the atom's first byte and start plus size is the
    // byte after the atom.
    header.start = Position();
    if (ReadBytes(bytes, kAtomHeaderBytes) != kAtomHeaderBytes)
        return false;
    header.size = LoadU32(bytes);
    std::memcpy(header.type, bytes + 4, 4);
    header.type[4] = '\0';
    if (header.size == 1)
    {
        // A 64-bit size follows.
        if (!ReadU64(header.size))
            return false;
        header.size = std::max<uint64_t>(header.size, kAtomHeaderBytes);
    }
    header.end = header.start + header.size;
    // A huge 64-bit size can wrap the sum. The end is then pinned to the largest value, which
    // ReadHeader cuts down to the container's end.
    if (header.end < header.start)
        header.end = UINT64_MAX;
    return true;
}

bool MovFile::Parser::ReadHeader(MovAtomHeader& header, uint64_t containerEnd)
{
    if (!ReadPlainHeader(header))
        return false;
    if (header.Is("wide"))
    {
        // The wide atom reserves room for a 64-bit size of the atom behind
        // it, which takes its place.
        const uint64_t wideSize = header.size;
        MovAtomHeader inner;
        if (!ReadPlainHeader(inner))
            return false;
        header = inner;
        // A wide atom larger than its own header encloses the inner atom, and its size then
        // decides. A wide atom at 100 with size 1008 gives an inner atom at 108 with size 1000 and
        // end 1108. With a size of 8 the inner atom keeps the size it states.
        if (wideSize > kAtomHeaderBytes)
        {
            header.size = wideSize - kAtomHeaderBytes;
            header.end = header.start + header.size;
        }
    }
    // Size and end are cut together. In a container that ends at 500, a child at 400 that claims
    // 300 bytes gets end 500 and size 100.
    if (header.end > containerEnd)
    {
        header.end = containerEnd;
        header.size = containerEnd > header.start ? containerEnd - header.start : 0;
    }
    return true;
}

void MovFile::Parser::Skip(const MovAtomHeader& header)
{
    // An atom that ends where it starts still moves the walk on.
    SeekTo(header.end > header.start ? header.end : header.start + 1);
}

size_t MovFile::Parser::ReadContent(const MovAtomHeader& header, uint8_t* buffer, size_t limit)
{
    // Measured from the current position, not from start, because the header has already been
    // consumed. The answer is what was really read, and callers give that count to FieldCursor so
    // that a short atom yields zeros.
    const uint64_t at = Position();
    const uint64_t remaining = header.end > at ? header.end - at : 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, limit));
    return static_cast<size_t>(ReadBytes(buffer, want));
}

void MovFile::Parser::ParseFile()
{
    // The stream may arrive at any position. It is put back there after the walk, so parsing
    // leaves it where it was found.
    const uint64_t remembered = Position();
    SeekTo(0);
    while (Position() < m_file.fileSize)
    {
        MovAtomHeader header;
        if (!ReadHeader(header, m_file.fileSize) || !header.HasValidType())
            break;
        if (header.Is("mdat"))
        {
            // Only the header is kept and the media bytes are skipped unread. If there are several
            // such atoms, the last one stays.
            m_file.mediaData = header;
            Skip(header);
        }
        else if (header.Is("moov"))
        {
            ParseMovie(header);
            m_file.movieFound = true;
            Skip(header);
        }
        else
        {
            Skip(header);
        }
    }
    SeekTo(remembered);
    if (!m_file.movieFound)
        return;
    // The lists are built after the walk because a track's kind is known only once its media
    // information has been read. A track with neither flag enters neither list, but it still
    // counts in GetTrackCount.
    for (size_t i = 0; i < m_file.tracks.size(); ++i)
    {
        const Track& track = m_file.tracks[i];
        if (track.video)
            m_file.video.push_back({int32_t(i), 0, 1});
        if (track.audio)
            m_file.audio.push_back({int32_t(i), track.descriptions.empty() ? uint16_t(0) : track.descriptions[0].channels, 1});
    }
}

void MovFile::Parser::ParseMovie(const MovAtomHeader& movie)
{
    while (Position() < movie.end)
    {
        MovAtomHeader child;
        if (!ReadHeader(child, movie.end))
            return;
        if (child.Is("trak"))
        {
            // Once kMaxTracks are held, each further track overwrites the last one, which is reset
            // first so that no tables of the replaced track remain.
            if (m_file.tracks.size() < size_t(kMaxTracks))
                m_file.tracks.emplace_back();
            else
                m_file.tracks.back() = Track{};
            // The vector does not grow while ParseTrack runs, so the reference stays valid
            // throughout.
            ParseTrack(child, m_file.tracks.back());
        }
        else if (child.Is("cmov"))
        {
            // Its children are read as the movie's own.
            continue;
        }
        // "mvhd", "ctab", "udta", "clip" and the rest carry nothing the
        // reader uses.
        Skip(child);
    }
}

// A child parser starts just behind its atom's header and may stop anywhere inside, even after a
// failed read: the Skip that follows goes by the child's recorded end. The other container parsers
// work the same way, so a new child parser need not consume its whole atom.
void MovFile::Parser::ParseTrack(const MovAtomHeader& atom, Track& track)
{
    while (Position() < atom.end)
    {
        MovAtomHeader child;
        if (!ReadHeader(child, atom.end))
            return;
        if (child.Is("tkhd"))
            ParseTrackHeader(child, track);
        else if (child.Is("mdia"))
            ParseMedia(child, track);
        // "edts" and the rest: the edit list serves nothing here.
        Skip(child);
    }
}

void MovFile::Parser::ParseTrackHeader(const MovAtomHeader& atom, Track& track)
{
    uint8_t bytes[kSmallAtomBytes];
    const size_t size = ReadContent(atom, bytes, sizeof(bytes));
    FieldCursor f(bytes, size);
    const uint8_t version = f.U8();
    f.U24();
    // Version 1 widens the two times and the duration to 64 bits.
    f.Skip(version == 1 ? 16 : 8);
    // The id lies at byte 12 of the content in version 0 and at byte 20 in version 1, which is why
    // the skip above depends on the version.
    track.trackId = f.U32();
    f.U32();
    f.Skip(version == 1 ? 8 : 4);
    // Reserved, layer, alternate group, volume, reserved, matrix.
    f.Skip(8 + 2 + 2 + 2 + 2 + 36);
    // The size is stored as 16.16 fixed point. GetWidth and GetHeight report these values, not the
    // ones in the sample description.
    track.width = f.Fixed16();
    track.height = f.Fixed16();
}

void MovFile::Parser::ParseMedia(const MovAtomHeader& atom, Track& track)
{
    while (Position() < atom.end)
    {
        MovAtomHeader child;
        if (!ReadHeader(child, atom.end))
            return;
        if (child.Is("mdhd"))
            ParseMediaHeader(child, track);
        else if (child.Is("minf"))
            ParseMediaInformation(child, track);
        Skip(child);
    }
}

void MovFile::Parser::ParseMediaHeader(const MovAtomHeader& atom, Track& track)
{
    uint8_t bytes[kSmallAtomBytes];
    const size_t size = ReadContent(atom, bytes, sizeof(bytes));
    FieldCursor f(bytes, size);
    const uint8_t version = f.U8();
    f.U24();
    f.Skip(version == 1 ? 16 : 8);
    // Time units per second. The durations in the time-to-sample table are counted in these units,
    // and GetFrameRate relies on that.
    track.timeScale = f.U32();
    // The duration widens along with the two times: 8 bytes in version 1, otherwise 4.
    track.mediaDuration = version == 1 ? f.U64() : f.U32();
}

void MovFile::Parser::ParseMediaInformation(const MovAtomHeader& atom, Track& track)
{
    while (Position() < atom.end)
    {
        MovAtomHeader child;
        if (!ReadHeader(child, atom.end))
            return;
        // ParseSampleDescriptions picks its field layout by these two flags, so they only help a
        // sample table that comes after them in the atom.
        if (child.Is("vmhd"))
            track.video = true;
        else if (child.Is("smhd"))
            track.audio = true;
        else if (child.Is("stbl"))
            ParseSampleTable(child, track);
        // "hdlr" and "dinf" serve nothing here.
        Skip(child);
    }
}

// The stored count is not taken at its word: a table that claims 1000000 entries of 8 bytes with
// 80 bytes left gets a count of 10. Callers can therefore reserve count entries without asking for
// more than the atom could hold.
bool MovFile::Parser::ReadTableHead(const MovAtomHeader& atom, uint64_t entryBytes, uint32_t& count)
{
    uint32_t versionAndFlags = 0;
    if (!ReadU32(versionAndFlags) || !ReadU32(count))
        return false;
    const uint64_t at = Position();
    const uint64_t remaining = atom.end > at ? atom.end - at : 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, remaining / entryBytes));
    return true;
}

// A block takes whole entries only, so none is split between two reads: at 12 bytes an entry, 5461
// of them fill 65532 of the 65536 bytes. The pointer given to store is good for that call alone,
// as the next block overwrites the buffer.
template <typename Store>
void MovFile::Parser::ReadEntries(uint32_t count, size_t entryBytes, Store store)
{
    uint8_t block[kTableBlockBytes];
    const size_t perBlock = sizeof(block) / entryBytes;
    uint32_t done = 0;
    while (done < count)
    {
        const size_t entries = std::min<size_t>(perBlock, count - done);
        const uint64_t got = ReadBytes(block, entries * entryBytes);
        const size_t whole = static_cast<size_t>(got / entryBytes);
        for (size_t i = 0; i < whole; ++i)
            store(block + i * entryBytes);
        done += static_cast<uint32_t>(whole);
        // A short read means the stream has run out. The entries already stored stay, so a table
        // can end up shorter than count.
        if (whole < entries)
            return;
    }
}

// Each table that is read replaces the one before it, so if an atom is repeated the last readable
// one counts. The tables may come in any order, because they are combined only later, in
// LocateSample and the getters.
void MovFile::Parser::ParseSampleTable(const MovAtomHeader& atom, Track& track)
{
    while (Position() < atom.end)
    {
        MovAtomHeader child;
        if (!ReadHeader(child, atom.end))
            return;
        uint32_t count = 0;
        if (child.Is("stsd"))
        {
            ParseSampleDescriptions(child, track);
        }
        else if (child.Is("stts") && ReadTableHead(child, 8, count))
        {
            track.timeToSample.clear();
            track.timeToSample.reserve(count);
            // Each entry is a run: a number of samples, then the duration that each of them has.
            ReadEntries(count, 8, [&](const uint8_t* p) { track.timeToSample.push_back({LoadU32(p), LoadU32(p + 4)}); });
        }
        else if (child.Is("stss") && ReadTableHead(child, 4, count))
        {
            track.syncSamples.clear();
            track.syncSamples.reserve(count);
            ReadEntries(count, 4, [&](const uint8_t* p) { track.syncSamples.push_back(LoadU32(p)); });
        }
        else if (child.Is("stsc") && ReadTableHead(child, 12, count))
        {
            track.sampleToChunk.clear();
            track.sampleToChunk.reserve(count);
            ReadEntries(count, 12, [&](const uint8_t* p) {
                // First chunk of the run, samples in each of its chunks, and the sample
                // description they use. An entry does not say where its run ends; the next entry's
                // first chunk does.
                track.sampleToChunk.push_back({LoadU32(p), LoadU32(p + 4), LoadU32(p + 8)});
            });
        }
        else if (child.Is("stsz"))
        {
            uint32_t versionAndFlags = 0, fixedSize = 0;
            if (ReadU32(versionAndFlags) && ReadU32(fixedSize) && ReadU32(count))
            {
                // A nonzero size holds for all samples, so no list follows and the count stands as
                // stored. Zero means that the samples have sizes of their own, listed next.
                track.fixedSampleSize = fixedSize;
                track.sampleCount = count;
                track.sampleSizes.clear();
                if (fixedSize == 0)
                {
                    // A list cut short by its atom counts only the sizes
                    // it holds.
                    const uint64_t at = Position();
                    const uint64_t remaining = child.end > at ? child.end - at : 0;
                    const uint32_t listed = static_cast<uint32_t>(std::min<uint64_t>(count, remaining / 4));
                    track.sampleSizes.reserve(listed);
                    ReadEntries(listed, 4, [&](const uint8_t* p) { track.sampleSizes.push_back(LoadU32(p)); });
                    track.sampleCount = static_cast<uint32_t>(track.sampleSizes.size());
                }
            }
        }
        else if ((child.Is("stco") && ReadTableHead(child, 4, count)))
        {
            // Both offset atoms fill this list, and the 32-bit offsets are widened, so
            // LocateSample need not know which kind the file had.
            track.chunkOffsets.clear();
            track.chunkOffsets.reserve(count);
            ReadEntries(count, 4, [&](const uint8_t* p) { track.chunkOffsets.push_back(LoadU32(p)); });
        }
        else if (child.Is("co64") && ReadTableHead(child, 8, count))
        {
            track.chunkOffsets.clear();
            track.chunkOffsets.reserve(count);
            ReadEntries(count, 8, [&](const uint8_t* p) { track.chunkOffsets.push_back(LoadU64(p)); });
        }
        Skip(child);
    }
}

void MovFile::Parser::ParseSampleDescriptions(const MovAtomHeader& atom, Track& track)
{
    // The smallest description is its header, 6 reserved bytes and the
    // data reference index.
    constexpr uint64_t kMinDescriptionBytes = kAtomHeaderBytes + 8;
    uint32_t count = 0;
    if (!ReadTableHead(atom, kMinDescriptionBytes, count))
        return;
    track.descriptions.clear();
    for (uint32_t i = 0; i < count && Position() < atom.end; ++i)
    {
        MovAtomHeader header;
        if (!ReadHeader(header, atom.end))
            return;
        SampleDescription description;
        // The fifth byte is the terminator that ReadPlainHeader put behind the type.
        std::memcpy(description.format, header.type, 5);

        uint8_t bytes[kSmallAtomBytes];
        const uint64_t fieldsStart = Position();
        const size_t size = ReadContent(header, bytes, sizeof(bytes));
        FieldCursor f(bytes, size);
        f.Skip(6);
        description.dataReferenceIndex = f.U16();
        // The fields from here on depend on the kind of track. A track with neither flag set keeps
        // only the format and the data reference index.
        if (track.video)
        {
            // Version, revision, vendor, temporal and spatial quality.
            f.Skip(2 + 2 + 4 + 4 + 4);
            description.width = f.U16();
            description.height = f.U16();
            // Resolutions, data size, frames per sample.
            f.Skip(4 + 4 + 4 + 2);
            // The name is a length byte followed by 31 bytes that are present whatever the length.
            // The loop consumes them all so that the depth is read from its right place: a length
            // of 4 keeps four characters and drops 27.
            const uint8_t nameLength = std::min<uint8_t>(f.U8(), 31);
            for (uint8_t c = 0; c < 31; ++c)
            {
                const char ch = static_cast<char>(f.U8());
                if (c < nameLength)
                    description.compressorName.push_back(ch);
            }
            description.depth = f.U16();
            f.U16();
            // The fixed fields take 8 + 70 bytes; child atoms follow.
            constexpr uint64_t kVideoFieldBytes = 8 + 70;
            const uint64_t tailEnd = header.end > kDescriptionTailBytes ? header.end - kDescriptionTailBytes : 0;
            // ReadContent may have run past the fixed fields into the child atoms, since it takes
            // up to 256 bytes. The stream is therefore set to byte 78 of the content, where the
            // first child starts.
            SeekTo(fieldsStart + kVideoFieldBytes);
            ParseVideoDescriptionChildren(tailEnd, description);
        }
        else if (track.audio)
        {
            // Version, revision, vendor; a version 1 description's four
            // further values serve nothing here.
            f.Skip(2 + 2 + 4);
            description.channels = f.U16();
            description.sampleSizeBits = f.U16();
            // Compression id, packet size.
            f.Skip(2 + 2);
            description.sampleRate = f.Fixed16();
        }
        track.descriptions.push_back(std::move(description));
        Skip(header);
    }
}

void MovFile::Parser::ParseVideoDescriptionChildren(uint64_t end, SampleDescription& description)
{
    while (Position() < end)
    {
        MovAtomHeader child;
        if (!ReadHeader(child, end))
            return;
        // Neither atom read below needs more than its first 4 bytes, so 8 are enough and the rest
        // is skipped.
        uint8_t bytes[8];
        const size_t size = ReadContent(child, bytes, sizeof(bytes));
        FieldCursor f(bytes, size);
        if (child.Is("gama"))
        {
            description.gamma = f.Fixed16();
        }
        else if (child.Is("fiel"))
        {
            description.fields = f.U8();
            description.fieldDominance = f.U8();
        }
        Skip(child);
    }
}

// ---- MovFile ------------------------------------------------------------------

MovFile::MovFile() = default;
// Defined here, where FileRecord is a complete type, so that m_file can delete it.
MovFile::~MovFile() = default;

Stream* MovFile::Open(const std::string& path)
{
    auto stream = std::make_unique<FileStream>();
    if (!stream->Open(path, true, false))
    {
        // A failed open also drops the movie that was open before, so the counts then answer 0.
        m_file.reset();
        return nullptr;
    }
    return Open(std::move(stream));
}

// The stream now belongs to this object. The pointer answered is borrowed and ends with
// CloseStream, the next Open or this object. It is not null even if no movie atom was found, so
// callers must look at the track counts to know whether there is anything to play.
Stream* MovFile::Open(std::unique_ptr<Stream> stream)
{
    m_file.reset();
    if (!stream)
        return nullptr;
    m_file = std::make_unique<FileRecord>();
    m_file->stream = std::move(stream);
    m_file->fileSize = m_file->stream->GetSize();
    m_file->position = m_file->stream->GetPosition();
    Parser(*m_file).ParseFile();
    return m_file->stream.get();
}

// The parsed tables stay, so track counts, frame size and frame rate can still be asked for, while
// ReadFrame and SetVideoPosition fail from here on.
void MovFile::CloseStream()
{
    if (m_file)
        m_file->stream.reset();
}

bool MovFile::IsOpen() const
{
    return m_file && m_file->stream;
}

int32_t MovFile::GetTrackCount() const
{
    return m_file ? static_cast<int32_t>(m_file->tracks.size()) : 0;
}

// Unlike the counts this checks nothing: a file must have been opened and index must lie from 0 to
// GetTrackCount() - 1.
const MovFile::Track& MovFile::GetTrack(int32_t index) const
{
    return m_file->tracks[size_t(index)];
}

int32_t MovFile::GetVideoTrackCount() const
{
    return m_file ? static_cast<int32_t>(m_file->video.size()) : 0;
}

int32_t MovFile::GetAudioTrackCount() const
{
    return m_file ? static_cast<int32_t>(m_file->audio.size()) : 0;
}

const MovAtomHeader& MovFile::GetMediaDataAtom() const
{
    // Gives the reference something lasting to refer to when no file has been opened.
    static const MovAtomHeader none;
    return m_file ? m_file->mediaData : none;
}

// The pointer leads into the record's track list, so it must not be kept across another Open.
const MovFile::Track* MovFile::FirstVideoTrack() const
{
    if (!m_file || m_file->video.empty())
        return nullptr;
    return &m_file->tracks[size_t(m_file->video[0].track)];
}

void MovFile::GetFrameSize(uint32_t& width, uint32_t& height) const
{
    width = GetWidth();
    height = GetHeight();
}

uint32_t MovFile::GetWidth() const
{
    const Track* track = FirstVideoTrack();
    return track ? static_cast<uint32_t>(track->width) : 0;
}

uint32_t MovFile::GetHeight() const
{
    const Track* track = FirstVideoTrack();
    return track ? static_cast<uint32_t>(track->height) : 0;
}

std::string MovFile::GetCodecName() const
{
    const Track* track = FirstVideoTrack();
    if (!track || track->descriptions.empty())
        return std::string();
    // Always four characters, so a code that is padded with spaces keeps them.
    return std::string(track->descriptions[0].format, 4);
}

double MovFile::GetFrameRate() const
{
    const Track* track = FirstVideoTrack();
    if (!track)
        return 0.0;
    // 64-bit sums: long movies at fine time scales pass 32 bits.
    uint64_t samples = 0, duration = 0;
    for (const TimeToSample& entry : track->timeToSample)
    {
        samples += entry.count;
        duration += uint64_t(entry.count) * entry.duration;
    }
    if (samples == 0 || duration == 0)
        return 0.0;
    // Time units per second over the average units per sample. At a time scale of 30000, 300
    // samples of 1001 units sum to 300300, the average is 1001 and the rate about 29.97.
    return double(track->timeScale) / (double(duration) / double(samples));
}

int32_t MovFile::GetNumFrames() const
{
    const Track* track = FirstVideoTrack();
    if (!track)
        return 0;
    // Clamped because the stored count can pass what int32_t holds.
    return static_cast<int32_t>(std::min<uint32_t>(track->sampleCount, INT32_MAX));
}

uint32_t MovFile::GetSampleSize(int32_t frame) const
{
    const Track* track = FirstVideoTrack();
    if (!track || frame < 0)
        return 0;
    // Answered for any frame that is not negative, even one past the end, so callers must compare
    // with GetNumFrames first, as ReadFrame does.
    if (track->fixedSampleSize != 0)
        return track->fixedSampleSize;
    return size_t(frame) < track->sampleSizes.size() ? track->sampleSizes[size_t(frame)] : 0;
}

// Finds the chunk that holds a sample, the chunk's first sample and the sample's byte offset. Take
// the runs {first chunk 1, 3 samples} and {first chunk 4, 2 samples}. Sample 7 falls in the first
// run, which covers 9 samples: 7 / 3 + 1 is chunk 3, whose first sample is 6. Sample 10 lies past
// those 9: (10 - 9) / 2 + 4 is chunk 4, whose first sample is 9. Results count only when it
// answers true, as some failures come after out has been filled.
bool MovFile::LocateSample(int64_t sample, SampleLocation& out) const
{
    const Track* track = FirstVideoTrack();
    if (!track || sample < 0 || track->sampleToChunk.empty())
        return false;

    // Runs of chunks with the same number of samples each; wide
    // arithmetic, as every field is a full 32 bits.
    using Wide = __int128;
    const std::vector<SampleToChunk>& runs = track->sampleToChunk;
    const size_t runCount = runs.size();
    Wide chunk1 = 1, samples1 = 0, total = 0;
    size_t k = 0;
    do
    {
        const Wide chunk2 = runs[k].firstChunk;
        // The samples held by the run before this entry, which reaches from chunk1 up to chunk2.
        // On the first pass samples1 is 0, so the range is empty and the entry is merely taken up.
        const Wide range = (chunk2 - chunk1) * samples1;
        if (sample < total + range)
            break;
        samples1 = runs[k].samplesPerChunk;
        chunk1 = chunk2;
        if (k < runCount)
        {
            ++k;
            total += range;
        }
    } while (k < runCount);
    // The last run has no end, so every remaining sample is taken to lie in it. A run of 0 samples
    // a chunk would divide by zero and gives chunk 1 instead.
    const Wide chunk = samples1 != 0 ? (sample - total) / samples1 + chunk1 : 1;
    const Wide firstSample = total + (chunk - chunk1) * samples1;
    // Runs whose first chunks are out of order can lead to a negative or too large result.
    // Refusing those here also makes the narrowing to 64 bits below exact.
    if (chunk < 1 || chunk > Wide(UINT32_MAX) || firstSample < 0 || firstSample > sample)
        return false;

    uint64_t chunkOffset = kDefaultChunkOffset;
    const std::vector<uint64_t>& offsets = track->chunkOffsets;
    // Chunk numbers start at 1, hence the index one lower. A chunk beyond the list takes the last
    // offset.
    if (!offsets.empty())
        chunkOffset = size_t(chunk) > offsets.size() ? offsets.back() : offsets[size_t(chunk) - 1];

    // Bytes from the chunk's start to the sample: the samples before it in
    // the same chunk.
    uint64_t inChunk = 0;
    if (track->fixedSampleSize != 0)
    {
        inChunk = uint64_t(sample - int64_t(firstSample)) * track->fixedSampleSize;
    }
    else
    {
        // Equality may pass because the loop below stops before sample and so reads no size at
        // that index.
        if (uint64_t(sample) > track->sampleSizes.size())
            return false;
        for (int64_t s = int64_t(firstSample); s < sample; ++s)
            inChunk += track->sampleSizes[size_t(s)];
    }
    out.chunk = int64_t(chunk);
    out.firstSample = int64_t(firstSample);
    out.offset = chunkOffset + inChunk;
    // False when adding the bytes inside the chunk wrapped past 64 bits.
    return out.offset >= chunkOffset;
}

// Moves the stream to the first byte of a sample and records that sample and its chunk as the
// current ones. A sample that cannot be located leaves the stream and the record as they were.
bool MovFile::SetVideoPosition(int64_t sample)
{
    if (!m_file)
        return false;
    if (m_file->video.empty())
    {
        HM_WARNING() << "Error in quicktime_set_video_position: track " << 0 << " >= file->total_vtracks "
                     << m_file->video.size() << "\n";
        HM_WARNING() << "Error setting video position setVideoPosition: track >= file->total_vtracks\n";
        return false;
    }
    SampleLocation location;
    // Seek takes a signed offset, so one beyond INT64_MAX is refused before the cast could turn it
    // negative.
    if (!m_file->stream || !LocateSample(sample, location) || location.offset > uint64_t(INT64_MAX))
        return false;
    m_file->position = m_file->stream->Seek(int64_t(location.offset), Stream::kSeekStart);
    m_file->video[0].currentSample = sample;
    m_file->video[0].currentChunk = location.chunk;
    // The seek counts as done only if the stream reports the very offset that was asked for.
    return m_file->position == location.offset;
}

uint32_t MovFile::ReadFrame(int32_t frame, uint8_t* destination, uint64_t capacity)
{
    if (!IsOpen())
        return 0;
    const Track* track = FirstVideoTrack();
    if (!track)
    {
        // With no video track this call only logs its warnings; it moves nothing.
        SetVideoPosition(frame);
        return 0;
    }
    if (frame < 0 || frame >= GetNumFrames() || track->sampleToChunk.empty())
        return 0;
    const uint32_t size = GetSampleSize(frame);
    // Checked before the seek, so a buffer that is too small leaves the stream where it was. A
    // null destination is accepted only for an empty frame.
    if (size > capacity || (size != 0 && !destination))
        return 0;
    if (!SetVideoPosition(frame))
        return 0;
    const uint64_t got = m_file->stream->Read(destination, size);
    // Updated even after a short read, because the stream has moved by that much and the two
    // positions must agree.
    m_file->position += got;
    if (got != size)
        return 0;
    return static_cast<uint32_t>(m_file->position);
}

} // namespace Halvenmark::Core
