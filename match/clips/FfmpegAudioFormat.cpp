#include "match/clips/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace sorvan::match
{
namespace
{
// A decoding is bounded by the work it does, never by the time it takes: a busy machine
// (a host playing a heavy session) stretches the time, and must not refuse what an idle one
// reads. Whatever passes a bound is refused.
// - The bytes the libraries take from the stream: the demuxers read it about once and look
//   at its end for a length, so twice the stream and a few megabytes beside are plenty.
constexpr std::int64_t extraBytes = std::int64_t(4) << 20;
// - The packets read: one for every 32 samples kept (a Vorbis packet of the shortest blocks
//   adds 32; other codecs add far more), and a thousand beside for setups, priming and
//   damage. Packets that decode to nothing, however cheap each is, soon pass it.
constexpr std::int64_t samplesPerPacket = 32;
constexpr std::int64_t extraPackets = 1024;
// - The samples decoded, all channels together, counted before any are dropped: what a
//   minute (and a second) of two channels at the highest rate holds, which is also a minute
//   of eight channels at 192 kHz. Samples decoded only to be dropped, or in channels beyond
//   the two kept, cannot run on for long.
std::int64_t mostChannelSamples(const FfmpegAudioFormat::Limits& limits)
{
    return std::int64_t(2.0 * limits.highestRate * (limits.longestSeconds + 1.0));
}

// The most samples of all channels together that one decoded frame may hold: eight channels
// of the longest packet. The decoders check it before they take a frame's memory.
constexpr std::int64_t largestFrame = std::int64_t(FfmpegAudioFormat::longestPacket) * 8;

// One channel's samples in blocks of a fixed size: growing never copies what is kept, and
// the memory follows the samples kept.
class Samples
{
public:
    std::int64_t size() const { return count; }
    bool empty() const { return count == 0; }

    void append(const float* from, std::size_t n)
    {
        while (n > 0)
        {
            if (blocks.empty() || blocks.back().size() == blockSize)
            {
                blocks.emplace_back();
                blocks.back().reserve(blockSize);
            }
            auto& last = blocks.back();
            const auto take = std::min(n, blockSize - last.size());
            last.insert(last.end(), from, from + take);
            from += take;
            n -= take;
            count += std::int64_t(take);
        }
    }

    /** Keeps the first n samples. */
    void truncate(std::int64_t n)
    {
        if (n >= count)
            return;
        const auto held = std::int64_t(blockSize);
        blocks.resize(std::size_t((n + held - 1) / held));
        if (!blocks.empty())
            blocks.back().resize(std::size_t(n - std::int64_t(blocks.size() - 1) * held));
        count = n;
    }

    /** Copies n samples from `start`, all of them held. */
    void copy(std::int64_t start, float* to, std::size_t n) const
    {
        while (n > 0)
        {
            const auto& block = blocks[std::size_t(start / std::int64_t(blockSize))];
            const auto at = std::size_t(start % std::int64_t(blockSize));
            const auto take = std::min(n, block.size() - at);
            std::memcpy(to, block.data() + at, take * sizeof(float));
            to += take;
            start += std::int64_t(take);
            n -= take;
        }
    }

private:
    static constexpr std::size_t blockSize = std::size_t(1) << 16;
    std::vector<std::vector<float>> blocks;
    std::int64_t count = 0;
};

// The decoded audio: the stream's first two channels (only the first for a mono file).
struct Decoded
{
    double rate = 0.0;
    int channels = 0;
    bool lossy = false;
    Samples left, right;
};

// The libraries' view of the stream: the bytes from `origin` on.
struct Io
{
    juce::InputStream* in = nullptr;
    std::int64_t origin = 0;
    std::int64_t bytesRead = 0;
    std::int64_t mostBytes = 0;
    // A bound was passed: the libraries are told to stop, and the stream is refused.
    bool exhausted = false;
};

int readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* io = static_cast<Io*>(opaque);
    if (io->bytesRead >= io->mostBytes)
    {
        io->exhausted = true;
        return AVERROR_EXIT;
    }
    const int got = io->in->read(buffer, int(std::min<std::int64_t>(size, io->mostBytes - io->bytesRead)));
    if (got <= 0)
        return AVERROR_EOF;
    io->bytesRead += got;
    return got;
}

std::int64_t seekStream(void* opaque, std::int64_t offset, int whence)
{
    const auto& io = *static_cast<Io*>(opaque);
    const std::int64_t total = io.in->getTotalLength() - io.origin;
    if ((whence & AVSEEK_SIZE) != 0)
        return total;
    whence &= ~AVSEEK_FORCE;
    const std::int64_t target = whence == SEEK_SET   ? offset
                                : whence == SEEK_CUR ? io.in->getPosition() - io.origin + offset
                                : whence == SEEK_END ? total + offset
                                                     : -1;
    if (target < 0 || target > total || !io.in->setPosition(io.origin + target))
        return -1;
    return target;
}

int interrupted(void* opaque)
{
    return static_cast<Io*>(opaque)->exhausted ? 1 : 0;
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

bool rateAccepted(double rate, const FfmpegAudioFormat::Limits& limits)
{
    return rate >= limits.lowestRate && rate <= limits.highestRate;
}

// Everything one decoding needs, and the audio it keeps.
class Decoder
{
public:
    using SetupCheck = std::function<bool(const char* decoder, const juce::uint8* setup, int bytes)>;
    using ChannelChoice = std::function<std::array<int, 2>(const AVChannelLayout& layout)>;

    Decoder(FfmpegAudioFormat::Length length, const FfmpegAudioFormat::Limits& l, SetupCheck check,
            ChannelChoice choice)
        : lengthFromContainer(length == FfmpegAudioFormat::Length::fromContainer), limits(l),
          setupFits(std::move(check)), firstTwoChannels(std::move(choice))
    {
    }

    /** Decodes the bytes from `origin` on, where the stream stands. */
    bool run(juce::InputStream& in, std::int64_t origin, const char* demuxer,
             const std::vector<const char*>& decoders)
    {
        io = {&in, origin, 0, 2 * std::max<std::int64_t>(in.getTotalLength() - origin, 0) + extraBytes,
              false};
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
        if (avformat_open_input(&f, nullptr, av_find_input_format(demuxer), nullptr) < 0)
            return false;
        format.reset(f);

        // A demuxer that learns the rate and the channels only from the decoded frames (MPEG
        // audio's) leaves them out of its header, and the libraries' choice of the best stream
        // then passes the stream over: the first audio stream is taken instead.
        stream = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        for (unsigned i = 0; stream < 0 && i < f->nb_streams; ++i)
            if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                stream = int(i);
        if (stream < 0)
            return false;
        const auto& header = *f->streams[stream]->codecpar;
        // Each codec by its own decoder's name: looked up by the codec alone, the libraries
        // could choose a decoder of another library they wrap.
        const AVCodec* codec = nullptr;
        const char* decoder = nullptr;
        for (const char* name : decoders)
        {
            const AVCodec* c = avcodec_find_decoder_by_name(name);
            if (c != nullptr && c->id == header.codec_id)
            {
                codec = c;
                decoder = name;
            }
        }
        if (codec == nullptr)
            return false;
        if (const AVCodecDescriptor* described = avcodec_descriptor_get(codec->id))
            decoded.lossy = (described->props & AV_CODEC_PROP_LOSSY) != 0;
        // The rate the container claims, when it makes one, is refused before anything is
        // sized from it (the decoded frames are checked again); the codec's setup before the
        // decoder sizes its tables from it.
        if (header.sample_rate != 0 && !rateAccepted(header.sample_rate, limits))
            return false;
        if (!setupFits(decoder, header.extradata, header.extradata_size))
            return false;
        for (unsigned i = 0; i < f->nb_streams; ++i)
            f->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

        codecContext.reset(avcodec_alloc_context3(codec));
        if (codecContext == nullptr || avcodec_parameters_to_context(codecContext.get(), &header) < 0)
            return false;
        codecContext->max_samples = largestFrame;
        if (lengthFromContainer)
            codecContext->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        if (avcodec_open2(codecContext.get(), codec, nullptr) < 0)
            return false;

        std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
        if (packet == nullptr || frame == nullptr)
            return false;
        for (std::int64_t packets = 1; !full(); ++packets)
        {
            if (packets > extraPackets + decoded.left.size() / samplesPerPacket)
                io.exhausted = true;
            if (io.exhausted)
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
        if (refused || io.exhausted || decoded.rate <= 0.0)
            return false;
        // The container's count only ever shortens what was decoded: it sizes nothing.
        const auto* track = f->streams[stream];
        if (lengthFromContainer && track->duration > 0)
        {
            const auto samples = av_rescale_q(track->duration, track->time_base, {1, int(decoded.rate)});
            if (samples > 0)
            {
                decoded.left.truncate(samples);
                decoded.right.truncate(samples);
            }
        }
        return !decoded.left.empty();
    }

    Decoded decoded;

private:
    bool full() const { return stopped || (limit > 0 && decoded.left.size() >= limit); }

    // The frames of the packet sent last; one packet that yields more than the longest
    // packet refuses the stream.
    void receive(AVFrame& frame)
    {
        std::int64_t yielded = 0;
        while (!full() && avcodec_receive_frame(codecContext.get(), &frame) >= 0)
        {
            yielded += frame.nb_samples;
            channelSamples += std::int64_t(frame.nb_samples) * frame.ch_layout.nb_channels;
            if (yielded > FfmpegAudioFormat::longestPacket)
                refused = stopped = true;
            else if (channelSamples > mostChannelSamples(limits))
                io.exhausted = stopped = true;
            else
                keep(frame);
            av_frame_unref(&frame);
        }
    }

    // The stream's first two channels of the frame as floats. The first frame sets the rate,
    // the channel count, the conversion and which channels are kept; a frame that changes
    // them ends the decoding.
    void keep(AVFrame& frame)
    {
        const int channels = frame.ch_layout.nb_channels;
        if (resampler == nullptr)
        {
            if (!rateAccepted(frame.sample_rate, limits) || channels < 1)
            {
                refused = stopped = true;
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
            limit = std::int64_t(limits.longestSeconds * frame.sample_rate) + 1;
            const auto chosen = firstTwoChannels(frame.ch_layout);
            for (int c = 0; c < 2; ++c)
                kept[std::size_t(c)] = chosen[std::size_t(c)] >= 0 && chosen[std::size_t(c)] < channels
                                           ? chosen[std::size_t(c)]
                                           : std::min(c, channels - 1);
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
        // Where the decoder leaves the trimming to its caller: the samples the start skips
        // are dropped, and those the end discards are left for the container's length to cut.
        std::size_t skip = 0;
        if (const auto* trim = av_frame_get_side_data(&frame, AV_FRAME_DATA_SKIP_SAMPLES);
            trim != nullptr && trim->size >= 4)
            skip = std::min<std::size_t>(std::size_t(made), AV_RL32(trim->data));
        const auto room = std::size_t(limit - decoded.left.size());
        const auto count = std::min(std::size_t(made) - skip, room);
        decoded.left.append(planes[std::size_t(kept[0])].data() + skip, count);
        if (channels > 1)
            decoded.right.append(planes[std::size_t(kept[1])].data() + skip, count);
    }

    bool lengthFromContainer;
    FfmpegAudioFormat::Limits limits;
    SetupCheck setupFits;
    ChannelChoice firstTwoChannels;
    Io io{};
    std::unique_ptr<AVIOContext, IoCloser> ioContext;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codecContext;
    std::unique_ptr<SwrContext, ResamplerCloser> resampler;
    std::vector<std::vector<float>> planes;
    int stream = -1;
    int sampleFormat = -1;
    std::array<int, 2> kept{0, 1};
    std::int64_t limit = 0;
    std::int64_t channelSamples = 0;
    bool stopped = false;
    bool refused = false;
};

class DecodedReader : public juce::AudioFormatReader
{
public:
    DecodedReader(juce::InputStream* in, const juce::String& formatName, Decoded d)
        : juce::AudioFormatReader(in, formatName), audio(std::move(d))
    {
        sampleRate = audio.rate;
        numChannels = unsigned(audio.channels);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = audio.left.size();
        if (audio.lossy)
            metadataValues.set(FfmpegAudioFormat::lossyKey, "1");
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
                source.copy(startSampleInFile, out, std::size_t(numSamples));
        }
        return true;
    }

private:
    Decoded audio;
};
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat(const juce::String& formatName, const juce::String& extension,
                                     const char* demuxerName, std::vector<const char*> decoderNames,
                                     Length lengthSource, Limits l)
    : juce::AudioFormat(formatName, extension), demuxer(demuxerName), decoders(std::move(decoderNames)),
      length(lengthSource), limits(l)
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

std::array<int, 2> FfmpegAudioFormat::firstTwoChannels(const AVChannelLayout&) const
{
    return {0, 1};
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor(juce::InputStream* stream,
                                                            bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> owned(stream);
    const auto fail = [&]() -> juce::AudioFormatReader* {
        if (!deleteStreamIfOpeningFails)
            owned.release();
        return nullptr;
    };
    if (stream == nullptr)
        return fail();
    const auto start = audioStart(*stream);
    if (!start || !stream->setPosition(*start))
        return fail();

    // The library's notes on damaged files would go to the host's error output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    Decoder decoder(
        length, limits,
        [this](const char* decoderName, const juce::uint8* setup, int bytes) {
            return setupFits(decoderName, setup, bytes);
        },
        [this](const AVChannelLayout& layout) { return firstTwoChannels(layout); });
    if (!decoder.run(*stream, *start, demuxer, decoders))
        return fail();
    return new DecodedReader(owned.release(), getFormatName(), std::move(decoder.decoded));
}
} // namespace sorvan::match
