/*
 * Maps string keys to an optional value text and a data word, with chained hashing over three
 * blocks: a pool of texts, an array of items, and buckets holding each chain's first index and
 * length. Items refer to texts by pool offset and to each other by index, so the blocks can move
 * as they grow. An addition hashes the key, looks for a duplicate, stores the texts, appends and
 * links the item, and may then enlarge the buckets. Text pointers handed out last only until the
 * pool moves or is freed. Atoms are numbered from the item indexes of one shared dictionary.
 */
#include "runtime/dict.h"

#include <algorithm>
#include <cstring>

#include "include/api_ids.h"
#include "runtime/mem.h"

namespace {

const int kDefaultPool = 8192, kDefaultBuckets = 1023, kDefaultItems = 1024;

// FNV-1a: spreads keys well; the bucket is the hash modulo the bucket count.
uint32_t HashKey(const char *key) {
    uint32_t h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

inline const char *KeyText(const Dictionary *d, const DictItem &item) { return d->pool + item.key; }

bool InPool(const Dictionary *d, const char *text) {
    return text && d->pool && text >= d->pool && text < d->pool + d->pool_size;
}

// Looks a key up with its hash; the index or -1.
int FindHashed(const Dictionary *d, const char *key, uint32_t h) {
    if (d->bucket_count <= 0) return -1;
    const DictBucket &b = d->buckets[h % d->bucket_count];
    int i = b.first;
    for (int n = 0; n < b.length && i >= 0; ++n, i = d->items[i].next) {
        const DictItem &item = d->items[i];
        if (item.hash == h && std::strcmp(KeyText(d, item), key) == 0) return i;
    }
    return -1;
}

// Appends item `index` at the end of its bucket's chain.
void LinkItem(Dictionary *d, int index) {
    // Relies on item.hash being set and the item being on no chain. Appending keeps the chain in
    // link order at the cost of walking it: with three items already there, the loop takes two
    // steps to reach the tail.
    DictItem &item = d->items[index];
    item.next = -1;
    DictBucket &b = d->buckets[item.hash % d->bucket_count];
    if (b.length == 0 || b.first < 0) {
        b.first = index;
    } else {
        int i = b.first;
        for (int n = 1; n < b.length && d->items[i].next >= 0; ++n) i = d->items[i].next;
        d->items[i].next = index;
    }
    b.length++;
}

// Takes item `index` off its chain: whatever referred to it now refers to
// its successor.
void UnlinkItem(Dictionary *d, int index) {
    DictItem &item = d->items[index];
    // The bucket comes from the stored hash, so this must run before the hash is changed. The item
    // keeps its place in the array.
    DictBucket &b = d->buckets[item.hash % d->bucket_count];
    if (b.first == index) {
        b.first = item.next;
    } else {
        for (int i = b.first; i >= 0; i = d->items[i].next) {
            if (d->items[i].next == index) {
                d->items[i].next = item.next;
                break;
            }
        }
    }
    b.length--;
    item.next = -1;
}

// Long chains make lookups linear: past two items per bucket on average the
// buckets are doubled and every chain rebuilt in index order.
void MaybeGrowBuckets(Dictionary *d) {
    // With 1023 buckets the 2047th item triggers the rebuild, which gives 2047 buckets; a start of
    // 31 goes to 63 at the 63rd item. The upper limit keeps the doubled count within int.
    if (d->count <= 2 * d->bucket_count || d->bucket_count > (1 << 28)) return;
    int count = d->bucket_count * 2 + 1;
    DictBucket *buckets = static_cast<DictBucket *>(MEM_Alloc(sizeof(DictBucket) * count));
    if (!buckets) return;  // keep the old chains: still correct, only slower
    for (int i = 0; i < count; ++i) buckets[i] = {-1, 0};
    MEM_Free(d->buckets);
    d->buckets = buckets;
    d->bucket_count = count;
    // Walk each chain's tail through a scratch array so relinking stays linear.
    int *tails = static_cast<int *>(MEM_Alloc(sizeof(int) * count));
    for (int i = 0; i < d->count; ++i) {
        DictItem &item = d->items[i];
        item.next = -1;
        DictBucket &b = buckets[item.hash % count];
        int bi = static_cast<int>(item.hash % count);
        if (b.length == 0) {
            b.first = i;
        } else if (tails) {
            // A bucket with a nonzero length had its tail recorded when its last item was placed,
            // so no unset entry is read.
            d->items[tails[bi]].next = i;
        } else {
            int j = b.first;
            while (d->items[j].next >= 0) j = d->items[j].next;
            d->items[j].next = i;
        }
        if (tails) tails[bi] = i;
        b.length++;
    }
    MEM_Free(tails);
}

// Stores key and value texts; either may point into this dictionary's own
// pool, which may move while the first one is stored.
bool StoreTexts(Dictionary *d, const char *key, const char *value, int *key_off, int *value_off) {
    // Remembered as an offset, because storing the key can free the pool that value points into.
    long value_in_pool = InPool(d, value) ? value - d->pool : -1;
    *key_off = DICT_PoolAdd(d, key);
    if (*key_off < 0) return false;
    if (!value) {
        *value_off = -1;
        return true;
    }
    if (value_in_pool >= 0) value = d->pool + value_in_pool;
    *value_off = DICT_PoolAdd(d, value);
    return *value_off >= 0;
}

// Adds without looking for a duplicate, so the caller must know the key is absent, and h must be
// its HashKey.
int AddHashed(Dictionary *d, const char *key, const char *value, uintptr_t data, uint32_t h) {
    int key_off, value_off;
    int pool_used = d->pool_used;
    if (!StoreTexts(d, key, value, &key_off, &value_off)) {
        d->pool_used = pool_used;  // nothing was added
        return -1;
    }
    int index = DICT_NewItem(d, key_off, value_off, data);
    if (index < 0) {
        d->pool_used = pool_used;
        return -1;
    }
    d->items[index].hash = h;
    LinkItem(d, index);
    // Comes after the link, because a rebuild chains every item, the new one included; linking it
    // again afterwards would make it point to itself.
    MaybeGrowBuckets(d);
    return index;
}

}  // namespace

// Overwrites the record without freeing anything, so a dictionary in use must be destroyed first.
// Sizes below 1 become 1: hashes are divided by the bucket count, and an item capacity of zero
// would stay zero when doubled.
int DICT_Init(Dictionary *d, int pool_size, int bucket_count, int item_capacity) {
    if (!d) return RC_FAIL;
    std::memset(d, 0, sizeof *d);
    if (pool_size < 1) pool_size = 1;
    if (bucket_count < 1) bucket_count = 1;
    if (item_capacity < 1) item_capacity = 1;
    // Neither the pool past its texts nor the items past the count are ever
    // read: left unwritten, their pages are not touched until used.
    d->pool = static_cast<char *>(MEM_Alloc(size_t(pool_size)));
    d->items = static_cast<DictItem *>(MEM_Alloc(size_t(item_capacity) * sizeof(DictItem)));
    d->buckets = static_cast<DictBucket *>(MEM_Calloc(bucket_count, sizeof(DictBucket)));
    if (!d->pool || !d->items || !d->buckets) {
        MEM_Free(d->pool);
        MEM_Free(d->items);
        MEM_Free(d->buckets);
        std::memset(d, 0, sizeof *d);
        return RC_FAIL;
    }
    // Zero is a valid item index, so an empty bucket is marked with -1.
    for (int i = 0; i < bucket_count; ++i) d->buckets[i].first = -1;
    d->pool_size = pool_size;
    d->item_capacity = item_capacity;
    d->bucket_count = bucket_count;
    return 0;
}

int DICT_InitDefault(Dictionary *d) {
    return DICT_Init(d, kDefaultPool, kDefaultBuckets, kDefaultItems);
}

int DICT_Destroy(Dictionary *d) {
    if (!d) return RC_FAIL;
    MEM_Free(d->pool);
    MEM_Free(d->items);
    MEM_Free(d->buckets);
    std::memset(d, 0, sizeof *d);
    return 0;
}

Dictionary *DICT_NewSized(int pool_size, int bucket_count, int item_capacity) {
    Dictionary *d = static_cast<Dictionary *>(MEM_Alloc(sizeof(Dictionary)));
    if (!d) return nullptr;
    if (DICT_Init(d, pool_size, bucket_count, item_capacity) != 0) {
        MEM_Free(d);
        return nullptr;
    }
    return d;
}

Dictionary *DICT_New(void) { return DICT_NewSized(kDefaultPool, kDefaultBuckets, kDefaultItems); }

Dictionary *DICT_NewSmall(void) { return DICT_NewSized(512, 31, 16); }

int DICT_Free(Dictionary *d) {
    if (d) {
        DICT_Destroy(d);
        MEM_Free(d);
    }
    return 0;
}

int DICT_PoolAdd(Dictionary *d, const char *text) {
    if (!d || !text) return -1;
    size_t len = std::strlen(text);
    size_t need = static_cast<size_t>(d->pool_used) + len + 1;
    if (need >= static_cast<size_t>(1) << 30) return -1;
    if (need >= static_cast<size_t>(d->pool_size)) {
        // With 500 of 512 bytes used, a 20-character text needs 521 and the pool doubles to 1024;
        // a 2000-character one needs 2501 and the pool becomes 2512. The limit of 2^30 above keeps
        // the doubled size within int.
        size_t size = static_cast<size_t>(d->pool_size) * 2;
        if (need >= size) size = std::max(static_cast<size_t>(d->pool_size) + len, need);
        char *pool = static_cast<char *>(MEM_Alloc(size));
        if (!pool) return -1;
        std::memcpy(pool, d->pool, d->pool_used);
        // The text may live in the old pool: copy it before freeing that.
        std::memcpy(pool + d->pool_used, text, len + 1);
        MEM_Free(d->pool);
        d->pool = pool;
        d->pool_size = static_cast<int>(size);
    } else {
        std::memmove(d->pool + d->pool_used, text, len + 1);
    }
    int offset = d->pool_used;
    d->pool_used += static_cast<int>(len + 1);
    return offset;
}

// Appends the record only: it is on no chain, so DICT_Find misses it until LinkItem runs. Growth
// moves the array, so references to items do not survive a call.
int DICT_NewItem(Dictionary *d, int key, int value, uintptr_t data) {
    if (!d) return -1;
    if (d->count >= d->item_capacity) {
        if (d->item_capacity > (1 << 28)) return -1;
        int capacity = d->item_capacity * 2;
        DictItem *items = static_cast<DictItem *>(MEM_Alloc(size_t(capacity) * sizeof(DictItem)));
        if (!items) return -1;
        std::memcpy(items, d->items, sizeof(DictItem) * d->count);
        MEM_Free(d->items);
        d->items = items;
        d->item_capacity = capacity;
    }
    int index = d->count++;
    DictItem &item = d->items[index];
    item.key = key;
    item.value = value;
    item.data = data;
    item.next = -1;
    item.hash = key >= 0 ? HashKey(d->pool + key) : 0;
    return index;
}

// The bucket number changes when the buckets are enlarged, so it is not a lasting value for a key.
int DICT_Hash(const Dictionary *d, const char *key) {
    if (!d || !key || d->bucket_count <= 0) return 0;
    return static_cast<int>(HashKey(key) % d->bucket_count);
}

int DICT_Find(const Dictionary *d, const char *key, const char **value, uintptr_t *data) {
    if (!d || !key) return -1;
    int i = FindHashed(d, key, HashKey(key));
    if (i < 0) return -1;
    const DictItem &item = d->items[i];
    if (value) *value = item.value >= 0 ? d->pool + item.value : nullptr;
    if (data) *data = item.data;
    return i;
}

int DICT_FindByData(const Dictionary *d, uintptr_t data, const char **key, const char **value) {
    if (!d) return -1;
    for (int i = 0; i < d->count; ++i) {
        const DictItem &item = d->items[i];
        if (item.data != data) continue;
        if (key) *key = KeyText(d, item);
        if (value) *value = item.value >= 0 ? d->pool + item.value : nullptr;
        return i;
    }
    return -1;
}

// Answers -1 for a key already present as well as for a failure, and leaves the existing item
// unchanged.
int DICT_Add(Dictionary *d, const char *key, const char *value, uintptr_t data) {
    if (!d || !key) return -1;
    uint32_t h = HashKey(key);
    if (FindHashed(d, key, h) >= 0) return -1;
    return AddHashed(d, key, value, data, h);
}

int DICT_Insert(Dictionary *d, const char *key, const char *value, uintptr_t data) {
    return DICT_Add(d, key, value, data) >= 0 ? 0 : RC_FAIL;
}

// An existing key keeps its own value and data; the arguments count only when the item is new.
int DICT_FindOrAdd(Dictionary *d, const char *key, const char *value, uintptr_t data) {
    if (!d || !key) return -1;
    uint32_t h = HashKey(key);
    int i = FindHashed(d, key, h);
    return i >= 0 ? i : AddHashed(d, key, value, data, h);
}

int DICT_Count(const Dictionary *d) { return d ? d->count : -1; }

int DICT_SetData(Dictionary *d, int index, uintptr_t data) {
    if (!d || index < 0 || index >= d->count) return RC_FAIL;
    d->items[index].data = data;
    return 0;
}

int DICT_SetValue(Dictionary *d, int index, const char *value) {
    if (!d || index < 0 || index >= d->count) return RC_FAIL;
    if (!value) {
        d->items[index].value = -1;
        return 0;
    }
    // The old text stays in the pool, unused, until the dictionary is destroyed or rebuilt by
    // DICT_SortByData.
    int off = DICT_PoolAdd(d, value);
    if (off < 0) return RC_FAIL;
    d->items[index].value = off;
    return 0;
}

// An empty key is refused. Giving the item its present key again is allowed, as only a match at
// another index blocks it.
int DICT_Rekey(Dictionary *d, int index, const char *key, const char *value, uintptr_t data) {
    if (!d || index < 0 || index >= d->count || !key || !*key) return RC_FAIL;
    uint32_t h = HashKey(key);
    int other = FindHashed(d, key, h);
    if (other >= 0 && other != index) return RC_FAIL;
    // Store the texts first, so that a failure leaves the item as it was.
    int key_off, value_off;
    int pool_used = d->pool_used;
    if (!StoreTexts(d, key, value, &key_off, &value_off)) {
        d->pool_used = pool_used;
        return RC_FAIL;
    }
    // The item leaves the old chain while item.hash still names it, then joins the new one; its
    // index stays the same.
    UnlinkItem(d, index);
    DictItem &item = d->items[index];
    item.key = key_off;
    item.value = value_off;
    item.data = data;
    item.hash = h;
    LinkItem(d, index);
    return 0;
}

int DICT_ItemAt(const Dictionary *d, int index, const char **key, const char **value,
                uintptr_t *data) {
    if (!d || index < 0 || index >= d->count) return RC_FAIL;
    const DictItem &item = d->items[index];
    if (key) *key = KeyText(d, item);
    if (value) *value = item.value >= 0 ? d->pool + item.value : nullptr;
    if (data) *data = item.data;
    return 0;
}

// Later items move down one place, so indexes that callers hold past the removed one go stale. The
// texts remain in the pool.
int DICT_Remove(Dictionary *d, int index) {
    if (!d || index < 0 || index >= d->count) return RC_FAIL;
    UnlinkItem(d, index);
    // A chain that starts past the item starts at an item of its own hash:
    // those are the only buckets to renumber, without a walk of them all.
    for (int i = 0; i < d->count; ++i) {
        // Removing index 2 of 5 turns a next of 4 into 3 and a first of 3 into 2. Going upwards, a
        // lowered first is already behind i and cannot be lowered twice. This must precede the
        // memmove, since the tests use the old positions.
        DictItem &item = d->items[i];
        if (item.next > index) item.next--;
        if (i > index) {
            DictBucket &b = d->buckets[item.hash % d->bucket_count];
            if (b.first == i) b.first--;
        }
    }
    std::memmove(&d->items[index], &d->items[index + 1], sizeof(DictItem) * (d->count - index - 1));
    d->count--;
    return 0;
}

// Orders items by descending data, ties in their old order: 5, 9, 5 becomes 9, 5, 5. Sorting moves
// items away from the indexes the chains hold, hence the rebuild into a fresh dictionary, which
// also drops texts no item uses.
int DICT_SortByData(Dictionary *d) {
    if (!d) return RC_FAIL;
    std::stable_sort(d->items, d->items + d->count,
                     [](const DictItem &a, const DictItem &b) { return a.data > b.data; });
    Dictionary sorted;
    if (DICT_InitDefault(&sorted) != 0) return RC_FAIL;
    for (int i = 0; i < d->count; ++i) {
        const DictItem &item = d->items[i];
        const char *value = item.value >= 0 ? d->pool + item.value : nullptr;
        if (AddHashed(&sorted, KeyText(d, item), value, item.data, item.hash) < 0) {
            DICT_Destroy(&sorted);
            // The old record is still whole: its chains only need relinking.
            for (int b = 0; b < d->bucket_count; ++b) d->buckets[b] = {-1, 0};
            for (int j = 0; j < d->count; ++j) LinkItem(d, j);
            return RC_FAIL;
        }
    }
    DICT_Destroy(d);
    *d = sorted;
    return 0;
}

// ---- Atoms

namespace {
Dictionary *g_atoms = nullptr;
}

// The first text gets atom 1, so 0 can stand for NULL or failure.
int ATOM_FromString(const char *text) {
    if (!text) return 0;
    if (!g_atoms && !(g_atoms = DICT_NewSmall())) return 0;
    int i = DICT_FindOrAdd(g_atoms, text, nullptr, 0);
    return i < 0 ? 0 : i + 1;
}

// Atom 0 becomes index -1, which DICT_ItemAt refuses. The text lies in the pool, and a later
// ATOM_FromString may move it.
const char *ATOM_ToString(int atom) {
    const char *key = nullptr;
    if (!g_atoms || DICT_ItemAt(g_atoms, atom - 1, &key, nullptr, nullptr) != 0) return nullptr;
    return key;
}

// Numbering starts again at 1 afterwards, so atoms from before may then name other texts.
void ATOM_FreeAll(void) {
    DICT_Free(g_atoms);
    g_atoms = nullptr;
}
