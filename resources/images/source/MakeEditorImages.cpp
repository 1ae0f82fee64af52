// Generates the editor's raster pictures: the seamless brushed-steel tile
// (steel.jpg) and the maker's logo (zarnDigitalLogo.png). Deterministic: the
// same program always writes the same pictures.
//
//   make_editor_images <output folder>
//
// Built on request only (target make_editor_images); the pictures are kept in
// the repository beside the hand-written SVG drawings.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int tileSize = 350;

/** Circular box blur: keeps a row or column seamless. */
std::vector<float> circularBlur (const std::vector<float>& in, int radius)
{
    const auto n = (int) in.size();
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int k = -radius; k <= radius; ++k)
            sum += in[(size_t) ((i + k + n) % n)];
        out[(size_t) i] = sum / (float) (2 * radius + 1);
    }
    return out;
}

std::vector<float> noise (juce::Random& random, int n)
{
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

float normalise (std::vector<float>& v)
{
    float peak = 1.0e-6f;
    for (auto x : v)
        peak = juce::jmax (peak, std::abs (x));
    for (auto& x : v)
        x /= peak;
    return peak;
}

/** Brushed metal: long horizontal streaks (noise blurred along each row, with
    wrap-around so the tile repeats without a seam), rows of slightly different
    brightness, a fine grain, and a faint cool tint. */
juce::Image makeSteel()
{
    juce::Random random (0x5731);
    juce::Image image (juce::Image::RGB, tileSize, tileSize, false);

    auto rowLevel = circularBlur (noise (random, tileSize), 1);
    normalise (rowLevel);

    for (int y = 0; y < tileSize; ++y)
    {
        auto longStreaks = circularBlur (noise (random, tileSize), 60);
        normalise (longStreaks);
        auto shortStreaks = circularBlur (noise (random, tileSize), 8);
        normalise (shortStreaks);

        for (int x = 0; x < tileSize; ++x)
        {
            const auto grain = random.nextFloat() * 2.0f - 1.0f;
            const auto v = 181.0f + 7.0f * rowLevel[(size_t) y] + 6.0f * longStreaks[(size_t) x]
                           + 4.0f * shortStreaks[(size_t) x] + 2.5f * grain;
            const auto level = [] (float c) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (c)); };
            image.setPixelAt (x, y, juce::Colour (level (v - 3.0f), level (v - 1.0f), level (v + 3.0f)));
        }
    }

    return image;
}

/** The maker's mark: a slate tile with an amber "Z" stroke beside the name. */
juce::Image makeLogo()
{
    constexpr float scale = 2.0f; // drawn at twice the header's 83 x 42 pixels
    juce::Image image (juce::Image::ARGB, (int) (83 * scale), (int) (42 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    const juce::Colour slate (0xff2b2f38);
    const juce::Colour amber (0xffeeac18);

    // Mark: rounded square with a bold Z made of three bars.
    const juce::Rectangle<float> mark (2.0f, 7.0f, 28.0f, 28.0f);
    g.setColour (slate);
    g.fillRoundedRectangle (mark, 5.0f);

    juce::Path z;
    z.startNewSubPath (9.0f, 13.0f);
    z.lineTo (23.0f, 13.0f);
    z.lineTo (9.0f, 29.0f);
    z.lineTo (23.0f, 29.0f);
    g.setColour (amber);
    g.strokePath (z, juce::PathStrokeType (3.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));

    // Name in two lines.
    g.setColour (slate);
    g.setFont (juce::Font ("DejaVu Sans", 17.0f, juce::Font::bold));
    g.drawText ("ZARN", juce::Rectangle<float> (34.0f, 6.0f, 48.0f, 18.0f), juce::Justification::centredLeft, false);
    g.setFont (juce::Font ("DejaVu Sans", 9.5f, juce::Font::plain).withExtraKerningFactor (0.08f));
    g.drawText ("DIGITAL", juce::Rectangle<float> (34.5f, 23.0f, 48.0f, 12.0f), juce::Justification::centredLeft, false);

    return image;
}

bool write (juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && format.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework; // fonts
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.8f);
    juce::PNGImageFormat png;

    const auto ok = write (jpeg, makeSteel(), folder.getChildFile ("steel.jpg"))
                    && write (png, makeLogo(), folder.getChildFile ("zarnDigitalLogo.png"));

    if (! ok)
        std::fprintf (stderr, "could not write the pictures into %s\n", folder.getFullPathName().toRawUTF8());

    return ok ? 0 : 1;
}
