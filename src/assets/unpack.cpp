// Packed-entry decompressor: the tree built from the code table, the reference
// tree walk, and the table-driven decoder that gives the same bytes faster.
#include "assets/unpack.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNodeCount = kPackMaxTreeNodes + 1;  // root (index 0) plus the pool
constexpr int16_t kNoChild = -1;
constexpr int32_t kInnerNode = -1;
// Output buffers get this many spare bytes so copy chunks may overshoot.
constexpr size_t kOutputSlack = 16;  // copy chunks are at most 16 bytes

// Decoding tree: node 0 is the root, the pool is handed out in order.
struct UnpackTree {
  int32_t value[kNodeCount];
  int16_t child[kNodeCount][2];
  int used;

  void Reset() {
    used = 1;
    value[0] = kInnerNode;
    child[0][0] = child[0][1] = kNoChild;
  }
  // Inserts an L-bit code (first bit in bit 0); false when the pool runs out.
  bool Insert(uint32_t code, int length, int32_t symbol) {
    int node = 0;
    for (int k = 0; k < length; ++k) {
      int bit = int(code & 1);
      code >>= 1;
      if (child[node][bit] == kNoChild) {
        if (used >= kNodeCount) return false;
        int fresh = used++;
        value[fresh] = kInnerNode;
        child[fresh][0] = child[fresh][1] = kNoChild;
        child[node][bit] = int16_t(fresh);
      }
      node = child[node][bit];
    }
    value[node] = symbol;
    return true;
  }
};

struct StreamHeader {
  size_t unpackedSize;
  uint32_t filter;      // 0, kPackStride1Filter or kPackStride3Filter
  size_t bitsStart;     // offset of the bit stream
};

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the header and the code table into tree. Shared by both decoders, so the
// tree (and with it every decoded bit sequence) is the same for both.
bool ParseTable(const uint8_t* s, size_t size, UnpackTree* tree, StreamHeader* header,
                std::string* error) {
  if (size < 5) return Fail(error, "packed stream shorter than its 5-byte header");
  uint32_t word = Load32(s);
  header->unpackedSize = word & kPackSizeMask;
  header->filter = (word & kPackStride3Filter) ? kPackStride3Filter
                   : (word & kPackStride1Filter) ? kPackStride1Filter
                                                 : 0;
  const uint8_t escape = s[4];
  // The escape byte is compared as a signed byte with unsigned bytes: 128..255 never
  // matches, so such a table could never end.
  if (escape >= 128) return Fail(error, "packed stream has an escape byte of 128 or more");
  tree->Reset();
  size_t pos = 5;
  for (;;) {
    if (pos >= size) return Fail(error, "packed stream's code table has no end marker");
    int32_t symbol;
    if (s[pos] == escape) {
      if (pos + 1 < size && s[pos + 1] == 0xFF) {
        pos += 2;
        break;
      }
      if (pos + 2 >= size) return Fail(error, "packed stream's code table has no end marker");
      uint32_t w = uint32_t(s[pos + 1]) | uint32_t(s[pos + 2]) << 8;
      symbol = (w == 0x0080) ? escape : int32_t(w);
      pos += 3;
    } else {
      symbol = s[pos];
      pos += 1;
    }
    if (pos >= size) return Fail(error, "packed stream's code table ends inside an entry");
    int length = s[pos];
    if (length > kPackMaxCodeBits) return Fail(error, "packed stream has a code longer than 32 bits");
    size_t codeBytes = size_t((length - 1) / 8 + 1);  // 1 byte for L = 0..8, 4 for 25..32
    if (pos + 1 + codeBytes > size) return Fail(error, "packed stream's code table ends inside an entry");
    uint64_t code = 0;
    for (size_t k = 0; k < codeBytes; ++k) code |= uint64_t(s[pos + 1 + k]) << (8 * k);
    code &= (uint64_t(1) << length) - 1;
    if (!tree->Insert(uint32_t(code), length, symbol))
      return Fail(error, "packed stream's code table needs more than 1000 tree nodes");
    pos += 1 + codeBytes;
  }
  // A root leaf decodes without reading bits; if its symbol writes nothing, decoding
  // could never finish.
  if (header->unpackedSize > 0 && tree->value[0] > kPackSymCopyShort)
    return Fail(error, "packed stream's code table makes no progress");
  header->bitsStart = pos;
  return true;
}

void ApplyFilter(uint8_t* out, size_t size, uint32_t filter) {
  if (filter == kPackStride3Filter) {
    for (size_t i = 3; i < size; ++i) out[i] = uint8_t(out[i] + out[i - 3]);
  } else if (filter == kPackStride1Filter) {
    uint8_t sum = size ? out[0] : 0;
    for (size_t i = 1; i < size; ++i) out[i] = sum = uint8_t(out[i] + sum);
  }
}

