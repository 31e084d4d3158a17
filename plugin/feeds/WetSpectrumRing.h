#pragma once

#include "plugin/feeds/SampleRing.h"

/** The wet mid signal, (wetL + wetR) / 2 times the duck gain, for the spectrum under the
    EQ curve: 4096 samples. */
struct WetSpectrumRing : sorvan::SampleRing<4096>
{
};
