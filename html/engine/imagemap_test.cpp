// Client-side image maps: AREA coordinates, hit tests and the store.
#include "html/engine/imagemap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/mem.h"

namespace {

// Exercises client-side image maps end to end. A map is opened with HTML_BeginMap, filled through
// the returned writer and closed with HTML_EndMap or dropped with HTML_DiscardMap; points are then
// put to HTML_MapHitTest. The fixture's helpers wrap that order for tests that only care about the
// result, while tests of the store drive the writer themselves. Maps outlive their writer in a
// shared store that is emptied after each test, so a map pointer holds only within its own test.
struct AreaSpec {
    const char *shape;
    const char *coords;
    const char *href;
    const char *target;
};

class ImageMapTest : public ::testing::Test {
  protected:
    void TearDown() override { HTML_FreeAllMaps(); }

    // Defines map NAME of "http://h/doc.html" from the areas, base "http://h/dir/".
    HTMLImageMap *Define(const char *name, const std::vector<AreaSpec> &areas) {
        HTMLMapWriter *writer = HTML_BeginMap(name, "http://h/doc.html", "http://h/dir/");
        EXPECT_NE(writer, nullptr);
        if (!writer) return nullptr;
        // Taken before HTML_EndMap, since the writer is not touched once the map is closed.
        HTMLImageMap *map = writer->map;
        for (const AreaSpec &a : areas)
            HTML_AddMapArea(writer, a.coords, a.href, 0, a.shape, a.target);
        HTML_EndMap(writer);
        return map;
    }

    // A null answer becomes "-", as a std::string cannot be built from null. A miss and an area
    // without a link therefore look the same here.
    static std::string Hit(const HTMLImageMap *map, int x, int y) {
        const char *href = HTML_MapHitTest(map, x, y, nullptr);
        return href ? href : "-";
    }
};

TEST_F(ImageMapTest, HitTestsFollowEachShape) {
    HTMLImageMap *map = Define(
        "shapes", {
                      {nullptr, "10,10,50,30", "rect", nullptr},  // no SHAPE: a rectangle
                      {"circle", "100, 100, 20", "circle", nullptr},
                      {"POLY", "200,0 260,0 260,60 230,60 230,20 200,20", "poly", nullptr},  // an L
                      {"default", "0,0,1000,1000", "default", nullptr},  // not a shape: never hit
                  });
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->state, HTML_MAP_DEFINED);
    // The default area is counted although no point ever reaches it.
    EXPECT_EQ(map->areaCount, 4);

