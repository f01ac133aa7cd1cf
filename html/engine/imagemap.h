// Client-side image maps. Every MAP seen by any document lives in one
// process-wide store keyed by "<document URL>#<map name>", so an image can
// use a map defined later in its own document or in another document. The
// builder defines maps while it parses, the composer looks them up for
// USEMAP, and the view asks a map which area lies under the pointer; a map
// still undefined when its image is requested is fetched once per document.
//
// Coordinates and radii are 32-bit; a map's texts live in one pool.
#pragma once

#include <cstdint>

// `shape` of an area.
enum : uint32_t {
    HTML_AREA_INVALID = 0,  // never hit
    HTML_AREA_RECT = 1,
    HTML_AREA_CIRCLE = 2,
    HTML_AREA_POLYGON = 3,
};

// `state` of a map.
enum : int32_t { HTML_MAP_DEFINED = 0, HTML_MAP_UNDEFINED = 4 };

struct HTMLMapPoint {
    int32_t x;
    int32_t y;
};

struct HTMLMapPolygon {
    int32_t left;  // bounding box, edges inside
    int32_t right;
    int32_t top;
    int32_t bottom;
    HTMLMapPoint *points;
    int32_t count;
};

struct HTMLMapArea {
    uint32_t shape;
    union {
        struct {
            int32_t left;  // x1, x2, y1, y2 as written
            int32_t right;
            int32_t top;
            int32_t bottom;
        } rect;
        struct {
            int32_t x;
            int32_t y;
            int64_t radiusSquared;
        } circle;
        HTMLMapPolygon polygon;
    };
    int32_t hrefOffset;    // into the map's pool, -1 none
    int32_t targetOffset;  // -1 none
};

struct HTMLImageMap {
    int32_t references;  // elements that use it (raised, never lowered)
    int32_t state;       // HTML_MAP_*
    int32_t areaCount;
    HTMLMapArea *areas;
    char *pool;  // NUL-terminated HREF and TARGET texts
    int32_t poolUsed;
    int32_t underConstruction;

    // Bookkeeping of the store.
    int32_t poolCapacity;
    char *key;               // own copy of its store key
    const void *fetchedFor;  // the last document that had it fetched
};

// Exists while a MAP is being parsed.
struct HTMLMapWriter {
    HTMLImageMap *map;
    int32_t areaCapacity;
    int32_t poolCapacity;
    char *baseURL;  // resolves the areas' HREFs; own copy
};

// The map stored under a key ("<document URL>#<name>", as the absolute URL
// of a USEMAP is), created undefined and empty when absent; NULL when out
// of memory or for NULL.
HTMLImageMap *HTML_FindMap(const char *key);
// HTML_FindMap for an element that uses the map: its reference count is
// raised.
HTMLImageMap *HTML_ReferenceMap(const char *key);
// Starts defining the map NAME of a document: an earlier definition is
// emptied, so the latest wins. NULL when the same map is being defined by
// another parse right now, or out of memory: the caller carries on parsing
// and the MAP's areas are not recorded.
HTMLMapWriter *HTML_BeginMap(const char *name, const char *documentURL, const char *baseURL);
// One AREA. 1; -3 when the HREF cannot be kept (the area stays, without
// it); -2 for a missing writer or map, empty COORDS or no room for the area
// (the builder then treats the AREA as an unknown tag). NOHREF is not read:
// an area without HREF still takes the point.
int HTML_AddMapArea(HTMLMapWriter *writer, const char *coords, const char *href, int nohref,
                    const char *shape, const char *target);
// Trims the map, marks it defined and frees the writer; NULL allowed.
void HTML_EndMap(HTMLMapWriter *writer);
// Empties the map (undefined again) and frees the writer; NULL allowed.
void HTML_DiscardMap(HTMLMapWriter *writer);
// The HREF of the first area holding (x, y), relative to the image's top
// left, or NULL (no such area, or it has no HREF); its TARGET through
// `target` when the area has one (else *target is set to NULL). The texts
// stay the map's.
const char *HTML_MapHitTest(const HTMLImageMap *map, int32_t x, int32_t y, const char **target);
// Crossing-number test, bounding box edges inside. 1 inside, 0 outside.
int HTML_PointInPolygon(int32_t x, int32_t y, const HTMLMapPolygon *polygon);
// Reads a polygon's COORDS. 1 valid; 0 invalid (no points kept).
int HTML_ParsePolygon(HTMLMapPolygon *polygon, const char *coords);
// The store key of a map (the URL that fetches its defining document).
const char *HTML_MapKey(const HTMLImageMap *map);
// 1 when the undefined map should be fetched for `document` now: at most
// once per document, however many of its images use it; 0 otherwise.
int HTML_ClaimMapFetch(HTMLImageMap *map, const void *document);
// Frees every map and the store (the HTML handler's termination).
void HTML_FreeAllMaps(void);
