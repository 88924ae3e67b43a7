#pragma once

// Builds small movie files atom by atom, for the reader's tests and the
// seeds of its fuzzing corpus.

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::TestSupport::Mov {

using Bytes = std::string;

inline void Put8(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xff));
}

inline void Put16(Bytes& out, uint32_t value)
{
    Put8(out, value >> 8);
    Put8(out, value);
}

inline void Put32(Bytes& out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value);
}

inline void Put64(Bytes& out, uint64_t value)
{
    Put32(out, uint32_t(value >> 32));
    Put32(out, uint32_t(value));
}

// An atom with a 32-bit size.
inline Bytes Atom(const char* type, const Bytes& payload)
{
    Bytes out;
    Put32(out, uint32_t(8 + payload.size()));
    out.append(type, 4);
    return out + payload;
}

// Version and flags, then the payload.
inline Bytes FullAtom(const char* type, uint32_t version, const Bytes& payload)
{
    Bytes head;
    Put32(head, version << 24);
    return Atom(type, head + payload);
}

struct Run
{
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    // The sample description (from 1) the run's chunks use.
    uint32_t descriptionId = 1;
};

struct TrackSpec
{
    // vmhd when set, smhd otherwise.
    bool video = true;
    std::string codec = "Hap1";
    uint32_t width = 64;
    uint32_t height = 32;
    uint32_t timeScale = 30000;
    std::vector<std::pair<uint32_t, uint32_t>> timeToSample;   // (count, duration)
    std::vector<Run> runs = {{1, 1}};
    // One entry a sample unless fixedSampleSize is set.
    std::vector<uint32_t> sampleSizes;
    uint32_t fixedSampleSize = 0;
    uint32_t sampleCount = 0;
    std::vector<uint64_t> chunkOffsets;
    bool wideOffsets = false;
    // A second sample description, alike but for this format code.
    std::string secondCodec;
};

inline Bytes TrackHeader(const TrackSpec& spec)
{
    Bytes p;
    Put32(p, 0);   // creation
    Put32(p, 0);   // modification
    Put32(p, 1);   // track id
    Put32(p, 0);
    Put32(p, 100);   // duration
    p.append(8, '\0');
    Put16(p, 0);   // layer
    Put16(p, 0);   // alternate group
    Put16(p, 0);   // volume
    Put16(p, 0);
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        Put32(p, v);
    Put32(p, spec.width << 16);
    Put32(p, spec.height << 16);
    return FullAtom("tkhd", 0, p);
}

inline Bytes SampleDescriptions(const TrackSpec& spec)
{
    Bytes d;
    d.append(6, '\0');
    Put16(d, 1);   // data reference index
    if (spec.video)
    {
        d.append(16, '\0');   // version, revision, vendor, qualities
        Put16(d, spec.width);
        Put16(d, spec.height);
        Put32(d, 72u << 16);
        Put32(d, 72u << 16);
        Put32(d, 0);
        Put16(d, 1);
        Bytes name(32, '\0');
        name[0] = 4;
        name.replace(1, 4, "test");
        d += name;
        Put16(d, 24);
        Put16(d, 0xffff);
        Bytes gamma;
        Put32(gamma, 0x00023333);
        d += Atom("gama", gamma);
        d.append(7, '\0');
    }
    else
    {
        d.append(8, '\0');
        Put16(d, 2);   // channels
        Put16(d, 16);   // bits a sample
        Put32(d, 0);
        Put32(d, 44100u << 16);
    }
    Bytes p;
    Put32(p, spec.secondCodec.empty() ? 1 : 2);
    p += Atom(spec.codec.c_str(), d);
    if (!spec.secondCodec.empty())
        p += Atom(spec.secondCodec.c_str(), d);
    return FullAtom("stsd", 0, p);
}

inline Bytes SampleTable(const TrackSpec& spec)
{
    Bytes stts, stsc, stsz, stco;
    Put32(stts, uint32_t(spec.timeToSample.size()));
    for (auto [count, duration] : spec.timeToSample)
    {
        Put32(stts, count);
        Put32(stts, duration);
    }
    Put32(stsc, uint32_t(spec.runs.size()));
    for (const Run& run : spec.runs)
    {
        Put32(stsc, run.firstChunk);
        Put32(stsc, run.samplesPerChunk);
        Put32(stsc, run.descriptionId);
    }
    Put32(stsz, spec.fixedSampleSize);
    if (spec.fixedSampleSize != 0)
    {
        Put32(stsz, spec.sampleCount);
    }
    else
    {
        Put32(stsz, uint32_t(spec.sampleSizes.size()));
        for (uint32_t size : spec.sampleSizes)
            Put32(stsz, size);
    }
    Put32(stco, uint32_t(spec.chunkOffsets.size()));
    for (uint64_t offset : spec.chunkOffsets)
    {
        if (spec.wideOffsets)
            Put64(stco, offset);
        else
            Put32(stco, uint32_t(offset));
    }
    return Atom("stbl", SampleDescriptions(spec) + FullAtom("stts", 0, stts) + FullAtom("stsc", 0, stsc) +
                            FullAtom("stsz", 0, stsz) + FullAtom(spec.wideOffsets ? "co64" : "stco", 0, stco));
}

