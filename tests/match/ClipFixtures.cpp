/*
 * Builds small WAV and CAF files, zip archives and raw sample blocks from code. Audio comes from a
 * Fill callback asked once for each channel and frame; its values go through a JUCE writer or are
 * quantised by hand in interleaved16, while cafBytes wraps audio that is already in bytes. The
 * functions share no state and can be called in any order. Only writeAudio puts its result on
 * disk; the others return a block by value.
 */
#include "tests/match/ClipFixtures.h"

namespace sorvan::cliptest
{
juce::MemoryBlock wavBytes(int channels, double rate, int frames, const Fill& fill, int bits)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        // The writer owns its stream and completes the WAV header when it is destroyed, so this
        // inner scope must end before the block is returned.
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            new juce::MemoryOutputStream(block, false), rate, unsigned(channels), bits, {}, 0));
        juce::AudioBuffer<float> buffer(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < frames; ++s)
                buffer.setSample(c, s, fill(c, s));
        if (frames > 0)
            writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    }
    return block;
}

void writeAudio(juce::AudioFormat& format, const juce::File& file, int channels, double rate, int frames,
                int bits, int quality, const Fill& fill)
{
    // A JUCE FileOutputStream appends to an existing file, so an old one has to go before the new
    // header is written.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        new juce::FileOutputStream(file), rate, unsigned(channels), bits, {}, quality));
    jassert(writer != nullptr);
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < frames; ++s)
            buffer.setSample(c, s, fill(c, s));
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

juce::MemoryBlock zipOf(const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries,
                        std::optional<std::uint32_t> declared)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, data] : entries)
        builder.addEntry(new juce::MemoryInputStream(data, true), 6, name, juce::Time(2024, 0, 1, 0, 0));
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    builder.writeToStream(out, nullptr);
    out.flush();
    block.setSize(out.getDataSize());
    if (declared)
    {
        auto* bytes = static_cast<juce::uint8*>(block.getData());
        const auto put = [&](size_t at) {
            for (int k = 0; k < 4; ++k)
                bytes[at + size_t(k)] = juce::uint8(*declared >> (8 * k));
        };
        // Both kinds of header are found by signature: the uncompressed size lies 22 bytes into a
        // local header and 24 into a central one. Stopping 30 bytes before the end keeps the
        // furthest write, p + 27, inside the block.
        for (size_t p = 0; p + 30 <= block.getSize(); ++p)
        {
            if (bytes[p] == 0x50 && bytes[p + 1] == 0x4B && bytes[p + 2] == 3 && bytes[p + 3] == 4)
                put(p + 22);
            if (bytes[p] == 0x50 && bytes[p + 1] == 0x4B && bytes[p + 2] == 1 && bytes[p + 3] == 2)
                put(p + 24);
        }
    }
    return block;
}

juce::MemoryBlock interleaved16(int channels, int frames, const Fill& fill)
{
    juce::MemoryOutputStream out;
    // Full scale is clamped: 1.0 gives 32768 and becomes 32767, while -1.0 gives -32768 and fits.
    for (int s = 0; s < frames; ++s)
        for (int c = 0; c < channels; ++c)
            out.writeShortBigEndian(
                short(juce::jlimit(-32768, 32767, int(std::lround(fill(c, s) * 32768.0f)))));
    return out.getMemoryBlock();
}

juce::MemoryBlock cafBytes(double rate, const char* format, std::uint32_t flags, std::uint32_t bytesPerPacket,
                           std::uint32_t framesPerPacket, std::uint32_t channels, std::uint32_t bits,
                           std::int64_t declared, const juce::MemoryBlock& audio)
{
    juce::MemoryOutputStream out;
    out.write("caff", 4);
    out.writeShortBigEndian(1);
    out.writeShortBigEndian(0);
    out.write("desc", 4);
    out.writeInt64BigEndian(32);
    out.writeDoubleBigEndian(rate);
    out.write(format, 4);
    for (const auto v : {flags, bytesPerPacket, framesPerPacket, channels, bits})
        out.writeIntBigEndian(int(v));
    out.write("data", 4);
    out.writeInt64BigEndian(declared == 0 ? juce::int64(audio.getSize()) + 4 : declared);
    // The edit count, after which the audio begins: 8 + 12 + 32 + 12 + 4 = 68 bytes in.
    out.writeIntBigEndian(0);
    out.write(audio.getData(), audio.getSize());
    return out.getMemoryBlock();
}

juce::MemoryBlock first(const juce::MemoryBlock& block, size_t bytes)
{
    return juce::MemoryBlock(block.getData(), std::min(bytes, block.getSize()));
}
} // namespace sorvan::cliptest
