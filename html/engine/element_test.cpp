#include "html/engine/element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "html/engine/document.h"
#include "html/engine/layout.h"
#include "html/engine/table.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

namespace {

TEST(ElementPool, ElementsNeverMoveAcrossChunks) {
    HTMLElementPool *pool = HTML_NewElementPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->chunkCount, 1);

    HTMLElement *first = HTML_FirstElement(pool);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, HTMLElementType::Not);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(HTML_LastElement(pool), nullptr);

    // Enough records of mixed sizes to fill several chunks; every one comes
    // zeroed but for what the pool sets.
    const HTMLElementType kinds[] = {HTMLElementType::Text, HTMLElementType::VerticalTab,
                                     HTMLElementType::Image, HTMLElementType::BeginCell};
    const int kCount = 3 * HTML_FIRST_CHUNK_BYTES / sizeof(HTMLElement);
    std::vector<HTMLElement *> made;
    for (int i = 0; i < kCount; i++) {
        HTMLElement *e =
            i % 5 == 4 ? HTML_AppendElement(pool) : HTML_AppendElementOf(pool, kinds[i % 4]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->rect.left | e->rect.bottom | e->flags | e->textOffset | e->hrefLength, 0);
        EXPECT_EQ(HTML_ControlOf(e), nullptr);
        EXPECT_EQ(HTML_DocumentOrder(e), HTML_ElementRef(e));
        EXPECT_EQ(HTML_ElementAtRef(pool, HTML_ElementRef(e)), e);
        if (i % 5 == 4) {
            EXPECT_EQ(e->type, HTMLElementType::Not);
            e->type = HTMLElementType::Frame;
            e->frame.slot = nullptr;
        } else {
            EXPECT_EQ(e->type, kinds[i % 4]);
        }
        // Write the whole record the kind owns: no neighbour may change.
        std::memset(reinterpret_cast<char *>(&e->text), 0xA5,
                    HTML_ElementRecordSize(e->type) - offsetof(HTMLElement, text));
        made.push_back(e);
    }
    EXPECT_EQ(HTML_ElementCount(pool), kCount);
    EXPECT_GT(pool->chunkCount, 1);
    EXPECT_EQ(HTML_FirstElement(pool), made[0]);
    EXPECT_EQ(HTML_LastElement(pool), made.back());

    // The chain runs both ways through every element, in order, and a
    // walk over the slots meets them all in the same order.
    int n = 0;
    for (HTMLElement *e = HTML_FirstElement(pool); e; e = e->next, n++) {
        EXPECT_EQ(e, made[n]);
        EXPECT_EQ(e->prev, n ? made[n - 1] : nullptr);
        if (n) {
            EXPECT_GT(HTML_DocumentOrder(e), HTML_DocumentOrder(made[n - 1]));
        }
    }
    EXPECT_EQ(n, kCount);
    struct Walk {
        std::vector<HTMLElement *> seen;
    } walk;
    HTML_ForEachSlot(
        pool, [](HTMLElement *e, void *data) { static_cast<Walk *>(data)->seen.push_back(e); },
        &walk);
    EXPECT_EQ(walk.seen, made);

    HTML_FreeElementPool(pool);
    EXPECT_EQ(pool->first, nullptr);
    EXPECT_EQ(HTML_ElementCount(pool), 0);
    MEM_Free(pool);
}

TEST(ElementPool, RecordsAreSmallWhereTheKindAllows) {
    EXPECT_LE(HTML_ElementRecordSize(HTMLElementType::VerticalTab), 80u);
    EXPECT_LE(HTML_ElementRecordSize(HTMLElementType::Bullet), 80u);
    EXPECT_LE(HTML_ElementRecordSize(HTMLElementType::EndCell), 80u);
    EXPECT_LE(HTML_ElementRecordSize(HTMLElementType::Text), 96u);
    // Image buttons carry a form control, which only a whole record holds.
    EXPECT_EQ(HTML_ElementRecordSize(HTMLElementType::Image), sizeof(HTMLElement));
    EXPECT_EQ(HTML_ElementRecordSize(HTMLElementType::FormEdit), sizeof(HTMLElement));
    EXPECT_EQ(offsetof(HTMLElement, control) + sizeof(HTMLFormControl *), sizeof(HTMLElement));
    EXPECT_GE(HTML_ElementRecordSize(HTMLElementType::Frame),
              offsetof(HTMLElement, frame) + sizeof(HTMLFrameData));
    EXPECT_EQ(HTML_ElementRecordSize(HTMLElementType::EndOfDocument), sizeof(HTMLElement));
}

