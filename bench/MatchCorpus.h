#pragma once

// The match bench's corpus: bounces drawn at random from one seed over every bench reverb at
// several settings and every way an export ends (clean, floors, noisy sources, dithered
// exports, fades, cuts), each with the truth the generator knows; the pair check's verdict
// on each and, for those it accepts, the search's T30 errors over several seeds. And the same
// figures for a folder of bounces judged wrongly before.

namespace sorvan::bench
{
/** `sorvan_match_floors corpus ...`: argv[0] is "corpus". Returns the process's exit code. */
int corpusMain(int argc, char** argv);

/** `sorvan_match_floors named DIR ...`: argv[0] is "named". */
int namedMain(int argc, char** argv);
} // namespace sorvan::bench