    // The circle's cases straddle its edge: (114,114) gives 14*14 + 14*14 = 392, within 20*20 =
    // 400, while (115,115) gives 450. (120,100) lies exactly on the radius and counts as inside.
    struct {
        int x, y;
        const char *expected;
    } cases[] = {
        {10, 10, "http://h/dir/rect"},
        {50, 30, "http://h/dir/rect"},  // edges are inside
        {30, 20, "http://h/dir/rect"},
        {51, 20, "-"},
        {9, 20, "-"},
        {100, 100, "http://h/dir/circle"},
        {120, 100, "http://h/dir/circle"},
        {114, 114, "http://h/dir/circle"},
        {115, 115, "-"},
        {100, 121, "-"},
        {210, 10, "http://h/dir/poly"},
        {250, 50, "http://h/dir/poly"},
        {210, 40, "-"},  // in the L's notch, inside its bounding box
        {500, 500, "-"},
    };
    for (const auto &c : cases) EXPECT_EQ(Hit(map, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(ImageMapTest, InvalidAreasNeverMatchAndDoNotHideLaterOnes) {
    HTMLImageMap *map = Define("bad", {
                                          {"rect", "0,0,0,50", "x2-zero", nullptr},
                                          {"rect", "0,0,50", "three-numbers", nullptr},
                                          {"circle", "20,20,0", "radius-zero", nullptr},
                                          {"poly", "0,0,40,0,40,40,", "trailing-comma", nullptr},
                                          {"poly", "0,0 40,0 0,0", "ring-of-two", nullptr},
                                          {"star", "0,0,50,50", "unknown-shape", nullptr},
                                          {"rect", "0,0,60,60", "fallback", nullptr},
                                      });
    ASSERT_NE(map, nullptr);
    // Invalid areas keep their place in the array, so the indexes below match the order of
    // definition.
    EXPECT_EQ(map->areaCount, 7);
    for (int i = 0; i < 6; i++) EXPECT_EQ(map->areas[i].shape, HTML_AREA_INVALID) << i;
    EXPECT_EQ(Hit(map, 10, 10), "http://h/dir/fallback");
}

TEST_F(ImageMapTest, FirstAreaWinsAndAreasWithoutHrefTakeThePoint) {
    HTMLImageMap *map = Define("overlap", {
                                              {"rect", "0,0,10,10", nullptr, nullptr},
                                              {"rect", "0,0,100,100", " big.html\r\n", "right"},
                                              {"rect", "0,0,200,200", "huge.html", nullptr},
                                          });
    // Preset to a non-null value to show that the hit test clears the target even when it answers
    // no link.
    const char *target = "unset";
    EXPECT_EQ(HTML_MapHitTest(map, 5, 5, &target), nullptr);
    EXPECT_EQ(target, nullptr);
    // The link comes back without the blank and line end written around it.
    EXPECT_STREQ(HTML_MapHitTest(map, 50, 50, &target), "http://h/dir/big.html");
    EXPECT_STREQ(target, "right");
    EXPECT_STREQ(HTML_MapHitTest(map, 150, 150, &target), "http://h/dir/huge.html");
    EXPECT_EQ(target, nullptr);
}

TEST_F(ImageMapTest, PolygonsParseAsWritten) {
    HTMLMapPolygon polygon;
    ASSERT_EQ(HTML_ParsePolygon(&polygon, "0,0 100,0 100,100 0,0"), 1);
    EXPECT_EQ(polygon.count, 3);  // the closing point is dropped
    EXPECT_EQ(polygon.left, 0);
    EXPECT_EQ(polygon.right, 100);
    EXPECT_EQ(polygon.bottom, 100);
    // The triangle covers the points where y is at most x, so (90,10) is inside and (10,90)
    // outside.
    EXPECT_EQ(HTML_PointInPolygon(90, 10, &polygon), 1);
    EXPECT_EQ(HTML_PointInPolygon(10, 90, &polygon), 0);
    // After a successful parse the caller owns the points.
    MEM_Free(polygon.points);

    // In order: no numbers, two points, an odd count, a trailing comma, a non-number, and three
    // points of which the closing one is dropped, leaving two.
    const char *invalid[] = {"",           "0,0,1,1", "0,0,1,1,2", "0,0,1,1,2,2,", "0,0 1,1 2,x",
                             "0,0,1,1,0,0"};
    for (const char *coords : invalid) {
        EXPECT_EQ(HTML_ParsePolygon(&polygon, coords), 0) << coords;
        // The polygon still carries the pointer freed above, so a failed parse must overwrite it
        // with null.
        EXPECT_EQ(polygon.points, nullptr) << coords;
    }
}

TEST_F(ImageMapTest, CoordinatesAndRadiiBeyondSixteenBits) {
    HTMLImageMap *map = Define(
        "large",
        {
            {"circle", "100000,100000,50000", "far-circle", nullptr},
            {"rect", "70000,0,99999999999,10", "wide-rect", nullptr},  // held at the 32-bit limit
            {"poly", "0,200000 300000,200000 300000,400000", "far-poly", nullptr},
        });
    EXPECT_EQ(Hit(map, 140000, 100000), "http://h/dir/far-circle");
    // The squared distance is 2 * 40000 * 40000 = 3.2e9 against a squared radius of 2.5e9. Both
    // exceed a signed 32-bit integer, so the comparison needs wider arithmetic.
    EXPECT_EQ(Hit(map, 140000, 140000), "-");
    EXPECT_EQ(Hit(map, 2000000000, 5), "http://h/dir/wide-rect");
    EXPECT_EQ(Hit(map, 290000, 210000), "http://h/dir/far-poly");
    EXPECT_EQ(Hit(map, -2147483647 - 1, -2147483647 - 1), "-");  // no overflow far away
}

TEST_F(ImageMapTest, RedefinitionReplacesAreasAndDuplicateDefinitionIsRefused) {
    // Referring to a map before its definition creates an undefined entry under address#name,
    // which the later definition fills in place.
    HTMLImageMap *used = HTML_ReferenceMap("http://h/doc.html#nav");
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->state, HTML_MAP_UNDEFINED);
    EXPECT_EQ(used->references, 1);
    EXPECT_EQ(HTML_MapHitTest(used, 1, 1, nullptr), nullptr);

    HTMLImageMap *first = Define("nav", {{"rect", "0,0,10,10", "one", nullptr}});
    EXPECT_EQ(first, used);  // the image sees the definition made later
    EXPECT_EQ(Hit(used, 5, 5), "http://h/dir/one");

    HTMLMapWriter *writer = HTML_BeginMap("nav", "http://h/doc.html", "http://h/");
    ASSERT_NE(writer, nullptr);
    HTML_AddMapArea(writer, "0,0,20,20", "two", 0, nullptr, nullptr);
    // A second parse of the same document while the first defines the map.
    EXPECT_EQ(HTML_BeginMap("nav", "http://h/doc.html", "http://h/"), nullptr);
    // A null writer is answered with -2, so a refused parse can go on passing its areas.
    EXPECT_EQ(HTML_AddMapArea(nullptr, "0,0,5,5", "x", 0, nullptr, nullptr), -2);
    HTML_EndMap(writer);
    // (15,15) lies outside the first definition's 10 by 10 square, so only the new area can
    // answer.
    EXPECT_EQ(Hit(used, 15, 15), "http://h/two");
    EXPECT_EQ(used->areaCount, 1);

    writer = HTML_BeginMap("nav", "http://h/doc.html", "http://h/");
    EXPECT_EQ(HTML_AddMapArea(writer, "", "empty-coords", 0, nullptr, nullptr), -2);
    HTML_DiscardMap(writer);
    // Discarding does not bring back the previous definition: the area "two" is gone as well.
    EXPECT_EQ(used->state, HTML_MAP_UNDEFINED);
    EXPECT_EQ(Hit(used, 15, 15), "-");
}

TEST_F(ImageMapTest, AnUndefinedMapIsFetchedOncePerDocument) {
    HTMLImageMap *map = HTML_ReferenceMap("http://h/maps.html#site");
    EXPECT_STREQ(HTML_MapKey(map), "http://h/maps.html#site");
    // Only the addresses matter: each variable stands for a distinct document.
    int documentA = 0, documentB = 0;
    EXPECT_EQ(HTML_ClaimMapFetch(map, &documentA), 1);
    EXPECT_EQ(HTML_ClaimMapFetch(map, &documentA), 0);  // its second image
    EXPECT_EQ(HTML_ClaimMapFetch(map, &documentB), 1);
    HTMLMapWriter *writer = HTML_BeginMap("site", "http://h/maps.html", "http://h/");
    // Closing a map without areas still defines it.
    HTML_EndMap(writer);
    int documentC = 0;
    EXPECT_EQ(HTML_ClaimMapFetch(map, &documentC), 0);  // defined now
}

TEST_F(ImageMapTest, ManyAreasAndLongTextsGrowThePool) {
    HTMLMapWriter *writer = HTML_BeginMap("big", "http://h/doc.html", "http://h/");
    ASSERT_NE(writer, nullptr);
    HTMLImageMap *map = writer->map;
    std::string longTarget(5000, 't');
    for (int i = 0; i < 300; i++) {
        // Each area is ten pixels wide without overlap: number 299 spans 2990 to 2999, so x = 2995
        // can only hit the last one.
        std::string coords = std::to_string(i * 10) + ",0," + std::to_string(i * 10 + 9) + ",9";
        std::string href = "a" + std::to_string(i);
        ASSERT_EQ(
            HTML_AddMapArea(writer, coords.c_str(), href.c_str(), 0, "rect", longTarget.c_str()),
            1);
    }
    HTML_EndMap(writer);
    EXPECT_EQ(map->areaCount, 300);
    const char *target = nullptr;
    EXPECT_STREQ(HTML_MapHitTest(map, 2995, 5, &target), "http://h/a299");
    EXPECT_EQ(std::string(target), longTarget);
}

}  // namespace
