// Names: DER, AVA list and text views, attribute checks, comparison, the
// text and labelled forms, and name lists.
#include "crypto/pki/tk_name.h"

#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/core/tk_textbuf.h"

// Holds a distinguished name in up to three forms, DER, a list of AVAs and readable text, and
// derives one from another on demand. The DER or the AVA list is the source; the text is rendered
// from the list and cannot be encoded back. Derived forms are kept in the name object, so adding
// an AVA has to discard the DER and the text once the list has changed. Text runs in the opposite
// order to the DER, and both the renderer and the parser reverse it. Comparison, labelled output
// and the search for a superior name build on these forms.
const TK_AttributeType TK_AttributeTypeTable[9] = {
    {"C", "       Country:\t", {0x55, 0x04, 0x06}, 2},
    {"ST", "         State:\t", {0x55, 0x04, 0x08}, 128},
    {"L", "      Locality:\t", {0x55, 0x04, 0x07}, 128},
    {"O", "  Organization:\t", {0x55, 0x04, 0x0a}, 64},
    {"OU", "     Org. Unit:\t", {0x55, 0x04, 0x0b}, 64},
    {"CN", "   Common Name:\t", {0x55, 0x04, 0x03}, 64},
    {"T", "         Title:\t", {0x55, 0x04, 0x0c}, 64},
    {"SA", "Street Address:\t", {0x55, 0x04, 0x09}, 128},
    {"PC", "   Postal Code:\t", {0x55, 0x04, 0x11}, 40},
};

