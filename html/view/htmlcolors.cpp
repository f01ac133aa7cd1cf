/*
 * Answers two questions for the document engine: which pixel stands for a 16-bit colour, and which
 * foreground, shadow and select colours go with a background. HTML_InstallDisplayHooks keeps the
 * service table and puts both functions into HTML_ComposerHooks. Each call then fetches the
 * display record afresh through Display.
 */
#include "html/view/htmlcolors.h"

#include <Xm/Xm.h>

#include "html/engine/composer.h"

namespace {

const API_System *Services = nullptr;

const SystemDisplayInfo *Display() {
    void *record = nullptr;
    if (!Services || !Services->GetColorInfo ||
        Services->GetColorInfo(COLORINFO_DISPLAY, &record) != 1)
        return nullptr;
    const auto *info = static_cast<const SystemDisplayInfo *>(record);
    return info && info->cell_count > 0 ? info : nullptr;
}

// Places the top bits of a 16-bit component into a true-colour mask.
unsigned long Scale(uint16_t value, unsigned long mask) {
    // Without a set bit the loop below would never end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) shift++;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) bits++;
    // Mask 0xF800 gives shift 11 and bits 5, so 0x8000 becomes 0x8000 >> 11 = 16, and 16 << 11
    // puts it back at 0x8000 within the mask.
    unsigned long top = bits >= 16 ? static_cast<unsigned long>(value) << (bits - 16)
                                   : static_cast<unsigned long>(value) >> (16 - bits);
    return (top << shift) & mask;
}

uint32_t PixelForColor(uint16_t red, uint16_t green, uint16_t blue) {
    const SystemDisplayInfo *info = Display();
    if (!info) return 0;
    const XVisualInfo *visual = info->visual_info;
    if (visual && (visual->c_class == TrueColor || visual->c_class == DirectColor))
        return static_cast<uint32_t>(Scale(red, visual->red_mask) |
                                     Scale(green, visual->green_mask) |
                                     Scale(blue, visual->blue_mask));
    // A colormapped display: the closest colour of its table.
    int count = info->cell_count < 256 ? info->cell_count : 256;
    uint32_t best = 0;
    // Negative means no cell was compared yet, so the first one is taken; on a tie the lower index
    // stays.
    long long bestDistance = -1;
    for (int i = 0; i < count; i++) {
        // A difference can reach 65535, whose square does not fit a 32-bit int.
        long long dr = static_cast<long long>(info->colors[i].red) - red;
        long long dg = static_cast<long long>(info->colors[i].green) - green;
        long long db = static_cast<long long>(info->colors[i].blue) - blue;
        long long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint32_t>(info->colors[i].pixel);
        }
    }
    return best;
}

void DeriveColors(uint32_t background, uint32_t *foreground, uint32_t *topShadow,
                  uint32_t *bottomShadow, uint32_t *select) {
    const SystemDisplayInfo *info = Display();
    // The four outputs keep the caller's values here.
    if (!info || !info->screen) return;
    // Pixel is an unsigned long, so XmGetColors cannot write straight into the uint32_t outputs.
    Pixel fg = 0, top = 0, bottom = 0, sel = 0;
    XmGetColors(info->screen, info->colormap, background, &fg, &top, &bottom, &sel);
    *foreground = static_cast<uint32_t>(fg);
    *topShadow = static_cast<uint32_t>(top);
    *bottomShadow = static_cast<uint32_t>(bottom);
    *select = static_cast<uint32_t>(sel);
}

}  // namespace

// The table is kept by pointer, not copied, so it must outlive the hooks.
void HTML_InstallDisplayHooks(const API_System *system) {
    Services = system;
    HTML_ComposerHooks.pixelForColor = system ? PixelForColor : nullptr;
    HTML_ComposerHooks.deriveColors = system ? DeriveColors : nullptr;
}
