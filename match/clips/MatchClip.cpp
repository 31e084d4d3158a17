#include "match/clips/MatchClip.h"

#include "framework/presets/PresetFiles.h"
#include "match/clips/AudioFiles.h"
#include "match/clips/CafAudioFormat.h"
#include "match/clips/Id3Tag.h"
#include "match/clips/FfmpegAudioFormat.h"
#include "match/clips/M4aAudioFormat.h"
#include "match/clips/Mp3AudioFormat.h"
#include "match/clips/OggAudioFormat.h"
#include "match/clips/PcmHeaderStream.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace
{
using StreamMaker = std::function<std::unique_ptr<juce::InputStream>()>;

// The whole stream, or nothing when it holds more than `limit` bytes or breaks off: the
// limit is checked while reading, so a stream that inflates far beyond what it declared
// costs at most limit + 1 bytes.
std::unique_ptr<juce::MemoryBlock> readAtMost(juce::InputStream& in, std::int64_t limit)
{
    auto block = std::make_unique<juce::MemoryBlock>();
    juce::MemoryOutputStream out(*block, false);
    char chunk[65536];
    std::int64_t total = 0;
    for (;;)
    {
        const int got = in.read(chunk, int(sizeof(chunk)));
        if (got < 0)
            return nullptr;
        if (got == 0)
            break;
        total += got;
        if (total > limit || !out.write(chunk, size_t(got)))
            return nullptr;
    }
    out.flush();
    block->setSize(size_t(total));
    return block;
}

// Whether the format may look at the stream. The framework's FLAC reader searches a whole
// file of junk for a frame (seconds for a large one), so it is offered only a stream that
// starts as FLAC does, after an optional tag. The other readers check their own signatures
// or give up within a few kilobytes.
bool mayTry(juce::AudioFormat& format, juce::InputStream& in)
{
    if (dynamic_cast<juce::FlacAudioFormat*>(&format) == nullptr)
        return true;
    juce::uint8 h[4] = {};
    return sorvan::match::skipId3Tag(in) >= 0 && in.read(h, 4) == 4 && h[0] == 'f' && h[1] == 'L' &&
           h[2] == 'a' && h[3] == 'C';
}

// The container a format's reader takes uncompressed audio from, when it is one of the
// framework's WAV and AIFF readers.
std::optional<sorvan::match::PcmHeaderStream::Container> containerOf(juce::AudioFormat& format)
{
    using Container = sorvan::match::PcmHeaderStream::Container;
    if (dynamic_cast<juce::WavAudioFormat*>(&format) != nullptr)
        return Container::wave;
    if (dynamic_cast<juce::AiffAudioFormat*>(&format) != nullptr)
        return Container::aiff;
    return std::nullopt;
}

// The stream a format is given: the framework's WAV and AIFF readers parse every metadata
// chunk a file declares, trusting its lengths and counts, so they see only the chunks that
// hold the audio.
std::unique_ptr<juce::InputStream> offeredTo(juce::AudioFormat& format,
                                             std::unique_ptr<juce::InputStream> stream)
{
    if (const auto container = containerOf(format); container && stream != nullptr)
        return sorvan::match::PcmHeaderStream::open(std::move(stream), *container,
                                                    {MatchClip::lowestRate, MatchClip::highestRate});
    return stream;
}

// One reader's audio: every check before any read, then the first 60 s. Returns the error
// text, empty on success.
juce::String decode(juce::AudioFormat& format, juce::AudioFormatReader& reader, std::int64_t streamBytes,
                    const juce::String& fileName, MatchClip& out)
{
    const auto cannotRead = "Can't read " + fileName + " as audio";
    const double rate = reader.sampleRate;
    if (rate <= 0.0 || reader.lengthInSamples < 1)
        return fileName + " is empty";
    // A header may claim any rate: only those the engine can run are taken, which also keeps
    // every length below in range (60 s at 768 kHz is 46 080 000 samples).
    if (!(rate >= MatchClip::lowestRate && rate <= MatchClip::highestRate))
        return cannotRead;
    const std::int64_t frameBytes =
        std::int64_t(reader.numChannels) * ((std::int64_t(reader.bitsPerSample) + 7) / 8);
    if (reader.numChannels < 1 || frameBytes > sorvan::match::largestFrameBytes)
        return cannotRead;
    // The framework's WAV and AIFF readers convert only these depths, and divide by their
    // frame size, channels × bits / 8 rounded down: any other depth reads as silence or, below
    // 8 bits, divides by zero. With these depths that size is frameBytes.
    const bool uncompressed = containerOf(format).has_value();
    const auto bits = reader.bitsPerSample;
    if (uncompressed && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return cannotRead;

    // Uncompressed audio cannot hold more frames than its bytes: a header that says more
    // is believed only as far as the file reaches.
    std::int64_t length = reader.lengthInSamples;
    if (uncompressed)
        length = std::min(length, streamBytes / frameBytes);
    // Nor can a FLAC stream: a frame holds at most 65,535 samples in no fewer than 8 bytes (its
    // header, a constant subframe and its checksum). Without this a 43-byte header claiming
    // billions of samples at 768 kHz had 60 s of buffers made and filled with silence.
    if (dynamic_cast<juce::FlacAudioFormat*>(&format) != nullptr)
        length = std::min(length, (streamBytes / 8 + 1) * 65535);
    if (length < 1)
        return fileName + " is empty";

    const auto limit = std::int64_t(MatchClip::longestSeconds * rate);
    const auto n = std::min(limit, length);
    sorvan::match::Audio audio;
    audio.sampleRate = rate;
    audio.left.assign(size_t(n), 0.0f);
    audio.right.assign(size_t(n), 0.0f);
    float* channels[] = {audio.left.data(), audio.right.data()};
    if (!reader.read(channels, 2, 0, int(n)))
        return cannotRead;
    if (reader.numChannels == 1)
        audio.right = audio.left;
    const auto finite = [](const std::vector<float>& x) {
        return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
    };
    if (!finite(audio.left) || !finite(audio.right))
        return fileName + " holds invalid samples";

    out = MatchClip{};
    out.audio = std::move(audio);
    out.truncated = length > limit;
    out.lossy = reader.metadataValues.getValue(sorvan::match::FfmpegAudioFormat::lossyKey, {}) == "1";
    return {};
}

// The first registered format that reads the stream whole: each gets a fresh stream, and
// one whose reader fails a check or a read leaves the next its chance. The error is that of
// the first reader made, or empty when no format made one.
bool decodeFirst(const StreamMaker& makeStream, std::int64_t streamBytes, const juce::String& fileName,
                 MatchClip& out, juce::String& firstError)
{
    auto& manager = MatchClip::formats();
    for (int f = 0; f < manager.getNumKnownFormats(); ++f)
    {
        auto& format = *manager.getKnownFormat(f);
        auto stream = offeredTo(format, makeStream());
        if (stream == nullptr || !mayTry(format, *stream) || !stream->setPosition(0))
            continue;
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
        if (reader == nullptr)
            continue;
        const auto error = decode(format, *reader, streamBytes, fileName, out);
        if (error.isEmpty())
            return true;
        if (firstError.isEmpty())
            firstError = error;
    }
    return false;
}

// The first audio entry of the archive that some registered format reads whole, whatever
// its extension says; entries that no format reads, that fail a check, or that are (or
// turn out) larger than the cap are skipped. An archive that lists more than a clip holds,
// or entries that share their data, is not read at all.
bool decodeArchive(const juce::File& file, MatchClip& out)
{
    const auto archive = plx::openZipArchive(file, {MatchClip::archiveEntries, MatchClip::archiveBytes});
    if (!archive)
        return false;
    for (const int index : sorvan::match::audioEntriesOf(archive.names))
    {
        const auto* entry = archive->getEntry(index);
        if (entry == nullptr || entry->uncompressedSize < 0 || entry->uncompressedSize > MatchClip::fileCap)
            continue;
        std::unique_ptr<juce::InputStream> stream(archive->createStreamForEntry(index));
        if (stream == nullptr)
            continue;
        // No more than the entry declares: one that inflates beyond it is damaged (or a bomb).
        const std::shared_ptr<juce::MemoryBlock> data = readAtMost(*stream, entry->uncompressedSize);
        if (data == nullptr)
            continue;
        juce::String ignored;
        const auto fromMemory = [data] { return std::make_unique<juce::MemoryInputStream>(*data, false); };
        if (decodeFirst(fromMemory, std::int64_t(data->getSize()), plx::fileNameOf(file), out, ignored))
            return true;
    }
    return false;
}
} // namespace

juce::AudioFormatManager& MatchClip::formats()
{
    // Registered once, under the guard of the static's initialisation.
    static juce::AudioFormatManager& manager = *[] {
        static juce::AudioFormatManager m;
        const sorvan::match::FfmpegAudioFormat::Limits limits{longestSeconds, lowestRate, highestRate};
        m.registerFormat(new sorvan::match::CafAudioFormat(), false);
        m.registerFormat(new sorvan::match::M4aAudioFormat(limits), false);
        // The framework's basic formats, but Vorbis and MP3 through the FFmpeg libraries' own
        // decoders: the framework's Ogg reader hands a damaged setup header to a library that
        // divides by zero, and its MP3 decoder writes past an array on a frame of a few bytes.
        // Every registered format is offered every stream, so neither is registered at all.
        m.registerFormat(new juce::WavAudioFormat(), true);
        m.registerFormat(new juce::AiffAudioFormat(), false);
        m.registerFormat(new juce::FlacAudioFormat(), false);
        m.registerFormat(new sorvan::match::OggAudioFormat(limits), false);
        m.registerFormat(new sorvan::match::Mp3AudioFormat(limits), false);
        return &m;
    }();
    return manager;
}

bool MatchClip::load(const juce::File& file, MatchClip& clip, juce::String& error)
{
    // Named as the user sees it. A path with a malformed byte that the framework's string
    // functions would read past the end of is not opened.
    const auto fileName = plx::fileNameOf(file);
    if (!plx::hasWholeCharacters(file.getFullPathName()))
    {
        error = "Can't read " + fileName + " as audio";
        return false;
    }
    const bool archive = sorvan::match::isClipArchive(file.getFullPathName());
    const auto notFound =
        archive ? "No audio found inside " + fileName : "Can't read " + fileName + " as audio";

    // Only regular files: a pipe or a device would block the reader, a folder holds nothing.
    if (!plx::isRegularFile(file))
    {
        error = notFound;
        return false;
    }
    const auto bytes = file.getSize();
    if (bytes > fileCap)
    {
        error = fileName + " is larger than " + juce::String(fileCap >> 20) + " MB: use a shorter bounce";
        return false;
    }

    MatchClip loaded;
    if (archive)
    {
        if (!decodeArchive(file, loaded))
        {
            error = notFound;
            return false;
        }
    }
    else
    {
        juce::String firstError;
        const auto fromFile = [&file]() -> std::unique_ptr<juce::InputStream> {
            auto in = std::make_unique<juce::FileInputStream>(file);
            if (!in->openedOk())
                return nullptr;
            return std::make_unique<juce::BufferedInputStream>(in.release(), 65536, true);
        };
        if (!decodeFirst(fromFile, bytes, fileName, loaded, firstError))
        {
            error = firstError.isEmpty() ? notFound : firstError;
            return false;
        }
    }

    loaded.name = fileName;
    const auto& left = loaded.audio.left;
    const auto& right = loaded.audio.right;
    const auto n = left.size();
    const auto levelAt = [&](std::size_t i) { return std::max(std::abs(left[i]), std::abs(right[i])); };

    // Segment bounds in 64 bits: i * N overflows 32 bits for long clips at high rates.
    loaded.overview.assign(overviewPoints, 0.0f);
    const auto count = std::int64_t(n);
    float loudest = 0.0f;
    for (int i = 0; i < overviewPoints; ++i)
    {
        const auto from = std::size_t(i * count / overviewPoints);
        const auto to = std::size_t((i + 1) * count / overviewPoints);
        float peak = 0.0f;
        for (auto s = from; s < to; ++s)
            peak = std::max(peak, levelAt(s));
        loaded.overview[std::size_t(i)] = peak;
        loudest = std::max(loudest, peak);
    }
    const float scale = std::max(loudest, 1.0e-9f);
    for (auto& v : loaded.overview)
        v /= scale;

    loaded.tailSeconds = tailSecondsOf(loaded.audio);
    clip = std::move(loaded);
    return true;
}

double MatchClip::tailSecondsOf(const sorvan::match::Audio& audio)
{
    const auto n = std::min(audio.left.size(), audio.right.size());
    const auto levelAt = [&](std::size_t i) {
        return std::max(std::abs(audio.left[i]), std::abs(audio.right[i]));
    };
    float loudest = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        loudest = std::max(loudest, levelAt(i));
    const float threshold = 0.00316f * std::max(loudest, 1.0e-9f);
    for (auto i = n; i-- > 0;)
        if (levelAt(i) > threshold)
            return double(i) / audio.sampleRate;
    return 0.0;
}