namespace {

// These are the ASN.1 universal tag numbers of PrintableString and T61String.
enum { kTagPrintable = 19, kTagT61 = 20 };

// The second block of short names: the same attributes under another arc.
struct ShortName {
    const char *name;
    // Shorter identifiers leave the rest of the array zero, so comparisons must go by len and not
    // by the array's size.
    unsigned char oid[9];
    unsigned int len;
};
#define TK_ALT_ARC 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x63, 0x01, 0x04
const ShortName kShortNames[18] = {
    {"C", {0x55, 0x04, 0x06}, 3}, {"ST", {0x55, 0x04, 0x08}, 3}, {"L", {0x55, 0x04, 0x07}, 3},
    {"O", {0x55, 0x04, 0x0a}, 3}, {"OU", {0x55, 0x04, 0x0b}, 3}, {"CN", {0x55, 0x04, 0x03}, 3},
    {"T", {0x55, 0x04, 0x0c}, 3}, {"SA", {0x55, 0x04, 0x09}, 3}, {"PC", {0x55, 0x04, 0x11}, 3},
    {"AC", {TK_ALT_ARC, 6}, 9},   {"AST", {TK_ALT_ARC, 8}, 9},   {"AL", {TK_ALT_ARC, 7}, 9},
    {"AO", {TK_ALT_ARC, 10}, 9},  {"AOU", {TK_ALT_ARC, 11}, 9},  {"ACN", {TK_ALT_ARC, 3}, 9},
    {"AT", {TK_ALT_ARC, 12}, 9},  {"ASA", {TK_ALT_ARC, 9}, 9},   {"APC", {TK_ALT_ARC, 17}, 9},
};
#undef TK_ALT_ARC

// These empty functions serve as type marks: the one given when an object is created must be given
// again to get at its data, which is how an object of another kind is told apart.
void NameTag(void *) {}
void AVAListTag(void *) {}
void TextViewTag(void *) {}
void NameListTag(void *) {}

// Encodes a view back to DER. The function's address also identifies the kind of view, so there
// can be one view per producer.
typedef int (*Producer)(TK_Object *view, TK_Item *der);

struct View {
    Producer producer;
    TK_Object *object;
};

// The data behind a name object. When der and views are both present they describe the same name;
// with neither, the name is empty. Used views are packed at the front of the array.
struct NameData {
    TK_Item der;  // owned by the name
    unsigned int view_count;
    View views[2];
};

// The type and value pointers inside the AVAs are not owned one by one. They point into blocks
// attached to the list or, for known types, into the static attribute table.
struct AVAList {
    unsigned int count;
    TK_AVA *avas;  // owned block of the list
};

struct TextView {
    char *text;  // owned block of the view
};

// Turns whatever goes wrong with the object into TK_E_NAME_OBJ, so callers need to handle a single
// code.
int GetName(NameData **data, TK_Object *name) {
    void *d = nullptr;
    if (TK_GetObjectData(&d, name, NameTag)) return TK_E_NAME_OBJ;
    *data = static_cast<NameData *>(d);
    return 0;
}

int ProduceFromAVAs(TK_Object *view, TK_Item *der);
// Tells TK_GetNameDER to go on to the next view instead of giving up.
int ProduceFromText(TK_Object *, TK_Item *) { return TK_E_NOT_SUPPORTED; }

TK_Object *FindView(NameData *data, Producer producer) {
    for (unsigned i = 0; i < data->view_count; i++)
        if (data->views[i].producer == producer) return data->views[i].object;
    return nullptr;
}

// Destroys the view and closes the gap behind it, since lookups read just the first view_count
// slots. Does nothing when there is no such view.
void DropView(TK_Object *name, NameData *data, Producer producer) {
    for (unsigned i = 0; i < data->view_count; i++) {
        if (data->views[i].producer != producer) continue;
        TK_DestroyChild(&data->views[i].object, name);
        for (unsigned j = i + 1; j < data->view_count; j++) data->views[j - 1] = data->views[j];
        data->view_count--;
        return;
    }
}

// Clearing the pointer matters as much as freeing the block: a null der.data is what makes
// TK_GetNameDER encode the name again.
void DropDER(TK_Object *name, NameData *data) {
    void *block = data->der.data;
    TK_ObjectFree(&block, name);
    data->der = {nullptr, 0};
}

// Refuses a second view of the same kind. On failure the view is not registered and the caller
// still has to destroy it.
int AddView(TK_Object *name, NameData *data, Producer producer, TK_Object *view) {
    if (FindView(data, producer) || data->view_count == 2) return TK_E_NAME_OBJ;
    data->views[data->view_count++] = {producer, view};
    return 0;
}

// ---- AVA lists ----

bool SameBytes(const unsigned char *a, unsigned int alen, const unsigned char *b,
               unsigned int blen) {
    return alen == blen && TK_MemCompare(a, b, alen) == 0;
}

int NewAVAList(TK_Object **list, AVAList **data, TK_Object *name) {
    void *d = nullptr;
    int status = TK_CreateChildObject(list, &d, sizeof(AVAList), name, AVAListTag);
    *data = static_cast<AVAList *>(d);
    return status;
}

// Appends an AVA whose bytes already live as long as the list.
int AppendAVA(TK_Object *list, AVAList *data, const TK_AVA &ava) {
    // The list grows by one slot per call. The new block address is stored before the count goes
    // up, so count does not run ahead of the memory behind it.
    void *block = data->avas;
    int status = TK_ObjectResize(&block, (data->count + 1) * (unsigned)sizeof(TK_AVA), list);
    if (status) return status;
    data->avas = static_cast<TK_AVA *>(block);
    data->avas[data->count] = ava;
    // The first AVA has nothing before it to join, so it starts an RDN whatever the caller asked
    // for.
    if (data->count == 0) data->avas[0].new_rdn = 1;
    data->count++;
    return 0;
}

// Checks an AVA and points a known type at the table's bytes.
int CheckAVA(TK_AVA *ava, bool *known = nullptr) {
    // An unknown type is no error here; it keeps the caller's pointer, and *known tells the caller
    // that those bytes still need a copy that lives long enough.
    const unsigned char *table_oid = nullptr;
    int status =
        TK_CheckAttributeType(&table_oid, ava->type, ava->type_len, ava->tag, ava->value_len);
    if (known) *known = status == 0;
    // The labelled output recognises types by this pointer and not by their bytes, so a known type
    // must end up pointing into the table.
    if (status == 0) ava->type = table_oid;
    else if (status != TK_E_NOT_FOUND) return status;
    // This holds for unknown types too: whatever is tagged as PrintableString must contain nothing
    // outside that character set.
    if (ava->tag == kTagPrintable && !TK_IsPrintableString(ava->value, ava->value_len))
        return TK_E_ATTR_VALUE;
    return 0;
}

// Carries state through the BER decoder, which passes on just its own codes. The toolkit code is
// left in failure so that the caller can return the real reason.
struct RDNContext {
    TK_Object *list;
    AVAList *data;
    int failure;  // the toolkit code that stopped the build
};

// The last column is the index into the targets array. The value is taken as ANY, complete with
// tag and length, because its string type varies and DecodeRDN has to learn the tag.
const TK_ASN1Entry kAVATemplate[] = {
    {0x30, nullptr, nullptr, 0},
    {0x06, TK_BERGetContents, nullptr, 1},
    {TK_ASN1_ANY, nullptr, nullptr, 2},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// Called for one SET at a time. It decodes AVA after AVA until the contents are used up, and
// stores pointers into those contents without copying, so the buffer must live as long as the
// list.
int DecodeRDN(const TK_BERElement *element, void *target) {
    RDNContext *ctx = static_cast<RDNContext *>(target);
    const unsigned char *p = element->contents;
    unsigned left = element->contents_len;
    if (left == 0) return TK_AE_ENCODING;  // an RDN needs at least one AVA
    bool first = true;
    while (left) {
        TK_Item oid = {}, value = {};
        void *targets[3] = {nullptr, &oid, &value};
        unsigned used = 0;
        int status = TK_BERDecode(&used, kAVATemplate, targets, p, left);
        if (status) return status;
        unsigned total, tag, extra;
        TK_Item contents;
        if (TK_BERParseTagLength(&total, &tag, &extra, &contents, value.data, value.len) ||
            total == 0)
            return TK_AE_ENCODING;
        // The flag is set for the first AVA in the SET and clear for the others, which is how a
        // flat list keeps the RDN borders.
        TK_AVA ava = {oid.data, oid.len, tag, contents.data, contents.len, first ? 1u : 0u};
        if ((status = CheckAVA(&ava)) || (status = AppendAVA(ctx->list, ctx->data, ava))) {
            ctx->failure = status;
            return TK_AE_FAILURE;
        }
        first = false;
        p += used;
        left -= used;
    }
    return 0;
}

// The SET is handed over whole, unlike in the recoding template below, since DecodeRDN loops over
// its AVAs itself.
const TK_ASN1Entry kRDNSequence[] = {
    {0x230, nullptr, nullptr, 0},
    {0x31, DecodeRDN, nullptr, 1},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

// The template names are recoded with: SEQUENCE OF SET OF SEQUENCE {OID, ANY}.
const TK_ASN1Entry kNameTemplate[] = {
    {0x230, nullptr, nullptr, 0},       {0x231, nullptr, nullptr, 1},
    {0x30, nullptr, nullptr, 2},        {0x06, nullptr, nullptr, 3},
    {TK_ASN1_ANY, nullptr, nullptr, 4}, {TK_ASN1_END, nullptr, nullptr, 0},
};

// Expects the name to have DER. Registers the finished list as a view of the name, or destroys it
// and leaves the name as it was.
int BuildAVAList(TK_Object **out, TK_Object *name, NameData *data) {
    TK_Object *list = nullptr;
    AVAList *ld = nullptr;
    int status = NewAVAList(&list, &ld, name);
    if (status) return status;
    void *copy = nullptr;
    // The AVAs will point into this copy and not into the name's own DER, because TK_AddNameAVA
    // frees that DER while the list lives on.
    if ((status = TK_ObjectAllocCopy(&copy, data->der.data, data->der.len, list))) {
        TK_DestroyChild(&list, name);
        return status;
    }
    RDNContext ctx = {list, ld, 0};
    void *targets[2] = {nullptr, &ctx};
    status = TK_BERDecode(nullptr, kRDNSequence, targets, static_cast<unsigned char *>(copy),
                          data->der.len);
    // A code left by DecodeRDN is more exact than the general decoder failure, so it takes
    // precedence.
    if (status) status = ctx.failure ? ctx.failure : TK_MapError(status);
    if (status == 0) status = AddView(name, data, ProduceFromAVAs, list);
    if (status) {
        TK_DestroyChild(&list, name);
        return status;
    }
    *out = list;
    return 0;
}

// The AVA list of a name, built from its DER when needed; null for an empty name.
int EnsureAVAs(AVAList **out, TK_Object *name, NameData *data) {
    *out = nullptr;
    TK_Object *list = FindView(data, ProduceFromAVAs);
    if (!list && data->der.data) {
        int status = BuildAVAList(&list, name, data);
        if (status) return status;
    }
    // Neither list nor DER means an empty name, which is a success with a null list; callers must
    // check for that.
    if (!list) return 0;
    void *d = nullptr;
    TK_GetObjectData(&d, list, AVAListTag);
    *out = static_cast<AVAList *>(d);
    return 0;
}

// ---- Encoding the AVA list: two nested iterators over RDNs and their AVAs ----

struct AVAWalk {
    // The walk is shared by both iterators and the value writer, which all receive it through slot
    // 0 of the values array.
    const AVAList *list;
    unsigned int rdn_start;  // first AVA of the RDN being written
    unsigned int next;       // the AVA the inner iterator writes next
    bool started;
    TK_Item oid;
    // Null right after a new RDN has begun, which tells NextAVA to write the AVA at next instead
    // of stepping past it.
    const TK_AVA *current;
    void **values;
};

// Starts the next RDN where the inner iterator stopped. With new_rdn flags 1, 0, 1 the first RDN
// starts at 0 and takes AVAs 0 and 1, the second starts at 2, and the third call finds 3 of 3 and
// ends the sequence. An empty list ends on the first call.
int NextRDN(TK_DEREncoder *encoder, unsigned int, int, const void *value) {
    AVAWalk *w = static_cast<AVAWalk *>(const_cast<void *>(value));
    if (w->started) w->rdn_start = w->next;
    w->started = true;
    if (w->rdn_start >= w->list->count) return TK_DEREnd(encoder, 0);
    w->next = w->rdn_start;
    w->current = nullptr;
    return 0;
}

int NextAVA(TK_DEREncoder *encoder, unsigned int, int, const void *value) {
    AVAWalk *w = static_cast<AVAWalk *>(const_cast<void *>(value));
    if (w->current) w->next++;
    // The RDN's own first AVA normally carries new_rdn too, so the flag counts as a border just
    // beyond rdn_start; otherwise the SET would end before its first AVA.
    if (w->next >= w->list->count || (w->next > w->rdn_start && w->list->avas[w->next].new_rdn))
        return TK_DEREnd(encoder, 1);
    w->current = &w->list->avas[w->next];
    // The OID row of the encoder table reads from this item, so it has to be filled before that
    // row is reached.
    w->oid = {const_cast<unsigned char *>(w->current->type), w->current->type_len};
    return 0;
}

// Writes the value under the tag stored with the AVA, which is why the table row is ANY.
int PutAVAValue(TK_DEREncoder *encoder, unsigned int, int, const void *value) {
    const TK_AVA *ava = static_cast<const AVAWalk *>(value)->current;
    return TK_DERAddItem(encoder, ava->value, ava->value_len, ava->tag, 0);
}

// The last column picks the slot of the values array: 0 for the walk and 2 for the current OID.
// Both iterators end their own level, 0 or 1, through TK_DEREnd.
const TK_ASN1Entry kNameEncoder[] = {
    {0x230, nullptr, NextRDN, 0},
    {0x231, nullptr, NextAVA, 0},
    {0x30, nullptr, nullptr, 1},
    {0x06, nullptr, TK_DERPutContents, 2},
    {TK_ASN1_ANY, nullptr, PutAVAValue, 0},
    {TK_ASN1_END, nullptr, nullptr, 0},
};

int EncodeAVAs(TK_Item *der, const AVAList *list) {
    AVAWalk walk = {};
    walk.list = list;
    void *values[3] = {&walk, nullptr, &walk.oid};
    walk.values = values;
    *der = {nullptr, 0};
    return TK_DEREncode(der, kNameEncoder, values);
}

int ProduceFromAVAs(TK_Object *view, TK_Item *der) {
    void *d = nullptr;
    if (TK_GetObjectData(&d, view, AVAListTag)) return TK_E_NAME_OBJ;
    int status = EncodeAVAs(der, static_cast<AVAList *>(d));
    return status ? TK_MapError(status) : 0;
}

// ---- Text ----

const char *ShortNameFor(const TK_AVA &ava) {
    // Gives null for a type in neither block of names; the renderer then writes the identifier as
    // numbers.
    for (const ShortName &s : kShortNames)
        if (SameBytes(ava.type, ava.type_len, s.oid, s.len)) return s.name;
    return nullptr;
}

void AppendOIDText(TK_TextBuf *t, const unsigned char *oid, unsigned int len) {
    TK_TextAppend(t, "OID.");
    unsigned long value = 0;
    bool first = true;
    for (unsigned i = 0; i < len; i++) {
        // Each byte carries seven bits, and a set top bit means that more follow: 86 48 gives 6 *
        // 128 + 72 = 840. A number is printed once its last byte has arrived.
        value = value << 7 | (oid[i] & 0x7f);
        if (oid[i] & 0x80) continue;
        if (first) {
            // The first encoded number holds two: 85 is 2 * 40 + 5 and prints as 2.5, while 42
            // prints as 1.2. From 80 upwards the first part is 2 however large the rest is, so
            // 1079 becomes 2.999.
            unsigned long top = value < 80 ? value / 40 : 2;
            TK_TextAppendUnsigned(t, top);
            TK_TextAppendChar(t, '.');
            TK_TextAppendUnsigned(t, value - top * 40);
            first = false;
        } else {
            TK_TextAppendChar(t, '.');
            TK_TextAppendUnsigned(t, value);
        }
        value = 0;
    }
}

// Finds values that the parser would misread without quotes: separators and markers, and spaces at
// either end, which it would trim away.
bool NeedsQuotes(const unsigned char *v, unsigned int n) {
    if (n && (v[0] == ' ' || v[n - 1] == ' ')) return true;
    for (unsigned i = 0; i < n; i++) {
        switch (v[i]) {
        case '"':
        case '#':
        case '+':
        case ',':
        case ';':
        case '<':
        case '=':
        case '>':
            return true;
        }
    }
    return false;
}

void AppendValueText(TK_TextBuf *t, const unsigned char *v, unsigned int n) {
    for (unsigned i = 0; i < n; i++) {
        // One control byte or byte above 0x7f puts the whole value into hex, not just that byte:
        // 41 09 becomes #4109.
        if (v[i] < 0x20 || v[i] > 0x7f) {
            TK_TextAppendChar(t, '#');
            TK_TextAppendHex(t, v, n);
            return;
        }
    }
    if (!NeedsQuotes(v, n)) {
        TK_TextAppend(t, reinterpret_cast<const char *>(v), n);
        return;
    }
    TK_TextAppendChar(t, '"');
    for (unsigned i = 0; i < n; i++) {
        // Backslashes are escaped too, so that the quoted text reads back as it was.
        if (v[i] == '"' || v[i] == '\\') TK_TextAppendChar(t, '\\');
        TK_TextAppendChar(t, (char)v[i]);
    }
    TK_TextAppendChar(t, '"');
}

// Renders from the last AVA to the first, so a name stored as C, O, CN reads CN, O, C. A null list
// gives an empty text.
int RenderText(char **out, const AVAList *list) {
    TK_TextBuf t;
    // An empty name appends nothing, and a null result from TK_TextTake is taken below as out of
    // memory, so the buffer is set up beforehand.
    TK_TextReserve(&t, 0);
    unsigned count = list ? list->count : 0;
    for (unsigned k = count; k-- > 0;) {
        const TK_AVA &ava = list->avas[k];
        const char *sn = ShortNameFor(ava);
        if (sn) TK_TextAppend(&t, sn);
        else AppendOIDText(&t, ava.type, ava.type_len);
        if (ava.tag == kTagPrintable) {
            TK_TextAppend(&t, " = ");
        } else if (ava.tag == kTagT61) {
            TK_TextAppend(&t, " =<> ");
        } else {
            // Other string types show their tag as two hex digits, so tag 22 gives =<16>, the form
            // ParseAVA reads back.
            unsigned char tag = (unsigned char)ava.tag;
            TK_TextAppend(&t, " =<");
            TK_TextAppendHex(&t, &tag, 1);
            TK_TextAppend(&t, "> ");
        }
        AppendValueText(&t, ava.value, ava.value_len);
        // The flag of this AVA tells how it relates to the one before it in the list, which comes
        // next in the text. With flags C 1, O 1, CN 0 the text joins CN + O and then sets C off
        // with a comma.
        if (k > 0) TK_TextAppend(&t, ava.new_rdn ? ", " : " + ");
    }
    *out = TK_TextTake(&t);
    return *out ? 0 : TK_E_MEMORY;
}

// One AVA as parsed from text; the value lies in the parser's scratch block.
struct ParsedAVA {
    // The bytes are copied in, because identifiers written as numbers have no stored form to point
    // at. Longer ones are refused by PutBase128.
    unsigned char oid[64];
    unsigned int oid_len;
    unsigned int tag;
    unsigned int value_at;
    unsigned int value_len;
    // Taken from the separator after this AVA in the text: 0 for a plus sign, otherwise 1. As the
    // text is reversed, this is the flag the list needs.
    unsigned int new_rdn;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// The terminating zero counts as a separator, so loops that look for one also stop at the end of
// the text.
bool IsSeparator(char c) { return c == ',' || c == ';' || c == '+' || c == 0; }

void PutBase128(ParsedAVA *a, unsigned long v, bool *overflow) {
    // Room for any 64-bit value: the first two numbers combined pass 32 bits.
    unsigned char groups[10];
    // Groups come out lowest first and are written back in reverse, with the top bit set on all
    // but the last: 840 splits into 48 and 06 and is stored as 86 48. If they do not fit, nothing
    // is written and *overflow stays set for ParseKey to check at the end.
    unsigned n = 0;
    do {
        groups[n++] = (unsigned char)(v & 0x7f);
        v >>= 7;
    } while (v);
    if (a->oid_len + n > sizeof a->oid) {
        *overflow = true;
        return;
    }
    while (n--) a->oid[a->oid_len++] = (unsigned char)(groups[n] | (n ? 0x80 : 0));
}

// Needs at least one digit and accepts values up to 32 bits. *pp moves past the number only on
// success.
int ParseNumber(const char **pp, const char *end, unsigned long *value) {
    const char *p = *pp;
    if (p == end || *p < '0' || *p > '9') return TK_E_ATTR_TYPE;
    unsigned long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (unsigned long)(*p++ - '0');
        if (v > 0xffffffffUL) return TK_E_ATTR_TYPE;
    }
    *pp = p;
    *value = v;
    return 0;
}

// Accepts either OID. with dotted numbers or one of the short names in exact upper case. The two
// flags let ParseAVA decide later whether a value may fall back to T61.
int ParseKey(ParsedAVA *a, bool *short_name_c, bool *short_name, const char *key, const char *end) {
    *short_name = *short_name_c = false;
    a->oid_len = 0;
    unsigned n = (unsigned)(end - key);
    if (n > 4 && TK_MemCompare(key, "OID.", 4) == 0) {
        const char *p = key + 4;
        unsigned long first, second;
        if (ParseNumber(&p, end, &first) || p == end || *p++ != '.' ||
            ParseNumber(&p, end, &second))
            return TK_E_ATTR_TYPE;
        bool overflow = false;
        // The first two numbers share one encoded value, so 2.5 becomes 2 * 40 + 5 = 85.
        PutBase128(a, first * 40 + second, &overflow);
        while (p < end) {
            unsigned long v;
            if (*p++ != '.' || ParseNumber(&p, end, &v)) return TK_E_ATTR_TYPE;
            PutBase128(a, v, &overflow);
        }
        return overflow ? TK_E_ATTR_TYPE : 0;
    }
    for (const ShortName &s : kShortNames) {
        if (TK_StrLength(s.name) == n && TK_MemCompare(s.name, key, n) == 0) {
            TK_MemCopy(a->oid, s.oid, s.len);
            a->oid_len = s.len;
            *short_name = true;
            *short_name_c = n == 1 && key[0] == 'C';
            return 0;
        }
    }
    return TK_E_ATTR_TYPE;
}

// Parses one AVA at *pp; the value bytes go to scratch at *scratch_len.
int ParseAVA(ParsedAVA *a, const char **pp, unsigned char *scratch, unsigned int *scratch_len) {
    // Reads key, equals sign, optional tag in angle brackets, value and separator. *pp advances on
    // success alone, to the start of the next AVA or to the terminating zero.
    const char *p = *pp;
    while (IsBlank(*p)) p++;
    const char *key = p;
    while (*p && !IsBlank(*p) && *p != '=') p++;
    bool short_c, short_name;
    int status = ParseKey(a, &short_c, &short_name, key, p);
    if (status) return status;
    while (IsBlank(*p)) p++;
    if (*p++ != '=') return TK_E_ATTR_VALUE_TAG;
    while (IsBlank(*p)) p++;
    bool tag_given = false;
    a->tag = kTagPrintable;
    if (*p == '<') {
        tag_given = true;
        if (p[1] == '>') {
            a->tag = kTagT61;
            p += 2;
            // A country has to be a PrintableString, so asking for T61 with the plain country type
            // is refused here already.
            if (a->oid_len >= 3 && TK_MemCompare(a->oid, TK_AttributeTypeTable[0].oid, 3) == 0)
                return TK_E_ATTR_VALUE_TAG;
        } else {
            // The digits are checked from left to right and a bad one stops the reading, so a text
            // that ends inside the brackets is not read past its end.
            int hi = HexValue(p[1]), lo = hi < 0 ? -1 : HexValue(p[2]);
            if (hi < 0 || lo < 0 || p[3] != '>') return TK_E_ATTR_VALUE_TAG;
            a->tag = (unsigned)(hi << 4 | lo);
            p += 4;
        }
    }
    while (IsBlank(*p)) p++;
    if (*p == 0) return TK_E_ATTR_VALUE;
    a->value_at = *scratch_len;
    // The output cannot outgrow the scratch block, which is as large as the whole text: a value
    // byte uses up at least one character of it.
    unsigned char *out = scratch + *scratch_len;
    unsigned n = 0;
    if (*p == '#') {
        p++;
        const char *digits = p;
        while (HexValue(*p) >= 0) p++;
        unsigned count = (unsigned)(p - digits);
        // Hex digits come in pairs and must be followed by a blank, a separator or the end, so
        // #4109 gives two bytes while #410 and #41x are refused.
        if (count % 2 || (*p && !IsBlank(*p) && !IsSeparator(*p))) return TK_E_ATTR_VALUE;
        for (unsigned i = 0; i < count; i += 2)
            out[n++] = (unsigned char)(HexValue(digits[i]) << 4 | HexValue(digits[i + 1]));
    } else if (*p == '"') {
        p++;
        while (*p && *p != '"') {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value. This undoes the escaping in AppendValueText.
            if (*p == '\\' && p[1]) p++;
            out[n++] = (unsigned char)*p++;
        }
        if (*p != '"') return TK_E_ATTR_VALUE;
        p++;
    } else {
        while (!IsSeparator(*p)) out[n++] = (unsigned char)*p++;
        while (n && IsBlank((char)out[n - 1])) n--;
    }
    // Trailing blanks of an unquoted value have been cut from n by now, so the next value
    // overwrites them in the scratch block.
    a->value_len = n;
    *scratch_len += n;
    if (!tag_given && !TK_IsPrintableString(out, n)) {
        // Without an explicit tag, a value outside the printable set becomes T61 when the key was
        // a short name other than C. With a numeric identifier the writer has to state the tag.
        if (!short_name || short_c) return TK_E_ATTR_VALUE;
        a->tag = kTagT61;
    }
    while (IsBlank(*p)) p++;
    // Catches anything left between the value and its separator, such as a word after the closing
    // quote.
    if (!IsSeparator(*p)) return TK_E_ATTR_VALUE;
    a->new_rdn = *p == '+' ? 0 : 1;
    // Staying on the terminating zero is what ends the loop in TK_SetNameText.
    if (*p) p++;
    *pp = p;
    return 0;
}

}  // namespace

int TK_CreateName(TK_Object **name) {
    return TK_CreateObject(name, nullptr, sizeof(NameData), NameTag);
}

void TK_DestroyName(TK_Object **name) { TK_DestroyObject(name); }

// An object that is not a name is silently left alone.
void TK_ClearName(TK_Object *name) {
    NameData *data;
    if (GetName(&data, name)) return;
    TK_ResetObject(name);
}

int TK_SetNameDER(TK_Object *name, const unsigned char *der, unsigned int len,
                  const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    TK_Item recoded = {};
    // Recoding happens before the reset, so input that cannot be decoded leaves the old name in
    // place.
    int status = TK_BERToDER(&recoded, kNameTemplate, nullptr, der, len);
    if (status) return TK_MapError(status);
    TK_ResetObject(name);
    void *block = recoded.data;
    if ((status = TK_ObjectAdopt(&block, recoded.len, name))) return status;
    // Uses the pointer as it stands after the adoption, when the block belongs to the name.
    data->der = {static_cast<unsigned char *>(block), recoded.len};
    return 0;
}

int TK_SetNameRawDER(TK_Object *name, const TK_Item *der, const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    // The name is reset before the copy is made, so der must not point into this same name. The
    // bytes are stored as given; an encoding error shows up later, when the AVA list is built.
    TK_ResetObject(name);
    void *block = nullptr;
    int status = TK_ObjectAllocCopy(&block, der->data, der->len, name);
    if (status) return status;
    data->der = {static_cast<unsigned char *>(block), der->len};
    return 0;
}

int TK_CreateNameFromDER(TK_Object **name, const TK_Item *der, const TK_LogHandler *log) {
    int status = TK_CreateName(name);
    // If the bytes cannot be stored, the new name is destroyed, so the caller has nothing to clean
    // up.
    if (status == 0 && (status = TK_SetNameRawDER(*name, der, log))) TK_DestroyName(name);
    return status;
}

// Returns the stored DER or encodes it from a view and keeps it. The bytes belong to the name and
// go away when an AVA is added or the name is set anew.
int TK_GetNameDER(unsigned char **der, unsigned int *len, TK_Object *name,
                  const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    if (!data->der.data) {
        int status = TK_E_NAME_OBJ;
        for (unsigned i = 0; i < data->view_count; i++) {
            TK_Item made = {};
            status = data->views[i].producer(data->views[i].object, &made);
            if (status == TK_E_NOT_SUPPORTED) {
                // Goes back to the general error, so a name with no view that can be encoded, or
                // with no view at all, ends in TK_E_NAME_OBJ.
                status = TK_E_NAME_OBJ;
                continue;
            }
            if (status) return status;
            void *block = made.data;
            if ((status = TK_ObjectAdopt(&block, made.len, name))) return status;
            data->der = {static_cast<unsigned char *>(block), made.len};
            break;
        }
        if (!data->der.data) return status;
    }
    *der = data->der.data;
    *len = data->der.len;
    return 0;
}

int TK_GetNameAVACount(unsigned int *count, TK_Object *name, const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    AVAList *list;
    int status = EnsureAVAs(&list, name, data);
    // A name with no content succeeds here with a count of 0, whereas TK_GetNameDER reports an
    // error for it.
    if (status) return status;
    *count = list ? list->count : 0;
    return 0;
}

int TK_GetNameAVA(const unsigned char **type, unsigned int *type_len, unsigned int *tag,
                  const unsigned char **value, unsigned int *value_len, unsigned int *new_rdn,
                  TK_Object *name, unsigned int index, const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    AVAList *list;
    int status = EnsureAVAs(&list, name, data);
    if (status) return status;
    // An empty name has no valid index, not even 0. Each output pointer below may be null when
    // that part is not wanted.
    if (!list || index >= list->count) return TK_E_INDEX;
    const TK_AVA &a = list->avas[index];
    if (type) *type = a.type;
    if (type_len) *type_len = a.type_len;
    if (tag) *tag = a.tag;
    if (value) *value = a.value;
    if (value_len) *value_len = a.value_len;
    if (new_rdn) *new_rdn = a.new_rdn;
    return 0;
}

int TK_AddNameAVA(unsigned int *index, TK_Object *name, const unsigned char *type,
                  unsigned int type_len, unsigned int tag, const unsigned char *value,
                  unsigned int value_len, unsigned int new_rdn, const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    // Three cases lead to a list to append to: it exists already, it is built from the DER so that
    // the earlier AVAs are kept, or the name is empty and gets a new list.
    TK_Object *list = FindView(data, ProduceFromAVAs);
    int status;
    if (!list && data->der.data) {
        if ((status = BuildAVAList(&list, name, data))) return status;
    } else if (!list) {
        TK_ResetObject(name);
        AVAList *ld;
        if ((status = NewAVAList(&list, &ld, name))) return status;
        if ((status = AddView(name, data, ProduceFromAVAs, list))) {
            TK_DestroyChild(&list, name);
            return status;
        }
    }
    void *d = nullptr;
    TK_GetObjectData(&d, list, AVAListTag);
    AVAList *ld = static_cast<AVAList *>(d);
    TK_AVA ava = {type, type_len, tag, value, value_len, new_rdn ? 1u : 0u};
    bool known = false;
    // The check runs before anything is copied or appended, so a refused AVA leaves the list and
    // the other forms unchanged.
    if ((status = CheckAVA(&ava, &known))) return status;
    void *copy = nullptr;
    // CheckAVA has pointed a known type at the static table, so just unknown types need their
    // bytes copied.
    if (!known) {
        if ((status = TK_ObjectAllocCopy(&copy, type, type_len, list))) return status;
        ava.type = static_cast<unsigned char *>(copy);
    }
    // The copy is attached to the list, so the caller may release its own value after this call.
    if ((status = TK_ObjectAllocCopy(&copy, value, value_len, list))) return status;
    ava.value = static_cast<unsigned char *>(copy);
    if ((status = AppendAVA(list, ld, ava))) return status;
    // Both other forms describe the name without the new AVA. They go after the append has
    // succeeded, so on failure they still match the list.
    DropDER(name, data);
    DropView(name, data, ProduceFromText);
    if (index) *index = ld->count - 1;
    return 0;
}

int TK_CheckAttributeType(const unsigned char **table_oid, const unsigned char *type,
                          unsigned int type_len, unsigned int tag, unsigned int value_len) {
    // Refuses the multi-byte tag form and constructed values before looking at the type, so this
    // applies to unknown types as well.
    if ((tag & 0x1f) == 31 || (tag & 0x20)) return TK_E_ATTR_VALUE_TAG;
    for (unsigned i = 0; i < 9; i++) {
        const TK_AttributeType &row = TK_AttributeTypeTable[i];
        // Table identifiers are three bytes long, so the nine-byte ones from the short-name list
        // do not match and end as TK_E_NOT_FOUND.
        if (!SameBytes(type, type_len, row.oid, 3)) continue;
        if (table_oid) *table_oid = row.oid;
        // Row 0 is the country, whose limit is an exact length: two printable characters, no
        // fewer. Other rows take 1 up to max_len, so a common name of 64 bytes passes and one of
        // 65 does not.
        if (i == 0) {
            if (tag != kTagPrintable) return TK_E_ATTR_VALUE_TAG;
            return value_len == row.max_len ? 0 : TK_E_ATTR_VALUE_LEN;
        }
        if (tag != kTagPrintable && tag != kTagT61) return TK_E_ATTR_VALUE_TAG;
        return value_len >= 1 && value_len <= row.max_len ? 0 : TK_E_ATTR_VALUE_LEN;
    }
    return TK_E_NOT_FOUND;
}

// Returns 0 for equal names and TK_E_NOT_FOUND for different ones. Folding case does not change a
// length, so names of unequal length are told apart without decoding.
int TK_CompareNames(const TK_Item *first, const TK_Item *second, const TK_LogHandler *log) {
    if (first->len != second->len) return TK_E_NOT_FOUND;
    if (TK_MemCompare(first->data, second->data, first->len) == 0) return 0;
    TK_Object *a = nullptr;
    TK_Object *b = nullptr;
    int status = TK_CreateName(&a);
    if (status == 0) status = TK_CreateName(&b);
    // Both sides are decoded into temporary names, which the end of the function destroys on every
    // path from here.
    if (status == 0) status = TK_SetNameDER(a, first->data, first->len, log);
    if (status == 0) status = TK_SetNameDER(b, second->data, second->len, log);
    AVAList *la = nullptr;
    AVAList *lb = nullptr;
    NameData *da;
    NameData *db;
    if (status == 0 && (GetName(&da, a) || GetName(&db, b))) status = TK_E_NAME_OBJ;
    if (status == 0) status = EnsureAVAs(&la, a, da);
    if (status == 0) status = EnsureAVAs(&lb, b, db);
    int result = TK_E_NOT_FOUND;
    if (status) {
        result = TK_Report("checking case ignore names", status, TK_E_BER_ENCODING, log);
    } else {
        unsigned na = la ? la->count : 0, nb = lb ? lb->count : 0;
        bool equal = na == nb;
        for (unsigned i = 0; equal && i < na; i++) {
            const TK_AVA &x = la->avas[i];
            const TK_AVA &y = lb->avas[i];
            // Type, tag, length and RDN border must agree exactly, and the AVAs must come in the
            // same order; just the value bytes get any leeway.
            equal = SameBytes(x.type, x.type_len, y.type, y.type_len) && x.tag == y.tag &&
                    x.value_len == y.value_len && x.new_rdn == y.new_rdn;
            for (unsigned k = 0; equal && k < x.value_len; k++) {
                unsigned char c = x.value[k], d = y.value[k];
                // Case is ignored for PrintableString alone: Acme and ACME are equal under tag 19
                // but differ under tag 20.
                if (x.tag == kTagPrintable) {
                    if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 32);
                    if (d >= 'a' && d <= 'z') d = (unsigned char)(d - 32);
                }
                equal = c == d;
            }
        }
        if (equal) result = 0;
    }
    TK_DestroyName(&a);
    TK_DestroyName(&b);
    return result;
}

int TK_GetNameText(const char **text, TK_Object *name, const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    // The text is rendered once and then kept. The returned pointer belongs to the name and ends
    // with the view, for instance when an AVA is added.
    TK_Object *view = FindView(data, ProduceFromText);
    void *d = nullptr;
    if (view) {
        TK_GetObjectData(&d, view, TextViewTag);
        *text = static_cast<TextView *>(d)->text;
        return 0;
    }
    AVAList *list;
    int status = EnsureAVAs(&list, name, data);
    if (status) return status;
    char *rendered = nullptr;
    if ((status = RenderText(&rendered, list))) return status;
    unsigned size = TK_StrLength(rendered) + 1;
    if ((status = TK_CreateChildObject(&view, &d, sizeof(TextView), name, TextViewTag))) {
        // The text has no owner yet at this point, so it is wiped and freed by hand; after the
        // adoption below, destroying the view takes care of it.
        TK_MemSet(rendered, 0, size);
        TK_Free(rendered);
        return status;
    }
    void *block = rendered;
    if ((status = TK_ObjectAdopt(&block, size, view)) ||
        (status = AddView(name, data, ProduceFromText, view))) {
        TK_DestroyChild(&view, name);
        return status;
    }
    static_cast<TextView *>(d)->text = static_cast<char *>(block);
    *text = static_cast<char *>(block);
    return 0;
}

int TK_SetNameText(TK_Object *name, const char *text, const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    const char *p = text;
    while (IsBlank(*p)) p++;
    // Blank text is an error and does not clear the name; TK_ClearName is there for that.
    if (*p == 0) return TK_E_ATTR_TYPE;
    unsigned text_len = TK_StrLength(text);
    unsigned char *scratch = static_cast<unsigned char *>(TK_Alloc(text_len + 1));
    if (!scratch) return TK_E_MEMORY;
    ParsedAVA *avas = nullptr;
    unsigned count = 0, room = 0, used = 0;
    int status = 0;
    p = text;
    while (status == 0 && *p) {
        if (count == room) {
            // Room goes 8, 16, 32 and so on, so long names do not reallocate for each AVA.
            room = room ? room * 2 : 8;
            avas = static_cast<ParsedAVA *>(TK_Realloc(avas, room * (unsigned)sizeof(ParsedAVA)));
            if (!avas) {
                status = TK_E_MEMORY;
                break;
            }
        }
        status = ParseAVA(&avas[count], &p, scratch, &used);
        if (status == 0) count++;
    }
    if (status == 0) {
        // The reset waits until the whole text has parsed, so a syntax error leaves the old name
        // intact. An AVA refused after this point leaves the name with those added before it.
        TK_ResetObject(name);
        // Adds from the last AVA to the first, undoing the order of RenderText: for CN = Ann, C =
        // US the country goes in first.
        for (unsigned k = count; status == 0 && k-- > 0;)
            status =
                TK_AddNameAVA(nullptr, name, avas[k].oid, avas[k].oid_len, avas[k].tag,
                              scratch + avas[k].value_at, avas[k].value_len, avas[k].new_rdn, log);
    }
    if (avas) {
        TK_MemSet(avas, 0, room * (unsigned)sizeof(ParsedAVA));
        TK_Free(avas);
    }
    // Scratch holds copies of the values and is wiped over its full size before it is freed, as
    // the parsed AVAs are.
    TK_MemSet(scratch, 0, text_len + 1);
    TK_Free(scratch);
    return status;
}

// Writes one line per AVA in the order of the list, opposite to TK_GetNameText. The text is not
// kept in the name; it passes to the caller.
int TK_FormatNameLabels(char **text, TK_Object *name, const TK_LogHandler *log) {
    NameData *data;
    if (GetName(&data, name))
        return TK_Report("reading name object", TK_E_NAME_OBJ, TK_E_NAME_OBJ, log);
    AVAList *list;
    int status = EnsureAVAs(&list, name, data);
    if (status) return status;
    TK_TextBuf t;
    if (!list || list->count == 0) {
        TK_TextAppend(&t, "(the name is empty)");
    } else {
        for (unsigned i = 0; i < list->count; i++) {
            const TK_AVA &a = list->avas[i];
            if (i) TK_TextAppendChar(&t, '\n');
            // The dashes mark an AVA that belongs to the same RDN as the line above.
            if (!a.new_rdn) TK_TextAppend(&t, "--");
            // The label stays like this unless the type pointer is one of the table's own, as
            // CheckAVA arranges for known types.
            const char *label = "(unknown type):\t";
            for (const TK_AttributeType &row : TK_AttributeTypeTable)
                if (a.type == row.oid) label = row.label;
            TK_TextAppend(&t, label);
            // Angle brackets around the value show that it is not a PrintableString.
            if (a.tag != kTagPrintable) TK_TextAppendChar(&t, '<');
            TK_TextAppend(&t, reinterpret_cast<const char *>(a.value), a.value_len);
            if (a.tag != kTagPrintable) TK_TextAppendChar(&t, '>');
        }
    }
    *text = TK_TextTake(&t);
    return *text ? 0 : TK_E_MEMORY;
}

int TK_CreateNameList(TK_Object **list) { return TK_CreateObjectList(list, NameListTag); }

// The name is recoded to DER before it joins the list, so input that cannot be decoded does not
// change the list.
int TK_AddNameListDER(unsigned int *index, TK_Object *list, const unsigned char *der,
                      unsigned int len, const TK_LogHandler *log) {
    TK_Object *name = nullptr;
    int status = TK_CreateName(&name);
    if (status) return status;
    if ((status = TK_SetNameDER(name, der, len, log))) {
        TK_DestroyName(&name);
        return status;
    }
    return TK_AppendObjectListItem(index, &name, 0, list, NameListTag);
}

int TK_GetNameListCount(unsigned int *count, TK_Object *list) {
    return TK_GetObjectListCount(count, list, NameListTag);
}

int TK_GetNameListItem(TK_Object **name, TK_Object *list, unsigned int index) {
    return TK_GetObjectListItem(name, nullptr, list, index, NameListTag);
}

int TK_RemoveNameListItem(TK_Object *list, unsigned int index) {
    return TK_RemoveObjectListItem(list, index, NameListTag);
}

void TK_ClearNameList(TK_Object *list) {
    // Removing from the end keeps the remaining indexes valid.
    unsigned count = 0;
    if (TK_GetNameListCount(&count, list)) return;
    while (count--) TK_RemoveObjectListItem(list, count, NameListTag);
}

void TK_DestroyNameList(TK_Object **list) { TK_DestroyObjectList(list); }

// Picks the longest listed name whose RDNs are the leading RDNs of the reference. For C, O, CN and
// a list holding C and C, O, the second is chosen. Bytes are compared exactly, so unlike in
// TK_CompareNames a difference in case prevents a match.
int TK_FindSuperiorName(TK_Object *out, TK_Object *reference, TK_Object *list,
                        const TK_LogHandler *log) {
    unsigned char *ref_der;
    unsigned ref_len;
    int status = TK_GetNameDER(&ref_der, &ref_len, reference, log);
    if (status) return status;
    TK_Item ref_span = {ref_der, ref_len}, ref_contents;
    // The outer header holds the total length and differs between a name and its superior, so the
    // comparison works on the contents behind it.
    if (TK_BERCheckTag(&ref_contents, 0x30, &ref_span)) return TK_E_BER_ENCODING;
    unsigned count = 0;
    if ((status = TK_GetNameListCount(&count, list))) return status;
    TK_Item best = {nullptr, 0};
    for (unsigned i = 0; i < count; i++) {
        TK_Object *item = nullptr;
        unsigned char *der;
        unsigned len;
        if ((status = TK_GetNameListItem(&item, list, i)) ||
            (status = TK_GetNameDER(&der, &len, item, log)))
            return status;
        TK_Item span = {der, len}, contents;
        if (TK_BERCheckTag(&contents, 0x30, &span)) return TK_E_BER_ENCODING;
        // The length test is strict, so the reference itself does not count as its own superior.
        // Between matches the longer one wins.
        if (contents.len < ref_contents.len &&
            TK_MemCompare(contents.data, ref_contents.data, contents.len) == 0 && len > best.len)
            best = span;
    }
    if (!best.data) return TK_E_NO_SUPERIOR;
    // The best match still points into the list's item; out receives its own recoded copy.
    return TK_SetNameDER(out, best.data, best.len, log);
}
