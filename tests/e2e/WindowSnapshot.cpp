// Saves a top-level X window as a PNG and reports what the application's status line
// shows, for the end-to-end script. Usage: window_snapshot <window-id> <out.png>
//
// Prints key=value lines:
//   size=W H                  the window's size in pixels
//   panel=X Y W H             the front panel's area in the window (found by its background
//                             colour), or "panel=none" when the window shows no panel
//   status=amber|copper|none  the colour of the status line's text: amber when all three
//                             PROM images are loaded, brightened copper when one is missing
//   statusPixels=A C          the text pixels counted for each of the two colours

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
struct Rgb
{
    int r = 0, g = 0, b = 0;
};

struct Image
{
    int width = 0, height = 0;
    std::vector<Rgb> pixels;

    const Rgb& at (int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
};

// The panel's palette: background, the status line with all PROMs (amber) and without
// (copper brightened by 0.2, which the framework works out as 255 - (255 - c) / 1.2).
constexpr Rgb panelColour { 0x1e, 0x30, 0x38 };
constexpr Rgb amberColour { 0xd6, 0x7c, 0x30 };
constexpr Rgb brightCopperColour { 209, 140, 92 };

// The panel's design space and its status line's box in it.
constexpr double designWidth = 1180.0, designHeight = 660.0;
constexpr double statusX = 300.0, statusY = 12.0, statusW = 690.0, statusH = 30.0;

int shiftOf (unsigned long mask)
{
    int shift = 0;

    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

int channel (unsigned long pixel, unsigned long mask)
{
    const auto bits = (pixel & mask) >> shiftOf (mask);
    const auto max = mask >> shiftOf (mask);
    return max == 0 ? 0 : (int) (bits * 255 / max);
}

bool grab (Display* display, Window window, Image& image)
{
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;

    // Read from the root window, whose visual is plain TrueColor, at the window's place on it:
    // the window itself may have a visual with an alpha channel.
    const auto root = DefaultRootWindow (display);
    int x = 0, y = 0;
    Window child {};
    XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child);

    XWindowAttributes rootAttributes {};
    XGetWindowAttributes (display, root, &rootAttributes);

    // Clip to the screen; an off-screen part would make XGetImage fail.
    const auto left = std::max (0, x), top = std::max (0, y);
    const auto right = std::min (rootAttributes.width, x + attributes.width);
    const auto bottom = std::min (rootAttributes.height, y + attributes.height);

    if (right <= left || bottom <= top)
        return false;

    auto* ximage = XGetImage (display, root, left, top, (unsigned) (right - left), (unsigned) (bottom - top),
                              AllPlanes, ZPixmap);

    if (ximage == nullptr)
        return false;

    image.width = right - left;
    image.height = bottom - top;
    image.pixels.resize ((size_t) image.width * (size_t) image.height);

    for (int py = 0; py < image.height; ++py)
    {
        for (int px = 0; px < image.width; ++px)
        {
            const auto pixel = XGetPixel (ximage, px, py);
            image.pixels[(size_t) py * (size_t) image.width + (size_t) px] =
                { channel (pixel, ximage->red_mask), channel (pixel, ximage->green_mask), channel (pixel, ximage->blue_mask) };
        }
    }

    XDestroyImage (ximage);
    return true;
}

bool writePng (const Image& image, const char* path)
{
    auto* file = std::fopen (path, "wb");

    if (file == nullptr)
        return false;

    // Allocated before setjmp: a longjmp out of libpng must skip no destructor.
    std::vector<png_byte> row ((size_t) image.width * 3);
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png == nullptr ? nullptr : png_create_info_struct (png);

    if (info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (file);
        return false;
    }

    png_init_io (png, file);
    png_set_IHDR (png, info, (png_uint_32) image.width, (png_uint_32) image.height, 8, PNG_COLOR_TYPE_RGB,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);

    for (int y = 0; y < image.height; ++y)
    {
        for (int x = 0; x < image.width; ++x)
        {
            const auto& p = image.at (x, y);
            row[(size_t) x * 3] = (png_byte) p.r;
            row[(size_t) x * 3 + 1] = (png_byte) p.g;
            row[(size_t) x * 3 + 2] = (png_byte) p.b;
        }

        png_write_row (png, row.data());
    }

    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return std::fclose (file) == 0;
}

bool near (const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs (a.r - b.r) <= tolerance && std::abs (a.g - b.g) <= tolerance && std::abs (a.b - b.b) <= tolerance;
}

struct Area
{
    int x = 0, y = 0, w = 0, h = 0;
};

// The panel is the editor at the bottom of the window, filled with its background colour
// (the scan-line noise moves it by a few steps at most). A row belongs to it when that
// colour covers a third of the width; the lowest such row is the panel's bottom, the
// widest of the rows near it gives its width, and the design's proportions its height.
bool findPanel (const Image& image, Area& panel)
{
    std::vector<int> first ((size_t) image.height, -1), last ((size_t) image.height, -1);
    int bottom = -1;

    for (int y = 0; y < image.height; ++y)
    {
        int count = 0;

        for (int x = 0; x < image.width; ++x)
        {
            if (near (image.at (x, y), panelColour, 9))
            {
                ++count;

                if (first[(size_t) y] < 0)
                    first[(size_t) y] = x;

                last[(size_t) y] = x;
            }
        }

        if (count * 3 >= image.width)
            bottom = y;
        else
            first[(size_t) y] = last[(size_t) y] = -1;
    }

    if (bottom < 0)
        return false;

    int left = image.width, right = -1;

    for (int y = std::max (0, bottom - 100); y <= bottom; ++y)
    {
        if (first[(size_t) y] >= 0)
        {
            left = std::min (left, first[(size_t) y]);
            right = std::max (right, last[(size_t) y]);
        }
    }

    panel.x = left;
    panel.w = right - left + 1;
    panel.h = (int) std::lround (panel.w * designHeight / designWidth);
    panel.y = bottom - panel.h + 1;

    // The header band at the panel's top is plain background.
    return panel.w >= 300 && panel.y >= 0 && first[(size_t) panel.y] >= 0;
}

// Counts the status line's text pixels of each colour. Text edges are blends of the text
// colour over the background, so a pixel counts when it lies, at more than 60 % coverage,
// on the line from the background to one of the two colours and clearly nearer that one.
void countStatusPixels (const Image& image, const Area& panel, int& amber, int& copper)
{
    amber = copper = 0;
    const auto scale = panel.w / designWidth;
    const auto x0 = panel.x + (int) std::floor (statusX * scale);
    const auto y0 = panel.y + (int) std::floor (statusY * scale);
    const auto x1 = std::min (image.width, panel.x + (int) std::ceil ((statusX + statusW) * scale));
    const auto y1 = std::min (image.height, panel.y + (int) std::ceil ((statusY + statusH) * scale));

    auto distanceToBlend = [] (const Rgb& p, const Rgb& colour, double& coverage)
    {
        // Coverage from the red channel, where both colours stand far from the background.
        coverage = (double) (p.r - panelColour.r) / (double) (colour.r - panelColour.r);
        const auto blend = [&] (int bg, int c) { return bg + coverage * (c - bg); };
        return std::abs (p.g - blend (panelColour.g, colour.g)) + std::abs (p.b - blend (panelColour.b, colour.b));
    };

    for (int y = std::max (0, y0); y < y1; ++y)
    {
        for (int x = std::max (0, x0); x < x1; ++x)
        {
            const auto& p = image.at (x, y);
            double amberCoverage = 0.0, copperCoverage = 0.0;
            const auto toAmber = distanceToBlend (p, amberColour, amberCoverage);
            const auto toCopper = distanceToBlend (p, brightCopperColour, copperCoverage);

            if (amberCoverage > 0.6 && amberCoverage < 1.1 && toAmber < 12.0 && toAmber * 2.0 < toCopper)
                ++amber;
            else if (copperCoverage > 0.6 && copperCoverage < 1.1 && toCopper < 12.0 && toCopper * 2.0 < toAmber)
                ++copper;
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <window-id> <out.png>\n", argv[0]);
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    const auto window = (Window) std::strtoul (argv[1], nullptr, 0);
    Image image;
    const auto grabbed = grab (display, window, image);
    XCloseDisplay (display);

    if (! grabbed)
    {
        std::fprintf (stderr, "cannot read window %s\n", argv[1]);
        return 1;
    }

    if (! writePng (image, argv[2]))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[2]);
        return 1;
    }

    std::printf ("size=%d %d\n", image.width, image.height);

    Area panel;

    if (! findPanel (image, panel))
    {
        std::printf ("panel=none\nstatus=none\n");
        return 0;
    }

    int amber = 0, copper = 0;
    countStatusPixels (image, panel, amber, copper);

    // A few dozen pixels make a glyph; demand a clear majority of one colour.
    const char* status = "none";

    if (amber >= 20 && amber > 4 * copper)
        status = "amber";
    else if (copper >= 20 && copper > 4 * amber)
        status = "copper";

    std::printf ("panel=%d %d %d %d\nstatus=%s\nstatusPixels=%d %d\n", panel.x, panel.y, panel.w, panel.h, status, amber, copper);
    return 0;
}
