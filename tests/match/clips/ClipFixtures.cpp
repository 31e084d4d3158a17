/*
 * Makes test audio and archives as bytes in memory or as files on disk, by several routes. JUCE
 * writers take samples from a Fill through writeFrames; RIFF and AIFF structures are put together
 * with chunkOf and withChunksAt, which sets the container's length last; FFmpeg encodes or muxes
 * compressed files. The metadata files at the end join the first two routes: a JUCE writer makes a
 * short tone, then chunks with chosen claims are spliced in. No state is kept between calls except
 * FFmpeg's process-wide log level, which both FFmpeg functions set to quiet.
 */
#include "tests/match/clips/ClipFixtures.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>

namespace sorvan::cliptest
{
namespace
{
// Hands the writer `frames` frames of the fill.
void writeFrames(juce::AudioFormatWriter& writer, int channels, int frames, const Fill& fill)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < frames; ++s)
            buffer.setSample(c, s, fill(c, s));
    if (frames > 0)
        writer.writeFromAudioSampleBuffer(buffer, 0, frames);
}
} // namespace

juce::MemoryBlock wavBytes(int channels, double rate, int frames, const Fill& fill, int bits)
{
    juce::WavAudioFormat wav;
    return writtenBytes(wav, channels, rate, frames, bits, fill);
}

juce::MemoryBlock waveBytes(const WaveFormat& format, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream fmt;
    // A mask that is present, even 0, selects the extensible tag, and format.tag is then ignored.
    // Without one the chunk stays at its plain 16 bytes.
    fmt.writeShort(short(format.mask ? 0xfffe : format.tag));
    fmt.writeShort(short(format.channels));
    fmt.writeInt(int(format.rate));
    fmt.writeInt(int(format.bytesPerSecond));
    fmt.writeShort(short(format.blockAlign));
    fmt.writeShort(short(format.bits));
    if (format.mask)
    {
        fmt.writeShort(22);
        fmt.writeShort(short(format.bits));
        fmt.writeInt(int(*format.mask));
        // The integer sub-format's identifier.
        const juce::uint8 pcm[] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        fmt.write(pcm, sizeof(pcm));
    }
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    // A placeholder: withChunksAt, called below with no chunks to add, fills in the length. A
    // plain format with 100 data bytes makes 12 + 24 + 108 = 144 bytes, so it writes 136.
    out.writeInt(0);
    out.write("WAVE", 4);
    out << chunkOf("fmt ", fmt.getMemoryBlock(), false) << chunkOf("data", data, false);
    auto bytes = out.getMemoryBlock();
    return withChunksAt(bytes, bytes.getSize(), {}, false);
}

void writeAudio(juce::AudioFormat& format, const juce::File& file, int channels, double rate, int frames,
                int bits, int quality, const Fill& fill)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        new juce::FileOutputStream(file), rate, unsigned(channels), bits, {}, quality));
    jassert(writer != nullptr);
    writeFrames(*writer, channels, frames, fill);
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
    // The sizes are overwritten once the archive is complete, so the compressed data stays as it
    // was. A declared value of 0x01020304 is stored as 04 03 02 01.
    if (declared)
    {
        auto* bytes = static_cast<juce::uint8*>(block.getData());
        const auto put = [&](size_t at) {
            for (int k = 0; k < 4; ++k)
                bytes[at + size_t(k)] = juce::uint8(*declared >> (8 * k));
        };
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
    // The data chunk's size includes the 4-byte edit count, so 0 with 100 bytes of audio is
    // written as 104. Any other value goes out unchanged, whether or not it fits the audio.
    out.writeInt64BigEndian(declared == 0 ? juce::int64(audio.getSize()) + 4 : declared);
    out.writeIntBigEndian(0);
    out.write(audio.getData(), audio.getSize());
    return out.getMemoryBlock();
}