uint8_t* AllocateOutput(size_t size, std::string* error) {
  auto* out = static_cast<uint8_t*>(std::malloc(size + kOutputSlack));
  if (!out) Fail(error, "out of memory for the unpacked bytes");
  return out;
}

// The end of a decoder: on a fault, the reason reported and the output freed
// (nullptr); otherwise the filter undone and the size given back.
uint8_t* FinishOutput(uint8_t* out, size_t size, uint32_t filter, const char* fault, size_t* unpackedSize,
                      std::string* error) {
  if (fault) {
    Fail(error, fault);
    std::free(out);
    return nullptr;
  }
  ApplyFilter(out, size, filter);
  if (unpackedSize) *unpackedSize = size;
  return out;
}

// Faults both decoders report while decoding.
constexpr const char* kEndsEarly = "packed stream's bit stream ends early";
constexpr const char* kNoCode = "packed stream has a bit sequence with no code";

// What is wrong with a copy of length bytes from distance back at output position
// i, or nullptr when it fits.
const char* CopyFault(size_t i, size_t size, uint32_t distance, uint32_t length) {
  if (distance == 0) return "packed stream has a copy distance of 0";
  if (distance > i) return "packed stream copies from before the start";
  if (length > size - i) return "packed stream's copy passes the unpacked size";
  return nullptr;
}
// The same for a run of length bytes.
const char* RunFault(size_t i, size_t size, uint32_t length) {
  return length > size - i ? "packed stream's run passes the unpacked size" : nullptr;
}

// ---- Reference: one bit at a time ----

struct SlowBits {
  const uint8_t* s;
  size_t bitPos;
  size_t bitEnd;
  bool ok = true;

  uint32_t Bit() {
    if (bitPos >= bitEnd) {
      ok = false;
      return 0;
    }
    uint32_t b = (s[bitPos >> 3] >> (bitPos & 7)) & 1;
    ++bitPos;
    return b;
  }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v |= Bit() << k;
    return v;
  }
};

}  // namespace

uint8_t* UnpackEntryTreeWalk(const uint8_t* stream, size_t streamSize, size_t* unpackedSize,
                             std::string* error) {
  UnpackTree tree;
  StreamHeader header;
  if (!ParseTable(stream, streamSize, &tree, &header, error)) return nullptr;
  const size_t size = header.unpackedSize;
  uint8_t* out = AllocateOutput(size, error);
  if (!out) return nullptr;
  SlowBits bits{stream + header.bitsStart, 0, (streamSize - header.bitsStart) * 8};
  size_t i = 0;
  const char* fault = nullptr;
  while (i < size && !fault) {
    int node = 0;
    while (tree.value[node] == kInnerNode) {
      uint32_t bit = bits.Bit();
      if (!bits.ok) break;
      node = tree.child[node][bit];
      if (node == kNoChild) break;
    }
    if (!bits.ok) { fault = kEndsEarly; break; }
    if (node == kNoChild) { fault = kNoCode; break; }
    int32_t symbol = tree.value[node];
    if (symbol < 256) {
      out[i++] = uint8_t(symbol);
    } else if (symbol == kPackSymCopyLong || symbol == kPackSymCopyShort) {
      int width = symbol == kPackSymCopyLong ? 16 : 8;
      uint32_t d = bits.Bits(width);
      uint32_t n = bits.Bits(width);
      if (!bits.ok) { fault = kEndsEarly; break; }
      if ((fault = CopyFault(i, size, d, n))) break;
      for (uint32_t k = 0; k < n; ++k, ++i) out[i] = out[i - d];
    } else if (symbol == kPackSymRun) {
      uint32_t v = bits.Bits(8);
      uint32_t n = bits.Bits(24);
      if (!bits.ok) { fault = kEndsEarly; break; }
      if ((fault = RunFault(i, size, n))) break;
      std::memset(out + i, int(v), n);
      i += n;
    }
  }
  return FinishOutput(out, size, header.filter, fault, unpackedSize, error);
}

// ---- Table-driven decoder ----

