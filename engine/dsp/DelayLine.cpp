/*
 * Holds delayed samples in power-of-two rings, so that masking an index wraps it, negative ones
 * included. allocate comes first, since it sizes the ring and sets the pointers into storage;
 * samples are then stored at writePos and readers count back from it. A LineBank can also borrow
 * another bank's rows: seedFrom starts the loan, rowFor and runEach choose between own and
 * borrowed samples, and advance ends it once the whole ring has been rewritten.
 */
#include "engine/dsp/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sorvan::engine
{
int ringSizeFor(int len)
{
    // The four extra samples cover runEach's six-point stencil, whose oldest point lies len + 3
    // behind at a delay of len. A len of 1020 gives 1024, 1021 gives 2048.
    const std::int64_t wanted = std::int64_t(std::max(len, 0)) + 4;
    std::int64_t n = 1;
    while (n < wanted)
        n *= 2;
    return int(n);
}

namespace
{
constexpr std::size_t pageBytes = 4096;
constexpr int placementFloats = 1024;

float* placeAt(float* start, std::size_t offsetBytes)
{
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // Less than a page, so under 1024 floats, which placementFloats leaves room for. An address 16
    // bytes into its page with an offset of 64 skips 48 bytes, or 12 floats.
    const std::size_t skip = (offsetBytes + pageBytes - address % pageBytes) % pageBytes;
    return start + skip / sizeof(float);
}
} // namespace

void DelayLine::allocate(int len, int slot)
{
    const int n = ringSizeFor(len);
    storage.assign(std::size_t(n) + placementFloats, 0.0f);
    data = placeAt(storage.data(), std::size_t(64 * (slot & 63)));
    mask = n - 1;
    writePos = 0;
}

void DelayLine::clear()
{
    if (data != nullptr)
        std::memset(data, 0, sizeof(float) * std::size_t(mask + 1));
    writePos = 0;
}

void DelayLine::copyFrom(const DelayLine& other)
{
    if (data != nullptr && other.data != nullptr)
        std::memcpy(data, other.data, sizeof(float) * std::size_t(std::min(other.mask, mask) + 1));
    writePos = other.writePos;
}

float DelayLine::readLinear(float delay) const
{
    const float p = float(writePos) - delay;
    // p can be negative, where a plain cast would round the wrong way: writePos 2 and delay 3.25
    // give p = -1.25, i = -2 and f = 0.75, and the mask wraps i to the ring's end.
    const float fl = std::floor(p);
    const int i = int(fl);
    const float f = p - fl;
    const float a = data[i & mask];
    const float b = data[(i + 1) & mask];
    return a + (b - a) * f;
}

void appendTo(DelayLine& line, const float* x, int n)
{
    const int p = line.writePos;
    if (p + n - 1 <= line.mask)
        std::copy(x, x + n, line.data + p);
    else
        for (int i = 0; i < n; ++i)
            line.data[(p + i) & line.mask] = x[i];
    line.writePos = (p + n) & line.mask;
    // The next chunk writes up to 32 samples on from here, into cache lines last touched a
    // whole ring ago: fetch them for writing now, so those stores do not wait (a hint only).
    const int next = line.writePos;
    for (int k = 0; k < 32; k += 16)
        __builtin_prefetch(line.data + ((next + k) & line.mask), 1, 2);
    __builtin_prefetch(line.data + ((next + 31) & line.mask), 1, 2);
}

void LineBank::allocate(int len, int& slot)
{
    const int n = ringSizeFor(len);
    const std::size_t region = std::size_t(n) + placementFloats;
    storage.assign(16 * region + placementFloats, 0.0f);
    float* base = placeAt(storage.data(), 0);
    // A slot is 16 floats, or 64 bytes. The remainder stays below 1024, so each ring ends inside
    // its own region.
    for (int k = 0; k < 16; ++k)
        line[k] = base + std::size_t(k) * region + std::size_t((16 * (slot + k)) % 1024);
    slot += 16;
    mask = n - 1;
    writePos = 0;
}

void LineBank::clear()
{
    for (float* ring : line)
        if (ring != nullptr)
            std::memset(ring, 0, sizeof(float) * std::size_t(mask + 1));
    rewind();
}

void LineBank::rewind()
{
    writePos = 0;
    history = nullptr;
}

void LineBank::seedFrom(const LineBank& other)
{
    // A bank of another size, or one itself still seeded, has no rows to lend as they are.
    if (other.mask != mask || other.history != nullptr)
    {
        copyFrom(other);
        return;
    }
    writePos = other.writePos;
    history = &other;
    historyStart = writePos;
    historyLeft = mask + 1;
}

const float* LineBank::seededRowFor(int lineIndex, int from, int to) const
{
    const int written = mask + 1 - historyLeft;
    // Distance from the seed position orders the ring by time. With a ring of 1024, a seed at 1000
    // and 100 samples written since, position 50 becomes 74 and is this bank's own, while 900
    // becomes 924 and is read from history.
    const int first = (from - historyStart) & mask;
    const int last = (to - historyStart) & mask;
    if (first > last)
        return nullptr; // the span holds the seed's write position
    if (last < written)
        return line[lineIndex];
    return first >= written ? history->line[lineIndex] : nullptr;
}

void LineBank::advance(int n)
{
    writePos = (writePos + n) & mask;
    if (history != nullptr)
    {
        // Positions counted here are read from this bank from now on, so their samples must
        // already be stored.
        historyLeft -= n;
        if (historyLeft <= 0)
            history = nullptr;
    }
}

void LineBank::copyFrom(const LineBank& other)
{
    history = nullptr;
    const std::size_t count = std::size_t(std::min(other.mask, mask) + 1);
    for (int k = 0; k < 16; ++k)
        if (line[k] != nullptr && other.line[k] != nullptr)
            std::memcpy(line[k], other.line[k], sizeof(float) * count);
    writePos = other.writePos;
}

void LineBank::runEach(int lineIndex, int offset, const int* delays, int n, float* out) const
{
    const float* x = line[lineIndex];
    if (history != nullptr)
    {
        // Positions written since the seed come from this bank, older ones from history.
        const float* old = history->line[lineIndex];
        const int written = mask + 1 - historyLeft;
        for (int i = 0; i < n; ++i)
        {
            const int q = writePos + offset + i - delays[i];
            for (int j = 0; j < 6; ++j)
            {
                const int index = (q + 2 - j) & mask;
                out[j * n + i] = ((index - historyStart) & mask) < written ? x[index] : old[index];
            }
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const int q = writePos + offset + i - delays[i];
        const int j0 = (q + 2) & mask;
        // From 5 up, the points j0 - 5 to j0 lie in one piece. Below that they wrap: in a ring of
        // 1024, q = 1023 gives j0 = 1 and the points 1, 0, 1023 down to 1020.
        if (j0 > 4)
        {
            for (int j = 0; j < 6; ++j)
                out[j * n + i] = x[j0 - j];
        }
        else
        {
            for (int j = 0; j < 6; ++j)
                out[j * n + i] = x[(q + 2 - j) & mask];
        }
    }
}
} // namespace sorvan::engine
