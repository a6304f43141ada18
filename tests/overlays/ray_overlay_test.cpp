/*
 * Checks an overlay addressed in polar form: a table gives each pixel a cell number, band * 1024 +
 * angle, arcs light ranges of cells, and drawing tints a pixel by its own cell and by the one
 * kRayNeighbourOffset entries to its right. The tests build up from the table to arcs, to the
 * blend of one row and to whole frames; the kernels for each CPU level are then compared with the
 * plain blend on random input. The fixture shares one overlay, and its cells carry over from call
 * to call. A draw clears them, so arcs have to be lit again before the next draw.
 */
#include "overlays/ray_overlay.h"
#include "common/cpu_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/bitmap.h"

namespace {

using Arcs = std::vector<std::pair<int, int>>;  // [from, to) angle ranges, no wrap

// One overlay for the whole suite: its table takes a moment to build.
class RayOverlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { overlay_ = new RayOverlay(); }
  static void TearDownTestSuite() {
    delete overlay_;
    overlay_ = nullptr;
  }
  // Clearing before each test, not after, also covers a test that left arcs lit or stopped early
  // at a failed ASSERT.
  void SetUp() override { ClearCells(); }
  static void ClearCells() { overlay_->DrawReference(nullptr); }  // draws nothing, clears every cell

  // An entry packs both coordinates: dividing by kRayAngles gives the band, masking with
  // kRayAngleMask the angle. Row 100, column 300 holds 5 * 1024 + 866 = 5986.
  static int32_t Entry(int row, int column) { return overlay_->PolarTable()[row * kRayTableColumns + column]; }
  // Cells of one band that are nonzero, as sorted [from, to) ranges.
  static Arcs LitArcs(int band) {
    // An arc across angle 0 comes back as two ranges, the low one first: -30 to 170 reads as {0,
    // 170}, {994, 1024}. Any nonzero value counts as lit, so different cell values are not told
    // apart here.
    Arcs arcs;
    for (int angle = 0; angle < kRayAngles; angle++) {
      if (!overlay_->Cells()[band * kRayAngles + angle]) continue;
      // The end is exclusive, so it equals the current angle exactly when the previous cell was
      // lit too.
      if (!arcs.empty() && arcs.back().second == angle)
        arcs.back().second++;
      else
        arcs.push_back({angle, angle + 1});
    }
    return arcs;
  }
  // Zero proves that every cell is clear; a larger count than expected shows light that landed in
  // a wrong band, which LitArcs on a single band would miss.
  static int LitBandCount() {
    int bands = 0;
    for (int band = 0; band < kRayBands; band++) bands += !LitArcs(band).empty();
    return bands;
  }

  // Static because GoogleTest makes a new fixture object for each test; only static members
  // outlive one.
  static inline RayOverlay* overlay_ = nullptr;
};

// Angles grow from straight up through left (256), down (512) and right (768) back to the top. The
// centre has no direction of its own and is pinned to 512.
TEST_F(RayOverlayTest, PolarTableCentreAndAxes) {
  EXPECT_EQ(Entry(kRayCentreRow, kRayCentreColumn), 512);  // band 0, angle 512
  // Straight up is the last angle, 1023, and not 1024, which would carry into the next band's
  // angle 0.
  for (int row = 0; row < kRayCentreRow; row++) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Entry(row, kRayCentreColumn) & kRayAngleMask, 1023);  // straight above
  }
  for (int row = kRayCentreRow + 1; row < kRayTableRows; row++)
    EXPECT_EQ(Entry(row, kRayCentreColumn) & kRayAngleMask, 512);  // straight below
  for (int column = 0; column < kRayCentreColumn; column++)
    EXPECT_EQ(Entry(kRayCentreRow, column) & kRayAngleMask, 256);  // left
  for (int column = kRayCentreColumn + 1; column < kRayTableColumns; column++)
    EXPECT_EQ(Entry(kRayCentreRow, column) & kRayAngleMask, 768);  // right
}

// Entries worked out independently in single/double precision, band * 1024 + angle.
TEST_F(RayOverlayTest, PolarTableEntries) {
  // Column 466 lies right of the 450 drawn columns: the table is wider than the area because the
  // last pixels still look up a neighbour further right.
  struct Case {
    int row, column, band, angle;
  } cases[] = {
      {0, 0, 13, 129},   {319, 449, 7, 689}, {100, 300, 5, 866},
      {250, 50, 7, 334}, {180, 203, 0, 768}, {300, 466, 7, 702},
  };
  for (const Case& test : cases)
    EXPECT_EQ(Entry(test.row, test.column), test.band * 1024 + test.angle) << test.row << "," << test.column;
}

