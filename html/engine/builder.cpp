/*
 * Turns the parser's events (start tags, end tags, characters, entities) into calls on a composer,
 * which builds the document. A start tag runs its action and then, if its content model calls for
 * it, pushes a pair of tag and style class; an end tag pops first and then acts, so it sees the
 * enclosing element. Text goes to the title, to the composer or nowhere, depending on the tag on
 * top. Style classes are set lazily and handed on when text or certain tags need them. The builder
 * ends with one call of either HTML_BuilderFree or HTML_BuilderAbort, and the document lives on in
 * its media object.
 */
#include "html/engine/builder.h"

#include <cstring>
#include <memory>

#include "html/engine/dtd.h"
#include "html/engine/form.h"
#include "html/engine/frames.h"
#include "html/engine/imagemap.h"
#include "html/engine/table.h"
#include "runtime/mem.h"
#include "runtime/url.h"

// The entries are matched to the fields of HTMLBuilderCallbacks by position, so their order has to
// follow that struct.
const HTMLBuilderCallbacks HTML_BuilderCallbacks = {
    "text/html",           HTML_BuilderFree,     HTML_BuilderAbort,        HTML_BuilderPutChar,
    HTML_BuilderPutString, HTML_BuilderPutBlock, HTML_BuilderStartElement, HTML_BuilderEndElement,
    HTML_BuilderPutEntity, HTML_BuilderEcho,     HTML_BuilderEndChunk,
};

