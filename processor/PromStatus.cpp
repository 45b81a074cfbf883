/*
 * Rebuilds the one-line promStatus text from the PROM set. When all three images are present, it
 * shows each image's hash and flags a U15 timing program that lacks the expected sequence.
 * Otherwise it lists the missing slots by display name.
 */
#include "TarnwickProcessor.h"

#include "PromSlots.h"
#include "TimingProgram.h"

void TarnwickProcessor::updatePromStatus()
{
    // Built aside and assigned at the end, so a failed decode leaves the old text.
    juce::String text;

    if (proms.allLoaded())
    {
        TimingProgram program;
        program.decode (proms.u15.data());

        const auto hashText = [this] (int slot) {
            const auto hash = hashImage (twk::promImage (proms, slot), twk::promSizes[slot]);
            // The hash is printed as 8 zero-padded hex digits, e.g. 0x00ab12cd as 00ab12cd, so the
            // text keeps a fixed width.
            return juce::String::toHexString (static_cast<juce::uint32> (hash)).paddedLeft ('0', 8);
        };

        text << "PROMs loaded"
             << "  U15 " << hashText (0)
             << "  U35 " << hashText (1)
             << "  ADS-1 " << hashText (2);

        if (! program.hasExpectedSequence())
            text << "  (U15: unexpected sequence)";
    }
    else
    {
        juce::StringArray missing;

        for (int slot = 0; slot < twk::numPromSlots; ++slot)
            if (! twk::promLoaded (proms, slot))
                missing.add (twk::promDisplayNames[slot]);

        text << "missing PROM: " << missing.joinIntoString (", ") << "  (direct path only)";
    }

    promStatus = text;
}
