/*
 * Checks a field that sums the kernels of added blobs cell by cell and renders the sums as shades
 * from white (0) to black (256 and up). The tests clear a field, add blobs by their offset from
 * the field's middle, then compare cells with Kernel and pixels with a shade worked out from the
 * cell.
 */
#include "effects/blob_field.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(BlobField, KernelValues) {
  EXPECT_EQ(BlobField::Kernel(50, 50), 385675);
  EXPECT_EQ(BlobField::Kernel(50, 51), 8712);  // distance 1.5
  EXPECT_EQ(BlobField::Kernel(0, 50), 3);      // middle of an edge
  EXPECT_EQ(BlobField::Kernel(50, 0), 3);
}

TEST(BlobField, EmptyFieldIsWhite) {
  BlobField field(32, 20, 40);
  std::vector<uint32_t> target(40 * 20, 0x12345678);
  // Added before Clear, so a white result shows that Clear drops earlier sums.
  field.AddBlob(0, 0);
  field.Clear();
  field.Render(target.data());
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) ASSERT_EQ(target[y * 40 + x], x < 32 ? 0x00FFFFFFu : 0x12345678u);
}

TEST(BlobField, OneBlobCoversItsSquare) {
  BlobField field(320, 200, 320);
  field.Clear();
  field.AddBlob(0, 0);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      // The kernel is 100 cells square and centred: x0 = 320 / 2 - 50 = 110 and y0 = 200 / 2 - 50
      // = 50. Kernel takes the row first, then the column.
      const bool inside = x >= 110 && x <= 209 && y >= 50 && y <= 149;
      ASSERT_EQ(field.Cell(x, y), inside ? BlobField::Kernel(y - 50, x - 110) : 0) << x << "," << y;
    }
  std::vector<uint32_t> target(320 * 200);
  field.Render(target.data());
  EXPECT_EQ(target[100 * 320 + 160], 0u);
  int greys = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      const int32_t sum = field.Cell(x, y);
      // Subtracts the sum from all three channels at once: a sum of 3 gives 0x00FCFCFC. Below 256
      // no channel borrows from its neighbour.
      const uint32_t expected = sum >= 256 ? 0u : 0x00FFFFFFu - uint32_t(sum) * 0x00010101u;
      ASSERT_EQ(target[y * 320 + x], expected);
      greys += sum > 0 && sum < 256;
    }
  // Guards against a kernel so steep that the grey branch above is never exercised.
  EXPECT_GT(greys, 0);
}

TEST(BlobField, BlobsAreClippedAtEveryEdge) {
  BlobField field(320, 200, 320);
  field.Clear();
  field.AddBlob(-200, 0);  // x0 = -90: kernel columns 90..99 at field columns 0..9
  for (int y = 50; y < 150; y++) {
    for (int x = 0; x < 10; x++) ASSERT_EQ(field.Cell(x, y), BlobField::Kernel(y - 50, x + 90));
    ASSERT_EQ(field.Cell(10, y), 0);
  }
  // Entirely outside, also for extreme offsets: nothing is added.
  const int offsets[][2] = {{-210, 0}, {210, 0}, {0, -150}, {0, 150}, {INT_MIN, 0}, {INT_MAX, 0},
                            {0, INT_MIN}, {0, INT_MAX}, {INT_MAX, INT_MAX}};
  field.Clear();
  // The first four offsets miss the field by a single cell: -210 puts the kernel at columns
  // -100..-1, and 210 starts it at 320.
  for (const auto& o : offsets) field.AddBlob(o[0], o[1]);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(field.Cell(x, y), 0);
  // Partly outside on the right and bottom: only the part inside is added.
  field.AddBlob(159, 99);  // x0 = 269, y0 = 149
  EXPECT_EQ(field.Cell(319, 199), BlobField::Kernel(50, 50));
  EXPECT_EQ(field.Cell(269, 149), BlobField::Kernel(0, 0));
}

TEST(BlobField, OverlappingRimsDarkenBetween) {
  BlobField one(200, 100, 200), two(200, 100, 200);
  one.Clear();
  two.Clear();
  one.AddBlob(-20, 0);
  two.AddBlob(-20, 0);
  two.AddBlob(20, 0);
  // The equality below would also hold for two zeros; this line rules that out.
  EXPECT_GT(two.Cell(100, 50), one.Cell(100, 50));
  EXPECT_EQ(two.Cell(100, 50), 2 * one.Cell(100, 50));
}

}  // namespace