bool encodeWithLibraries(const juce::File& file, const char* muxer, const char* encoder, int rate,
                         int channels, int frames, const Fill& fill, int bitRate, const char* options)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    AVFormatContext* out = nullptr;
    const auto path = file.getFullPathName().toStdString();
    if (codec == nullptr || avformat_alloc_output_context2(&out, nullptr, muxer, path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = codec->sample_fmts[0];
    c->bit_rate = bitRate;
    c->time_base = {1, rate};
    // Containers that keep codec headers apart from the packets need this flag, and it has to be
    // set before avcodec_open2 to take effect.
    if ((out->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok =
        avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    stream->time_base = c->time_base;
    AVDictionary* muxerOptions = nullptr;
    ok = ok && av_dict_parse_string(&muxerOptions, options, "=", ":", 0) >= 0;
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(out, &muxerOptions) >= 0;
    av_dict_free(&muxerOptions);

    AVPacket* packet = av_packet_alloc();
    const auto drain = [&] {
        while (avcodec_receive_packet(c, packet) >= 0)
        {
            // Writing the header may change the stream's time base, so timestamps are converted
            // from the codec's units before each packet is muxed.
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ok = ok && av_interleaved_write_frame(out, packet) >= 0;
        }
    };
    // A frame size of 0 means the encoder sets none, and 1024 is used. With that step, 2500 frames
    // are sent as 1024, 1024 and 452.
    const int step = c->frame_size > 0 ? c->frame_size : 1024;
    for (int start = 0; ok && start < frames; start += step)
    {
        AVFrame* frame = av_frame_alloc();
        frame->nb_samples = std::min(step, frames - start);
        frame->format = c->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        const bool planar = av_sample_fmt_is_planar(c->sample_fmt) != 0;
        // The packed name of the format lets one comparison serve both layouts; planar decides
        // only where a sample goes. In packed stereo, channel 1 of frame 3 has index 3 * 2 + 1 =
        // 7; in planar it has index 3 of its own plane.
        const auto format = av_get_packed_sample_fmt(c->sample_fmt);
        for (int ch = 0; ok && ch < channels; ++ch)
            for (int i = 0; i < frame->nb_samples; ++i)
            {
                const float v = fill(ch, start + i);
                const int at = planar ? i : i * channels + ch;
                auto* plane = frame->data[planar ? ch : 0];
                // For 32-bit samples the 16-bit value is moved to the upper half, leaving the
                // lower 16 bits zero: 0.5 becomes 16384 and then 1073741824. A format other than
                // these three makes the call fail.
                if (format == AV_SAMPLE_FMT_FLT)
                    reinterpret_cast<float*>(plane)[at] = v;
                else if (format == AV_SAMPLE_FMT_S16)
                    reinterpret_cast<std::int16_t*>(plane)[at] = std::int16_t(std::lround(v * 32768.0f));
                else if (format == AV_SAMPLE_FMT_S32)
                    reinterpret_cast<std::int32_t*>(plane)[at] =
                        std::int32_t(std::lround(v * 32768.0f)) * 65536;
                else
                    ok = false;
            }
        frame->pts = start;
        ok = ok && avcodec_send_frame(c, frame) >= 0;
        drain();
        av_frame_free(&frame);
    }
    if (ok)
    {
        // A null frame tells the encoder that the input has ended. The drain after it collects the
        // packets still held back, which have to be written before the trailer.
        avcodec_send_frame(c, nullptr);
        drain();
        ok = av_write_trailer(out) >= 0;
    }
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

namespace
{
// Bits written most significant first, as the lossless decoder reads them.
struct BitWriter
{
    std::vector<std::uint8_t> bytes;
    int used = 0;

    // Each bit goes to the highest free place of the last byte: put(5, 3) on an empty writer gives
    // 0xA0, and put(1, 1) after it gives 0xB0. Unused low bits of the last byte stay 0.
    void put(std::uint32_t value, int bits)
    {
        for (int b = bits - 1; b >= 0; --b)
        {
            if (used % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= std::uint8_t(((value >> b) & 1u) << (7 - used % 8));
            ++used;
        }
    }
};

// One packet of a mono stream: a compressed element without prediction whose residuals are
// a single sample followed by a run of up to 65,535 zeros, over and over. The decoder
// expects a run after each sample while its history is small, and a run's length escapes to
// 16 plain bits after nine ones.
std::vector<std::uint8_t> alacPacket(std::uint32_t frameLength)
{
    // The fields before the first sample take 55 bits. For a frame length of 65,536 one round of
    // 26 bits and the 3 end bits follow, 84 in all, so the packet is 11 bytes.
    BitWriter w;
    w.put(0, 3);  // one channel's element
    w.put(0, 4);  // its tag
    w.put(0, 12); // unused
    w.put(0, 1);  // no sample count of its own: the header's frame length
    w.put(0, 2);  // no plain low bytes
    w.put(0, 1);  // compressed
    w.put(0, 16); // no stereo decorrelation
    w.put(0, 4);  // prediction type
    w.put(9, 4);  // its quantisation
    w.put(4, 3);  // history multiplier
    w.put(0, 5);  // no predictor coefficients
    for (std::uint32_t left = frameLength; left > 0;)
    {
        w.put(0, 1);
        // A packet can end on a lone sample, as with a length of 65,537: 1 + 65,535 + 1. Leaving
        // here avoids a run of length 0 with no samples to cover.
        if (--left == 0)
            break;
        const auto run = std::min<std::uint32_t>(left, 65535);
        w.put(0x1FF, 9);
        w.put(run, 16);
        left -= run;
    }
    w.put(7, 3); // the end
    return w.bytes;
}
} // namespace

bool alacM4a(const juce::File& file, std::uint32_t frameLength, std::uint32_t rate, int packets)
{
    av_log_set_level(AV_LOG_QUIET);
    // The stream header as a muxer stores it: size, tag and version, then frame length,
    // compatible version, bit depth, the three entropy parameters, channels, longest run,
    // largest packet, bit rate and sample rate, all big-endian.
    juce::MemoryOutputStream cookie;
    // The size counts itself: three 4-byte words, the 4-byte frame length, six single bytes, a
    // 2-byte run and three more words make 36.
    cookie.writeIntBigEndian(36);
    cookie.write("alac", 4);
    cookie.writeIntBigEndian(0);
    cookie.writeIntBigEndian(int(frameLength));
    for (const int b : {0, 16, 40, 0, 14, 1})
        cookie.writeByte(char(b));
    cookie.writeShortBigEndian(255);
    for (const std::uint32_t v : {0u, 0u, rate})
        cookie.writeIntBigEndian(int(v));

    AVFormatContext* out = nullptr;
    const auto path = file.getFullPathName().toStdString();
    if (avformat_alloc_output_context2(&out, nullptr, "ipod", path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    auto* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_ALAC;
    par->sample_rate = int(rate);
    av_channel_layout_default(&par->ch_layout, 1);
    par->frame_size = int(frameLength);
    par->bits_per_raw_sample = 16;
    // avformat_free_context releases this buffer, so it has to come from FFmpeg's allocator, and
    // FFmpeg requires the zeroed padding behind the data. The muxer takes the stream header from
    // here, so it is set before avformat_write_header.
    par->extradata =
        static_cast<std::uint8_t*>(av_mallocz(cookie.getDataSize() + AV_INPUT_BUFFER_PADDING_SIZE));
    par->extradata_size = int(cookie.getDataSize());
    std::memcpy(par->extradata, cookie.getData(), cookie.getDataSize());
    stream->time_base = {1, int(rate)};
    bool ok =
        avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;

    const auto bytes = alacPacket(frameLength);
    AVPacket* packet = av_packet_alloc();
    for (int p = 0; ok && p < packets; ++p)
    {
        ok = av_new_packet(packet, int(bytes.size())) >= 0;
        if (!ok)
            break;
        std::memcpy(packet->data, bytes.data(), bytes.size());
        // One tick is one sample, so packet p starts at p times the frame length. The product is
        // taken in 64 bits, since a few long packets can pass the 32-bit range.
        packet->pts = packet->dts = std::int64_t(p) * frameLength;
        packet->duration = frameLength;
        packet->stream_index = stream->index;
        ok = av_write_frame(out, packet) >= 0;
        // av_write_frame leaves the packet's data with the caller, unlike the interleaved call in
        // encodeWithLibraries, so it is released before the next av_new_packet.
        av_packet_unref(packet);
    }
    ok = ok && av_write_trailer(out) >= 0;
    av_packet_free(&packet);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

juce::MemoryBlock first(const juce::MemoryBlock& block, size_t bytes)
{
    return juce::MemoryBlock(block.getData(), std::min(bytes, block.getSize()));
}

juce::MemoryBlock writtenBytes(juce::AudioFormat& format, int channels, double rate, int frames, int bits,
                               const Fill& fill, const juce::StringPairArray& metadata)
{
    juce::MemoryBlock block;
    {
        // The writer has to be destroyed before the return: only then are the header's final
        // lengths and the trimmed block in place.
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            new juce::MemoryOutputStream(block, false), rate, unsigned(channels), bits, metadata, 0));
        jassert(writer != nullptr);
        writeFrames(*writer, channels, frames, fill);
    }
    return block;
}

juce::MemoryBlock chunkOf(const char* name, const juce::MemoryBlock& body, bool bigEndian,
                          std::optional<std::uint32_t> declared)
{
    juce::MemoryOutputStream out;
    out.write(name, 4);
    // The length leaves out the 8-byte chunk header and the pad byte: a body of 3 bytes declares 3
    // and gives 12 bytes. A declared value changes this field alone, not what follows it.
    const auto length = int(declared.value_or(std::uint32_t(body.getSize())));
    if (bigEndian)
        out.writeIntBigEndian(length);
    else
        out.writeInt(length);
    out << body;
    if ((body.getSize() & 1) != 0)
        out.writeByte(0);
    return out.getMemoryBlock();
}

juce::MemoryBlock withChunksAt(const juce::MemoryBlock& file, size_t at, const juce::MemoryBlock& chunks,
                               bool bigEndian)
{
    // The position must not exceed the file's size and belongs on a chunk boundary, since the
    // bytes behind it are moved as they are.
    juce::MemoryBlock out(file.getData(), at);
    out.append(chunks.getData(), chunks.getSize());
    out.append(static_cast<const char*>(file.getData()) + at, file.getSize() - at);
    auto* b = static_cast<juce::uint8*>(out.getData());
    // The container's length leaves out its name and the length field, hence 8 less. For 54 bytes
    // it is 46, stored as 2E 00 00 00 in RIFF order and 00 00 00 2E in AIFF order.
    const auto length = std::uint32_t(out.getSize() - 8);
    for (int k = 0; k < 4; ++k)
        b[4 + k] = juce::uint8(length >> (bigEndian ? 24 - 8 * k : 8 * k));
    return out;
}

namespace
{
float bombTone(int c, int s)
{
    return 0.4f * float(std::sin(0.05 * s + c));
}

juce::MemoryBlock bombWav(const char* name, const juce::MemoryBlock& body,
                          std::optional<std::uint32_t> declared)
{
    juce::WavAudioFormat wav;
    const auto file = writtenBytes(wav, 2, 8000.0, metadataBombFrames, 16, bombTone);
    // Only the added chunk's own length can be false: withChunksAt counts the real bytes, so the
    // container's length still matches the file.
    return withChunksAt(file, file.getSize(), chunkOf(name, body, false, declared), false);
}

juce::MemoryBlock littleEndian(std::initializer_list<std::uint32_t> values)
{
    juce::MemoryOutputStream out;
    for (const auto v : values)
        out.writeInt(int(v));
    return out.getMemoryBlock();
}

juce::MemoryBlock repeated(const juce::String& text, int count)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << text;
    return out.getMemoryBlock();
}
} // namespace

juce::MemoryBlock wavWithCuesClaiming(std::uint32_t declared)
{
    return bombWav("cue ", littleEndian({0x7fffffff}), declared);
}

juce::MemoryBlock wavWithLoopsClaiming(std::uint32_t declared)
{
    // Manufacturer, product, period, unity note, pitch fraction, SMPTE format and offset,
    // then the number of loops and the sampler data.
    return bombWav("smpl", littleEndian({0, 0, 0, 60, 0, 0, 0, 0x7fffffff, 0}), declared);
}

juce::MemoryBlock wavWithEmptyLabels(int count)
{
    juce::MemoryOutputStream list;
    list.write("adtl", 4);
    // Each label is its name and a length of 0, so 3 labels make a list body of 4 + 3 * 8 = 28
    // bytes.
    for (int i = 0; i < count; ++i)
        list.write("labl\0\0\0\0", 8);
    return bombWav("LIST", list.getMemoryBlock(), {});
}

juce::MemoryBlock wavWithNestedXml(const char* name, int depth)
{
    // The elements are opened and not closed, so each level costs 3 bytes; a depth of 5 gives a
    // body of 15 bytes and a pad byte.
    return bombWav(name, repeated("<a>", depth), {});
}

juce::MemoryBlock aiffWithClaims(const char* name, int count)
{
    juce::AiffAudioFormat aiff;
    const auto file = writtenBytes(aiff, 2, 8000.0, metadataBombFrames, 16, bombTone);
    // Two 0xFF bytes read as an entry count of 65,535, with no entries behind it. Each chunk takes
    // 8 + 2 = 10 bytes.
    const char claim[] = {'\xff', '\xff'};
    juce::MemoryOutputStream chunks;
    // The chunks are gathered first and inserted together at byte 38: the 12-byte FORM header,
    // then the COMM chunk's 8-byte header and 18-byte body.
    for (int i = 0; i < count; ++i)
        chunks << chunkOf(name, juce::MemoryBlock(claim, 2), true);
    // After the COMM chunk, before the sound data.
    return withChunksAt(file, 12 + 8 + 18, chunks.getMemoryBlock(), true);
}
} // namespace sorvan::cliptest