namespace {

// Lets unique_ptr release text that came from the MEM allocator, so the many early returns below
// leak nothing.
struct MemFree {
    void operator()(char *p) const { MEM_Free(p); }
};
using OwnedText = std::unique_ptr<char, MemFree>;

// Covers blank and the range 0x09 to 0x0D (tab, LF, VT, FF, CR), independent of the locale.
bool IsWhite(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Treats an attribute that is missing, has no value or has an empty one alike.
bool Nonempty(const char *text) { return text && *text; }

// The text must not be null. The copy includes the terminator, belongs to the caller and is null
// when memory ran out.
char *CopyText(const char *text) {
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(MEM_Alloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// Tells whether a tag gets a pair on the stack. Start and end both ask here, which keeps pushes
// and pops matched. The tag indexes the table unchecked, so callers test its range first.
bool Stacked(const HTML_DTD *dtd, int tag) {
    int32_t model = dtd->tags[tag].model;
    return model == HTML_MODEL_LITERAL || model == HTML_MODEL_CONTAINER ||
           model == HTML_MODEL_IGNORED;
}

// Elements whose text keeps its carriage returns; elsewhere a CR is turned into a blank.
bool Preformatted(int tag) {
    return tag == HTML_TAG_LISTING || tag == HTML_TAG_PLAINTEXT || tag == HTML_TAG_PRE ||
           tag == HTML_TAG_TEXTAREA || tag == HTML_TAG_XMP;
}

// The bottom pair has tag -1, so with no element open the answer equals no real tag and the text
// is handled as ordinary text.
int TopTag(const HTMLBuilder *builder) { return builder->pairs[builder->top].tag; }

// Called before a composer step that should already see the new class. When nothing waits it does
// nothing.
void ApplyPending(HTMLBuilder *builder) {
    if (builder->classPending) HTML_BuilderApplyClass(builder);
}

// For elements whose white space counts from the first character on: while a class waits, ordinary
// text loses its leading white space.
void SetClassNow(HTMLBuilder *builder, int styleClass) {
    HTML_BuilderSetClass(builder, styleClass);
    ApplyPending(builder);
}

// Goes back to the class of the element now on top. At an end tag the pair of the closed element
// has already been popped, so this is the enclosing one. The class then waits for the next text.
void Restore(HTMLBuilder *builder) {
    HTML_BuilderSetClass(builder, builder->pairs[builder->top].styleClass);
}

// The attributes of one start tag.
struct Attributes {
    // Both arrays are borrowed from the parser and indexed by the attribute numbers of the tag at
    // hand, so a constant of another tag fits just where the two share a layout.
    const int32_t *present;
    char *const *values;

    // True also for an attribute written without a value, such as ISMAP, for which the index
    // operator gives null.
    bool Given(int a) const { return present[a] != 0; }
    // The value, NULL when not given or given without one.
    const char *operator[](int a) const { return present[a] ? values[a] : nullptr; }
    // The value when given, "" when given without one, else NULL.
    const char *OrEmpty(int a) const { return present[a] ? (values[a] ? values[a] : "") : nullptr; }
};

// A URL attribute made absolute against the base; false when memory ran out.
bool Resolve(const char *value, const char *base, OwnedText *out) {
    out->reset(URL_ResolveWhole(value, base));
    return out->get() != nullptr;
}

// A USEMAP: "#name" names a map of this document, anything else is made
// absolute against the base.
bool ResolveMap(const HTMLBuilder *builder, const char *usemap, OwnedText *out) {
    // A BASE tag changes baseUrl but not the document's own URL. A local "#name" therefore still
    // names a map of this page, as StartMap registers maps under the document URL too.
    const char *base = usemap[0] == '#' ? builder->composer->document->url : builder->baseUrl;
    return Resolve(usemap, base, out);
}

// The value with blanks, tabs, CR and LF trimmed at both ends.
char *TrimmedCopy(const char *text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (blank(*text)) text++;
    size_t length = std::strlen(text);
    while (length > 0 && blank(text[length - 1])) length--;
    // Text of nothing but blanks gives an empty string, so null can mean just one thing: memory
    // ran out.
    auto *copy = static_cast<char *>(MEM_Alloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// Where an attribute's text goes in the record of an image or object.
struct ImageField {
    // Pairs an attribute number with the member that receives its text, so that IMG and OBJECT can
    // share one copying loop.
    int attribute;
    const char *HTMLImageAttributes::*field;
};

// Stores the pointers themselves, not copies. They stay valid as long as the parser's attribute
// values do, and attributes not given become null.
template <size_t N>
void CopyFields(HTMLImageAttributes *image, const Attributes &a, const ImageField (&fields)[N]) {
    for (const ImageField &f : fields) image->*f.field = a[f.attribute];
}

// SRC, USEMAP and ISMAP are missing on purpose: StartImage resolves the first two and passes the
// third as a flag. ALT becomes the record's text.
const ImageField kImgFields[] = {
    {HTML_ATTR_IMG_ALIGN, &HTMLImageAttributes::align},
    {HTML_ATTR_IMG_BORDER, &HTMLImageAttributes::border},
    {HTML_ATTR_IMG_HEIGHT, &HTMLImageAttributes::height},
    {HTML_ATTR_IMG_HSPACE, &HTMLImageAttributes::hspace},
    {HTML_ATTR_IMG_ALT, &HTMLImageAttributes::text},
    {HTML_ATTR_IMG_VSPACE, &HTMLImageAttributes::vspace},
    {HTML_ATTR_IMG_WIDTH, &HTMLImageAttributes::width},
};

// STANDBY takes the place ALT has for an image. The attributes that hold URLs are resolved in
// StartObject.
const ImageField kObjectFields[] = {
    {HTML_ATTR_OBJECT_ALIGN, &HTMLImageAttributes::align},
    {HTML_ATTR_OBJECT_BORDER, &HTMLImageAttributes::border},
    {HTML_ATTR_OBJECT_CODETYPE, &HTMLImageAttributes::codeType},
    {HTML_ATTR_OBJECT_DECLARE, &HTMLImageAttributes::declare},
    {HTML_ATTR_OBJECT_HEIGHT, &HTMLImageAttributes::height},
    {HTML_ATTR_OBJECT_HSPACE, &HTMLImageAttributes::hspace},
    {HTML_ATTR_OBJECT_ID, &HTMLImageAttributes::id},
    {HTML_ATTR_OBJECT_NAME, &HTMLImageAttributes::name},
    {HTML_ATTR_OBJECT_SHAPES, &HTMLImageAttributes::shapes},
    {HTML_ATTR_OBJECT_STANDBY, &HTMLImageAttributes::text},
    {HTML_ATTR_OBJECT_TYPE, &HTMLImageAttributes::type},
    {HTML_ATTR_OBJECT_VSPACE, &HTMLImageAttributes::vspace},
    {HTML_ATTR_OBJECT_WIDTH, &HTMLImageAttributes::width},
};

// The SRC of an element that shows nothing without one: 0 when it is
// missing or empty, -3 when it cannot be resolved, else 1 with *source
// the absolute URL.
int RequiredSource(const HTMLBuilder *builder, const char *src, OwnedText *source) {
    if (!Nonempty(src)) return 0;
    return Resolve(src, builder->baseUrl, source) ? 1 : RC_LOW_MEMORY;
}

int StartImage(HTMLBuilder *builder, const Attributes &a) {
    // The image record points into these strings, so they have to live until HTML_AddImage has
    // returned.
    OwnedText source, usemap;
    int found = RequiredSource(builder, a[HTML_ATTR_IMG_SRC], &source);
    // No usable SRC is no error: the tag is skipped with 1, and a waiting class goes on waiting
    // because it has not been applied yet.
    if (found != 1) return found == 0 ? 1 : found;
    const char *map = a[HTML_ATTR_IMG_USEMAP];
    if (Nonempty(map) && !ResolveMap(builder, map, &usemap)) return RC_LOW_MEMORY;
    ApplyPending(builder);
    HTMLImageAttributes image = {};
    image.kind = HTML_TAG_IMG;
    CopyFields(&image, a, kImgFields);
    image.source = source.get();
    image.usemap = usemap.get();
    image.ismap = a.Given(HTML_ATTR_IMG_ISMAP);
    return HTML_AddImage(builder->composer, &image);
}

// Unlike the inline frame below, a frame leaves a waiting class alone.
int StartFrame(HTMLBuilder *builder, const Attributes &a) {
    OwnedText source;
    int found = RequiredSource(builder, a[HTML_ATTR_FRAME_SRC], &source);
    if (found != 1) return found == 0 ? 1 : found;
    return HTML_AddFrame(builder->composer, source.get(), a[HTML_ATTR_FRAME_NAME],
                         a[HTML_ATTR_FRAME_FRAMEBORDER], a[HTML_ATTR_FRAME_FRAMESPACING],
                         a[HTML_ATTR_FRAME_MARGINWIDTH], a[HTML_ATTR_FRAME_MARGINHEIGHT],
                         a[HTML_ATTR_FRAME_SCROLLING], a[HTML_ATTR_FRAME_HEIGHT],
                         a[HTML_ATTR_FRAME_WIDTH], a.Given(HTML_ATTR_FRAME_NORESIZE));
}

int StartInlineFrame(HTMLBuilder *builder, const Attributes &a) {
    OwnedText source;
    int found = RequiredSource(builder, a[HTML_ATTR_IFRAME_SRC], &source);
    if (found != 1) return found == 0 ? 1 : found;
    ApplyPending(builder);
    return HTML_AddInlineFrame(
        builder->composer, source.get(), a[HTML_ATTR_IFRAME_NAME], a[HTML_ATTR_IFRAME_FRAMEBORDER],
        a[HTML_ATTR_IFRAME_MARGINWIDTH], a[HTML_ATTR_IFRAME_MARGINHEIGHT],
        a[HTML_ATTR_IFRAME_SCROLLING], a[HTML_ATTR_IFRAME_HEIGHT], a[HTML_ATTR_IFRAME_WIDTH],
        a[HTML_ATTR_IFRAME_ALIGN], a[HTML_ATTR_IFRAME_HSPACE], a[HTML_ATTR_IFRAME_VSPACE]);
}

// An object needs neither CLASSID nor DATA to be added; the matching fields then stay null. Every
// URL is resolved before the composer is touched, so running out of memory here leaves the
// document as it was.
int StartObject(HTMLBuilder *builder, const Attributes &a) {
    OwnedText usemap, classId, codeBase, data;
    const char *map = a[HTML_ATTR_OBJECT_USEMAP];
    if (map && !ResolveMap(builder, map, &usemap)) return RC_LOW_MEMORY;
    const char *cls = a[HTML_ATTR_OBJECT_CLASSID];
    if (Nonempty(cls) && !Resolve(cls, builder->baseUrl, &classId)) return RC_LOW_MEMORY;
    const char *base = a[HTML_ATTR_OBJECT_CODEBASE];
    // This one is resolved even when CODEBASE is missing, with empty text in its place, so the
    // record's codeBase is not null.
    if (!Resolve(base ? base : "", builder->baseUrl, &codeBase)) return RC_LOW_MEMORY;
    const char *dataValue = a[HTML_ATTR_OBJECT_DATA];
    if (Nonempty(dataValue) && !Resolve(dataValue, builder->baseUrl, &data)) return RC_LOW_MEMORY;
    ApplyPending(builder);
    HTMLImageAttributes image = {};
    image.kind = HTML_TAG_OBJECT;
    CopyFields(&image, a, kObjectFields);
    image.classId = classId.get();
    image.codeBase = codeBase.get();
    image.source = data.get();
    image.usemap = usemap.get();
    image.ismap = a.Given(HTML_ATTR_OBJECT_ISMAP);
    return HTML_AddImage(builder->composer, &image);
}

// An EMBED without both HEIGHT and WIDTH is skipped, though either may be given without a value.
// Attributes the tag table doesn't know are passed on as parameters of the embedded object.
int StartEmbed(HTMLBuilder *builder, const Attributes &a, char *const *unknownNames,
               char *const *unknownValues, int unknownCount) {
    if (!a.Given(HTML_ATTR_EMBED_HEIGHT) || !a.Given(HTML_ATTR_EMBED_WIDTH)) return 1;
    OwnedText source;
    int found = RequiredSource(builder, a[HTML_ATTR_EMBED_SRC], &source);
    if (found != 1) return found == 0 ? 1 : found;
    ApplyPending(builder);
    HTMLImageAttributes image = {};
    image.kind = HTML_TAG_EMBED;
    image.source = source.get();
    image.height = a[HTML_ATTR_EMBED_HEIGHT];
    image.width = a[HTML_ATTR_EMBED_WIDTH];
    image.paramNames = unknownNames;
    image.paramValues = unknownValues;
    image.paramCount = unknownCount;
    return HTML_AddImage(builder->composer, &image);
}

int StartBase(HTMLBuilder *builder, const Attributes &a) {
    const char *target = a[HTML_ATTR_BASE_TARGET];
    if (target && HTML_SetBaseTarget(builder->composer, target) != 1) return RC_LOW_MEMORY;
    const char *href = a[HTML_ATTR_BASE_HREF];
    // The new base is copied before the old one is freed, so a failed copy leaves the old base in
    // use. It affects URLs resolved from here on; earlier ones keep what they were resolved
    // against.
    if (href) {
        char *base = TrimmedCopy(href);
        if (!base) return RC_LOW_MEMORY;
        MEM_Free(builder->baseUrl);
        builder->baseUrl = base;
    }
    return 1;
}

int StartMap(HTMLBuilder *builder, const Attributes &a) {
    // Maps don't nest: a new MAP closes the one still open. If it has no name, no map is open
    // afterwards and the AREAs that follow are skipped.
    HTML_EndMap(builder->map);
    builder->map = nullptr;
    const char *name = a[HTML_ATTR_MAP_NAME];
    if (!name) return 1;
    // A map that cannot be defined now (memory, or the same map being
    // defined by another parse) loses its areas; the page still loads.
    builder->map = HTML_BeginMap(name, builder->composer->document->url, builder->baseUrl);
    return 1;
}

// Tags whose start or end is one composer step without attributes; where
// `pending` is set, a style class left waiting is applied first.
struct PlainStep {
    int tag;
    // Set where the waiting class has to reach the composer before the step does; otherwise it
    // goes on waiting past the step.
    bool pending;
    int (*step)(HTMLComposer *);
};

// The order of the rows has no effect, since they are looked up by tag; of two rows with the same
// tag the later one would win. KBD is not here because it takes two steps.
constexpr PlainStep kPlainStarts[] = {
    {HTML_TAG_ANNOY, false, HTML_BeginBlink},
    {HTML_TAG_BLINK, false, HTML_BeginBlink},
    {HTML_TAG_B, true, HTML_BeginBold},
    {HTML_TAG_STRONG, true, HTML_BeginBold},
    {HTML_TAG_CENTER, false, HTML_BeginCenter},
    {HTML_TAG_CITE, true, HTML_BeginItalic},
    {HTML_TAG_DFN, true, HTML_BeginItalic},
    {HTML_TAG_EM, true, HTML_BeginItalic},
    {HTML_TAG_I, true, HTML_BeginItalic},
    {HTML_TAG_CODE, true, HTML_BeginFixed},
    {HTML_TAG_SAMP, true, HTML_BeginFixed},
    {HTML_TAG_TT, true, HTML_BeginFixed},
    {HTML_TAG_VAR, true, HTML_BeginFixed},
    {HTML_TAG_DD, false, HTML_DefinitionData},
    {HTML_TAG_DL, false, HTML_BeginDefinitionList},
    {HTML_TAG_DT, false, HTML_DefinitionTerm},
    {HTML_TAG_HL, false, HTML_BeginHighlight},
    {HTML_TAG_LI, true, HTML_AddListItem},
    {HTML_TAG_S, true, HTML_BeginStrike},
    {HTML_TAG_STRIKE, true, HTML_BeginStrike},
    {HTML_TAG_SUB, false, HTML_BeginSubscript},
    {HTML_TAG_SUP, false, HTML_BeginSuperscript},
    {HTML_TAG_U, true, HTML_BeginUnderline},
};

// A tag listed here doesn't get its class restored at its end, because EndAction returns right
// after the step. BIG, SMALL and FONT share one end since all three push a font at their start.
constexpr PlainStep kPlainEnds[] = {
    {HTML_TAG_A, true, HTML_EndAnchor},
    {HTML_TAG_ANNOY, false, HTML_EndBlink},
    {HTML_TAG_BLINK, false, HTML_EndBlink},
    {HTML_TAG_B, false, HTML_EndBold},
    {HTML_TAG_STRONG, false, HTML_EndBold},
    {HTML_TAG_BIG, false, HTML_PopFont},
    {HTML_TAG_FONT, false, HTML_PopFont},
    {HTML_TAG_SMALL, false, HTML_PopFont},
    {HTML_TAG_CAPTION, true, HTML_EndCaption},
    {HTML_TAG_CENTER, true, HTML_EndCenter},
    {HTML_TAG_CITE, false, HTML_EndItalic},
    {HTML_TAG_DFN, false, HTML_EndItalic},
    {HTML_TAG_EM, false, HTML_EndItalic},
    {HTML_TAG_I, false, HTML_EndItalic},
    {HTML_TAG_CODE, false, HTML_EndFixed},
    {HTML_TAG_SAMP, false, HTML_EndFixed},
    {HTML_TAG_TT, false, HTML_EndFixed},
    {HTML_TAG_VAR, false, HTML_EndFixed},
    {HTML_TAG_DIR, false, HTML_EndList},
    {HTML_TAG_MENU, false, HTML_EndList},
    {HTML_TAG_OL, false, HTML_EndList},
    {HTML_TAG_UL, false, HTML_EndList},
    {HTML_TAG_DL, false, HTML_EndDefinitionList},
    {HTML_TAG_FORM, false, HTML_EndForm},
    {HTML_TAG_HL, true, HTML_EndHighlight},
    {HTML_TAG_OBJECT, true, HTML_EndObject},
    {HTML_TAG_P, false, HTML_EndParagraph},
    {HTML_TAG_S, false, HTML_EndStrike},
    {HTML_TAG_STRIKE, false, HTML_EndStrike},
    {HTML_TAG_SELECT, false, HTML_EndSelect},
    {HTML_TAG_SUB, false, HTML_EndSubscript},
    {HTML_TAG_SUP, false, HTML_EndSuperscript},
    {HTML_TAG_TABLE, true, HTML_EndTable},
    {HTML_TAG_TEXTAREA, false, HTML_EndTextArea},
    {HTML_TAG_TR, true, HTML_EndRow},
    {HTML_TAG_U, false, HTML_EndUnderline},
    {HTML_TAG_FRAMESET, false, HTML_EndFrameset},
    {HTML_TAG_IFRAME, true, HTML_EndObject},
};

// The plain step of each tag, found by the tag alone.
struct PlainIndex {
    // Null for a tag that has no plain step.
    const PlainStep *byTag[HTML_TAG_COUNT];
};

// Runs at compile time for the two indexes below, where a tag number outside the array would stop
// the build. The index keeps pointers to the rows, so the tables must be static as they are here.
template <size_t N>
constexpr PlainIndex IndexOf(const PlainStep (&steps)[N]) {
    PlainIndex index{};
    for (const PlainStep &step : steps) index.byTag[step.tag] = &step;
    return index;
}

constexpr PlainIndex kStartIndex = IndexOf(kPlainStarts);
constexpr PlainIndex kEndIndex = IndexOf(kPlainEnds);

// Tags whose start only sets a style class: at once, or with the next text.
struct ClassStart {
    int tag;
    int styleClass;
    // True hands the class to the composer at once, false leaves it waiting for text.
    bool now;
};

// LISTING, PLAINTEXT and XMP take their class at once, because a waiting class would swallow the
// white space their text begins with.
constexpr ClassStart kClassStarts[] = {
    {HTML_TAG_ADDRESS, HTML_CLASS_ADDRESS, false},
    {HTML_TAG_BLOCKQUOTE, HTML_CLASS_BLOCKQUOTE, false},
    {HTML_TAG_LISTING, HTML_CLASS_LISTING, true},
    {HTML_TAG_PLAINTEXT, HTML_CLASS_PLAINTEXT, true},
    {HTML_TAG_XMP, HTML_CLASS_XMP, true},
};

// Runs the tag's plain step, or answers false when it has none.
bool RunPlain(HTMLBuilder *builder, const PlainIndex &index, int tag, int *result) {
    // Checked against the size of the index itself, as the callers compare the tag with the count
    // in the DTD.
    const PlainStep *step = tag >= 0 && tag < HTML_TAG_COUNT ? index.byTag[tag] : nullptr;
    if (!step) return false;
    if (step->pending) ApplyPending(builder);
    *result = step->step(builder->composer);
    return true;
}

// Looks for the tag in the plain steps, then in the class table, and last in the switch. A tag
// found in none of them does nothing and gives 1. The return value is the composer's, or
// RC_LOW_MEMORY when a URL could not be made.
int StartAction(HTMLBuilder *builder, int tag, const Attributes &a, char *const *unknownNames,
                char *const *unknownValues, int unknownCount) {
    int plain = 1;
    if (RunPlain(builder, kStartIndex, tag, &plain)) return plain;
    for (const ClassStart &start : kClassStarts)
        if (start.tag == tag) {
            if (start.now) SetClassNow(builder, start.styleClass);
            else HTML_BuilderSetClass(builder, start.styleClass);
            return 1;
        }
    HTMLComposer *c = builder->composer;
    switch (tag) {
    case HTML_TAG_A: {
        OwnedText resolved;
        const char *href = a.OrEmpty(HTML_ATTR_A_HREF);
        // A fragment such as "#top" is passed on unchanged. An HREF without a value counts as
        // empty text and is resolved, while a missing HREF stays null, as for an anchor with just
        // a NAME.
        if (href && href[0] != '#') {
            if (!Resolve(href, builder->baseUrl, &resolved)) return RC_LOW_MEMORY;
            href = resolved.get();
        }
        ApplyPending(builder);
        return HTML_BeginAnchor(c, href, a[HTML_ATTR_A_NAME], a[HTML_ATTR_A_TARGET]);
    }
    case HTML_TAG_AREA: {
        // An AREA outside a map is skipped. Its HREF needs no resolving here because the map was
        // given the base URL when it began.
        if (!builder->map) return 1;
        int result = HTML_AddMapArea(builder->map, a[HTML_ATTR_AREA_COORDS], a[HTML_ATTR_AREA_HREF],
                                     a.Given(HTML_ATTR_AREA_NOHREF), a[HTML_ATTR_AREA_SHAPE],
                                     a[HTML_ATTR_AREA_TARGET]);
        // A rejected area counts as done, so bad coordinates are not reported as a failure of the
        // parse.
        return result == RC_BAD_ARGUMENT ? 1 : result;
    }
    case HTML_TAG_BASE:
        return StartBase(builder, a);
    case HTML_TAG_BASEFONT:
        return HTML_SetBaseFont(c, a[HTML_ATTR_BASEFONT_SIZE]);
    case HTML_TAG_BIG:
        // BIG is a font one size up, and SMALL below is the same with "-1".
        return HTML_PushFont(c, nullptr, nullptr, "+1");
    case HTML_TAG_BODY: {
        OwnedText background;
        const char *value = a[HTML_ATTR_BODY_BACKGROUND];
        if (Nonempty(value) && !Resolve(value, builder->baseUrl, &background)) return RC_LOW_MEMORY;
        return HTML_SetBody(c, a[HTML_ATTR_BODY_ALINK], background.get(), a[HTML_ATTR_BODY_BGCOLOR],
                            a[HTML_ATTR_BODY_LINK], a[HTML_ATTR_BODY_LEFTMARGIN],
                            a[HTML_ATTR_BODY_TOPMARGIN], a[HTML_ATTR_BODY_TEXT],
                            a[HTML_ATTR_BODY_VLINK]);
    }
    case HTML_TAG_BR:
        ApplyPending(builder);
        // Passes "" for CLEAR without a value and null for no CLEAR at all, so the composer can
        // tell them apart.
        return HTML_LineBreak(c, a.OrEmpty(HTML_ATTR_BR_CLEAR));
    case HTML_TAG_CAPTION:
        return HTML_BeginCaption(c, a[HTML_ATTR_CAPTION_ALIGN]);
    case HTML_TAG_DIR:
    case HTML_TAG_MENU:
    case HTML_TAG_OL:
    case HTML_TAG_UL:
        return HTML_BeginList(c, tag);
    case HTML_TAG_EMBED:
        return StartEmbed(builder, a, unknownNames, unknownValues, unknownCount);
    case HTML_TAG_FONT:
        return HTML_PushFont(c, a[HTML_ATTR_FONT_COLOR], a[HTML_ATTR_FONT_FACE],
                             a[HTML_ATTR_FONT_SIZE]);
    case HTML_TAG_FORM: {
        OwnedText action;
        const char *value = a[HTML_ATTR_FORM_ACTION];
        if (Nonempty(value) && !Resolve(value, builder->baseUrl, &action)) return RC_LOW_MEMORY;
        // A form without an ACTION, or with an empty one, is sent to the base URL in force at this
        // point.
        return HTML_BeginForm(c, action ? action.get() : builder->baseUrl, a[HTML_ATTR_FORM_METHOD],
                              a[HTML_ATTR_FORM_TARGET]);
    }
    case HTML_TAG_H1:
    case HTML_TAG_H2:
    case HTML_TAG_H3:
    case HTML_TAG_H4:
    case HTML_TAG_H5:
    case HTML_TAG_H6: {
        // The H1 attribute number serves all six levels, so their ALIGN must have the same index.
        // The class is counted from H1 too: H3 gives HTML_CLASS_H1 + 2, which needs both sets of
        // constants to run in step.
        int result = HTML_BeginBlockAlign(c, a[HTML_ATTR_H1_ALIGN]);
        HTML_BuilderSetClass(builder, HTML_CLASS_H1 + (tag - HTML_TAG_H1));
        return result;
    }
    case HTML_TAG_HR:
        ApplyPending(builder);
        return HTML_AddRule(c, a[HTML_ATTR_HR_SIZE], a[HTML_ATTR_HR_ALIGN], a[HTML_ATTR_HR_WIDTH],
                            a.Given(HTML_ATTR_HR_NOSHADE));
    case HTML_TAG_IMAGE:
    case HTML_TAG_IMG:
        return StartImage(builder, a);
    case HTML_TAG_INPUT: {
        OwnedText src;
        const char *value = a[HTML_ATTR_INPUT_SRC];
        if (Nonempty(value) && !Resolve(value, builder->baseUrl, &src)) return RC_LOW_MEMORY;
        ApplyPending(builder);
        // ALT is no attribute of the table's INPUT; an image submit still
        // shows it while its picture is missing, as an IMG does.
        const char *alt = nullptr;
        // Stops at the first ALT that has a value; one without leaves alt null and the search goes
        // on. The comparison ignores case.
        for (int i = 0; i < unknownCount && !alt; i++)
            if (unknownNames[i] && HTML_StrCaseCmp(unknownNames[i], "ALT") == 0)
                alt = unknownValues[i];
        return HTML_AddInput(
            c, a.Given(HTML_ATTR_INPUT_CHECKED), a.Given(HTML_ATTR_INPUT_DISABLED),
            a[HTML_ATTR_INPUT_MAX], a[HTML_ATTR_INPUT_MIN], a[HTML_ATTR_INPUT_NAME],
            a[HTML_ATTR_INPUT_SIZE], a[HTML_ATTR_INPUT_TYPE], a[HTML_ATTR_INPUT_VALUE],
            a[HTML_ATTR_INPUT_MAXLENGTH], a[HTML_ATTR_INPUT_ALIGN], src.get(), alt);
    }
    case HTML_TAG_ISINDEX: {
        OwnedText action;
        const char *value = a[HTML_ATTR_ISINDEX_ACTION];
        // Unlike FORM, an empty ACTION that is given gets resolved here; without a value the base
        // URL is used.
        if (value && !Resolve(value, builder->baseUrl, &action)) return RC_LOW_MEMORY;
        ApplyPending(builder);
        return HTML_IsIndex(c, action ? action.get() : builder->baseUrl, nullptr);
    }
    case HTML_TAG_KBD:
        // Fixed is opened before bold, and EndAction closes them the other way round.
        HTML_BeginFixed(c);
        return HTML_BeginBold(c);
    case HTML_TAG_MAP:
        return StartMap(builder, a);
    case HTML_TAG_META:
        // A META has an effect when it has CONTENT and at least one of HTTP-EQUIV and NAME.
        if (a.Given(HTML_ATTR_META_CONTENT) &&
            (a.Given(HTML_ATTR_META_HTTP_EQUIV) || a.Given(HTML_ATTR_META_NAME)))
            return HTML_Meta(c, a[HTML_ATTR_META_CONTENT], a[HTML_ATTR_META_HTTP_EQUIV],
                             a[HTML_ATTR_META_NAME]);
        return 1;
    case HTML_TAG_OBJECT:
        return StartObject(builder, a);
    case HTML_TAG_OPTION:
        return HTML_AddOption(c, a.Given(HTML_ATTR_OPTION_SELECTED), a[HTML_ATTR_OPTION_VALUE]);
    case HTML_TAG_P:
        ApplyPending(builder);
        return HTML_BeginParagraph(c, a[HTML_ATTR_P_ALIGN]);
    case HTML_TAG_PARAM:
        return HTML_AddParam(c, a[HTML_ATTR_PARAM_NAME], a[HTML_ATTR_PARAM_TYPE],
                             a[HTML_ATTR_PARAM_VALUE]);
    case HTML_TAG_PRE:
        // Open alignment is ended before the class changes. The class is then applied at once, so
        // blanks and line ends at the start of the text are kept.
        HTML_EndAlignment(c);
        SetClassNow(builder, HTML_CLASS_PRE);
        return 1;
    case HTML_TAG_SELECT:
        ApplyPending(builder);
        return HTML_BeginSelect(c, a[HTML_ATTR_SELECT_NAME], a.Given(HTML_ATTR_SELECT_MULTIPLE),
                                a[HTML_ATTR_SELECT_SIZE]);
    case HTML_TAG_SMALL:
        return HTML_PushFont(c, nullptr, nullptr, "-1");
    case HTML_TAG_TABLE:
        ApplyPending(builder);
        return HTML_BeginTable(c, a[HTML_ATTR_TABLE_ALIGN], a[HTML_ATTR_TABLE_BGCOLOR],
                               a.OrEmpty(HTML_ATTR_TABLE_BORDER), a[HTML_ATTR_TABLE_BORDERSTYLE],
                               a[HTML_ATTR_TABLE_CELLPADDING], a[HTML_ATTR_TABLE_CELLSPACING],
                               a[HTML_ATTR_TABLE_NOWRAP], a[HTML_ATTR_TABLE_WIDTH]);
    case HTML_TAG_TD:
        return HTML_BeginDataCell(c, a[HTML_ATTR_TD_ALIGN], a[HTML_ATTR_TD_BGCOLOR],
                                  a[HTML_ATTR_TD_COLSPAN], a[HTML_ATTR_TD_NOWRAP],
                                  a[HTML_ATTR_TD_ROWSPAN], a[HTML_ATTR_TD_VALIGN],
                                  a[HTML_ATTR_TD_WIDTH]);
    case HTML_TAG_TH:
        return HTML_BeginHeaderCell(c, a[HTML_ATTR_TH_ALIGN], a[HTML_ATTR_TH_BGCOLOR],
                                    a[HTML_ATTR_TH_COLSPAN], a[HTML_ATTR_TH_NOWRAP],
                                    a[HTML_ATTR_TH_ROWSPAN], a[HTML_ATTR_TH_VALIGN],
                                    a[HTML_ATTR_TH_WIDTH]);
    case HTML_TAG_TEXTAREA:
        ApplyPending(builder);
        return HTML_BeginTextArea(c, a[HTML_ATTR_TEXTAREA_COLS], a[HTML_ATTR_TEXTAREA_NAME],
                                  a[HTML_ATTR_TEXTAREA_ROWS],
                                  a.Given(HTML_ATTR_TEXTAREA_NOHSCROLL) ? "nohscroll" : nullptr,
                                  a.Given(HTML_ATTR_TEXTAREA_NOVSCROLL) ? "novscroll" : nullptr,
                                  a[HTML_ATTR_TEXTAREA_WRAP]);
    case HTML_TAG_TITLE:
        // Starts the title empty, so a second TITLE replaces the first instead of adding to it.
        // The text methods fill the buffer until the end tag.
        STRBUF_Clear(&builder->titleText);
        return 1;
    case HTML_TAG_TR:
        return HTML_BeginRow(c, a[HTML_ATTR_TR_ALIGN], a[HTML_ATTR_TR_NOWRAP],
                             a[HTML_ATTR_TR_VALIGN]);
    case HTML_TAG_FRAME:
        return StartFrame(builder, a);
    case HTML_TAG_FRAMESET:
        return HTML_BeginFrameset(c, a[HTML_ATTR_FRAMESET_COLS], a[HTML_ATTR_FRAMESET_ROWS]);
    case HTML_TAG_IFRAME:
        return StartInlineFrame(builder, a);
    default:
        return 1;
    }
}

// Runs after HTML_BuilderEndElement has popped the pair. Tags without a step or case of their own
// restore the enclosing class.
int EndAction(HTMLBuilder *builder, int tag) {
    int plain = 1;
    if (RunPlain(builder, kEndIndex, tag, &plain)) return plain;
    HTMLComposer *c = builder->composer;
    switch (tag) {
    case HTML_TAG_H1:
    case HTML_TAG_H2:
    case HTML_TAG_H3:
    case HTML_TAG_H4:
    case HTML_TAG_H5:
    case HTML_TAG_H6: {
        int result = HTML_EndBlockAlign(c);
        Restore(builder);
        return result;
    }
    case HTML_TAG_KBD:
        HTML_EndBold(c);
        return HTML_EndFixed(c);
    case HTML_TAG_MAP:
        // The pointer is cleared so that later AREAs are skipped and the map is not ended a second
        // time with the document.
        HTML_EndMap(builder->map);
        builder->map = nullptr;
        return 1;
    case HTML_TAG_TITLE: {
        STRBUF_Terminate(&builder->titleText);
        // The buffer has no text when nothing was collected, and an empty title is set then.
        const char *title = builder->titleText.text ? builder->titleText.text : "";
        return HTML_SetTitle(c, title) == RC_LOW_MEMORY ? RC_LOW_MEMORY : 1;
    }
    default:
        Restore(builder);
        return 1;
    }
}

// Frees what belongs to the builder alone. The composer and document stay with the media object,
// and an open map has to be ended or discarded before this.
void Release(HTMLBuilder *builder) {
    STRBUF_Clear(&builder->titleText);
    MEM_Free(builder->baseUrl);
    MEM_Free(builder);
}

}  // namespace

// Makes the builder together with its composer and media object. On success the caller gets both
// the builder and, through out, the media object; on failure everything made so far is freed and
// both are null.
HTMLBuilder *HTML_NewBuilder(const char *url, HTMLMediaObject **out) {
    if (out) *out = nullptr;
    if (!url) url = "";
    // Zeroed memory is the right start: empty stack, class 0, nothing waiting, no open map.
    auto *builder = static_cast<HTMLBuilder *>(MEM_Calloc(1, sizeof(HTMLBuilder)));
    if (!builder) return nullptr;
    builder->callbacks = &HTML_BuilderCallbacks;
    builder->dtd = &HTML_Dtd;
    // This keeps the caller's pointer, while the base URL and the document's URL are copies of
    // their own.
    builder->url = url;
    builder->titleText.step = 128;
    // The bottom pair is never popped. It gives class 0 to return to when no element is open, and
    // a tag that matches none.
    builder->pairs[0] = HTMLBuilderPair{0, -1};
    builder->baseUrl = CopyText(url);
    builder->composer = HTML_NewComposer();
    auto *media = static_cast<HTMLMediaObject *>(MEM_Calloc(1, sizeof(HTMLMediaObject)));
    // A second copy, because BASE may free and replace baseUrl while the document's URL stays.
    char *documentUrl = CopyText(url);
    if (!builder->baseUrl || !builder->composer || !media || !documentUrl) {
        MEM_Free(documentUrl);
        if (builder->composer) {
            // The document is reached through the composer, so the order is contents, document,
            // composer.
            HTML_FreeDocumentContents(builder->composer->document);
            MEM_Free(builder->composer->document);
            MEM_Free(builder->composer);
        }
        MEM_Free(media);
        Release(builder);
        return nullptr;
    }
    media->query = HTML_QueryDocumentInterfaces;
    media->freeList = HTML_FreeInterfaceList;
    media->composer = builder->composer;
    builder->composer->mediaObject = media;
    builder->composer->document->url = documentUrl;
    // Called directly because HTML_BuilderSetClass would see that class 0 is already current and
    // do nothing.
    HTML_SetStyleClass(builder->composer, 0);
    if (out) *out = media;
    return builder;
}

// Just records the class. Several changes in a row cost one call on the composer: H1 opened and
// closed without text goes from 0 to H1 and back, and class 0 is applied once when text comes.
void HTML_BuilderSetClass(HTMLBuilder *builder, int styleClass) {
    if (styleClass == builder->currentClass) return;
    builder->currentClass = styleClass;
    builder->classPending = 1;
}

void HTML_BuilderApplyClass(HTMLBuilder *builder) {
    HTML_SetStyleClass(builder->composer, builder->currentClass);
    builder->classPending = 0;
}

// The normal end of a parse. A class still waiting is applied before the document is closed, and a
// map without its end tag is completed. The builder must not be used afterwards.
void HTML_BuilderFree(HTMLBuilder *builder) {
    if (!builder) return;
    ApplyPending(builder);
    HTML_EndDocument(builder->composer);
    HTML_EndMap(builder->map);
    Release(builder);
}

// The counterpart for a parse cut short: the document is aborted, and a half-read map is discarded
// instead of completed.
void HTML_BuilderAbort(HTMLBuilder *builder, int status) {
    if (!builder) return;
    ApplyPending(builder);
    if (builder->composer->document) HTML_AbortDocument(builder->composer);
    HTML_DiscardMap(builder->map);
    Release(builder);
}

// The tag on top decides: comment text is dropped, title text is collected, anything else goes to
// the composer.
int HTML_BuilderPutChar(HTMLBuilder *builder, int c) {
    int tag = TopTag(builder);
    if (tag == HTML_TAG_COMMENT) return 1;
    if (tag == HTML_TAG_TITLE) {
        STRBUF_AppendChar(&builder->titleText, c > 0 && IsWhite(c) ? ' ' : c);
        return 1;
    }
    if (builder->classPending) {
        // White space between elements is dropped while a class waits, so it doesn't bring about
        // the change of class; the first visible character does.
        if (IsWhite(c)) return 1;
        HTML_BuilderApplyClass(builder);
    }
    if (!Preformatted(tag) && c == '\r') c = ' ';
    return HTML_PutChar(builder->composer, c);
}

int HTML_BuilderPutString(HTMLBuilder *builder, const char *text) {
    if (!text) return 1;
    int tag = TopTag(builder);
    // Passed on in one piece, CRs included. The waiting class needs no look here as the text
    // begins, because the starts of these elements have applied it.
    if (Preformatted(tag)) return HTML_PutString(builder->composer, text);
    if (tag == HTML_TAG_TITLE) {
        STRBUF_AppendString(&builder->titleText, text);
        return 1;
    }
    if (tag == HTML_TAG_COMMENT) return 1;
    if (builder->classPending) {
        while (*text && IsWhite(static_cast<unsigned char>(*text))) text++;
        // A string of white space alone adds nothing and leaves the class waiting, as in
        // HTML_BuilderPutChar.
        if (!*text) return 1;
        HTML_BuilderApplyClass(builder);
    }
    for (; *text; text++) {
        // The cast keeps bytes above 127 from becoming negative character codes.
        int c = static_cast<unsigned char>(*text);
        HTML_PutChar(builder->composer, c == '\r' ? ' ' : c);
    }
    return 1;
}

// Goes character by character, so a block may begin or end anywhere in the text. Running out of
// memory is the one result that stops it; others are passed over.
int HTML_BuilderPutBlock(HTMLBuilder *builder, const char *bytes, int length) {
    for (int i = 0; i < length; i++) {
        if (HTML_BuilderPutChar(builder, static_cast<unsigned char>(bytes[i])) == RC_LOW_MEMORY)
            return RC_LOW_MEMORY;
    }
    return 1;
}

int HTML_BuilderStartElement(HTMLBuilder *builder, int tag, const int32_t *present,
                             char *const *values, char *const *unknownNames,
                             char *const *unknownValues, int unknownCount) {
    if (tag < 0 || tag >= builder->dtd->tagCount) return 1;
    Attributes attributes{present, values};
    // The action runs before the push, so the pair records the class this very tag has set. While
    // it runs, the enclosing element is still on top.
    int result = StartAction(builder, tag, attributes, unknownNames, unknownValues, unknownCount);
    if (Stacked(builder->dtd, tag)) {
        // Elements nested deeper than the stack are just counted, and the deepest recorded one
        // goes on deciding how text is handled. The pair is pushed whatever the action returned,
        // as the end tag will pop it.
        if (builder->top < HTML_BUILDER_STACK)
            builder->pairs[++builder->top] = HTMLBuilderPair{builder->currentClass, tag};
        else builder->unrecorded++;
    }
    return result;
}

int HTML_BuilderEndElement(HTMLBuilder *builder, int tag) {
    if (tag < 0 || tag >= builder->dtd->tagCount) return 1;
    if (Stacked(builder->dtd, tag)) {
        // The uncounted depth is used up first, since those elements were opened last. With two of
        // them, the first two ends bring the count to 0 and the third pops a real pair. The tag
        // isn't compared with the one on top, so the parser has to send starts and ends in
        // balance.
        if (builder->unrecorded > 0) builder->unrecorded--;
        else if (builder->top > 0) builder->top--;
    }
    int result = EndAction(builder, tag);
    // Only the end of the outermost frameset may stop the parse.
    return tag == HTML_TAG_FRAMESET ? result : 1;
}

// The entity's text takes the same way as other strings, so it also lands in a title or applies a
// waiting class. Numbers outside the table are ignored.
int HTML_BuilderPutEntity(HTMLBuilder *builder, int entity) {
    if (entity < 0 || entity >= builder->dtd->entityCount) return 1;
    HTML_BuilderPutString(builder, builder->dtd->entityValues[entity]);
    return 1;
}

// Takes the bytes and does nothing with them.
int HTML_BuilderEcho(HTMLBuilder *builder, const char *bytes, int length) { return 0; }

// Passes the end of each block of input on to the composer; the builder's own state carries over
// to the next block.
void HTML_BuilderEndChunk(HTMLBuilder *builder) { HTML_EndChunk(builder->composer); }
