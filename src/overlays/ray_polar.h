// The light-ray overlay's polar table: for every pixel of the overlay area, the
// distance ring (band) and the angle step around the rings' centre it lies in, seen
// through a squeeze that tilts the concentric rings into a disc. Worked out once (a
// square root and an arc tangent per entry); every frame only reads it.
//
// Layout: kRayTableRows rows of kRayTableColumns int32 entries, row after row.
//   entry = band * kRayAngles + angle
//   angle (low 10 bits, 0..1023): 0 straight below the centre, 256 left, 768 right,
//         1023 straight above
//   band  (the bits above): distance / kRayBandWidth table units, 0..13 here
// So an entry indexes the overlay's cells (kRayBands x kRayAngles) directly.
#pragma once
#include <cstdint>

constexpr int kRayTableRows = 320;
constexpr int kRayTableColumns = 550;
constexpr int kRayTableEntries = kRayTableRows * kRayTableColumns;  // 176000
constexpr int kRayCentreColumn = 184;
constexpr int kRayCentreRow = 180;
constexpr int kRayBandWidth = 19;  // table units per distance ring
constexpr int kRayBands = 18;
constexpr int kRayAngles = 1024;   // angle steps per full turn
constexpr int kRayAngleMask = kRayAngles - 1;
constexpr int kRayCellCount = kRayBands * kRayAngles;  // 18432

class RayPolarTable {
 public:
  // Allocates and fills the table; ends the program with a message when memory runs out.
  RayPolarTable();
  ~RayPolarTable();
  RayPolarTable(const RayPolarTable&) = delete;
  RayPolarTable& operator=(const RayPolarTable&) = delete;

  const int32_t* Entries() const { return entries_; }
  const int32_t* Row(int i) const { return entries_ + i * kRayTableColumns; }

 private:
  int32_t* entries_;
};