namespace {

constexpr int kLookupBits = 12;  // 4096 entries of 4 bytes: fits the L1 cache
constexpr uint32_t kLookupSize = 1u << kLookupBits;
constexpr uint32_t kLookupMask = kLookupSize - 1;
// Lookup entries. Bits 0-3: the bits the entry consumes (at most kLookupBits), with
// bits 4-5 clear so that shifting the bit buffer by the whole entry (the hardware
// takes the count modulo 64) consumes them. Bits 6-7: how many literals it holds.
// Literal entries (count 1..3): the bytes in bits 8-15, 16-23, 24-31.
// Other entries (count 0): bits 8-23 symbol or tree node, bits 24-25 kind.
constexpr uint32_t kCountShift = 6;
constexpr uint32_t kCountMask = 3u << kCountShift;
constexpr uint32_t kMaxGroup = 3;  // literals per entry: 3 bytes beside the 8 bits above
constexpr uint32_t kKindLeaf = 1;     // a symbol of 256 and above
constexpr uint32_t kKindDeeper = 2;   // code longer than kLookupBits: walk on from node
constexpr uint32_t kKindInvalid = 3;  // the bits lead to an absent child
// A refill leaves at least 56 bits; four entries take at most 4 * 12 = 48 of them.
constexpr int kEntriesPerRefill = 4;
static_assert(kEntriesPerRefill * kLookupBits <= 56, "entries between refills must fit the buffered bits");

constexpr uint32_t LiteralEntry(uint32_t bitsUsed, uint32_t count, uint32_t bytes) {
  return bitsUsed | count << kCountShift | bytes << 8;
}
constexpr uint32_t OtherEntry(uint32_t bitsUsed, uint32_t kind, uint32_t payload) {
  return bitsUsed | payload << 8 | kind << 24;
}

// The one-symbol table, from the tree.
void FillLookup(const UnpackTree& tree, uint32_t* lookup, int node, int depth, uint32_t prefix) {
  const uint32_t step = 1u << depth;
  if (tree.value[node] != kInnerNode || depth == kLookupBits) {
    const int32_t v = tree.value[node];
    uint32_t e = v == kInnerNode ? OtherEntry(uint32_t(depth), kKindDeeper, uint32_t(node))
                 : v < 256       ? LiteralEntry(uint32_t(depth), 1, uint32_t(v))
                                 : OtherEntry(uint32_t(depth), kKindLeaf, uint32_t(v));
    for (uint32_t idx = prefix; idx < kLookupSize; idx += step) lookup[idx] = e;
    return;
  }
  for (int bit = 0; bit < 2; ++bit) {
    uint32_t p = prefix | uint32_t(bit) << depth;
    int c = tree.child[node][bit];
    if (c == kNoChild) {
      uint32_t e = OtherEntry(uint32_t(depth + 1), kKindInvalid, 0);
      for (uint32_t idx = p; idx < kLookupSize; idx += step << 1) lookup[idx] = e;
    } else {
      FillLookup(tree, lookup, c, depth + 1, p);
    }
  }
}

// Joins up to kMaxGroup literals whose codes follow one another within the index:
// each further lookup only reads the index's real bits.
void GroupLiterals(const uint32_t* single, uint32_t* lookup) {
  for (uint32_t idx = 0; idx < kLookupSize; ++idx) {
    uint32_t e = single[idx];
    lookup[idx] = e;
    if ((e & kCountMask) == 0) continue;
    uint32_t used = e & 15, count = 1, bytes = (e >> 8) & 0xFF;
    while (count < kMaxGroup) {
      uint32_t next = single[idx >> used];
      if ((next & kCountMask) == 0 || (next & 15) > kLookupBits - used) break;
      bytes |= ((next >> 8) & 0xFF) << (8 * count);
      used += next & 15;
      ++count;
    }
    lookup[idx] = LiteralEntry(used, count, bytes);
  }
}

// 64-bit LSB-first bit buffer. Past the end of the stream it reads zero bytes;
// Overrun() tells whether any of those were consumed.
struct FastBits {
  const uint8_t* s;
  size_t size;
  size_t pos = 0;     // next byte to load (may run past size: virtual zero bytes)
  uint64_t buf = 0;
  uint32_t count = 0;  // valid bits in buf

  // Afterwards at least 56 bits are buffered.
  inline void Refill() {
    if (pos + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, s + pos, 8);
      buf |= word << count;
      pos += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56) {
        uint64_t byte = pos < size ? s[pos] : 0;
        buf |= byte << count;
        ++pos;
        count += 8;
      }
    }
  }
  // Consumes a lookup entry's bits: its low 6 bits are the count.
  inline void Consume(uint32_t entry) {
    buf >>= (entry & 63);
    count -= entry & 15;
  }
  inline uint32_t Take(uint32_t n) {
    uint32_t v = uint32_t(buf & ((uint64_t(1) << n) - 1));
    buf >>= n;
    count -= n;
    return v;
  }
  bool Overrun() const { return pos > size && pos * 8 - count > size * 8; }
};

// Copies n bytes from d back (d >= 1, inside the output written so far), in
// chunks that may write up to kOutputSlack - 1 bytes past the end.
inline void CopyMatch(uint8_t* dst, uint32_t d, uint32_t n) {
  const uint8_t* src = dst - d;
  if (d >= 16) {
    // Chunks never read bytes the same chunk writes.
    for (uint32_t k = 0; k < n; k += 16) std::memcpy(dst + k, src + k, 16);
  } else if (d >= 8) {
    for (uint32_t k = 0; k < n; k += 8) std::memcpy(dst + k, src + k, 8);
  } else if (d == 1) {
    std::memset(dst, *src, n);
  } else {
    for (uint32_t k = 0; k < n; ++k) dst[k] = src[k];
  }
}

