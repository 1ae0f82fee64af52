/*
 * Returns an empty signal when no channels are installed; otherwise it allocates the output and
 * filters into it.
 */
#include "IirFilter64.h"

namespace zarn::audio
{
Signal64 IirFilter64::process (const Signal64& input)
{
    if (channels < 1)
        return {};

    Signal64 output (channels, input.getNumSamples());
    process (input, output);
    return output;
}
} // namespace zarn::audio
