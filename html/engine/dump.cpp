#include "html/engine/dump.h"

#include <cstdio>

namespace {

std::string Quoted(const HTMLDocument *document, int32_t offset, int32_t length) {
    std::string out = "\"";
    const char *text = HTML_TextAt(document, offset);
    for (int32_t i = 0; i < length; i++) {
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

std::string Field(const char *name, long value) {
    char text[64];
    std::snprintf(text, sizeof text, " %s=%ld", name, value);
    return text;
}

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
    // Each kind by its name in the enum; a byte that is no kind reads "?".
#define KIND_NAME(kind)         \
    case HTMLElementType::kind: \
        return #kind;
    switch (type) {
        KIND_NAME(Not)
        KIND_NAME(Text)
        KIND_NAME(Image)
        KIND_NAME(VerticalTab)
        KIND_NAME(HorizontalRule)
        KIND_NAME(NewLine)
        KIND_NAME(BeginList)
        KIND_NAME(EndList)
        KIND_NAME(ListItem)
        KIND_NAME(FormEdit)
        KIND_NAME(FormPassword)
        KIND_NAME(FormCheckBox)
        KIND_NAME(FormRadio)
        KIND_NAME(FormSubmit)
        KIND_NAME(FormReset)
        KIND_NAME(FormCombo)
        KIND_NAME(FormList)
        KIND_NAME(FormTextArea)
        KIND_NAME(Indent)
        KIND_NAME(Outdent)
        KIND_NAME(BeginForm)
        KIND_NAME(EndForm)
        KIND_NAME(FormMultiList)
        KIND_NAME(Hidden)
        KIND_NAME(Tab)
        KIND_NAME(OpenListItem)
        KIND_NAME(CloseListItem)
        KIND_NAME(FormImage)
        KIND_NAME(Bullet)
        KIND_NAME(BeginCenter)
        KIND_NAME(EndCenter)
        KIND_NAME(BrClearLeft)
        KIND_NAME(BrClearRight)
        KIND_NAME(BrClearAll)
        KIND_NAME(BeginTable)
        KIND_NAME(EndTable)
        KIND_NAME(BeginCell)
        KIND_NAME(EndCell)
        KIND_NAME(Void)
        KIND_NAME(BeginRight)
        KIND_NAME(EndRight)
        KIND_NAME(BeginFrameset)
        KIND_NAME(EndFrameset)
        KIND_NAME(Frame)
        KIND_NAME(FrameBorder)
        KIND_NAME(EndObject)
        KIND_NAME(LineBreak)
        KIND_NAME(BeginSuperscript)
        KIND_NAME(EndSuperscript)
        KIND_NAME(BeginSubscript)
        KIND_NAME(EndSubscript)
        KIND_NAME(EndOfDocument)
    }
#undef KIND_NAME
    return "?";
}

std::string HTML_DescribeElement(const HTMLDocument *document, const HTMLElement *e,
                                 bool detailed) {
    std::string out;
    switch (e->type) {
    case HTMLElementType::Text:
        out = Quoted(document, e->textOffset, e->textLength);
        if (detailed) {
            out += Field("class", e->styleClass) + Field("font", e->text.font) +
                   Field("style", e->text.style);
            if (e->flags & HTML_FLAG_COLOR) {
                char colour[32];
                std::snprintf(colour, sizeof colour, " color=#%02x%02x%02x", e->textColor.red >> 8,
                              e->textColor.green >> 8, e->textColor.blue >> 8);
                out += colour;
            }
        }
        break;
    case HTMLElementType::VerticalTab:
        out = "VT" + std::to_string(e->count);
        break;
    case HTMLElementType::Not:
    case HTMLElementType::Image:
    case HTMLElementType::HorizontalRule:
    case HTMLElementType::NewLine:
    case HTMLElementType::BeginList:
    case HTMLElementType::EndList:
    case HTMLElementType::ListItem:
    case HTMLElementType::FormEdit:
    case HTMLElementType::FormPassword:
    case HTMLElementType::FormCheckBox:
    case HTMLElementType::FormRadio:
    case HTMLElementType::FormSubmit:
    case HTMLElementType::FormReset:
    case HTMLElementType::FormCombo:
    case HTMLElementType::FormList:
    case HTMLElementType::FormTextArea:
    case HTMLElementType::Indent:
    case HTMLElementType::Outdent:
    case HTMLElementType::BeginForm:
    case HTMLElementType::EndForm:
    case HTMLElementType::FormMultiList:
    case HTMLElementType::Hidden:
    case HTMLElementType::Tab:
    case HTMLElementType::OpenListItem:
    case HTMLElementType::CloseListItem:
    case HTMLElementType::FormImage:
    case HTMLElementType::Bullet:
    case HTMLElementType::BeginCenter:
    case HTMLElementType::EndCenter:
    case HTMLElementType::BrClearLeft:
    case HTMLElementType::BrClearRight:
    case HTMLElementType::BrClearAll:
    case HTMLElementType::BeginTable:
    case HTMLElementType::EndTable:
    case HTMLElementType::BeginCell:
    case HTMLElementType::EndCell:
    case HTMLElementType::Void:
    case HTMLElementType::BeginRight:
    case HTMLElementType::EndRight:
    case HTMLElementType::BeginFrameset:
    case HTMLElementType::EndFrameset:
    case HTMLElementType::Frame:
    case HTMLElementType::FrameBorder:
    case HTMLElementType::EndObject:
    case HTMLElementType::LineBreak:
    case HTMLElementType::BeginSuperscript:
    case HTMLElementType::EndSuperscript:
    case HTMLElementType::BeginSubscript:
    case HTMLElementType::EndSubscript:
    case HTMLElementType::EndOfDocument:
        out = HTML_ElementTypeName(e->type);
        break;
    }
    if (!detailed) return out;
    if (e->type == HTMLElementType::Image) {
        const HTMLImageData &image = e->image;
        if (image.slot && image.slot->url) out += std::string(" src=\"") + image.slot->url + "\"";
        out += Field("align", e->align) + Field("border", e->border);
        if (image.width || image.height)
            out += Field("width", image.width) + Field("height", image.height);
        if (image.widthPercent || image.heightPercent)
            out += Field("width%", image.widthPercent) + Field("height%", image.heightPercent);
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
    if (!document || !document->elements || HTML_ElementCount(document->elements) == 0) return out;
    for (const HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
        const int spaces = e->type == HTMLElementType::VerticalTab ? e->repeats + 1 : 1;
        const std::string description = HTML_DescribeElement(document, e, detailed);
        for (int i = 0; i < spaces; i++) {
            if (!out.empty()) out += separator;
            out += description;
        }
    }
    return out;
}
