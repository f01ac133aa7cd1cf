// The element pool: chunks of 64 slots, never freed before the pool, so
// elements never move.
#include "html/engine/element.h"

#include <cstring>

#include "runtime/mem.h"

namespace {

HTMLElementChunk* NewChunk(void)
{
    return static_cast<HTMLElementChunk*>(MEM_Calloc(1, sizeof(HTMLElementChunk)));
}

}  // namespace

HTMLElementPool* HTML_NewElementPool(void)
{
    HTMLElementPool* pool = static_cast<HTMLElementPool*>(MEM_Calloc(1, sizeof(HTMLElementPool)));
    if (!pool)
        return nullptr;
    pool->first = NewChunk();
    if (!pool->first) {
        MEM_Free(pool);
        return nullptr;
    }
    pool->tail = pool->first;
    pool->chunkCount = 1;
    return pool;
}

void HTML_FreeElementPool(HTMLElementPool* pool)
{
    if (!pool)
        return;
    HTMLElementChunk* chunk = pool->first;
    while (chunk) {
        HTMLElementChunk* next = chunk->next;
        MEM_Free(chunk);
        chunk = next;
    }
    std::memset(pool, 0, sizeof(*pool));
}

int32_t HTML_ElementCount(const HTMLElementPool* pool) { return pool ? pool->count : 0; }

HTMLElement* HTML_AllocElement(HTMLElementPool* pool)
{
    if (!pool || !pool->tail)
        return nullptr;
    HTMLElementChunk* chunk = pool->tail;
    if (chunk->used == HTML_ELEMENTS_PER_CHUNK) {
        HTMLElementChunk* fresh = NewChunk();
        if (!fresh)
            return nullptr;
        chunk->next = fresh;
        pool->tail = fresh;
        pool->chunkCount++;
        chunk = fresh;
    }
    HTMLElement* element = &chunk->slots[chunk->used++];
    std::memset(element, 0, sizeof(*element));
    element->serial = static_cast<uint32_t>(++pool->count);
    return element;
}

HTMLElement* HTML_AppendElement(HTMLElementPool* pool)
{
    HTMLElement* element = HTML_AllocElement(pool);
    if (!element)
        return nullptr;
    element->prev = pool->last;
    if (pool->last)
        pool->last->next = element;
    pool->last = element;
    return element;
}

HTMLElement* HTML_InsertCopyAfter(HTMLElementPool* pool, HTMLElement* element)
{
    if (!element)
        return nullptr;
    HTMLElement* copy = HTML_AllocElement(pool);
    if (!copy)
        return nullptr;
    *copy = *element;
    copy->prev = element;
    copy->next = element->next;
    if (element->next)
        element->next->prev = copy;
    element->next = copy;
    // A split of the last element must leave the copy last, or the next
    // append would link past it and lose it from the chain.
    if (pool->last == element)
        pool->last = copy;
    return copy;
}

int32_t HTML_GrowTextRun(HTMLElement* element, int32_t n)
{
    int32_t room = HTML_MAX_TEXT_RUN - element->textLength;
    int32_t taken = n < room ? n : room;
    if (taken <= 0)
        return 0;
    element->textLength = static_cast<uint16_t>(element->textLength + taken);
    return taken;
}

HTMLElement* HTML_FirstElement(HTMLElementPool* pool)
{
    if (!pool || !pool->first)
        return nullptr;
    return &pool->first->slots[0];
}

HTMLElement* HTML_LastElement(const HTMLElementPool* pool) { return pool ? pool->last : nullptr; }
