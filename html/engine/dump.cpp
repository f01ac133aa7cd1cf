/*
 * Turns display-list elements into plain text. HTML_DescribeDocument follows the chain of elements
 * and joins what HTML_DescribeElement returns for each, while the helpers above them format quoted
 * text, numeric fields and link words. The functions build new strings and leave the document
 * untouched. Flags and the element's type decide which members are read, because an element's
 * record may be cut short after the members its kind needs.
 */
#include "html/engine/dump.h"

#include <cstdio>

namespace {

// Bytes outside printable ASCII, and the quote and backslash themselves, become \xNN, so 0xA0
// reads \xA0 and the closing quote stays unambiguous. The length alone ends the run; no terminator
// is looked for.
std::string Quoted(const HTMLDocument *document, int32_t offset, int32_t length) {
    std::string out = "\"";
    const char *text = HTML_TextAt(document, offset);
    for (int32_t i = 0; i < length; i++) {
        // Without the unsigned type, a byte such as 0xA0 could be negative and print as FFFFFFA0.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// The leading space lets fields be appended one after another without a separator.
std::string Field(const char *name, long value) {
    char text[64];
    std::snprintf(text, sizeof text, " %s=%ld", name, value);
    return text;
}

// The flags must be tested before the offsets are read: a record made without a link or name can
// end before those words.
std::string Texts(const HTMLDocument *document, const HTMLElement *e) {
    std::string out;
    if (e->flags & HTML_FLAG_LINK) {
        out += " href=" + Quoted(document, e->hrefOffset, e->hrefLength);
        if (e->targetLength) out += " target=" + Quoted(document, e->targetOffset, e->targetLength);
    }
    if (e->flags & HTML_FLAG_NAME) out += " name=" + Quoted(document, e->nameOffset, e->nameLength);
    return out;
}

}  // namespace

const char *HTML_ElementTypeName(HTMLElementType type) {
    // Each kind by its name in the kind list; a byte that is no kind reads "?".
#define KIND_NAME(kind, number, record, control, bits) \
    case HTMLElementType::kind:                        \
        return #kind;
    switch (type) { HTML_ELEMENT_KINDS(KIND_NAME) }
#undef KIND_NAME
    return "?";
}

std::string HTML_DescribeElement(const HTMLDocument *document, const HTMLElement *e,
                                 bool detailed) {
    std::string out;
    if (e->type == HTMLElementType::Text) {
        out = Quoted(document, e->textOffset, e->textLength);
        if (detailed) {
            out += Field("class", e->styleClass) + Field("font", e->text.font) +
                   Field("style", e->text.style);
            // The colour lies beyond the end of a text record made without one, so the flag guards
            // the read. The shift keeps the high byte of each channel: 0x8000 prints as 80.
            if (e->flags & HTML_FLAG_COLOR) {
                char colour[32];
                std::snprintf(colour, sizeof colour, " color=#%02x%02x%02x", e->textColor.red >> 8,
                              e->textColor.green >> 8, e->textColor.blue >> 8);
                out += colour;
            }
        }
    } else if (e->type == HTMLElementType::VerticalTab) {
        out = "VT" + std::to_string(e->count);
    } else {
        out = HTML_ElementTypeName(e->type);
    }
    if (!detailed) return out;
    if (e->type == HTMLElementType::Image) {
        const HTMLImageData &image = e->image;
        if (image.slot && image.slot->url) out += std::string(" src=\"") + image.slot->url + "\"";
        out += Field("align", e->align) + Field("border", e->border);
        // One nonzero dimension prints both, so a width of 100 with no height gives " width=100
        // height=0".
        if (image.width || image.height)
            out += Field("width", image.width) + Field("height", image.height);
        if (image.widthPercent || image.heightPercent)
            out += Field("width%", image.widthPercent) + Field("height%", image.heightPercent);
        // An image keeps its alternative text in the same offset and length that a Text uses for
        // its characters.
        out += " alt=" + Quoted(document, e->textOffset, e->textLength);
    } else if (e->type == HTMLElementType::HorizontalRule) {
        out +=
            Field("size", e->rule.size) + Field("width", e->rule.width) + Field("align", e->align);
    }
    return out + Texts(document, e);
}

std::string HTML_DescribeDocument(const HTMLDocument *document, bool detailed,
                                  const char *separator) {
    std::string out;
    // The count has to be checked first, since HTML_FirstElement returns the address of the first
    // slot even when no element has been handed out.
    if (!document || !document->elements || HTML_ElementCount(document->elements) == 0) return out;
    for (const HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
        // `repeats` counts the extra spaces beyond the first, so a value of 2 gives three entries.
        const int spaces = e->type == HTMLElementType::VerticalTab ? e->repeats + 1 : 1;
        const std::string description = HTML_DescribeElement(document, e, detailed);
        for (int i = 0; i < spaces; i++) {
            // An empty `out` marks the first entry. This works because no description is empty:
            // even a Text of length zero yields its two quotes.
            if (!out.empty()) out += separator;
            out += description;
        }
    }
    return out;
}
