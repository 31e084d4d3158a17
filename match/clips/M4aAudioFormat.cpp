#include "match/clips/M4aAudioFormat.h"

#include "match/clips/BigEndianFields.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvan::match
{
namespace
{
using Clock = std::chrono::steady_clock;

// A decoding that takes longer than this is given up: no honest minute of audio needs it.
constexpr auto longestWork = std::chrono::seconds(5);

// Whether the boxes between `from` and `to` declare no more packets than allowed, counting
// every sample-size table and fragment run. A box cut short by the file's end is read as far
// as it goes.
bool packetsWithinLimit(juce::InputStream& in, std::int64_t from, std::int64_t to, int depth,
                        std::int64_t& packets, std::int64_t& boxes)
{
    static const std::uint32_t containers[] = {fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"),
                                               fourCC("stbl"), fourCC("moof"), fourCC("traf")};
    for (std::int64_t pos = from; pos + 8 <= to;)
    {
        if (++boxes > 1000000 || depth > 16 || !in.setPosition(pos))
            return false;
        std::uint64_t size = 0, type = 0;
        if (!readBigEndian(in, size, 4) || !readBigEndian(in, type, 4))
            return true;
        std::int64_t header = 8;
        if (size == 1)
        {
            if (!readBigEndian(in, size, 8))
                return true;
            header = 16;
        }
        else if (size == 0)
            size = std::uint64_t(to - pos);
        const auto length = std::int64_t(std::min<std::uint64_t>(size, std::uint64_t(to - pos)));
        if (length < header)
            return true;

        std::uint64_t count = 0, skipped = 0;
        if (std::find(std::begin(containers), std::end(containers), type) != std::end(containers))
        {
            if (!packetsWithinLimit(in, pos + header, pos + length, depth + 1, packets, boxes))
                return false;
        }
        else if (type == fourCC("stsz") || type == fourCC("stz2") || type == fourCC("trun"))
        {
            // Version and flags, then (but for a run) a sample size or a field width, then the count.
            if (readBigEndian(in, skipped, 4) && (type == fourCC("trun") || readBigEndian(in, skipped, 4)) &&
                readBigEndian(in, count, 4))
                packets += std::int64_t(count);
        }
        if (packets > M4aAudioFormat::mostPackets)
            return false;
        pos += length;
    }
    return true;
}

// The decoded audio: channels 0 and 1 (only 0 for a mono file).
struct Decoded
{
    double rate = 0.0;
    int channels = 0;
    std::vector<float> left, right;
};

struct Io
{
    juce::InputStream* in;
    Clock::time_point deadline;
};

int readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* io = static_cast<Io*>(opaque);
    const int got = io->in->read(buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

std::int64_t seekStream(void* opaque, std::int64_t offset, int whence)
{
    auto* in = static_cast<Io*>(opaque)->in;
    const std::int64_t total = in->getTotalLength();
    if ((whence & AVSEEK_SIZE) != 0)
        return total;
    whence &= ~AVSEEK_FORCE;
    const std::int64_t target = whence == SEEK_SET   ? offset
                                : whence == SEEK_CUR ? in->getPosition() + offset
                                : whence == SEEK_END ? total + offset
                                                     : -1;
    if (target < 0 || target > total || !in->setPosition(target))
        return -1;
    return target;
}

int interrupted(void* opaque)
{
    return Clock::now() > static_cast<Io*>(opaque)->deadline ? 1 : 0;
}

struct FormatCloser
{
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoCloser
{
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecCloser
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerCloser
{
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Everything one decoding needs, and the audio it keeps.
class Decoder
{
public:
    explicit Decoder(double seconds) : longestSeconds(seconds) {}

    bool run(juce::InputStream& in)
    {
        io = {&in, Clock::now() + longestWork};
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(65536));
        if (buffer == nullptr)
            return false;
        ioContext.reset(avio_alloc_context(buffer, 65536, 0, &io, readPacket, nullptr, seekStream));
        if (ioContext == nullptr)
        {
            av_free(buffer);
            return false;
        }
        AVFormatContext* f = avformat_alloc_context();
        if (f == nullptr)
            return false;
        f->pb = ioContext.get();
        f->flags |= AVFMT_FLAG_CUSTOM_IO;
        f->interrupt_callback = {interrupted, &io};
        // Opening frees the context on failure.
        if (avformat_open_input(&f, nullptr, av_find_input_format("mov"), nullptr) < 0)
            return false;
        format.reset(f);

        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream < 0 || codec == nullptr || (codec->id != AV_CODEC_ID_AAC && codec->id != AV_CODEC_ID_ALAC))
            return false;
        for (unsigned i = 0; i < f->nb_streams; ++i)
            f->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

        codecContext.reset(avcodec_alloc_context3(codec));
        if (codecContext == nullptr ||
            avcodec_parameters_to_context(codecContext.get(), f->streams[stream]->codecpar) < 0 ||
            avcodec_open2(codecContext.get(), codec, nullptr) < 0)
            return false;

        std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
        if (packet == nullptr || frame == nullptr)
            return false;
        while (!full())
        {
            if (interrupted(&io) != 0)
                return false;
            const int read = av_read_frame(f, packet.get());
            if (read < 0)
            {
                // The end, or what a damaged file leaves: what decoded so far is kept.
                avcodec_send_packet(codecContext.get(), nullptr);
                receive(*frame);
                break;
            }
            // A packet the decoder refuses is skipped, as players do.
            if (packet->stream_index == stream && avcodec_send_packet(codecContext.get(), packet.get()) >= 0)
                receive(*frame);
            av_packet_unref(packet.get());
            if (stopped)
                break;
        }
        return decoded.rate > 0.0 && !decoded.left.empty();
    }

    Decoded decoded;

private:
    bool full() const { return stopped || (limit > 0 && std::int64_t(decoded.left.size()) >= limit); }

    void receive(AVFrame& frame)
    {
        while (!full() && avcodec_receive_frame(codecContext.get(), &frame) >= 0)
        {
            keep(frame);
            av_frame_unref(&frame);
        }
    }

    // The frame's first two channels as floats. The first frame sets the rate, the channel
    // count and the conversion; a frame that changes them ends the decoding.
    void keep(AVFrame& frame)
    {
        const int channels = frame.ch_layout.nb_channels;
        if (resampler == nullptr)
        {
            if (frame.sample_rate <= 0 || channels < 1)
            {
                stopped = true;
                return;
            }
            SwrContext* s = nullptr;
            if (swr_alloc_set_opts2(&s, &frame.ch_layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate,
                                    &frame.ch_layout, AVSampleFormat(frame.format), frame.sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(s) < 0)
            {
                swr_free(&s);
                stopped = true;
                return;
            }
            resampler.reset(s);
            decoded.rate = frame.sample_rate;
            decoded.channels = channels;
            sampleFormat = frame.format;
            limit = std::int64_t(longestSeconds * frame.sample_rate) + 1;
        }
        else if (frame.sample_rate != int(decoded.rate) || channels != decoded.channels ||
                 frame.format != sampleFormat)
        {
            stopped = true;
            return;
        }

        planes.resize(std::size_t(channels));
        std::vector<std::uint8_t*> out(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c)
        {
            planes[std::size_t(c)].resize(std::size_t(frame.nb_samples));
            out[std::size_t(c)] = reinterpret_cast<std::uint8_t*>(planes[std::size_t(c)].data());
        }
        const int made = swr_convert(resampler.get(), out.data(), frame.nb_samples,
                                     const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
        if (made <= 0)
            return;
        const auto room = std::size_t(limit - std::int64_t(decoded.left.size()));
        const auto count = std::min(std::size_t(made), room);
        decoded.left.insert(decoded.left.end(), planes[0].begin(), planes[0].begin() + std::ptrdiff_t(count));
        if (channels > 1)
            decoded.right.insert(decoded.right.end(), planes[1].begin(),
                                 planes[1].begin() + std::ptrdiff_t(count));
    }

    double longestSeconds;
    Io io{};
    std::unique_ptr<AVIOContext, IoCloser> ioContext;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codecContext;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler;
    std::vector<std::vector<float>> planes;
    int stream = -1;
    int sampleFormat = -1;
    std::int64_t limit = 0;
    bool stopped = false;
};

class M4aReader : public juce::AudioFormatReader
{
public:
    M4aReader(juce::InputStream* in, Decoded d) : juce::AudioFormatReader(in, "M4A file"), audio(std::move(d))
    {
        sampleRate = audio.rate;
        numChannels = unsigned(audio.channels);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = juce::int64(audio.left.size());
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer,
                                          startSampleInFile, numSamples, lengthInSamples);
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr || numSamples <= 0)
                continue;
            auto* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
            const auto& source = c == 0 ? audio.left : audio.right;
            if (c > 1 || source.empty())
                std::fill(out, out + numSamples, 0.0f);
            else
                std::memcpy(out, source.data() + startSampleInFile, std::size_t(numSamples) * sizeof(float));
        }
        return true;
    }

private:
    Decoded audio;
};

// An MPEG-4 file names its brand in an "ftyp" box at its very start.
bool startsLikeMp4(juce::InputStream& in)
{
    char head[8];
    return in.read(head, 8) == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}
} // namespace

M4aAudioFormat::M4aAudioFormat(double seconds)
    : juce::AudioFormat("M4A file", ".m4a"), longestSeconds(seconds)
{
}

M4aAudioFormat::~M4aAudioFormat() = default;

juce::AudioFormatReader* M4aAudioFormat::createReaderFor(juce::InputStream* stream,
                                                         bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> owned(stream);
    const auto fail = [&]() -> juce::AudioFormatReader* {
        if (!deleteStreamIfOpeningFails)
            owned.release();
        return nullptr;
    };
    if (stream == nullptr || !startsLikeMp4(*stream))
        return fail();
    std::int64_t packets = 0, boxes = 0;
    if (!packetsWithinLimit(*stream, 0, stream->getTotalLength(), 0, packets, boxes) ||
        !stream->setPosition(0))
        return fail();

    // The library's notes on damaged files would go to the host's error output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    Decoder decoder(longestSeconds);
    if (!decoder.run(*stream))
        return fail();
    return new M4aReader(owned.release(), std::move(decoder.decoded));
}
} // namespace sorvan::match
