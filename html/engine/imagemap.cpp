/*
 * Builds and queries client-side image maps kept in one lazily created, process-wide store. Lookup
 * hands out a stable map record for a key, creating an undefined one when absent. Defining a map
 * goes through a writer: begin empties the record, each added area is parsed into its array and
 * its texts into a pool, and end or discard releases the writer. Hit testing walks the areas in
 * the order added and turns pool offsets back into text pointers. Records live until the whole
 * store is freed, so a redefinition changes contents but not the record's address.
 */
#include "html/engine/imagemap.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/url.h"
#include "include/api_ids.h"

namespace {

// Every map of the process, by key; the data word is the HTMLImageMap.
Dictionary *g_mapStore = nullptr;

enum { MAP_AREA_STEP = 8, MAP_FIRST_POOL = 4100 };

// A null text becomes an allocated empty string, so a null result means only that memory ran out.
// The caller owns the copy.
char *CopyText(const char *text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    char *copy = static_cast<char *>(MEM_Alloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// Drops the definition but keeps the record, its key, reference count and fetchedFor, because
// images may already hold the pointer.
void EmptyMap(HTMLImageMap *map) {
    for (int32_t i = 0; i < map->areaCount; i++) {
        // Only a polygon owns memory of its own. One that failed to parse is marked invalid and
        // has no points left to release.
        if (map->areas[i].shape == HTML_AREA_POLYGON) MEM_Free(map->areas[i].polygon.points);
    }
    MEM_Free(map->areas);
    MEM_Free(map->pool);
    map->areas = nullptr;
    map->areaCount = 0;
    map->pool = nullptr;
    map->poolUsed = 0;
    map->poolCapacity = 0;
    map->state = HTML_MAP_UNDEFINED;
}

void FreeMap(HTMLImageMap *map) {
    EmptyMap(map);
    MEM_Free(map->key);
    MEM_Free(map);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsSeparator(char c) { return IsBlank(c) || c == ','; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the numbers of a COORDS list one at a time. The list ends at a
// leading character that cannot start a number, and after a number that is
// not followed by a separator.
struct CoordScanner {
    // Points into the caller's text, which must outlive the scanner; it moves forward with each
    // number read.
    const char *at;
    bool ended;

    // Leaves *value untouched when it returns false, so callers preset their defaults. "12px,30"
    // yields 12 and then ends, because 'p' is not a separator. Signs and decimal points are not
    // part of a number: "-5" yields nothing and "1.5" yields 1.
    bool Next(int32_t *value) {
        if (ended) return false;
        while (IsSeparator(*at)) at++;
        if (!IsDigit(*at)) {
            ended = true;
            return false;
        }
        int64_t number = 0;
        for (; IsDigit(*at); at++) {
            number = number * 10 + (*at - '0');
            // Clamping at every digit also keeps the 64-bit product from overflowing on very long
            // digit runs: 99999999999 is read as 2147483647.
            if (number > INT32_MAX) number = INT32_MAX;  // held, not wrapped
        }
        if (!IsSeparator(*at)) ended = true;
        *value = static_cast<int32_t>(number);
        return true;
    }
};

// Appends a text and its NUL to the map's pool; its offset, or -1.
int32_t PoolAdd(HTMLImageMap *map, const char *text) {
    // Texts are kept as offsets because growing the pool may move it, which would leave stored
    // pointers dangling.
    size_t length = std::strlen(text);
    size_t needed = static_cast<size_t>(map->poolUsed) + length + 1;
    if (needed > INT32_MAX) return -1;
    if (needed > static_cast<size_t>(map->poolCapacity)) {
        // The first block is 4100 bytes, then the size doubles. A text that needs more gets
        // exactly what it needs: 5000 characters in an empty pool make a block of 5001. The cap
        // keeps the size within the 32-bit fields.
        size_t capacity = map->poolCapacity ? static_cast<size_t>(map->poolCapacity) * 2
                                            : static_cast<size_t>(MAP_FIRST_POOL);
        if (capacity < needed) capacity = needed;
        if (capacity > INT32_MAX) capacity = INT32_MAX;
        char *grown = static_cast<char *>(MEM_Realloc(map->pool, capacity));
        // The old pool and its counters are still intact here, so texts added earlier survive a
        // failed growth.
        if (!grown) return -1;
        map->pool = grown;
        map->poolCapacity = static_cast<int32_t>(capacity);
    }
    int32_t offset = map->poolUsed;
    std::memcpy(map->pool + offset, text, length + 1);
    map->poolUsed = static_cast<int32_t>(needed);
    return offset;
}

uint32_t ShapeOf(const char *shape) {
    // A missing or empty shape means a rectangle, and case is ignored. Any other unknown word
    // gives an invalid area, which is stored but never hit.
    if (!shape || !*shape || strcasecmp(shape, "rect") == 0) return HTML_AREA_RECT;
    if (strcasecmp(shape, "circle") == 0) return HTML_AREA_CIRCLE;
    if (strcasecmp(shape, "polygon") == 0 || strcasecmp(shape, "poly") == 0)
        return HTML_AREA_POLYGON;
    return HTML_AREA_INVALID;
}

bool AreaHolds(const HTMLMapArea &area, int32_t x, int32_t y) {
    switch (area.shape) {
    case HTML_AREA_RECT:
        // All four edges belong to the area. The corners are compared as written, without being
        // put in order.
        return area.rect.left <= x && x <= area.rect.right && area.rect.top <= y &&
               y <= area.rect.bottom;
    case HTML_AREA_CIRCLE: {
        // A distance beyond any 32-bit radius is outside; the others square
        // and add within 64 bits.
        int64_t dx = static_cast<int64_t>(x) - area.circle.x;
        int64_t dy = static_cast<int64_t>(y) - area.circle.y;
        if (dx < -INT32_MAX || dx > INT32_MAX || dy < -INT32_MAX || dy > INT32_MAX) return false;
        uint64_t r2 = static_cast<uint64_t>(area.circle.radiusSquared);
        uint64_t dx2 = static_cast<uint64_t>(dx * dx);
        uint64_t dy2 = static_cast<uint64_t>(dy * dy);
        // Points on the rim count as inside: with centre (10, 10) and radius 5, the point (13, 14)
        // gives 9 + 16 = 25, equal to the squared radius.
        return dx2 <= r2 && dy2 <= r2 && dx2 + dy2 <= r2;
    }
    case HTML_AREA_POLYGON:
        return HTML_PointInPolygon(x, y, &area.polygon) == 1;
    default:
        return false;
    }
}

}  // namespace

HTMLImageMap *HTML_FindMap(const char *key) {
    if (!key) return nullptr;
    if (!g_mapStore) {
        g_mapStore = DICT_New();
        if (!g_mapStore) return nullptr;
    }
    uintptr_t data = 0;
    // A found key returns the same record each time, whether or not it has been defined yet.
    if (DICT_Find(g_mapStore, key, nullptr, &data) >= 0)
        return reinterpret_cast<HTMLImageMap *>(data);

    HTMLImageMap *map = static_cast<HTMLImageMap *>(MEM_Calloc(1, sizeof(HTMLImageMap)));
    if (!map) return nullptr;
    map->state = HTML_MAP_UNDEFINED;
    map->key = CopyText(key);
    // The record must not outlive a failed insertion, since the store is the only thing that would
    // later free it.
    if (!map->key || DICT_Add(g_mapStore, key, nullptr, reinterpret_cast<uintptr_t>(map)) < 0) {
        MEM_Free(map->key);
        MEM_Free(map);
        return nullptr;
    }
    return map;
}

HTMLImageMap *HTML_ReferenceMap(const char *key) {
    HTMLImageMap *map = HTML_FindMap(key);
    // Stops at the maximum instead of overflowing. The count does not control lifetime:
    // HTML_FreeAllMaps frees a map whatever its value.
    if (map && map->references < INT32_MAX) map->references++;
    return map;
}

HTMLMapWriter *HTML_BeginMap(const char *name, const char *documentURL, const char *baseURL) {
    if (!name) name = "";
    if (!documentURL) documentURL = "";
    size_t urlLength = std::strlen(documentURL);
    size_t nameLength = std::strlen(name);
    // The two extra bytes are for '#' and the final NUL: "doc" and "nav" need 3 + 3 + 2 = 8 for
    // "doc#nav".
    char *key = static_cast<char *>(MEM_Alloc(urlLength + nameLength + 2));
    if (!key) return nullptr;
    std::memcpy(key, documentURL, urlLength);
    key[urlLength] = '#';
    std::memcpy(key + urlLength + 1, name, nameLength + 1);
    HTMLImageMap *map = HTML_FindMap(key);
    MEM_Free(key);
    // A second writer would empty the areas the first is still filling, so only one may exist per
    // map.
    if (!map || map->underConstruction) return nullptr;

    HTMLMapWriter *writer = static_cast<HTMLMapWriter *>(MEM_Calloc(1, sizeof(HTMLMapWriter)));
    if (!writer) return nullptr;
    writer->baseURL = CopyText(baseURL);
    if (!writer->baseURL) {
        MEM_Free(writer);
        return nullptr;
    }
    // Emptied only after every allocation has succeeded, so a failed start leaves the earlier
    // definition usable. It also matches the new writer's zero area capacity to a null array.
    EmptyMap(map);
    map->underConstruction = 1;
    writer->map = map;
    return writer;
}

int HTML_AddMapArea(HTMLMapWriter *writer, const char *coords, const char *href, int nohref,
                    const char *shape, const char *target) {
    (void)nohref;
    if (!writer || !writer->map || !coords || !*coords) return RC_BAD_ARGUMENT;
    HTMLImageMap *map = writer->map;
    if (map->areaCount == writer->areaCapacity) {
        // Tested before adding the step, so neither the new capacity nor its size in bytes can
        // pass the 32-bit limit.
        if (writer->areaCapacity >
            INT32_MAX / static_cast<int32_t>(sizeof(HTMLMapArea)) - MAP_AREA_STEP)
            return RC_BAD_ARGUMENT;
        int32_t capacity = writer->areaCapacity + MAP_AREA_STEP;
        HTMLMapArea *grown = static_cast<HTMLMapArea *>(
            MEM_Realloc(map->areas, static_cast<size_t>(capacity) * sizeof(HTMLMapArea)));
        if (!grown) return RC_BAD_ARGUMENT;
        map->areas = grown;
        writer->areaCapacity = capacity;
    }
    HTMLMapArea &area = map->areas[map->areaCount];
    // Grown memory has no defined contents. The new slot is not counted until the end of this
    // function, so nothing reads it half filled.
    std::memset(&area, 0, sizeof(area));
    area.hrefOffset = -1;
    area.targetOffset = -1;
    area.shape = ShapeOf(shape);

    CoordScanner scan{coords, false};
    switch (area.shape) {
    case HTML_AREA_RECT: {
        int32_t v[4] = {0, 0, 0, 0};
        // Numbers missing from a short list stay 0, and extra ones are ignored.
        for (int i = 0; i < 4 && scan.Next(&v[i]); i++) {}
        area.rect.left = v[0];
        area.rect.top = v[1];
        area.rect.right = v[2];
        area.rect.bottom = v[3];
        // A zero right or bottom makes the area invalid, which also catches short lists:
        // "10,20,30" leaves bottom at 0.
        if (v[2] == 0 || v[3] == 0) area.shape = HTML_AREA_INVALID;
        break;
    }
    case HTML_AREA_CIRCLE: {
        int32_t v[3] = {0, 0, 0};
        for (int i = 0; i < 3 && scan.Next(&v[i]); i++) {}
        area.circle.x = v[0];
        area.circle.y = v[1];
        // Widened before multiplying, since the square of a 32-bit radius needs 64 bits.
        area.circle.radiusSquared = static_cast<int64_t>(v[2]) * v[2];
        if (v[2] == 0) area.shape = HTML_AREA_INVALID;
        break;
    }
    case HTML_AREA_POLYGON:
        if (!HTML_ParsePolygon(&area.polygon, coords)) area.shape = HTML_AREA_INVALID;
        break;
    default:
        break;
    }

    int result = 1;
    if (href && *href) {
        char *copy = CopyText(href);
        // Trimming works on a private copy, so the caller's text is left alone; the pool receives
        // the address resolved against the base URL.
        char *absolute = copy ? URL_Parse(URL_Trim(copy), writer->baseURL, URL_PART_ALL) : nullptr;
        int32_t offset = absolute ? PoolAdd(map, absolute) : -1;
        MEM_Free(absolute);
        MEM_Free(copy);
        if (offset < 0) result = -3;
        area.hrefOffset = offset;
    }
    // A target that cannot be stored leaves -1, the same as no target, and does not change the
    // result. Growing the pool does not move the areas, so the reference stays valid.
    if (target && *target) area.targetOffset = PoolAdd(map, target);
    map->areaCount++;
    return result;
}

void HTML_EndMap(HTMLMapWriter *writer) {
    if (!writer) return;
    HTMLImageMap *map = writer->map;
    if (map) {
        // Handled apart so that the trimming below never asks for a block of zero bytes.
        if (map->areaCount == 0) {
            MEM_Free(map->areas);
            map->areas = nullptr;
        } else if (writer->areaCapacity > map->areaCount) {
            void *trimmed =
                MEM_Realloc(map->areas, static_cast<size_t>(map->areaCount) * sizeof(HTMLMapArea));
            // If trimming fails, the larger block is simply kept, as its contents are still valid.
            if (trimmed) map->areas = static_cast<HTMLMapArea *>(trimmed);
        }
        if (map->poolUsed > 0 && map->poolCapacity > map->poolUsed) {
            void *trimmed = MEM_Realloc(map->pool, static_cast<size_t>(map->poolUsed));
            if (trimmed) {
                map->pool = static_cast<char *>(trimmed);
                map->poolCapacity = map->poolUsed;
            }
        }
        // A map without areas also becomes defined, which stops HTML_ClaimMapFetch from asking for
        // it again.
        map->state = HTML_MAP_DEFINED;
        map->underConstruction = 0;
    }
    MEM_Free(writer->baseURL);
    MEM_Free(writer);
}

void HTML_DiscardMap(HTMLMapWriter *writer) {
    if (!writer) return;
    if (writer->map) {
        EmptyMap(writer->map);
        // Clearing this lets a later HTML_BeginMap define the map; end and discard are the two
        // ways a writer gives it up.
        writer->map->underConstruction = 0;
    }
    MEM_Free(writer->baseURL);
    MEM_Free(writer);
}

// The returned texts point into the pool, so they last only until the map is added to, trimmed,
// emptied or freed. Where areas overlap, the earliest added wins, even if it has no HREF.
const char *HTML_MapHitTest(const HTMLImageMap *map, int32_t x, int32_t y, const char **target) {
    if (target) *target = nullptr;
    if (!map) return nullptr;
    for (int32_t i = 0; i < map->areaCount; i++) {
        const HTMLMapArea &area = map->areas[i];
        if (!AreaHolds(area, x, y)) continue;
        if (target && area.targetOffset >= 0) *target = map->pool + area.targetOffset;
        return area.hrefOffset >= 0 ? map->pool + area.hrefOffset : nullptr;
    }
    return nullptr;
}

// Counts the edges that cross a horizontal ray running from the point towards larger x; an odd
// count means inside. For the square (0,0) (10,0) (10,10) (0,10) and the point (5,5), only the
// edge at x = 10 counts, giving 1.
int HTML_PointInPolygon(int32_t x, int32_t y, const HTMLMapPolygon *polygon) {
    if (!polygon || polygon->count < 3 || !polygon->points) return 0;
    if (x < polygon->left || x > polygon->right || y < polygon->top || y > polygon->bottom)
        return 0;
    int crossings = 0;
    const HTMLMapPoint *p = polygon->points;
    for (int32_t i = 0; i < polygon->count; i++) {
        const HTMLMapPoint &a = p[i];
        // The last point joins back to the first, so the outline need not repeat its starting
        // point.
        const HTMLMapPoint &b = p[i + 1 < polygon->count ? i + 1 : 0];
        // A vertex exactly at y belongs to the >= side only, so a ray through a shared vertex does
        // not count both edges of a side it crosses there.
        bool aAbove = a.y >= y;
        bool bAbove = b.y >= y;
        if (aAbove == bAbove) continue;
        if (a.x >= x && b.x >= x) {
            crossings++;
        } else if (a.x >= x || b.x >= x) {
            // Finds where the edge meets the ray's height. The divisor cannot be zero, because the
            // ends lie on different sides of y. For (0,0) to (10,10) at y = 4 this gives 4, which
            // counts for x = 3 but not for x = 5.
            double x0 = a.x - (static_cast<double>(a.y) - y) * (static_cast<double>(b.x) - a.x) /
                                  (static_cast<double>(b.y) - a.y);
            if (x0 >= x) crossings++;
        }
    }
    return crossings & 1;
}

int HTML_ParsePolygon(HTMLMapPolygon *polygon, const char *coords) {
    if (!polygon) return 0;
    // Earlier contents are overwritten, not freed, so the polygon must not own points on entry.
    // Every later failure leaves it zeroed, which HTML_PointInPolygon treats as holding nothing.
    std::memset(polygon, 0, sizeof(*polygon));
    if (!coords) return 0;
    // One, plus one for every separator that directly follows a number: a
    // list ending in a separator counts one more and fails the even test.
    int64_t count = 1;
    for (const char *c = coords; *c; c++) {
        if (IsSeparator(*c) && c > coords && IsDigit(c[-1])) count++;
    }
    // At least three x,y pairs are needed: "0,0,10,0,10,10" has five such separators, so it counts
    // 6 and gives 3 points.
    if (count < 6 || count % 2 != 0) return 0;

    int32_t pointCount = static_cast<int32_t>(count / 2);
    HTMLMapPoint *points = static_cast<HTMLMapPoint *>(
        MEM_Calloc(static_cast<size_t>(pointCount), sizeof(HTMLMapPoint)));
    if (!points) return 0;
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    CoordScanner scan{coords, false};
    for (int32_t i = 0; i < pointCount; i++) {
        // The count looks only at separators, so the scanner can still run out: "1,2,3x4,5,6,7"
        // counts 6 but stops after the 3.
        if (!scan.Next(&points[i].x) || !scan.Next(&points[i].y)) {
            MEM_Free(points);
            return 0;
        }
        left = points[i].x < left ? points[i].x : left;
        right = points[i].x > right ? points[i].x : right;
        top = points[i].y < top ? points[i].y : top;
        bottom = points[i].y > bottom ? points[i].y : bottom;
    }
    // A closing point equal to the first is dropped, since the hit test closes the outline itself.
    // "0,0,5,5,0,0" shrinks to two points and is rejected below.
    if (points[pointCount - 1].x == points[0].x && points[pointCount - 1].y == points[0].y)
        pointCount--;
    if (pointCount <= 2) {
        MEM_Free(points);
        return 0;
    }
    polygon->left = left;
    polygon->right = right;
    polygon->top = top;
    polygon->bottom = bottom;
    polygon->points = points;
    polygon->count = pointCount;
    return 1;
}

const char *HTML_MapKey(const HTMLImageMap *map) { return map ? map->key : nullptr; }

int HTML_ClaimMapFetch(HTMLImageMap *map, const void *document) {
    if (!map || map->state == HTML_MAP_DEFINED || map->underConstruction ||
        map->fetchedFor == document)
        return 0;
    // Recorded before the caller starts fetching, so further images of the same document get 0.
    map->fetchedFor = document;
    return 1;
}

// Every map pointer handed out earlier is invalid afterwards, and open writers must be ended or
// discarded first because they still refer to their map.
void HTML_FreeAllMaps(void) {
    if (!g_mapStore) return;
    int count = DICT_Count(g_mapStore);
    for (int i = 0; i < count; i++) {
        uintptr_t data = 0;
        if (DICT_ItemAt(g_mapStore, i, nullptr, nullptr, &data) == 0 && data)
            FreeMap(reinterpret_cast<HTMLImageMap *>(data));
    }
    DICT_Free(g_mapStore);
    // Resetting the pointer lets a later HTML_FindMap start a fresh store and makes a repeated
    // call here do nothing.
    g_mapStore = nullptr;
}