// Entries serve as indexes into the cells, so one out of range would read outside them. Bands 14
// to 17 exist but no table entry reaches them, so lighting them changes no pixel.
TEST_F(RayOverlayTest, EveryEntryIndexesTheCells) {
  int largestBand = 0;
  for (int i = 0; i < kRayTableEntries; i++) {
    const int32_t entry = overlay_->PolarTable()[i];
    ASSERT_GE(entry, 0);
    ASSERT_LT(entry, kRayCellCount);
    largestBand = std::max(largestBand, entry / kRayAngles);
  }
  EXPECT_EQ(largestBand, 13);  // the top-left corner
}

// Angles wrap modulo 1024 and bands modulo 18, negatives included: 1031 to 2057 becomes 7 to 9,
// and band 21 becomes 3. The end is exclusive and equal ends mean an empty arc, so a single call
// cannot light a whole turn.
TEST_F(RayOverlayTest, SetArcRanges) {
  struct Case {
    const char* name;
    int band, from, to;
    // Where the light must land after wrapping, which differs from `band` for 21 and -1.
    int litBand;
    Arcs lit;
  } cases[] = {
      {"wraps past 1023", 3, -30, 170, 3, {{0, 170}, {994, 1024}}},
      {"empty when from equals to", 1, 5, 5, 1, {}},
      {"plain range", 2, 10, 20, 2, {{10, 20}}},
      {"ends at 1023", 4, 1000, 0, 4, {{1000, 1024}}},
      {"indices taken modulo 1024", 0, 1024 + 7, 2048 + 9, 0, {{7, 9}}},
      {"band modulo 18", 21, 0, 4, 3, {{0, 4}}},
      {"negative band wraps to the last", -1, 0, 4, 17, {{0, 4}}},
      {"whole turn but one", 6, 1, 0, 6, {{1, 1024}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ClearCells();
    overlay_->SetArc(test.band, test.from, test.to, 1);
    EXPECT_EQ(LitArcs(test.litBand), test.lit);
    EXPECT_EQ(LitBandCount(), test.lit.empty() ? 0 : 1);
  }
}

TEST_F(RayOverlayTest, SetArcStoresItsValueAndIgnoresUnknownModes) {
  overlay_->SetArc(2, 0, 10, 1);
  overlay_->SetArc(2, 5, 8, 0);  // value 0 unlights
  EXPECT_EQ(LitArcs(2), (Arcs{{0, 5}, {8, 10}}));
  // A refused value must leave the cells as they were. Had one been stored, the gap at 5 to 8
  // would have closed, as this arc covers angles 0 to 1022.
  for (int value : {-1, kRayMaxCellValue + 1, 1 << 30}) overlay_->SetArc(2, 0, 1023, value);
  EXPECT_EQ(LitArcs(2), (Arcs{{0, 5}, {8, 10}}));
}

// Each band's arcs shift by their own rate times the time: 50 for band 1, -30 for band 3, 20 for
// band 5 and -10 for band 7. The 0.519 case separates truncation from rounding down: -15.57 must
// give -15, so band 3 starts at 1009 and not 1008.
TEST_F(RayOverlayTest, SceneArcsAtTimesZeroAndOne) {
  struct Case {
    float time;
    Arcs band1, band3, band5, band7;
  } cases[] = {
      {0.0f,
       {{0, 200}, {400, 700}},
       {{0, 200}, {400, 700}},
       {{0, 200}, {400, 600}, {700, 900}},
       {{0, 200}, {400, 600}, {700, 900}}},
      {1.0f,  // b = 50, c = -30 (994), d = 20, e = -10 (1014)
       {{50, 250}, {450, 750}},
       {{0, 170}, {370, 670}, {994, 1024}},
       {{20, 220}, {420, 620}, {720, 920}},
       {{0, 190}, {390, 590}, {690, 890}, {1014, 1024}}},
      {0.519f,  // truncated products: 25.95 -> 25, -15.57 -> -15, 10.38 -> 10, -5.19 -> -5
       {{25, 225}, {425, 725}},
       {{0, 185}, {385, 685}, {1009, 1024}},
       {{10, 210}, {410, 610}, {710, 910}},
       {{0, 195}, {395, 595}, {695, 895}, {1019, 1024}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.time);
    ClearCells();
    RaySceneArcs(overlay_, test.time);
    EXPECT_EQ(LitArcs(1), test.band1);
    EXPECT_EQ(LitArcs(3), test.band3);
    EXPECT_EQ(LitArcs(5), test.band5);
    EXPECT_EQ(LitArcs(7), test.band7);
    EXPECT_EQ(LitBandCount(), 4);
  }
}

// 1e9 * 50 is far beyond int, and in C++ converting such a float, an infinity or a NaN to int is
// undefined.
TEST_F(RayOverlayTest, SceneArcsStayDefinedForAnyTime) {
  // Far-off, infinite and NaN times must neither overflow nor light outside the four bands.
  for (float time : {1e9f, -1e9f, 3e38f, INFINITY, -INFINITY, NAN}) {
    ClearCells();
    RaySceneArcs(overlay_, time);
    // An upper bound only, since the arcs at such times may come out empty.
    EXPECT_LE(LitBandCount(), 4);
    for (int band : {0, 2, 4, 6, 8}) EXPECT_TRUE(LitArcs(band).empty());
  }
}

// The per-pixel blend, through a polar row whose entries point at chosen cells.
TEST_F(RayOverlayTest, BlendRayRowModes) {
  // Each channel is halved, dropping its low bit, then either doubled again or given the tint
  // 0x271504. For white, 0xFF becomes 0x7F, then 0xFE unlit, or 0x7F + 0x27 = 0xA6 in the top
  // channel when lit. A lit neighbour replaces the pixel with 0xFC8B1C whatever it held, and wins
  // over the pixel's own cell.
  struct Case {
    const char* name;
    uint32_t pixel;
    bool ownLit, neighbourLit;
    uint32_t expected;
  } cases[] = {
      {"white, nothing lit", 0x00FFFFFF, false, false, 0x00FEFEFE},
      {"top byte dropped", 0xAB133557, false, false, 0x00123456},
      {"lit: half plus tint", 0x00FFFFFF, true, false, 0x00A69483},
      {"lit black", 0xFF000000, true, false, 0x00271504},
      {"neighbour lit", 0x00123456, false, true, 0x00FC8B1C},
      {"both lit", 0x00FFFFFF, true, true, 0x00FC8B1C},
  };
  constexpr int32_t kLitCell = 5 * kRayAngles + 77, kDarkCell = 5 * kRayAngles + 78;
  std::vector<int32_t> cells(kRayCellCount);
  cells[kLitCell] = 1;
  std::vector<uint32_t> row;
  // The polar row is longer than the pixel row by the neighbour offset, because the last pixel
  // looks that far ahead.
  std::vector<int32_t> polar(std::size(cases) + kRayNeighbourOffset, kDarkCell);
  // The cases stay independent only while kRayNeighbourOffset is at least their number; with a
  // smaller offset, one case's own cell would be the neighbour of an earlier case.
  for (size_t c = 0; c < std::size(cases); c++) {
    row.push_back(cases[c].pixel);
    if (cases[c].ownLit) polar[c] = kLitCell;
  }
  for (size_t c = 0; c < std::size(cases); c++)
    if (cases[c].neighbourLit) polar[c + kRayNeighbourOffset] = kLitCell;
  BlendRayRow(row.data(), polar.data(), cells.data(), int(row.size()));
  for (size_t c = 0; c < std::size(cases); c++) EXPECT_EQ(row[c], cases[c].expected) << cases[c].name;
}

// The whole scene on a grey frame: every overlay pixel follows its own cell and its
// neighbour's, nothing outside the area changes, and Draw leaves no cell lit.
TEST_F(RayOverlayTest, SceneDrawsTheAreaAndClearsTheCells) {
  // 0x81 halves to 0x40 and doubles to 0x80, so even an unlit pixel inside the area differs from
  // an untouched one outside it.
  constexpr uint32_t kGrey = 0x00818181;  // odd channels: unlit pixels lose their low bits
  // Indexed by band and written out by hand for time 0, as RayScene has cleared the real cells by
  // the time the frame is checked. Bands after 7 are left empty.
  const Arcs arcs[kRayBands] = {{},
                                {{0, 200}, {400, 700}},
                                {},
                                {{0, 200}, {400, 700}},
                                {},
                                {{0, 200}, {400, 600}, {700, 900}},
                                {},
                                {{0, 200}, {400, 600}, {700, 900}}};
  auto lit = [&](int32_t entry) {
    for (const auto& [from, to] : arcs[entry / kRayAngles])
      if (entry % kRayAngles >= from && entry % kRayAngles < to) return true;
    return false;
  };
  std::vector<uint32_t> frame(kFramePixels, kGrey);
  RayScene(overlay_, frame.data(), 0.0f);
  EXPECT_EQ(LitBandCount(), 0);

  int litPixels = 0, orangePixels = 0;
  for (int y = 0; y < kFrameHeight; y++)
    for (int x = 0; x < kFrameWidth; x++) {
      // Position within the overlay area; negative above it or to its left.
      const int i = y - kRaySceneRow, j = x - kRaySceneColumn;
      uint32_t expected = kGrey;
      if (i >= 0 && i < kRayTableRows && j >= 0 && j < kRayDrawColumns) {
        // The neighbour is tested first because its colour overrides the pixel's own tint.
        if (lit(Entry(i, j + kRayNeighbourOffset)))
          expected = 0x00FC8B1C, orangePixels++;
        else if (lit(Entry(i, j)))
          expected = 0x00404040 + 0x00271504, litPixels++;
        else
          expected = 0x00808080;
      }
      ASSERT_EQ(frame[y * kFrameWidth + x], expected) << "frame " << x << "," << y;
    }
  // Without these counts the loop could pass with no lit pixel ever compared.
  EXPECT_GT(litPixels, 0);
  EXPECT_GT(orangePixels, 0);

  // The next pass without the scene: a Draw with no arcs only halves-and-doubles.
  std::vector<uint32_t> again(kFramePixels, kGrey);
  // Draw takes the address of the area's top-left pixel, not of the frame. A cell left lit by the
  // scene would show up here as a tint.
  overlay_->Draw(again.data() + kRaySceneRow * kFrameWidth + kRaySceneColumn);
  for (int y = kRaySceneRow; y < kFrameHeight; y++)
    for (int x = kRaySceneColumn; x < kRaySceneColumn + kRayDrawColumns; x++)
      ASSERT_EQ(again[y * kFrameWidth + x], 0x00808080u);
}

// The CPU levels this CPU can run, the plain one first; restores the start-up level.
class RayKernels {
 public:
  RayKernels() : saved_(CpuLevelInUse()) {
    for (CpuLevel level : {CpuLevel::kPlain, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512})
      if (CpuHas(level)) available_.push_back(level);
  }
  // The level is shared by the whole process. Restoring it in a destructor also works when a
  // failed ASSERT leaves the test early.
  ~RayKernels() { SetCpuLevel(saved_); }
  const std::vector<CpuLevel>& available() const { return available_; }

 private:
  CpuLevel saved_;
  std::vector<CpuLevel> available_;
};

// The lit-byte blend against BlendRayRow on random pixels, polar rows and 0/1 cells,
// for row lengths around every vector width and the scene's 450.
TEST_F(RayOverlayTest, BlendRayRowLitMatchesBlendRayRow) {
  RayKernels kernels;
  std::mt19937 random(7);
  std::vector<int32_t> cells(kRayCellCount);
  const int counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 15, 16, 17, 31, 33, 449, 450, 451};
  for (CpuLevel level : kernels.available()) {
    SCOPED_TRACE(CpuLevelName(level));
    ASSERT_TRUE(SetCpuLevel(level));
    for (int round = 0; round < 40; round++) {
      // Gives 0, 25, 50, 75 and 100 in turn; a draw from 0 to 99 is never below 0 and always below
      // 100, so the end cases are exact.
      const int litPercent = round % 5 * 25;  // none, some, half, most, all lit
      for (int32_t& cell : cells) cell = int(random() % 100) < litPercent;
      for (int count : counts) {
        std::vector<int32_t> polar(count + kRayNeighbourOffset);
        // The 16 spare bytes stay zero and lie beyond the last neighbour that the row needs.
        std::vector<uint8_t> lit(polar.size() + 16);
        for (size_t c = 0; c < polar.size(); c++) {
          polar[c] = int32_t(random() % kRayCellCount);
          // Lit bytes are already in pixel order, so BlendRayRowLit needs no polar lookup; 0xFF
          // stands for any nonzero cell.
          lit[c] = cells[polar[c]] ? 0xFF : 0;
        }
        std::vector<uint32_t> expected(count), row(count);
        // All 32 bits are random, so the top byte, which the blend has to drop, is covered as
        // well.
        for (uint32_t& p : expected) p = random();
        row = expected;
        BlendRayRow(expected.data(), polar.data(), cells.data(), count);
        BlendRayRowLit(row.data(), lit.data(), count);
        ASSERT_EQ(row, expected) << "round " << round << ", " << count << " pixels";
      }
    }
  }
}

// Draw against DrawReference over whole random frames: the scene's arcs at random
// times, random arcs in random bands, scattered single cells, every cell lit, none
// lit, and cells holding the other blend records (values 2 to 5). Each round's cells
// are lit once for each of the two draws.
TEST_F(RayOverlayTest, DrawMatchesDrawReference) {
  enum Fill { kScene, kArcs, kScattered, kEverything, kNothing, kOtherRecords };
  struct Case {
    const char* name;
    Fill fill;
  } cases[] = {
      {"scene arcs", kScene},          {"random arcs", kArcs},     {"scattered cells", kScattered},
      {"every cell lit", kEverything}, {"nothing lit", kNothing}, {"values 2 to 5", kOtherRecords},
  };
  struct Arc {
    int band, from, to, value;
  };
  RayKernels kernels;
  std::mt19937 random(11);
  std::vector<uint32_t> expected(kFramePixels), frame(kFramePixels);
  // These pointers survive `frame = expected` below because both vectors keep the same size, so
  // the copy needs no new storage.
  uint32_t* const area = frame.data() + kRaySceneRow * kFrameWidth + kRaySceneColumn;
  uint32_t* const expectedArea = expected.data() + kRaySceneRow * kFrameWidth + kRaySceneColumn;
  for (CpuLevel level : kernels.available()) {
    SCOPED_TRACE(CpuLevelName(level));
    ASSERT_TRUE(SetCpuLevel(level));
    for (const Case& test : cases) {
      SCOPED_TRACE(test.name);
      for (int round = 0; round < 12; round++) {
        // NaN is the marker here, so it has to be tested with isnan: it compares unequal even to
        // itself.
        float sceneTime = NAN;  // no scene arcs
        std::vector<Arc> arcs;
        switch (test.fill) {
          case kScene:
            sceneTime = float(random() % 100000) / 1000.0f;
            break;
          case kArcs:
            // Starts run from -1024 to 1023 and ends from 0 to 1023, so many arcs wrap past angle
            // 0.
            for (int arc = int(random() % 12); arc > 0; arc--)
              arcs.push_back({int(random() % kRayBands), int(random() % 2048) - 1024, int(random() % 1024), 1});
            break;
          case kScattered:
            // For angle 1023 the end is 1024, which wraps to 0 and still lights just that one
            // cell.
            for (int cell = 0; cell < 3000; cell++) {
              const int at = int(random() % kRayCellCount);
              arcs.push_back({at / kRayAngles, at % kRayAngles, at % kRayAngles + 1, 1});
            }
            break;
          case kEverything:
            // Two halves, since equal ends would light nothing; the second runs from 512 through
            // 1023.
            for (int band = 0; band < kRayBands; band++) {
              arcs.push_back({band, 0, kRayAngles / 2, 1});
              arcs.push_back({band, kRayAngles / 2, 0, 1});
            }
            break;
          case kNothing:
            break;
          case kOtherRecords:
            // Scene arcs of value 1 are mixed with values from 2 up to kRayMaxCellValue. Bands
            // stop at 13, the last one that pixels show, so the arcs are not wasted on unseen
            // bands.
            sceneTime = float(random() % 10000) / 1000.0f;
            for (int arc = 0; arc < 3; arc++)
              arcs.push_back({int(random() % 14), int(random() % 1024), int(random() % 1024),
                              2 + int(random() % (kRayMaxCellValue - 1))});
            break;
        }
        // Replays the recorded arcs instead of drawing new random ones, so both draws see the same
        // cells. The extra arcs come after the scene's and overwrite them where they overlap.
        auto light = [&] {
          if (!std::isnan(sceneTime)) RaySceneArcs(overlay_, sceneTime);
          for (const Arc& arc : arcs) overlay_->SetArc(arc.band, arc.from, arc.to, arc.value);
        };
        for (uint32_t& p : expected) p = random();
        frame = expected;
        light();
        // Confirms that the two half turns leave no gap, or this case would not test what its name
        // says.
        if (test.fill == kEverything) {
          const int32_t* cells = overlay_->Cells();
          ASSERT_TRUE(std::all_of(cells, cells + kRayCellCount, [](int32_t c) { return c == 1; }));
        }
        overlay_->DrawReference(expectedArea);
        EXPECT_EQ(LitBandCount(), 0);
        light();
        overlay_->Draw(area);
        EXPECT_EQ(LitBandCount(), 0) << "Draw leaves every cell cleared";
        // Compares whole frames, so a write outside the area fails too.
        ASSERT_EQ(frame, expected) << "round " << round;
      }
    }
  }
}

// A row source writes each row just before it is blended: the result must be that
// of writing every row first and drawing after, for each kernel and for the plain
// reference that cells holding other records fall back to.
TEST_F(RayOverlayTest, RowSourceFillsEachRowBeforeItIsBlended) {
  // State for the row callback, which records whether rows arrive as 0, 1, 2 and so on without
  // gaps or repeats.
  struct Filler {
    const std::vector<uint32_t>* picture;
    uint32_t* area;
    int nextRow = 0;
    bool inOrder = true;
  };
  // The lambda captures nothing, so what it needs arrives through `context`, set for each run
  // below.
  const RayRowSource source{[](void* context, int row) {
                              Filler* f = static_cast<Filler*>(context);
                              // After the first row out of order, && skips the increment, so
                              // nextRow stops there and the later row count shows where the order
                              // broke.
                              f->inOrder = f->inOrder && row == f->nextRow++;
                              std::memcpy(f->area + row * kRayDestinationPitch,
                                          f->picture->data() + (kRaySceneRow + row) * kFrameWidth + kRaySceneColumn,
                                          kRayDrawColumns * sizeof(uint32_t));
                            },
                            nullptr};
  RayKernels kernels;
  std::mt19937 random(5);
  std::vector<uint32_t> picture(kFramePixels), expected(kFramePixels), frame(kFramePixels);
  for (uint32_t& p : picture) p = random();
  for (CpuLevel level : kernels.available()) {
    SCOPED_TRACE(CpuLevelName(level));
    ASSERT_TRUE(SetCpuLevel(level));
    for (const bool otherRecords : {false, true}) {
      SCOPED_TRACE(otherRecords ? "values 2 to 5: reference" : "scene arcs");
      auto light = [&] {
        RaySceneArcs(overlay_, 12.5f);
        // The scene leaves band 4 dark; a value other than 0 or 1 there sends the draw to the
        // reference path.
        if (otherRecords) overlay_->SetArc(4, 100, 300, 3);
      };
      // The expected frame has every row in place before Draw runs without a source.
      expected = picture;
      light();
      overlay_->Draw(expected.data() + kRaySceneRow * kFrameWidth + kRaySceneColumn);

      // A filler colour: a row blended before the callback wrote it would carry this colour into
      // the result and fail the comparison.
      std::fill(frame.begin(), frame.end(), 0x00FF00FF);
      for (int y = 0; y < kRaySceneRow; y++)  // rows above the area come from the picture too
        std::copy_n(picture.begin() + y * kFrameWidth, kFrameWidth, frame.begin() + y * kFrameWidth);
      // The callback writes only the drawn columns, so the pixels on either side must be set here
      // for the whole-frame comparison to hold.
      for (int y = kRaySceneRow; y < kFrameHeight; y++) {  // and the pixels beside it
        std::copy_n(picture.begin() + y * kFrameWidth, kRaySceneColumn, frame.begin() + y * kFrameWidth);
        const int right = kRaySceneColumn + kRayDrawColumns;
        std::copy_n(picture.begin() + y * kFrameWidth + right, kFrameWidth - right,
                    frame.begin() + y * kFrameWidth + right);
      }
      Filler filler{&picture, frame.data() + kRaySceneRow * kFrameWidth + kRaySceneColumn};
      RayRowSource withFiller = source;
      withFiller.context = &filler;
      light();
      overlay_->Draw(filler.area, &withFiller);
      // One call for each table row, on the reference path as well.
      EXPECT_EQ(filler.nextRow, kRayTableRows);
      EXPECT_TRUE(filler.inOrder);
      ASSERT_EQ(frame, expected);
    }
  }
}

}  // namespace