// A run without a FONT colour ends before the colour, and one outside a
// link before the link words; one with a colour holds both, and a split
// copy of any takes the same room.
TEST(ElementPool, TextRunsHoldAColourOnlyWhenGivenOne) {
    HTMLElementPool *pool = HTML_NewElementPool();
    ASSERT_NE(pool, nullptr);
    HTMLElement *plain = HTML_AppendText(pool, 0, 0);
    HTMLElement *linked = HTML_AppendText(pool, 0, HTML_WITH_LINK);
    HTMLElement *anchor = HTML_AppendText(pool, 0, HTML_WITH_NAME);
    HTMLElement *colored = HTML_AppendText(pool, 1, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(linked, nullptr);
    ASSERT_NE(colored, nullptr);
    EXPECT_EQ(plain->type, HTMLElementType::Text);
    EXPECT_EQ(plain->next, linked);
    EXPECT_EQ(colored->prev, anchor);
    EXPECT_EQ(HTML_LastElement(pool), colored);
    // A run outside a link is the words every kind has.
    EXPECT_EQ(plain->slotWords * 8u, offsetof(HTMLElement, hrefOffset));
    EXPECT_LE(plain->slotWords * 8u, 40u);
    EXPECT_EQ(linked->slotWords * 8u, offsetof(HTMLElement, nameOffset));
    EXPECT_LE(linked->slotWords * 8u, 56u);
    EXPECT_EQ(anchor->slotWords * 8u, offsetof(HTMLElement, textColor));
    EXPECT_GE(colored->slotWords * 8u, offsetof(HTMLElement, textColor) + sizeof(HTMLColor));
    EXPECT_EQ(HTML_ControlOf(plain), nullptr);

    plain->text.fontIndex = 5;
    plain->textLength = 9;
    linked->nameLength = 3;
    linked->hrefOffset = 17;
    linked->targetLength = 4;
    colored->textColor.pixel = 0x123456;
    HTMLElement *copy = HTML_InsertCopyAfter(pool, plain);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->slotWords, plain->slotWords);
    EXPECT_EQ(copy->text.fontIndex, 5);
    EXPECT_EQ(copy->textLength, 9);
    HTMLElement *linkedCopy = HTML_InsertCopyAfter(pool, linked);
    ASSERT_NE(linkedCopy, nullptr);
    EXPECT_EQ(linkedCopy->hrefOffset, 17);
    EXPECT_EQ(linkedCopy->targetLength, 4);
    EXPECT_EQ(linkedCopy->nameLength, 3);
    EXPECT_EQ(colored->textColor.pixel, 0x123456u);
    HTML_FreeElementPool(pool);
    MEM_Free(pool);
}