inline Bytes TrackAtom(const TrackSpec& spec)
{
    Bytes mdhd;
    Put32(mdhd, 0);
    Put32(mdhd, 0);
    Put32(mdhd, spec.timeScale);
    Put32(mdhd, 1000);
    Put16(mdhd, 0);
    Put16(mdhd, 0);
    Bytes hdlr;
    hdlr += "mhlr";
    hdlr += spec.video ? "vide" : "soun";
    hdlr.append(12, '\0');
    hdlr.push_back(0);
    Bytes mediaHeader = spec.video ? FullAtom("vmhd", 0, Bytes(8, '\0')) : FullAtom("smhd", 0, Bytes(4, '\0'));
    Bytes minf = Atom("minf", mediaHeader + Atom("dinf", Bytes()) + SampleTable(spec));
    Bytes mdia = Atom("mdia", FullAtom("mdhd", 0, mdhd) + FullAtom("hdlr", 0, hdlr) + minf);
    return Atom("trak", TrackHeader(spec) + Atom("edts", Bytes()) + mdia);
}

inline Bytes MovieAtom(const std::vector<TrackSpec>& tracks)
{
    Bytes mvhd(100, '\0');
    Bytes body = FullAtom("mvhd", 0, mvhd);
    for (const TrackSpec& track : tracks)
        body += TrackAtom(track);
    return Atom("moov", body);
}

// Samples of a track grouped into chunks by its runs: chunk c takes the
// samples per chunk of the last run that starts at or before it.
inline std::vector<std::vector<size_t>> ChunksOf(const std::vector<Run>& runs, size_t sampleCount)
{
    std::vector<std::vector<size_t>> chunks;
    size_t next = 0;
    for (uint32_t chunk = 1; next < sampleCount; ++chunk)
    {
        uint32_t perChunk = 0;
        for (const Run& run : runs)
            if (run.firstChunk <= chunk)
                perChunk = run.samplesPerChunk;
        if (perChunk == 0)
            break;
        chunks.emplace_back();
        for (uint32_t i = 0; i < perChunk && next < sampleCount; ++i)
            chunks.back().push_back(next++);
    }
    return chunks;
}

// A whole file: "ftyp", then "mdat" holding every track's samples (each
// chunk after a three-byte gap, so that a wrong chunk offset reads the
// wrong bytes), then "moov". The tracks' sizes and chunk offsets are filled
// in from the samples.
inline Bytes MovieFile(std::vector<TrackSpec> tracks, const std::vector<std::vector<Bytes>>& samples)
{
    const Bytes ftyp = Atom("ftyp", Bytes("qt  \0\0\0\0qt  ", 12));
    Bytes data;
    const uint64_t dataStart = ftyp.size() + 8;
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        TrackSpec& track = tracks[t];
        track.sampleSizes.clear();
        track.chunkOffsets.clear();
        for (const Bytes& sample : samples[t])
            track.sampleSizes.push_back(uint32_t(sample.size()));
        if (track.timeToSample.empty())
            track.timeToSample = {{uint32_t(samples[t].size()), 1001}};
        for (const std::vector<size_t>& chunk : ChunksOf(track.runs, samples[t].size()))
        {
            data += "gap";
            track.chunkOffsets.push_back(dataStart + data.size());
            for (size_t s : chunk)
                data += samples[t][s];
        }
    }
    return ftyp + Atom("mdat", data) + MovieAtom(tracks);
}

// A sample's bytes that say which track and sample they are.
inline Bytes SampleBytes(size_t track, size_t sample, size_t size = 12)
{
    Bytes out = "t" + std::to_string(track) + "s" + std::to_string(sample) + ":";
    while (out.size() < size)
        out.push_back(static_cast<char>('a' + (out.size() + sample) % 26));
    out.resize(size);
    return out;
}

} // namespace Halvenmark::TestSupport::Mov