// One symbol from a lookup entry that holds no literal: the tree walk for long codes,
// then the copy or run fields. Returns a fault or nullptr.
inline const char* DecodeOther(const UnpackTree& tree, uint32_t e, FastBits& bits, uint8_t* out, size_t& i,
                               size_t size) {
  const uint32_t kind = e >> 24, payload = (e >> 8) & 0xFFFF;
  uint32_t symbol;
  if (kind == kKindLeaf) {
    bits.Consume(e);
    symbol = payload;
  } else if (kind == kKindDeeper) {
    bits.Consume(e);
    int node = int(payload);
    while (tree.value[node] == kInnerNode) {  // at most 20 more bits: still buffered
      node = tree.child[node][bits.Take(1)];
      if (node == kNoChild) return bits.Overrun() ? kEndsEarly : kNoCode;
    }
    symbol = uint32_t(tree.value[node]);
    if (symbol < 256) {
      out[i++] = uint8_t(symbol);
      return bits.Overrun() ? kEndsEarly : nullptr;
    }
  } else {
    bits.Consume(e);  // the tree walk would run out of bits before it found no child
    return bits.Overrun() ? kEndsEarly : kNoCode;
  }
  if (symbol == kPackSymCopyLong || symbol == kPackSymCopyShort) {
    if (bits.count < 32) bits.Refill();  // the fields take at most 32 bits
    const uint32_t width = symbol == kPackSymCopyLong ? 16 : 8;
    const uint32_t d = bits.Take(width);
    const uint32_t n = bits.Take(width);
    if (bits.Overrun()) return kEndsEarly;
    if (const char* fault = CopyFault(i, size, d, n)) return fault;
    CopyMatch(out + i, d, n);
    i += n;
  } else if (symbol == kPackSymRun) {
    if (bits.count < 32) bits.Refill();
    const uint32_t v = bits.Take(8);
    const uint32_t n = bits.Take(24);
    if (bits.Overrun()) return kEndsEarly;
    if (const char* fault = RunFault(i, size, n)) return fault;
    std::memset(out + i, int(v), n);
    i += n;
  }
  return bits.Overrun() ? kEndsEarly : nullptr;
}

// Decodes with `lookup` while i < end, where end + kMaxGroup - 1 <= size when the
// table groups literals (each entry's bytes are written as one 4-byte word, the
// bytes past its count overwritten later or landing in the slack).
inline const char* DecodeUntil(const UnpackTree& tree, const uint32_t* lookup, FastBits& bits, uint8_t* out,
                               size_t& i, size_t end, size_t size) {
  while (i < end) {
    bits.Refill();
    uint32_t e = lookup[bits.buf & kLookupMask];
    for (int k = 0; k < kEntriesPerRefill && (e & kCountMask) && i < end; ++k) {
      const uint32_t bytes = e >> 8;
      std::memcpy(out + i, &bytes, 4);
      i += (e & kCountMask) >> kCountShift;
      bits.Consume(e);
      e = lookup[bits.buf & kLookupMask];
    }
    if (bits.Overrun()) return kEndsEarly;
    if (e & kCountMask || i >= end) continue;
    bits.Refill();  // the symbol and its tree walk take at most 32 bits
    if (const char* fault = DecodeOther(tree, e, bits, out, i, size)) return fault;
  }
  return nullptr;
}

}  // namespace

uint8_t* UnpackEntry(const uint8_t* stream, size_t streamSize, size_t* unpackedSize,
                     std::string* error) {
  UnpackTree tree;
  StreamHeader header;
  if (!ParseTable(stream, streamSize, &tree, &header, error)) return nullptr;
  uint32_t single[kLookupSize], grouped[kLookupSize];
  FillLookup(tree, single, 0, 0, 0);
  GroupLiterals(single, grouped);

  const size_t size = header.unpackedSize;
  uint8_t* out = AllocateOutput(size, error);
  if (!out) return nullptr;
  FastBits bits{stream + header.bitsStart, streamSize - header.bitsStart};
  size_t i = 0;
  // Grouped literals while a whole group fits, then one symbol per lookup.
  const size_t groupEnd = size >= kMaxGroup ? size - (kMaxGroup - 1) : 0;
  const char* fault = DecodeUntil(tree, grouped, bits, out, i, groupEnd, size);
  if (!fault) fault = DecodeUntil(tree, single, bits, out, i, size, size);
  return FinishOutput(out, size, header.filter, fault, unpackedSize, error);
}