// A kind that keeps everything in the common words takes only those
// outside a link (a vertical space not even all of them), and the link
// words inside one; other kinds keep the record of their kind.
TEST(ElementPool, PlainKindsHoldLinkWordsOnlyInsideALink) {
    HTMLElementPool *pool = HTML_NewElementPool();
    ASSERT_NE(pool, nullptr);
    HTMLElement *space = HTML_AppendKind(pool, HTMLElementType::VerticalTab, 0);
    HTMLElement *linkedSpace = HTML_AppendKind(pool, HTMLElementType::VerticalTab, 1);
    HTMLElement *image = HTML_AppendKind(pool, HTMLElementType::Image, 0);
    HTMLElement *rule = HTML_AppendKind(pool, HTMLElementType::HorizontalRule, 0);
    ASSERT_NE(space, nullptr);
    ASSERT_NE(linkedSpace, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(space->type, HTMLElementType::VerticalTab);
    EXPECT_EQ(space->next, linkedSpace);
    EXPECT_EQ(HTML_LastElement(pool), rule);
    EXPECT_EQ(space->slotWords * 8u, offsetof(HTMLElement, border));
    EXPECT_LE(space->slotWords * 8u, 32u);
    EXPECT_EQ(HTML_TextOffsetOf(space), 0);
    EXPECT_EQ(linkedSpace->slotWords * 8u, offsetof(HTMLElement, nameOffset));
    EXPECT_LE(linkedSpace->slotWords * 8u, 56u);
    EXPECT_EQ(image->slotWords * 8u, sizeof(HTMLElement));
    EXPECT_EQ(rule->slotWords * 8u, HTML_ElementRecordSize(HTMLElementType::HorizontalRule));
    space->count = 2;
    linkedSpace->hrefLength = 6;
    rule->rule.size = 3;
    EXPECT_EQ(space->count, 2);
    EXPECT_EQ(linkedSpace->hrefLength, 6);
    HTML_FreeElementPool(pool);
    MEM_Free(pool);
}

TEST(ElementPool, InsertCopyAfterSplitsInPlace) {
    HTMLElementPool *pool = HTML_NewElementPool();
    HTMLElement *a = HTML_AppendElementOf(pool, HTMLElementType::Text);
    HTMLElement *b = HTML_AppendElement(pool);
    a->textOffset = 10;
    a->textColor.pixel = 7;
    a->textLength = 8;

    HTMLElement *copy = HTML_InsertCopyAfter(pool, a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(HTML_DocumentOrder(copy), HTML_DocumentOrder(a));
    EXPECT_TRUE(copy->flags & HTML_FLAG_COPY);
    EXPECT_FALSE(a->flags & HTML_FLAG_COPY);
    EXPECT_EQ(copy->textOffset, 10);
    EXPECT_EQ(copy->textColor.pixel, 7u);
    EXPECT_EQ(copy->slotWords, a->slotWords);
    EXPECT_EQ(a->next, copy);
    EXPECT_EQ(copy->prev, a);
    EXPECT_EQ(copy->next, b);
    EXPECT_EQ(b->prev, copy);
    EXPECT_EQ(HTML_ElementCount(pool), 3);
    // A copy of the copy still orders with the original, before b.
    HTMLElement *again = HTML_InsertCopyAfter(pool, copy);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(HTML_DocumentOrder(again), HTML_DocumentOrder(a));
    EXPECT_LT(HTML_DocumentOrder(again), HTML_DocumentOrder(b));

    // Splitting the last element keeps the chain whole for the next append.
    HTMLElement *tail = HTML_InsertCopyAfter(pool, b);
    EXPECT_EQ(HTML_LastElement(pool), tail);
    HTMLElement *c = HTML_AppendElement(pool);
    EXPECT_EQ(tail->next, c);
    EXPECT_EQ(c->prev, tail);

    HTML_FreeElementPool(pool);
    MEM_Free(pool);
}

// Links reach across chunks both ways (a split copy lands in the last
// chunk, linked to an element of the first), and every chunk lies on its
// boundary and within it.
TEST(ElementPool, LinksReachAcrossChunks) {
    HTMLElementPool *pool = HTML_NewElementPool();
    ASSERT_NE(pool, nullptr);
    HTMLElement *a = HTML_AppendElementOf(pool, HTMLElementType::Text);
    HTMLElement *b = HTML_AppendKind(pool, HTMLElementType::VerticalTab, 0);
    // Past the first chunks, into the largest ones.
    while (pool->chunkCount < 12) ASSERT_NE(HTML_AppendElement(pool), nullptr);
    HTMLElement *copy = HTML_InsertCopyAfter(pool, a);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(HTML_ChunkOf(copy), HTML_ChunkOf(a));
    EXPECT_EQ(a->next, copy);
    EXPECT_EQ(copy->prev, a);
    EXPECT_EQ(copy->next, b);
    EXPECT_EQ(b->prev, copy);
    EXPECT_EQ(HTML_DocumentOrder(copy), HTML_DocumentOrder(a));
    EXPECT_LT(HTML_DocumentOrder(copy), HTML_DocumentOrder(b));
    for (int32_t i = 0; i < pool->chunkCount; i++) {
        const HTMLElementChunk *chunk = pool->chunks[i];
        EXPECT_EQ(HTML_ChunkOf(chunk), chunk);
        EXPECT_LE(chunk->size, uint32_t(HTML_LARGEST_CHUNK_BYTES));
        EXPECT_EQ(chunk->index, uint32_t(i));
    }
    EXPECT_EQ(pool->chunks[pool->chunkCount - 1]->size, uint32_t(HTML_LARGEST_CHUNK_BYTES));
    HTML_FreeElementPool(pool);
    MEM_Free(pool);
}

// Small documents (a page of frames has thousands) share the mappings of
// their first chunks, and a slice given back comes to the next pool clean;
// links from a shared first chunk still reach the chunks after it.
TEST(ElementPool, FirstChunksShareTheirMappings) {
    std::vector<HTMLElementPool *> pools;
    std::vector<const void *> blocks;
    for (int i = 0; i < 300; i++) {
        HTMLElementPool *pool = HTML_NewElementPool();
        ASSERT_NE(pool, nullptr);
        HTMLElement *e = HTML_AppendElementOf(pool, HTMLElementType::Text);
        ASSERT_NE(e, nullptr);
        e->textOffset = i;
        pools.push_back(pool);
        const void *block = HTML_ChunkOf(e);
        if (std::find(blocks.begin(), blocks.end(), block) == blocks.end()) blocks.push_back(block);
    }
    EXPECT_LE(blocks.size(), 4u);
    for (int i = 0; i < 300; i++) EXPECT_EQ(HTML_FirstElement(pools[i])->textOffset, i);

    // One grows past its first chunk: links run both ways between them.
    HTMLElementPool *grown = pools[7];
    HTMLElement *first = HTML_FirstElement(grown);
    while (grown->chunkCount < 3) ASSERT_NE(HTML_AppendElement(grown), nullptr);
    HTMLElement *copy = HTML_InsertCopyAfter(grown, first);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(HTML_ChunkOf(copy), HTML_ChunkOf(first));
    EXPECT_EQ(first->next, copy);
    EXPECT_EQ(copy->prev, first);
    EXPECT_EQ(HTML_ElementAtRef(grown, HTML_ElementRef(first)), first);
    EXPECT_LT(HTML_DocumentOrder(first), HTML_DocumentOrder(copy->next));

    for (HTMLElementPool *pool : pools) {
        HTML_FreeElementPool(pool);
        MEM_Free(pool);
    }
    HTMLElementPool *again = HTML_NewElementPool();
    ASSERT_NE(again, nullptr);
    HTMLElement *fresh = HTML_FirstElement(again);
    EXPECT_EQ(fresh->type, HTMLElementType::Not);
    EXPECT_EQ(fresh->textOffset, 0);
    EXPECT_EQ(fresh->next, nullptr);
    HTML_FreeElementPool(again);
    MEM_Free(again);
}

TEST(ElementPool, NullPoolAnswersNothing) {
    EXPECT_EQ(HTML_AllocElement(nullptr), nullptr);
    EXPECT_EQ(HTML_AppendElement(nullptr), nullptr);
    EXPECT_EQ(HTML_FirstElement(nullptr), nullptr);
    EXPECT_EQ(HTML_LastElement(nullptr), nullptr);
    EXPECT_EQ(HTML_ElementCount(nullptr), 0);
}

TEST(ElementRecord, LongTextRunsNeverWrapTheirLength) {
    HTMLElement e{};
    e.type = HTMLElementType::Text;
    EXPECT_EQ(HTML_GrowTextRun(&e, 1), 1);
    EXPECT_EQ(HTML_GrowTextRun(&e, 70000), HTML_MAX_TEXT_RUN - 1);
    EXPECT_EQ(e.textLength, HTML_MAX_TEXT_RUN);
    EXPECT_EQ(HTML_GrowTextRun(&e, 1), 0);
    EXPECT_EQ(e.textLength, HTML_MAX_TEXT_RUN);
    EXPECT_EQ(HTML_GrowTextRun(&e, 0), 0);
}

TEST(ElementRecord, FieldsKeepTheirWidths) {
    HTMLElement e;
    static_assert(sizeof(e.type) == 1 && sizeof(e.styleClass) == 1 && sizeof(e.border) == 1, "");
    static_assert(sizeof(e.textLength) == 2 && sizeof(e.nameLength) == 2 && sizeof(e.level) == 2,
                  "");
    static_assert(sizeof(e.textOffset) == 4 && sizeof(e.flags) == 2, "");
    // Every flag, layout's included, fits the 16 bits.
    static_assert(HTML_FLAG_COPY <= 0xFFFF && HTML_FLAG_CONTINUATION <= 0xFFFF, "");
    static_assert(sizeof(HTMLColor) == 12, "");
    (void)e;
}

TEST(Document, NewDocumentHasItsPoolsAndSheet) {
    HTMLDocument *doc = HTML_NewDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(doc->elements, nullptr);
    EXPECT_EQ(doc->styleSheet, HTML_GetDefaultStyleSheet());
    EXPECT_EQ(doc->lastLine, -1);
    EXPECT_EQ(doc->selectionStart.element, nullptr);
    EXPECT_EQ(doc->selectionStart.index, -1);
    EXPECT_EQ(doc->selectionEnd.index, -1);
    EXPECT_EQ(doc->controls, nullptr);

    EXPECT_EQ(TBUF_Length(&doc->text), 0);
    EXPECT_EQ(HTML_StoreText(doc, "String", 0), 6);
    int32_t at = TBUF_Length(&doc->text);
    EXPECT_EQ(HTML_StoreText(doc, "abcdef", 3), 3);
    EXPECT_EQ(std::memcmp(HTML_TextAt(doc, 0), "Stringabc", 9), 0);
    EXPECT_EQ(at, 6);

    HTML_FreeDocumentContents(doc);
    EXPECT_EQ(doc->elements, nullptr);
    MEM_Free(doc);
}

// Everything a document owns goes with it (the leak checker watches).
TEST(Document, FreeingReleasesWhatElementsOwn) {
    HTMLDocument *doc = HTML_NewDocument();
    ASSERT_NE(doc, nullptr);
    HTMLElementPool *pool = doc->elements;

    HTMLElement *image = HTML_AppendElement(pool);
    image->type = HTMLElementType::Image;
    image->image.params = DICT_NewSmall();
    ASSERT_NE(image->image.params, nullptr);
    DICT_Insert(image->image.params, "WIDTH", "10", 0);
    HTMLObjectSlot *slot = static_cast<HTMLObjectSlot *>(MEM_Calloc(1, sizeof(HTMLObjectSlot)));
    slot->url = static_cast<char *>(MEM_Alloc(4));
    std::strcpy(slot->url, "a:b");
    slot->element = image;
    image->image.slot = slot;
    doc->objects = slot;

    HTMLElement *frameset = HTML_AppendElement(pool);
    frameset->type = HTMLElementType::BeginFrameset;
    frameset->frameset.rowEntries = static_cast<HTMLFrameSize *>(MEM_Calloc(3, 16));
    HTMLElement *frame = HTML_AppendElement(pool);
    frame->type = HTMLElementType::Frame;
    frame->frame.attributes = DICT_NewSmall();

    HTMLElement *text = HTML_AppendElement(pool);
    text->type = HTMLElementType::Text;
    HTML_InsertCopyAfter(pool, text);
    // A split copy of an element that owns something shares it.
    HTML_InsertCopyAfter(pool, image);

    doc->url = static_cast<char *>(MEM_Alloc(2));
    doc->url[0] = 0;
    doc->floats = static_cast<HTMLFloat *>(MEM_Calloc(1, sizeof(HTMLFloat)));
    doc->framesetStack = static_cast<HTMLFramesetNode *>(MEM_Calloc(1, sizeof(HTMLFramesetNode)));
    doc->background =
        static_cast<HTMLBackgroundHolder *>(MEM_Calloc(1, sizeof(HTMLBackgroundHolder)));
    VEC_Push(&doc->tableStack, frame);
    VEC_Push(&doc->tables, MEM_Calloc(1, sizeof(HTMLTable)));

    HTML_FreeDocumentContents(doc);
    HTMLDocument zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(doc, &zero, sizeof zero), 0);
    MEM_Free(doc);
}

// The text pool grows into pages of its own: what was stored stays at its
// offset, the bytes after the text are zero, and what it reserves stays
// within twice what it holds.
TEST(DocumentText, GrowsKeepingItsTextAndZeroAfterIt) {
    HTMLDocument *doc = HTML_NewDocument();
    ASSERT_NE(doc, nullptr);
    std::vector<char> piece(70000);
    std::vector<int32_t> offsets;
    for (int i = 0; i < 60; i++) {
        std::memset(piece.data(), 'a' + i % 26, piece.size());
        offsets.push_back(TBUF_Length(&doc->text));
        ASSERT_EQ(HTML_StoreText(doc, piece.data(), static_cast<int32_t>(piece.size())),
                  static_cast<int32_t>(piece.size()));
    }
    EXPECT_EQ(HTML_StoreText(doc, "end", 0), 3);
    EXPECT_LE(doc->text.capacity, 2 * TBUF_Length(&doc->text));
    // The text buffer's own append grows the same block by the same rule.
    std::string more(doc->text.capacity, 'z');
    const int32_t before = TBUF_Length(&doc->text);
    ASSERT_EQ(TBUF_Append(&doc->text, more.data(), int(more.size())), int(more.size()));
    EXPECT_EQ(HTML_TextAt(doc, before + int32_t(more.size()) - 1)[0], 'z');
    EXPECT_EQ(HTML_StoreText(doc, "end", 0), 3);
    for (int i = 0; i < 60; i++) {
        const char *text = HTML_TextAt(doc, offsets[i]);
        EXPECT_EQ(text[0], 'a' + i % 26);
        EXPECT_EQ(text[piece.size() - 1], 'a' + i % 26);
    }
    const int32_t length = TBUF_Length(&doc->text);
    EXPECT_EQ(std::memcmp(HTML_TextAt(doc, length - 3), "end", 3), 0);
    EXPECT_LT(length, doc->text.capacity);
    bool zero = true;
    for (int32_t at = length; at < doc->text.capacity; at++) zero = zero && doc->text.text[at] == 0;
    EXPECT_TRUE(zero);
    HTML_FreeDocumentContents(doc);
    EXPECT_EQ(doc->text.text, nullptr);
    MEM_Free(doc);
}

// A document takes address space for what it holds: a hundred small
// documents together reserve a few megabytes in a mapping or two each, not
// gigabytes in several.
TEST(Document, SmallDocumentsReserveLittleAddressSpace) {
    auto addressSpace = [] {
        long long kb = -1;
        if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status))
                if (std::sscanf(line, "VmSize: %lld kB", &kb) == 1) break;
            std::fclose(status);
        }
        return kb;
    };
    auto mappings = [] {
        int count = 0;
        if (std::FILE *maps = std::fopen("/proc/self/maps", "r")) {
            for (int c; (c = std::fgetc(maps)) != EOF;) count += c == '\n';
            std::fclose(maps);
        }
        return count;
    };
    const long long before = addressSpace();
    const int mappedBefore = mappings();
    ASSERT_GT(before, 0);
    std::vector<HTMLDocument *> documents;
    for (int i = 0; i < 100; i++) {
        HTMLDocument *doc = HTML_NewDocument();
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(HTML_StoreText(doc, "A small page.", 0), 13);
        ASSERT_NE(HTML_AppendText(doc->elements, 0, 0), nullptr);
        documents.push_back(doc);
    }
    const long long grown = addressSpace() - before;
    const int mapped = mappings() - mappedBefore;
    for (HTMLDocument *doc : documents) {
        HTML_FreeDocumentContents(doc);
        MEM_Free(doc);
    }
    EXPECT_LT(grown, 100 * 64) << grown << " kB for 100 documents";
    EXPECT_LE(mapped, 200) << "mappings for 100 documents";
}

}  // namespace
