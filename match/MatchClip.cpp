#include "match/MatchClip.h"

#include "match/AudioFiles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace
{
// A reader with the memory it reads from, for audio inflated out of a clip archive. The
// reader goes first.
struct OpenedAudio
{
    std::unique_ptr<juce::MemoryBlock> data;
    std::unique_ptr<juce::AudioFormatReader> reader;
};

bool isRegularFile(const juce::File& file)
{
    std::error_code failed;
    return std::filesystem::is_regular_file(file.getFullPathName().toStdString(), failed);
}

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

std::uint32_t readLittle32(const juce::uint8* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Where the zip data starts inside the file: the end-of-central-directory record tells how
// far before it the directory and the entries reach, so bytes some tool put in front of the
// archive are skipped. 0 when there is no record.
std::int64_t archiveStart(const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const juce::uint8*>(file.getData());
    const auto size = std::int64_t(file.getSize());
    const std::int64_t lowest = std::max<std::int64_t>(0, size - (22 + 65535));
    for (std::int64_t p = size - 22; p >= lowest; --p)
    {
        if (bytes[p] == 0x50 && bytes[p + 1] == 0x4B && bytes[p + 2] == 0x05 && bytes[p + 3] == 0x06)
        {
            const std::int64_t directorySize = readLittle32(bytes + p + 12);
            const std::int64_t directoryOffset = readLittle32(bytes + p + 16);
            return p - std::min(p, directoryOffset + directorySize);
        }
    }
    return 0;
}

// The first audio entry of the archive that some registered format reads, whatever its
// extension says; entries that no format reads, or that are (or turn out) larger than the
// cap, are skipped.
OpenedAudio openArchive(const juce::File& file)
{
    if (!isRegularFile(file) || file.getSize() < 22 || file.getSize() > MatchClip::archiveCap)
        return {};
    juce::MemoryBlock whole;
    if (!file.loadFileAsData(whole) || std::int64_t(whole.getSize()) != file.getSize())
        return {};

    // The archive reads straight from the file's bytes, which outlive it.
    const auto start = archiveStart(whole);
    juce::ZipFile archive(new juce::MemoryInputStream(static_cast<const char*>(whole.getData()) + start,
                                                      whole.getSize() - size_t(start), false),
                          true);

    for (const int index : sorvan::match::audioEntriesOf(archive))
    {
        const auto* entry = archive.getEntry(index);
        if (entry == nullptr || entry->uncompressedSize < 0 ||
            entry->uncompressedSize > MatchClip::archiveCap)
            continue;
        std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(index));
        if (stream == nullptr)
            continue;
        // No more than the entry declares: one that inflates beyond it is damaged (or a bomb).
        OpenedAudio opened;
        opened.data = readAtMost(*stream, entry->uncompressedSize);
        if (opened.data == nullptr)
            continue;

        auto memory = std::make_unique<juce::MemoryInputStream>(*opened.data, false);
        for (int f = 0; f < MatchClip::formats().getNumKnownFormats(); ++f)
        {
            auto* format = MatchClip::formats().getKnownFormat(f);
            if (auto* reader = format->createReaderFor(memory.get(), false))
            {
                memory.release(); // the reader owns it now
                opened.reader.reset(reader);
                return opened;
            }
            memory->setPosition(0);
        }
    }
    return {};
}
} // namespace

juce::AudioFormatManager& MatchClip::formats()
{
    // Registered once, under the guard of the static's initialisation.
    static juce::AudioFormatManager& manager = *[] {
        static juce::AudioFormatManager m;
        m.registerBasicFormats();
        return &m;
    }();
    return manager;
}

bool MatchClip::load(const juce::File& file, MatchClip& clip, juce::String& error)
{
    const auto fileName = file.getFileName();
    const auto cannotRead = "Can't read " + fileName + " as audio";

    OpenedAudio opened;
    if (sorvan::match::isClipArchive(file.getFullPathName()))
    {
        opened = openArchive(file);
        if (opened.reader == nullptr)
        {
            error = "No audio found inside " + fileName;
            return false;
        }
    }
    else
    {
        if (isRegularFile(file))
            opened.reader.reset(formats().createReaderFor(file));
        if (opened.reader == nullptr)
        {
            error = cannotRead;
            return false;
        }
    }

    auto& reader = *opened.reader;
    const double rate = reader.sampleRate;
    if (rate <= 0.0 || reader.lengthInSamples < 1)
    {
        error = fileName + " is empty";
        return false;
    }
    // A header may claim any rate: only those the engine can run are taken, which also keeps
    // every length below in range (60 s at 768 kHz is 46 080 000 samples).
    if (!(rate >= lowestRate && rate <= highestRate))
    {
        error = cannotRead;
        return false;
    }

    const auto limit = std::int64_t(longestSeconds * rate);
    const int n = int(std::min(limit, std::int64_t(reader.lengthInSamples)));
    juce::AudioBuffer<float> buffer(2, n);
    if (!reader.read(&buffer, 0, n, 0, true, true))
    {
        error = cannotRead;
        return false;
    }

    clip = MatchClip{};
    clip.name = fileName;
    clip.truncated = reader.lengthInSamples > limit;
    clip.audio.sampleRate = rate;
    clip.audio.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    clip.audio.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + n);

    const auto& left = clip.audio.left;
    const auto& right = clip.audio.right;
    const auto levelAt = [&](std::size_t i) { return std::max(std::abs(left[i]), std::abs(right[i])); };

    // Segment bounds in 64 bits: i * N overflows 32 bits for long clips at high rates.
    clip.overview.assign(overviewPoints, 0.0f);
    const auto count = std::int64_t(n);
    float loudest = 0.0f;
    for (int i = 0; i < overviewPoints; ++i)
    {
        const auto from = std::size_t(i * count / overviewPoints);
        const auto to = std::size_t((i + 1) * count / overviewPoints);
        float peak = 0.0f;
        for (auto s = from; s < to; ++s)
            peak = std::max(peak, levelAt(s));
        clip.overview[std::size_t(i)] = peak;
        loudest = std::max(loudest, peak);
    }
    const float scale = std::max(loudest, 1.0e-9f);
    for (auto& v : clip.overview)
        v /= scale;

    const float threshold = 0.00316f * std::max(loudest, 1.0e-9f);
    clip.tailSeconds = 0.0;
    for (auto i = std::size_t(n); i-- > 0;)
    {
        if (levelAt(i) > threshold)
        {
            clip.tailSeconds = double(i) / rate;
            break;
        }
    }
    return true;
}
