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

// Checks of one copy or run against the output written so far.
bool CheckCopy(size_t i, size_t size, uint32_t distance, uint32_t length, std::string* error) {
  if (distance == 0) return Fail(error, "packed stream has a copy distance of 0");
  if (distance > i) return Fail(error, "packed stream copies from before the start");
  if (length > size - i) return Fail(error, "packed stream's copy passes the unpacked size");
  return true;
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
    if (!bits.ok) { fault = "packed stream's bit stream ends early"; break; }
    if (node == kNoChild) { fault = "packed stream has a bit sequence with no code"; break; }
    int32_t symbol = tree.value[node];
    if (symbol < 256) {
      out[i++] = uint8_t(symbol);
    } else if (symbol == kPackSymCopyLong || symbol == kPackSymCopyShort) {
      int width = symbol == kPackSymCopyLong ? 16 : 8;
      uint32_t d = bits.Bits(width);
      uint32_t n = bits.Bits(width);
      if (!bits.ok) { fault = "packed stream's bit stream ends early"; break; }
      std::string why;
      if (!CheckCopy(i, size, d, n, &why)) { if (error) *error = why; std::free(out); return nullptr; }
      for (uint32_t k = 0; k < n; ++k, ++i) out[i] = out[i - d];
    } else if (symbol == kPackSymRun) {
      uint32_t v = bits.Bits(8);
      uint32_t n = bits.Bits(24);
      if (!bits.ok) { fault = "packed stream's bit stream ends early"; break; }
      if (n > size - i) { fault = "packed stream's run passes the unpacked size"; break; }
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
// Entry kinds, in bits 24-31.
// Literal entries: bits 0-3 first code's length, bits 4-7 both codes' length, bits 8-15
// first byte, bits 16-23 second byte.
constexpr uint32_t kKindOneLiteral = 0;
constexpr uint32_t kKindTwoLiterals = 1;  // two literal codes fit in the 12 bits
// Other entries: bits 0-7 bits consumed, bits 8-23 symbol (or tree node).
constexpr uint32_t kKindLeaf = 2;     // a symbol of 256 and above
constexpr uint32_t kKindDeeper = 3;   // code longer than kLookupBits: walk on from node
constexpr uint32_t kKindInvalid = 4;  // the bits lead to an absent child
// Entries below this hold one or two literals.
constexpr uint32_t kLiteralLimit = 2u << 24;

uint32_t MakeEntry(uint32_t bitsUsed, uint32_t kind, uint32_t payload) {
  return bitsUsed | payload << 8 | kind << 24;
}

// The one-symbol table, from the tree.
void FillLookup(const UnpackTree& tree, uint32_t* lookup, int node, int depth, uint32_t prefix) {
  const uint32_t step = 1u << depth;
  if (tree.value[node] != kInnerNode || depth == kLookupBits) {
    const int32_t v = tree.value[node];
    uint32_t e = v == kInnerNode ? MakeEntry(depth, kKindDeeper, uint32_t(node))
                 : v < 256       ? uint32_t(depth) | uint32_t(depth) << 4 | uint32_t(v) << 8
                                 : MakeEntry(depth, kKindLeaf, uint32_t(v));
    for (uint32_t idx = prefix; idx < kLookupSize; idx += step) lookup[idx] = e;
    return;
  }
  for (int bit = 0; bit < 2; ++bit) {
    uint32_t p = prefix | uint32_t(bit) << depth;
    int c = tree.child[node][bit];
    if (c == kNoChild) {
      uint32_t e = MakeEntry(depth + 1, kKindInvalid, 0);
      for (uint32_t idx = p; idx < kLookupSize; idx += step << 1) lookup[idx] = e;
    } else {
      FillLookup(tree, lookup, c, depth + 1, p);
    }
  }
}

// Joins a literal with the literal its remaining bits decode to, when both codes fit in
// the index: the second lookup only reads the index's real bits.
void PairLiterals(const uint32_t* single, uint32_t* lookup) {
  for (uint32_t idx = 0; idx < kLookupSize; ++idx) {
    uint32_t e = single[idx];
    lookup[idx] = e;
    if (e >> 24 != kKindOneLiteral) continue;
    uint32_t len1 = e & 15;
    uint32_t e2 = single[idx >> len1];
    if (e2 >> 24 != kKindOneLiteral || (e2 & 15) > kLookupBits - len1) continue;
    uint32_t len2 = e2 & 15;
    lookup[idx] = len1 | (len1 + len2) << 4 | (e & 0xFF00) | (e2 & 0xFF00) << 8 | kKindTwoLiterals << 24;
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
  inline uint32_t Take(uint32_t n) {
    uint32_t v = uint32_t(buf & ((uint64_t(1) << n) - 1));
    buf >>= n;
    count -= n;
    return v;
  }
  bool Overrun() const { return pos > size && pos * 8 - count > size * 8; }
};

}  // namespace

uint8_t* UnpackEntry(const uint8_t* stream, size_t streamSize, size_t* unpackedSize,
                     std::string* error) {
  UnpackTree tree;
  StreamHeader header;
  if (!ParseTable(stream, streamSize, &tree, &header, error)) return nullptr;
  uint32_t single[kLookupSize], lookup[kLookupSize];
  FillLookup(tree, single, 0, 0, 0);
  PairLiterals(single, lookup);

  const size_t size = header.unpackedSize;
  uint8_t* out = AllocateOutput(size, error);
  if (!out) return nullptr;
  FastBits bits{stream + header.bitsStart, streamSize - header.bitsStart};
  size_t i = 0;
  const char* fault = nullptr;
  while (i < size) {
    bits.Refill();
    uint32_t e = lookup[bits.buf & kLookupMask];
    uint32_t symbol;
    if (e < kLiteralLimit) {
      // Literals, one or two per lookup, as long as the buffered bits hold them.
      do {
        uint32_t n = 1 + (e >> 24);
        uint32_t len = (e >> 4) & 15;
        if (i + n > size) n = 1, len = e & 15;  // the output ends after the first
        if (len > bits.count) break;
        bits.buf >>= len;
        bits.count -= len;
        out[i] = uint8_t(e >> 8);
        out[i + 1] = uint8_t(e >> 16);  // overwritten later or in the slack when n is 1
        i += n;
        e = lookup[bits.buf & kLookupMask];
      } while (e < kLiteralLimit && i < size);
      if (bits.Overrun()) { fault = "packed stream's bit stream ends early"; break; }
      continue;
    }
    const uint32_t kind = e >> 24, payload = (e >> 8) & 0xFFFF;
    if (kind == kKindLeaf) {
      bits.Take(e & 0xFF);
      symbol = payload;
    } else if (kind == kKindDeeper) {
      bits.Take(kLookupBits);
      int node = int(payload);
      while (tree.value[node] == kInnerNode) {  // at most 20 more bits: still buffered
        node = tree.child[node][bits.Take(1)];
        if (node == kNoChild) break;
      }
      if (node == kNoChild) { fault = "packed stream has a bit sequence with no code"; break; }
      symbol = uint32_t(tree.value[node]);
      if (symbol < 256) {
        out[i++] = uint8_t(symbol);
        if (bits.Overrun()) { fault = "packed stream's bit stream ends early"; break; }
        continue;
      }
    } else {
      fault = "packed stream has a bit sequence with no code";
      break;
    }
    if (symbol == kPackSymCopyLong || symbol == kPackSymCopyShort) {
      if (bits.count < 32) bits.Refill();  // the fields take at most 32 bits
      uint32_t width = symbol == kPackSymCopyLong ? 16 : 8;
      uint32_t d = bits.Take(width);
      uint32_t n = bits.Take(width);
      if (bits.Overrun()) { fault = "packed stream's bit stream ends early"; break; }
      if (d == 0) { fault = "packed stream has a copy distance of 0"; break; }
      if (d > i) { fault = "packed stream copies from before the start"; break; }
      if (n > size - i) { fault = "packed stream's copy passes the unpacked size"; break; }
      uint8_t* dst = out + i;
      const uint8_t* src = dst - d;
      if (d >= 16) {
        // Chunks never read bytes the same chunk writes; the last chunk may overshoot
        // into bytes written later or into the slack.
        for (uint32_t k = 0; k < n; k += 16) std::memcpy(dst + k, src + k, 16);
      } else if (d >= 8) {
        for (uint32_t k = 0; k < n; k += 8) std::memcpy(dst + k, src + k, 8);
      } else if (d == 1) {
        std::memset(dst, *src, n);
      } else {
        for (uint32_t k = 0; k < n; ++k) dst[k] = src[k];
      }
      i += n;
    } else if (symbol == kPackSymRun) {
      if (bits.count < 32) bits.Refill();
      uint32_t v = bits.Take(8);
      uint32_t n = bits.Take(24);
      if (bits.Overrun()) { fault = "packed stream's bit stream ends early"; break; }
      if (n > size - i) { fault = "packed stream's run passes the unpacked size"; break; }
      std::memset(out + i, int(v), n);
      i += n;
    } else if (bits.Overrun()) {
      fault = "packed stream's bit stream ends early";
      break;
    }
  }
  return FinishOutput(out, size, header.filter, fault, unpackedSize, error);
}
